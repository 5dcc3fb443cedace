#pragma once
// Native modules of a game: shared libraries in the game folder whose functions take a text
// and give back a text. A module is loaded on first use and stays loaded while the engine runs.
#include <map>
#include <memory>
#include <string>

namespace kadrell {

class CNativeModules {
public:
    CNativeModules() = default;
    CNativeModules(const CNativeModules&) = delete;
    CNativeModules& operator=(const CNativeModules&) = delete;
    ~CNativeModules();

    // Calls `const char* method(const char* param)` of the library at `path`, which must be a
    // regular file whose real location (symbolic links followed) lies inside `folder`; only
    // functions the library itself defines are called, never one of its dependencies. When
    // the library also defines `void Delete(const char*)` the answer is copied into `result`
    // and handed to Delete to be freed; without Delete, `result` stays empty, since the engine
    // cannot know who owns the answer. Returns an error text, empty on success.
    std::string call(const std::string& folder, const std::string& path, const std::string& method,
                     const std::string& param, std::string& result);

private:
    void* load(const std::string& folder, const std::string& path, std::string& error);

    std::map<std::string, void*> m_libraries; // by real path
};

} // namespace kadrell
