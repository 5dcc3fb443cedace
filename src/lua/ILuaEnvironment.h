#pragma once
// What the Lua functions reach outside the engine core: pictures, the glyph cache, the touch
// recogniser, the clipboard and the shell. The window supplies it; the idle defaults behave as
// if there were no picture cache, no touch screen and no desktop.
#include <map>
#include <string>

namespace kadrell {

class CMultiTouchBase;

class ILuaEnvironment {
public:
    virtual ~ILuaEnvironment() = default;

    // Loads a picture into the surface cache (now, or through the background loader) and keeps
    // it until unbound.
    virtual void bindSurface(const std::string& /*name*/, bool /*async*/) {}
    virtual void unbindSurface(const std::string& /*name*/) {}
    virtual void clearSurfaceLoadQueue() {}
    // The one picture, or with an empty name any picture, still waiting for the loader.
    virtual bool isLoadingSurface(const std::string& /*name*/) { return false; }

    enum class PngComments { Read, NotFound, Unreadable };
    virtual PngComments loadPngComments(const std::string& /*file*/,
                                        std::map<std::string, std::string>& /*comments*/) {
        return PngComments::NotFound;
    }

    // Reloads the glyph atlas pages and their index from a folder dump.
    virtual void restoreFontCache(const std::string& /*folder*/) {}

    // Null when there is no touch recogniser.
    virtual CMultiTouchBase* touch() { return nullptr; }

    virtual void writeClipboard(const std::string& /*utf8*/) {}
};

} // namespace kadrell
