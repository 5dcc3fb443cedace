#pragma once
// What the debug server asks of the running game. The engine side supplies it; tests supply
// a fake.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kadrell {

class IDebugTarget {
public:
    struct TracePosition {
        std::string file;
        int line = 0;
    };
    struct PictureMemory {
        std::vector<std::pair<std::string, int64_t>> inUse; // name, bytes
        std::vector<std::pair<std::string, int64_t>> cached;
        uint64_t glyphAtlasBytes = 0;
    };

    virtual ~IDebugTarget() = default;
    // Every variable of the store (local frames excluded) as name -> text.
    virtual std::map<std::string, std::string> variables() = 0;
    // One variable as a script sees it (local frame first); nothing when it does not exist.
    virtual std::optional<std::string> variable(const std::string& name) = 0;
    // The current position first, then the call stack from the top down.
    virtual std::vector<TracePosition> trace() = 0;
    virtual PictureMemory pictureMemory() = 0;
    virtual void dumpGlyphCache(const std::string& prefix) = 0;
    // The whole file `relative` of the document root `root` through the game's file access;
    // false when it cannot be opened, or when it lies on disk and its real location is outside
    // the root (a symbolic link leading out).
    virtual bool readDocument(const std::string& root, const std::string& relative, std::string& bytes) = 0;
    // Runs a Lua chunk and, when it ran and `function` is not empty, calls that function by
    // name; answers the text the caller is to receive (an error text on failure).
    virtual std::string runLua(const std::string& code, const std::string& function) = 0;
};

} // namespace kadrell
