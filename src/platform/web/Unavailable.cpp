// What a page in a browser cannot do: start programs or load native libraries. Each answers
// with its reason, which the tag or function that asked logs once.
#include "platform/NativeModules.h"
#include "platform/Process.h"

namespace kadrell {

std::string startProgram(std::vector<std::string> arguments, bool) {
    const std::string program = arguments.empty() ? std::string("a program") : arguments[0];
    return program + " cannot be started: a game in a browser cannot start programs";
}

CNativeModules::~CNativeModules() = default;

void* CNativeModules::load(const std::string&, const std::string&, std::string& error) {
    error = "a game in a browser cannot load native modules";
    return nullptr;
}

std::string CNativeModules::call(const std::string& folder, const std::string& path, const std::string&,
                                 const std::string&, std::string& result) {
    result.clear();
    std::string error;
    load(folder, path, error);
    return error;
}

} // namespace kadrell
