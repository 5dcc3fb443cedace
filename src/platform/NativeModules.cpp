#include "platform/NativeModules.h"

#include <dlfcn.h>

namespace kadrell {

CNativeModules::~CNativeModules() {
    for (auto& [path, library] : m_libraries)
        if (library) dlclose(library);
}

void* CNativeModules::load(const std::string& path, std::string& error) {
    if (auto it = m_libraries.find(path); it != m_libraries.end()) return it->second;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = reason ? reason : "the library could not be loaded";
        return nullptr; // not remembered: the maker may put the file there and try again
    }
    m_libraries.emplace(path, library);
    return library;
}

std::string CNativeModules::call(const std::string& path, const std::string& method,
                                 const std::string& param, std::string& result) {
    result.clear();
    std::string error;
    void* library = load(path, error);
    if (!library) return error;
    using Method = const char* (*)(const char*);
    using Delete = void (*)(const char*);
    auto function = reinterpret_cast<Method>(dlsym(library, method.c_str()));
    if (!function) return "the library has no function \"" + method + "\"";
    auto release = reinterpret_cast<Delete>(dlsym(library, "Delete"));
    const char* answer = function(param.c_str());
    if (answer && release) {
        result = answer;
        release(answer);
    }
    return {};
}

} // namespace kadrell
