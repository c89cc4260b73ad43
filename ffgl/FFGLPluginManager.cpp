#include "ffgl/FFGLPluginManager.h"

CFFGLPluginManager::CFFGLPluginManager() = default;
CFFGLPluginManager::~CFFGLPluginManager() = default;

CFFGLPluginManager::Entry* CFFGLPluginManager::entryFor(FFUInt32 index, bool allowAppend) {
    if (index < entries.size()) return &entries[index];
    if (allowAppend && index == entries.size()) {
        entries.emplace_back();
        return &entries.back();
    }
    return nullptr;
}

const CFFGLPluginManager::Entry* CFFGLPluginManager::entryAt(FFUInt32 index) const {
    return index < entries.size() ? &entries[index] : nullptr;
}

FFUInt32 CFFGLPluginManager::GetNumParams() const {
    return static_cast<FFUInt32>(entries.size());
}

const char* CFFGLPluginManager::GetParamName(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->name.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetParamType(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->type : FF_FAIL;
}

float CFFGLPluginManager::GetParamDefault(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->defaultValue : 0.0f;
}

const char* CFFGLPluginManager::GetParamDefaultText(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->defaultText.c_str() : nullptr;
}

bool CFFGLPluginManager::GetParamRange(FFUInt32 index, RangeStruct& range) const {
    const Entry* entry = entryAt(index);
    if (entry == nullptr) return false;
    range = entry->range;
    return true;
}

FFUInt32 CFFGLPluginManager::GetNumParamElements(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    if (entry == nullptr || entry->type != FF_TYPE_OPTION) return 0;
    return static_cast<FFUInt32>(entry->elements.size());
}

const char* CFFGLPluginManager::GetParamElementName(FFUInt32 index, FFUInt32 element) const {
    const Entry* entry = entryAt(index);
    if (entry == nullptr || element >= entry->elements.size()) return nullptr;
    return entry->elements[element].name.c_str();
}

bool CFFGLPluginManager::GetParamElementValue(FFUInt32 index, FFUInt32 element,
                                              float& value) const {
    const Entry* entry = entryAt(index);
    if (entry == nullptr || element >= entry->elements.size()) return false;
    value = entry->elements[element].value;
    return true;
}

bool CFFGLPluginManager::SetParamElementValue(FFUInt32 index, FFUInt32 element, float value) {
    Entry* entry = entryFor(index, false);
    if (entry == nullptr || element >= entry->elements.size()) return false;
    entry->elements[element].value = value;
    return true;
}

const char* CFFGLPluginManager::GetParamGroup(FFUInt32 index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->group.c_str() : nullptr;
}

bool CFFGLPluginManager::SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                                      float defaultValue) {
    Entry* entry = entryFor(index, true);
    if (entry == nullptr) return false;
    *entry = Entry{};
    entry->name = name != nullptr ? name : "";
    entry->type = type;
    if (type == FF_TYPE_STANDARD) {
        // Hosts expect a standard parameter's default on the unit scale.
        if (!(defaultValue >= 0.0f)) defaultValue = 0.0f;
        if (defaultValue > 1.0f) defaultValue = 1.0f;
    }
    entry->defaultValue = defaultValue;
    return true;
}

bool CFFGLPluginManager::SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                                      const char* defaultText) {
    Entry* entry = entryFor(index, true);
    if (entry == nullptr) return false;
    *entry = Entry{};
    entry->name = name != nullptr ? name : "";
    entry->type = type;
    entry->defaultText = defaultText != nullptr ? defaultText : "";
    return true;
}

bool CFFGLPluginManager::SetOptionParamInfo(FFUInt32 index, const char* name, FFUInt32 elementCount,
                                            float defaultValue) {
    Entry* entry = entryFor(index, true);
    if (entry == nullptr) return false;
    *entry = Entry{};
    entry->name = name != nullptr ? name : "";
    entry->type = FF_TYPE_OPTION;
    entry->defaultValue = defaultValue;
    entry->elements.resize(elementCount);
    for (FFUInt32 i = 0; i < elementCount; ++i) entry->elements[i].value = static_cast<float>(i);
    return true;
}

bool CFFGLPluginManager::SetParamElementInfo(FFUInt32 index, FFUInt32 element, const char* name,
                                             float value) {
    Entry* entry = entryFor(index, false);
    if (entry == nullptr || element >= entry->elements.size()) return false;
    entry->elements[element].name = name != nullptr ? name : "";
    entry->elements[element].value = value;
    return true;
}

bool CFFGLPluginManager::SetParamRange(FFUInt32 index, float min, float max) {
    Entry* entry = entryFor(index, false);
    if (entry == nullptr) return false;
    entry->range = RangeStruct{min, max};
    return true;
}

bool CFFGLPluginManager::SetParamGroup(FFUInt32 index, const char* group) {
    Entry* entry = entryFor(index, false);
    if (entry == nullptr) return false;
    entry->group = group != nullptr ? group : "";
    return true;
}

bool CFFGLPluginManager::SetParamDefault(FFUInt32 index, float defaultValue) {
    Entry* entry = entryFor(index, false);
    if (entry == nullptr) return false;
    entry->defaultValue = defaultValue;
    return true;
}
