/*
 * Answers the host's parameter queries from a vector of records that AddParam fills in
 * registration order, so a parameter's index is its position in that vector. Every per-parameter
 * query goes through recordAt, which checks the index and gives null past the end. Each query then
 * turns that null into its own out-of-range answer. Option elements take their index as their
 * value, so the element-value queries work it out from the index instead of storing it.
 */
#include "ffgl/FFGLPluginManager.h"

#include <utility>

CFFGLPluginManager::CFFGLPluginManager() = default;
CFFGLPluginManager::~CFFGLPluginManager() = default;

// The one bounds check that every query relies on: an index equal to the count or above gives
// null, so with 3 records index 3 is null.
const fx::ParamRecord* CFFGLPluginManager::recordAt(FFUInt32 index) const {
    return index < params.size() ? &params[index] : nullptr;
}

FFUInt32 CFFGLPluginManager::AddParam(fx::ParamRecord record) {
    // Taken before the append, so the answer is the new record's position: with 3 records
    // registered, the next call answers 3 and the table then holds 4.
    const auto index = static_cast<FFUInt32>(params.size());
    params.push_back(std::move(record));
    return index;
}

FFUInt32 CFFGLPluginManager::GetNumParams() const {
    return static_cast<FFUInt32>(params.size());
}

const char* CFFGLPluginManager::GetParamName(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    return record != nullptr ? record->name.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetParamType(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    // ffglTypeOf maps the record's kind to a host type code; FF_FAIL has all bits set, so it
    // differs from every FF_TYPE_ code.
    return record != nullptr ? fx::ffglTypeOf(record->kind) : FF_FAIL;
}

float CFFGLPluginManager::GetParamDefault(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    return record != nullptr ? record->defaultValue : 0.0f;
}

const char* CFFGLPluginManager::GetParamDefaultText(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    return record != nullptr ? record->defaultText.c_str() : nullptr;
}

bool CFFGLPluginManager::GetParamRange(FFUInt32 index, RangeStruct& range) const {
    const fx::ParamRecord* record = recordAt(index);
    if (record == nullptr) return false;
    range = RangeStruct{record->min, record->max};
    return true;
}

FFUInt32 CFFGLPluginManager::GetNumParamElements(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    if (record == nullptr || record->kind != fx::ParamKind::Option) return 0;
    return static_cast<FFUInt32>(record->options.size());
}

const char* CFFGLPluginManager::GetParamElementName(FFUInt32 index, FFUInt32 element) const {
    const fx::ParamRecord* record = recordAt(index);
    if (record == nullptr || element >= record->options.size()) return nullptr;
    return record->options[element].c_str();
}

bool CFFGLPluginManager::GetParamElementValue(FFUInt32 index, FFUInt32 element,
                                              float& value) const {
    const fx::ParamRecord* record = recordAt(index);
    if (record == nullptr || element >= record->options.size()) return false;
    // An element's value is its index as a float: element 2 answers 2.0f.
    value = static_cast<float>(element);
    return true;
}

bool CFFGLPluginManager::SetParamElementValue(FFUInt32 index, FFUInt32 element, float value) const {
    const fx::ParamRecord* record = recordAt(index);
    if (record == nullptr || element >= record->options.size()) return false;
    // Nothing is stored and the const method changes nothing; the exact compare accepts element 2
    // with 2.0f and refuses it with 2.5f.
    return static_cast<float>(element) == value;
}

const char* CFFGLPluginManager::GetParamGroup(FFUInt32 index) const {
    const fx::ParamRecord* record = recordAt(index);
    return record != nullptr ? record->group.c_str() : nullptr;
}
