// The parameter table that hosts query (names, type codes, defaults, ranges, option elements,
// groups) and the plug-in's declared capabilities. Every plug-in instance carries one; the
// module's prototype instance answers the queries hosts make without an instance. The table
// holds one fx::ParamRecord per parameter, which the plug-in's own setters read as well.
#pragma once

#include <vector>

#include "ffgl/FFGLParamRecord.h"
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
    // A host's request to give an option element another value. An element's value is the one
    // the plug-in reads the parameter's value by, so it cannot change: true when `value` is
    // the element's value already, false otherwise and when either index is out of range.
    bool SetParamElementValue(FFUInt32 index, FFUInt32 element, float value) const;
    // The group name ("" when none); null when out of range.
    const char* GetParamGroup(FFUInt32 index) const;

    // Capabilities.
    FFUInt32 GetMinInputs() const { return minInputs; }
    FFUInt32 GetMaxInputs() const { return maxInputs; }
    bool IsTimeSupported() const { return timeSupported; }
    bool IsTopLeftTextureOrientationSupported() const { return topLeftTextureOrientation; }

  protected:
    // Registration: appends one parameter and answers its index, the count before the call.
    FFUInt32 AddParam(fx::ParamRecord record);

    void SetMinInputs(FFUInt32 count) { minInputs = count; }
    void SetMaxInputs(FFUInt32 count) { maxInputs = count; }
    void SetTimeSupported(bool supported) { timeSupported = supported; }
    void SetTopLeftTextureOrientationSupported(bool supported) {
        topLeftTextureOrientation = supported;
    }

    // One record per parameter, by index, in registration order. Only AddParam changes it, and
    // only by appending: never reordered or shrunk.
    const std::vector<fx::ParamRecord>& ParamRecords() const { return params; }

  private:
    std::vector<fx::ParamRecord> params;
    const fx::ParamRecord* recordAt(FFUInt32 index) const;

    FFUInt32 minInputs = 0;
    FFUInt32 maxInputs = 0;
    bool timeSupported = false;
    bool topLeftTextureOrientation = false;
};
