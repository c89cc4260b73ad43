// The parameter table that hosts query (names, type codes, defaults, ranges, option elements,
// groups) and the plug-in's declared capabilities. Every plug-in instance carries one; the
// module's prototype instance answers the queries hosts make without an instance.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

class CFFGLPluginManager {
  public:
    CFFGLPluginManager();
    virtual ~CFFGLPluginManager();

    // Parameter queries. Out-of-range indices answer as noted.
    FFUInt32 GetNumParams() const;
    // Null when out of range.
    const char* GetParamName(FFUInt32 index) const;
    // FF_FAIL when out of range.
    FFUInt32 GetParamType(FFUInt32 index) const;
    // The registered default of a non-text parameter; 0 when out of range.
    float GetParamDefault(FFUInt32 index) const;
    // The default text of a text parameter ("" for other kinds); null when out of range.
    const char* GetParamDefaultText(FFUInt32 index) const;
    // False when out of range; else the range (0..1 unless another was registered).
    bool GetParamRange(FFUInt32 index, RangeStruct& range) const;
    // Number of option elements; 0 for other kinds and out of range.
    FFUInt32 GetNumParamElements(FFUInt32 index) const;
    // Null when either index is out of range.
    const char* GetParamElementName(FFUInt32 index, FFUInt32 element) const;
    // False when either index is out of range.
    bool GetParamElementValue(FFUInt32 index, FFUInt32 element, float& value) const;
    // Replaces an option element's value; false when either index is out of range.
    bool SetParamElementValue(FFUInt32 index, FFUInt32 element, float value);
    // The group name ("" when none); null when out of range.
    const char* GetParamGroup(FFUInt32 index) const;

    // Capabilities.
    FFUInt32 GetMinInputs() const { return minInputs; }
    FFUInt32 GetMaxInputs() const { return maxInputs; }
    bool IsTimeSupported() const { return timeSupported; }
    bool IsTopLeftTextureOrientationSupported() const { return topLeftTextureOrientation; }

  protected:
    // Registration. Each takes the index of the parameter, which is either an existing one
    // (its entry is replaced) or the next free one (the table grows); anything further away
    // is refused. A standard parameter's default is clamped into [0, 1] here.
    bool SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type, float defaultValue);
    bool SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type, const char* defaultText);
    bool SetOptionParamInfo(FFUInt32 index, const char* name, FFUInt32 elementCount,
                            float defaultValue);
    bool SetParamElementInfo(FFUInt32 index, FFUInt32 element, const char* name, float value);
    bool SetParamRange(FFUInt32 index, float min, float max);
    bool SetParamGroup(FFUInt32 index, const char* group);
    // Writes a default as given, without any clamp.
    bool SetParamDefault(FFUInt32 index, float defaultValue);

    void SetMinInputs(FFUInt32 count) { minInputs = count; }
    void SetMaxInputs(FFUInt32 count) { maxInputs = count; }
    void SetTimeSupported(bool supported) { timeSupported = supported; }
    void SetTopLeftTextureOrientationSupported(bool supported) {
        topLeftTextureOrientation = supported;
    }

  private:
    struct Element {
        std::string name;
        float value = 0.0f;
    };
    struct Entry {
        std::string name;
        FFUInt32 type = FF_TYPE_STANDARD;
        float defaultValue = 0.0f;
        std::string defaultText;
        RangeStruct range{0.0f, 1.0f};
        std::vector<Element> elements;
        std::string group;
    };

    Entry* entryFor(FFUInt32 index, bool allowAppend);
    const Entry* entryAt(FFUInt32 index) const;

    std::vector<Entry> entries;
    FFUInt32 minInputs = 0;
    FFUInt32 maxInputs = 0;
    bool timeSupported = false;
    bool topLeftTextureOrientation = false;
};
