/*
 * Turns the module's parameter table into the text that --list-params prints, and turns one --set
 * NAME=VALUE into the values to send. parseAssignment finds the parameter with findParam, exact
 * name first and then ignoring case. When no name fits, it throws with nearestName's hint. It then
 * parses the value by the parameter's type: text is kept as given, a switch is read from a word,
 * and an option is matched by name, number or unique beginning. The first channel of a colour
 * takes a whole colour for three indices, and anything else is a number checked against its range.
 * Every failure leaves as a one-line InputError, and no state outlives a call.
 */
#include "Params.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Options.h"
#include "host/ColourText.h"
#include "host/ParameterControls.h"

namespace render {
namespace {

// Each byte goes through unsigned char first, so tolower stays defined for bytes above 127 where
// char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips only spaces and tabs, not newlines; text of blanks alone gives an empty string.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "%g" keeps at most six significant digits and drops trailing zeros: 0.5 gives "0.5", 1000000
// gives "1e+06".
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Levenshtein distance kept in one row: after step i, row[j] is the distance from the first i
// letters of a to the first j of b. diag carries the previous row's row[j-1] before it is
// overwritten. For example, "sped" against "speed" gives 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // Taken from the previous row, row[j] + 1 is a deletion, row[j-1] + 1 an insertion and
            // diag + cost a substitution or a match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            diag = up;
        }
    }
    return row[b.size()];
}

// Used in error messages; a parameter with no element names gives an empty string.
std::string optionList(const fxhost::ParameterInfo& p) {
    std::string s;
    for (std::size_t i = 0; i < p.elementNames.size(); ++i) {
        if (i > 0) s += ", ";
        s += "\"" + p.elementNames[i] + "\"";
    }
    return s;
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Accepts on/off, true/false, yes/no and 1/0 in any case with surrounding blanks. `value` is
// written only when the word is known.
bool parseSwitch(const std::string& text, float& value) {
    std::string t = lower(trim(text));
    if (t == "on" || t == "true" || t == "yes" || t == "1") {
        value = 1.0f;
        return true;
    }
    if (t == "off" || t == "false" || t == "no" || t == "0") {
        value = 0.0f;
        return true;
    }
    return false;
}

// Both ends of the range are allowed, and the check runs on the double before it is narrowed to
// float. The messages quote the text as typed. For a range 0..1, "1.5" gives "... 1.5 is out of
// range 0..1".
float unitValue(const fxhost::ParameterInfo& p, const std::string& text) {
    double v = 0.0;
    if (!parseNumber(trim(text), v)) {
        throw InputError(quoted(p.name) + ": '" + text + "' is not a number (range " +
                         num(p.rangeMin) + ".." + num(p.rangeMax) + ")");
    }
    if (v < static_cast<double>(p.rangeMin) || v > static_cast<double>(p.rangeMax)) {
        throw InputError(quoted(p.name) + ": " + num(v) + " is out of range " + num(p.rangeMin) +
                         ".." + num(p.rangeMax));
    }
    return static_cast<float>(v);
}

}  // namespace

// A code not listed falls back to its number, as "type 7".
std::string kindName(std::uint32_t type) {
    switch (type) {
        case fxhost::kTypeBoolean:
            return "switch";
        case fxhost::kTypeEvent:
            return "event";
        case fxhost::kTypeRed:
            return "colour red";
        case fxhost::kTypeGreen:
            return "colour green";
        case fxhost::kTypeBlue:
            return "colour blue";
        case fxhost::kTypeStandard:
            return "float";
        case fxhost::kTypeOption:
            return "option";
        case fxhost::kTypeText:
            return "text";
        default:
            return "type " + std::to_string(type);
    }
}

// The first row is the header. Each parameter row has six aligned cells and an options text that
// only option parameters fill. Widths are measured over the header too, so a column is never
// narrower than its title.
std::string formatParamTable(const std::vector<fxhost::ParameterInfo>& params) {
    struct Row {
        std::string cells[6];
        std::string options;
    };
    std::vector<Row> rows;
    rows.push_back({{"#", "name", "kind", "range", "default", "group"}, "options"});
    for (const fxhost::ParameterInfo& p : params) {
        Row r;
        r.cells[0] = std::to_string(p.index);
        r.cells[1] = p.name;
        r.cells[2] = kindName(p.type);
        switch (p.type) {
            case fxhost::kTypeBoolean:
            case fxhost::kTypeEvent:
                r.cells[3] = "off/on";
                // A switch or event counts as on by default when its default value is above 0.5.
                r.cells[4] = p.defaultValue > 0.5f ? "on" : "off";
                break;
            case fxhost::kTypeOption: {
                // The range runs from the first element value to the last, as listed, not from the
                // smallest to the largest.
                r.cells[3] = p.elementValues.empty() ? "-"
                                                     : num(p.elementValues.front()) + ".." +
                                                           num(p.elementValues.back());
                r.cells[4] = num(p.defaultValue);
                // Every element whose value equals the default exactly adds its name, provided a
                // name exists at that index.
                for (std::size_t i = 0; i < p.elementValues.size(); ++i) {
                    if (p.elementValues[i] == p.defaultValue && i < p.elementNames.size()) {
                        r.cells[4] += " (" + p.elementNames[i] + ")";
                    }
                }
                for (std::size_t i = 0; i < p.elementNames.size(); ++i) {
                    if (i > 0) r.options += " | ";
                    r.options += p.elementNames[i];
                }
                break;
            }
            case fxhost::kTypeText:
                r.cells[3] = "-";
                r.cells[4] = quoted(p.defaultText);
                break;
            default:
                r.cells[3] = num(p.rangeMin) + ".." + num(p.rangeMax);
                r.cells[4] = num(p.defaultValue);
                break;
        }
        r.cells[5] = p.group.empty() ? "-" : p.group;
        rows.push_back(r);
    }
    std::size_t widths[6] = {};
    for (const Row& r : rows) {
        for (int c = 0; c < 6; ++c) widths[c] = std::max(widths[c], r.cells[c].size());
    }
    std::string out;
    for (const Row& r : rows) {
        std::string line;
        for (int c = 0; c < 6; ++c) {
            std::string cell = r.cells[c];
            // Only the index column is aligned to the right; the rest are aligned to the left.
            if (c == 0) cell.insert(0, widths[0] - cell.size(), ' ');
            line += cell;
            // Two spaces follow each padded cell. The group cell is padded only when options
            // follow it, and the header's "options" text pads the header's group column.
            if (c < 5 || !r.options.empty()) line += std::string(widths[c] - cell.size() + 2, ' ');
        }
        line += r.options;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// Trying the exact spelling first lets a name that differs from another only in case still find
// itself. Otherwise the first match ignoring case, in table order, wins.
const fxhost::ParameterInfo* findParam(const std::vector<fxhost::ParameterInfo>& params,
                                       const std::string& name) {
    for (const fxhost::ParameterInfo& p : params) {
        if (p.name == name) return &p;
    }
    std::string l = lower(name);
    for (const fxhost::ParameterInfo& p : params) {
        if (lower(p.name) == l) return &p;
    }
    return nullptr;
}

// The strict < keeps the earliest of equally close names. An empty table returns an empty string,
// which parseAssignment takes as no hint.
std::string nearestName(const std::vector<fxhost::ParameterInfo>& params, const std::string& name) {
    std::string best;
    std::size_t bestDistance = static_cast<std::size_t>(-1);
    std::string l = lower(name);
    for (const fxhost::ParameterInfo& p : params) {
        std::size_t d = editDistance(l, lower(p.name));
        if (d < bestDistance) {
            bestDistance = d;
            best = p.name;
        }
    }
    return best;
}

std::vector<ParamAssignment> parseAssignment(const std::vector<fxhost::ParameterInfo>& params,
                                             const std::string& rawName, const std::string& value) {
    // Only the name is trimmed here; the value reaches each case untrimmed.
    std::string name = trim(rawName);
    const fxhost::ParameterInfo* p = findParam(params, name);
    if (p == nullptr) {
        std::string hint = nearestName(params, name);
        throw InputError("unknown parameter " + quoted(name) +
                         (hint.empty() ? std::string() : "; did you mean " + quoted(hint) + "?") +
                         " (see --list-params)");
    }
    ParamAssignment a;
    a.index = p->index;
    switch (p->type) {
        case fxhost::kTypeText:
            a.isText = true;
            // Text is sent exactly as typed, spaces included.
            a.text = value;
            return {a};
        case fxhost::kTypeBoolean:
        case fxhost::kTypeEvent:
            if (!parseSwitch(value, a.value)) {
                throw InputError(quoted(p->name) + ": '" + value + "' is not on or off");
            }
            return {a};
        case fxhost::kTypeOption: {
            // A whole name in any letter case, then an option's number, then the beginning
            // of exactly one name.
            const std::string t = lower(trim(value));
            // Gives an element's value, or its index when the value list is shorter than the name
            // list.
            auto valueOf = [p](std::size_t i) {
                return i < p->elementValues.size() ? p->elementValues[i] : static_cast<float>(i);
            };
            for (std::size_t i = 0; i < p->elementNames.size(); ++i) {
                if (lower(p->elementNames[i]) == t) {
                    a.value = valueOf(i);
                    return {a};
                }
            }
            double v = 0.0;
            if (parseNumber(trim(value), v)) {
                for (float ov : p->elementValues) {
                    // The float is widened and compared exactly, so "2" matches 2.0f but not 2.1f.
                    if (static_cast<double>(ov) == v) {
                        a.value = ov;
                        return {a};
                    }
                }
            }
            std::vector<std::size_t> matches;
            // An empty value matches no beginning and falls through to the unknown-option error.
            // With options "Soft", "Sharp" and "Smooth", "s" is ambiguous among all three and "sh"
            // picks "Sharp".
            for (std::size_t i = 0; i < p->elementNames.size() && !t.empty(); ++i) {
                if (lower(p->elementNames[i]).compare(0, t.size(), t) == 0) matches.push_back(i);
            }
            if (matches.size() == 1) {
                a.value = valueOf(matches.front());
                return {a};
            }
            if (matches.size() > 1) {
                std::string names;
                for (std::size_t i : matches) {
                    names += (names.empty() ? "" : ", ") + quoted(p->elementNames[i]);
                }
                throw InputError("option '" + value + "' for " + quoted(p->name) +
                                 " is ambiguous: " + names);
            }
            throw InputError("unknown option '" + value + "' for " + quoted(p->name) +
                             "; options: " + optionList(*p));
        }
        case fxhost::kTypeRed: {
            // A colour is set by its first channel's name; the next two are green and blue.
            if (fxhost::colourStartsAt(params, p->index)) {
                float rgb[3] = {};
                if (!fxhost::parseColour(value, rgb)) {
                    throw InputError(quoted(p->name) + ": '" + value + "' is not a colour; use " +
                                     fxhost::kColourForms);
                }
                std::vector<ParamAssignment> out(3);
                for (std::uint32_t c = 0; c < 3; ++c) {
                    out[c].index = p->index + c;
                    out[c].value = rgb[c];
                }
                return out;
            }
            a.value = unitValue(*p, value);
            return {a};
        }
        default:
            a.value = unitValue(*p, value);
            return {a};
    }
}

}  // namespace render
