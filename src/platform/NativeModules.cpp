#include "platform/NativeModules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace kadrell {

namespace {

// The path with every symbolic link, "." and ".." resolved; empty when it does not exist.
std::string realLocation(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string real = resolved;
    std::free(resolved);
    return real;
}

bool liesInside(const std::string& real, const std::string& folder) {
    return folder.size() > 1 && real.size() > folder.size() + 1 && real.compare(0, folder.size(), folder) == 0 &&
           real[folder.size()] == '/';
}

// The file the dynamic loader really mapped for `library`.
const char* loadedFile(void* library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return nullptr;
    return map->l_name;
}

enum class Lookup { Found, Missing, Foreign };

// dlsym on a library's handle also searches everything the library depends on, so that a
// module linked with the C library would answer for `system` or `exec*`: only a symbol whose
// address lies in the module's own file counts.
Lookup ownSymbol(void* library, const std::string& name, void*& symbol, std::string& owner) {
    symbol = dlsym(library, name.c_str());
    if (!symbol) return Lookup::Missing;
    Dl_info info{};
    const char* file = loadedFile(library);
    if (!file || !dladdr(symbol, &info) || !info.dli_fname || std::strcmp(info.dli_fname, file) != 0) {
        owner = info.dli_fname && *info.dli_fname ? info.dli_fname : "another library";
        symbol = nullptr;
        return Lookup::Foreign;
    }
    return Lookup::Found;
}

} // namespace

CNativeModules::~CNativeModules() {
    for (auto& [path, library] : m_libraries)
        if (library) dlclose(library);
}

void* CNativeModules::load(const std::string& folder, const std::string& path, std::string& error) {
    // A symbolic link (or a "..") in the game folder must not bring in a library from
    // elsewhere on the system.
    const std::string real = realLocation(path), realFolder = realLocation(folder);
    struct stat info;
    if (real.empty() || ::stat(real.c_str(), &info) != 0) {
        error = "the library does not exist";
        return nullptr;
    }
    if (realFolder.empty() || !liesInside(real, realFolder)) {
        error = "refused: the library really lies outside the game folder, at \"" + real + "\"";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "refused: the library is not a regular file";
        return nullptr;
    }
    if (auto it = m_libraries.find(real); it != m_libraries.end()) return it->second;
    void* library = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = reason ? reason : "the library could not be loaded";
        return nullptr; // not remembered: the maker may put the file there and try again
    }
    // For a file already loaded under another name (a hard link to a system library) the
    // loader hands back that library, which is not the game's.
    const char* file = loadedFile(library);
    if (!file || !liesInside(file, realFolder)) {
        error = "refused: the file is the library already loaded from \"" + std::string(file ? file : "?") + "\"";
        dlclose(library);
        return nullptr;
    }
    m_libraries.emplace(real, library);
    return library;
}

std::string CNativeModules::call(const std::string& folder, const std::string& path,
                                 const std::string& method, const std::string& param,
                                 std::string& result) {
    result.clear();
    std::string error;
    void* library = load(folder, path, error);
    if (!library) return error;
    using Method = const char* (*)(const char*);
    using Delete = void (*)(const char*);
    void* symbol = nullptr;
    std::string owner;
    switch (ownSymbol(library, method, symbol, owner)) {
    case Lookup::Missing: return "the library has no function \"" + method + "\"";
    case Lookup::Foreign:
        return "refused: \"" + method + "\" is not defined by the library itself but by \"" + owner + "\"";
    case Lookup::Found: break;
    }
    auto function = reinterpret_cast<Method>(symbol);
    void* deleteSymbol = nullptr;
    ownSymbol(library, "Delete", deleteSymbol, owner);
    auto release = reinterpret_cast<Delete>(deleteSymbol);
    const char* answer = function(param.c_str());
    if (answer && release) {
        result = answer;
        release(answer);
    }
    return {};
}

} // namespace kadrell
