/*
 * Finds and checks FFGL effect modules. searchFolders() builds an ordered list of folders without
 * duplicates from colon-separated path values, and moduleFiles() lists the .so files in one
 * folder. loadEffectModule() loads one file and checks its description. registerModules() walks
 * every folder in order and hands each file to the registrar. It skips files already seen under
 * another path and names already registered. folderList() joins folders back into the
 * colon-separated form.
 */
#include "host/ModuleSearch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace fxhost {

namespace {

// For example "a::b:a" yields a and b: empty entries are dropped, and a repeated folder keeps only
// its first place.
void appendEntries(const char* value, std::vector<std::string>& folders) {
    const std::string text = value;
    std::size_t start = 0;
    // Looping while start <= size reads the last entry after the final colon. A text without a
    // colon yields itself.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        if (!entry.empty() && std::find(folders.begin(), folders.end(), entry) == folders.end()) {
            folders.push_back(std::move(entry));
        }
        start = end + 1;
    }
}

// When the path cannot be resolved it is used as given, so such files are compared by their
// spelling.
std::string canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Option, text, boolean and event parameters have no range to check, and every other type does.
bool isNumericKind(std::uint32_t type) {
    return type != kTypeOption && type != kTypeText && type != kTypeBoolean && type != kTypeEvent;
}

}  // namespace

// Returns the first problem found, or an empty string when the table is usable.
std::string tableProblem(const PluginDescription& module) {
    for (const ParameterInfo& p : module.parameters) {
        const std::string which = "parameter " + std::to_string(p.index) + " " + quoted(p.name);
        if (p.type == kTypeOption) {
            if (p.elementNames.empty()) return which + " is an option without elements";
            for (float v : p.elementValues) {
                if (!std::isfinite(v)) return which + " has an element value that is no number";
            }
            continue;
        }
        if (p.isText()) continue;
        if (!std::isfinite(p.defaultValue)) return which + " has a default that is no number";
        if (isNumericKind(p.type) &&
            (!std::isfinite(p.rangeMin) || !std::isfinite(p.rangeMax) || p.rangeMin > p.rangeMax)) {
            return which + " has the range " + std::to_string(p.rangeMin) + " .. " +
                   std::to_string(p.rangeMax);
        }
    }
    return {};
}

std::vector<std::string> searchFolders(const char* pathValue, const char* systemPathValue,
                                       const std::string& defaultFolder) {
    std::vector<std::string> folders;
    if (pathValue != nullptr) appendEntries(pathValue, folders);
    // The default is used only when the system value is null. An empty system value adds no
    // folders.
    appendEntries(systemPathValue != nullptr ? systemPathValue : defaultFolder.c_str(), folders);
    return folders;
}

std::string defaultModuleFolder(const std::string& pluginFile,
                                const std::string& fromPluginFolder) {
    namespace fs = std::filesystem;
    if (pluginFile.empty()) return {};
    fs::path folder = (fs::path(pluginFile).parent_path() / fromPluginFolder).lexically_normal();
    // For example "/opt/x/plugin.so" with "../modules/" gives "/opt/modules/". It has no filename,
    // so it is trimmed to "/opt/modules". A root like "/" has no relative path and is kept.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    // A bare file name with an empty relative folder gives an empty path, which becomes ".".
    return folder.empty() ? std::string(".") : folder.string();
}

std::vector<std::string> moduleFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A missing or unreadable folder yields no files rather than an error.
    if (error) return files;
    for (const fs::directory_entry& entry : it) {
        const fs::path& path = entry.path();
        // An entry whose type cannot be read is left out.
        if (path.extension() == ".so" && entry.is_regular_file(error)) {
            files.push_back(path.string());
        }
    }
    // Sorting gives a fixed load order within a folder, and so decides which file wins a name
    // clash.
    std::sort(files.begin(), files.end());
    return files;
}

bool loadEffectModule(const std::string& path, EffectModule& out, std::string& reason) {
    auto host = std::make_unique<PluginHost>();
    if (!host->load(path)) {
        reason = host->error();
        return false;
    }
    PluginDescription description;
    std::string problem;
    if (!host->describe(description)) {
        problem = host->error();
    } else if (description.apiMajor != 2) {
        problem = "it speaks FFGL " + std::to_string(description.apiMajor) + "." +
                  std::to_string(description.apiMinor) + ", not FFGL 2";
    } else if (description.pluginType != kPluginTypeEffect) {
        problem = "it is no effect (plug-in type " + std::to_string(description.pluginType) + ")";
    } else if (description.minInputFrames > 1 || description.maxInputFrames < 1) {
        problem = "it takes " + std::to_string(description.minInputFrames) + " to " +
                  std::to_string(description.maxInputFrames) + " inputs, not one";
    } else {
        problem = tableProblem(description);
    }
    if (!problem.empty()) {
        reason = problem;
        host->unload();
        return false;
    }
    out.path = path;
    out.description = std::move(description);
    out.host = std::move(host);
    return true;
}

std::size_t registerModules(const std::vector<std::string>& folders,
                            const ModuleRegistrar& registrar) {
    std::set<std::string> seenFiles;
    std::map<std::string, std::string> registered;  // name -> module path
    for (const std::string& folder : folders) {
        for (const std::string& path : moduleFiles(folder)) {
            // A file reached twice, for example through a link or through two listed folders, is
            // taken only at its first path.
            if (!seenFiles.insert(canonical(path)).second) continue;
            std::string name;
            std::string reason;
            if (!registrar.load(path, name, reason)) {
                registrar.skipped(path, reason);
                continue;
            }
            const auto earlier = registered.find(name);
            // The first file registered under a name wins. A later one is skipped with
            // passOver()'s message.
            if (earlier != registered.end()) {
                registrar.skipped(path, registrar.passOver(name, earlier->second));
                continue;
            }
            if (!registrar.keep(path, name, reason)) {
                registrar.skipped(path, reason);
                continue;
            }
            // A name is recorded only after keep() accepts it, so the count returned is the number
            // of modules kept.
            registered.emplace(name, path);
        }
    }
    return registered.size();
}

std::string folderList(const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) list += (list.empty() ? "" : ":") + folder;
    return list;
}

}  // namespace fxhost
