#pragma once
// What the engine's Lua functions reach in a running game: the surface cache and image loaders,
// the glyph cache, the touch recogniser and the clipboard.
#include <functional>
#include <memory>
#include <map>
#include <string>

#include "lua/ILuaEnvironment.h"

namespace kadrell {

class CEngineGraphics;

class CLuaEnvironment : public ILuaEnvironment {
public:
    using Clipboard = std::function<void(const std::string& utf8)>;

    // The graphics must outlive this; the touch recogniser may be null (headless).
    CLuaEnvironment(CEngineGraphics& graphics, std::shared_ptr<CMultiTouchBase> touch = {},
                    Clipboard clipboard = {});
    ~CLuaEnvironment() override;

    void bindSurface(const std::string& name, bool async) override;
    void unbindSurface(const std::string& name) override;
    void clearSurfaceLoadQueue() override;
    bool isLoadingSurface(const std::string& name) override;
    PngComments loadPngComments(const std::string& file, std::map<std::string, std::string>& comments) override;
    void restoreFontCache(const std::string& folder) override;
    CMultiTouchBase* touch() override { return m_touch.get(); }
    void writeClipboard(const std::string& utf8) override {
        if (m_clipboard) m_clipboard(utf8);
    }

private:
    CEngineGraphics& m_graphics;
    std::shared_ptr<CMultiTouchBase> m_touch;
    Clipboard m_clipboard;
    // Pictures bound now hold one use each until unbound; asynchronous ones are held by the
    // surface cache itself until cancelled.
    std::map<std::string, std::shared_ptr<void>> m_bound;
};

} // namespace kadrell
