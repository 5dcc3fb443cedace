/*
 * Gives Lua scripts access to engine surfaces, PNG text comments and the glyph cache through the
 * graphics context. Bound surfaces are tracked by name in m_bound. A null entry marks an
 * asynchronous request whose result the cache holds until cancelled. A non-null entry is an empty
 * shared pointer whose deleter gives the surface back to the manager when the entry is erased.
 */
#include "app/CLuaEnvironment.h"

#include "app/CEngineGraphics.h"
#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CSurfaceManager.h"
#include "input/touch/CMultiTouchBase.h"
#include "text/CGlyphCache.h"

namespace kadrell {

CLuaEnvironment::CLuaEnvironment(CEngineGraphics& graphics, std::shared_ptr<CMultiTouchBase> touch,
                                 Clipboard clipboard)
    : m_graphics(graphics), m_touch(std::move(touch)), m_clipboard(std::move(clipboard)) {}

CLuaEnvironment::~CLuaEnvironment() = default;

void CLuaEnvironment::bindSurface(const std::string& name, bool async) {
    const std::shared_ptr<CSurfaceManager>& surfaces = m_graphics.surfaces();
    // Without a surface manager nothing is bound, and binding a name twice keeps the first
    // binding.
    if (!surfaces || m_bound.count(name)) return;
    if (async) {
        // The cache keeps what its loader made for us until cancel() gives it back.
        surfaces->get(name, true);
        m_bound[name] = nullptr;
        return;
    }
    CSurfaceManager::SurfacePtr surface = surfaces->get(name);
    // A failed load leaves the name unbound.
    if (!surface) return;
    std::weak_ptr<CSurfaceManager> owner = surfaces;
    // The weak pointer keeps the binding from keeping the manager alive; if the manager is gone
    // when the entry is erased, nothing is released.
    m_bound[name] = std::shared_ptr<void>(nullptr, [owner, surface](void*) {
        if (auto manager = owner.lock()) manager->release(surface);
    });
}

void CLuaEnvironment::unbindSurface(const std::string& name) {
    const auto found = m_bound.find(name);
    if (found == m_bound.end()) return;
    // A null entry marks an asynchronous binding, which is cancelled rather than released.
    const bool async = !found->second;
    m_bound.erase(found);
    if (async)
        if (const std::shared_ptr<CSurfaceManager>& surfaces = m_graphics.surfaces()) surfaces->cancel(name);
}

void CLuaEnvironment::clearSurfaceLoadQueue() {
    if (const std::shared_ptr<CSurfaceManager>& surfaces = m_graphics.surfaces()) surfaces->clearQueue();
}

bool CLuaEnvironment::isLoadingSurface(const std::string& name) {
    const std::shared_ptr<CSurfaceManager>& surfaces = m_graphics.surfaces();
    if (!surfaces) return false;
    // An empty name asks whether any load is queued.
    return name.empty() ? surfaces->hasQueued() : surfaces->isQueued(name);
}

ILuaEnvironment::PngComments CLuaEnvironment::loadPngComments(const std::string& file,
                                                              std::map<std::string, std::string>& comments) {
    CKadrellPackFile input;
    // A true return from Open means the file was not found, and one from readTextComments means it
    // could not be read.
    if (input.Open(file)) return PngComments::NotFound;
    CPng png;
    return png.readTextComments(input, comments) ? PngComments::Unreadable : PngComments::Read;
}

void CLuaEnvironment::restoreFontCache(const std::string& folder) {
    const std::shared_ptr<CImageLoaders>& loaders = m_graphics.imageLoaders();
    if (!loaders) return;
    // Without image loaders the cache is not restored.
    CGlyphCache::instance().restore(folder, CKadrellPackFileFactory(), *loaders, m_graphics.renderer());
}

} // namespace kadrell
