/*
 * Hands out decoded pictures by file name, sharing each one through a per-surface use count, and
 * keeps released pictures in a byte-limited cache. A synchronous get loads at once; an async get
 * queues a request for the loader thread, which decodes outside the lock and then puts the result
 * in use. m_total counts every held picture, in use and cached, by the size recorded in m_sizes.
 * m_releaseOrder drives eviction oldest first, and makeRoom is handed to the loaders as an
 * allowance so a picture that will not fit the budget fails its load. All state is guarded by the
 * recursive m_mutex; m_doneCount has its own mutex for waiters.
 */
#include "graphics/image/CSurfaceManager.h"

#include <algorithm>

#include "core/CDynamicVariables.h"

namespace kadrell {

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> loaders)
    : CSurfaceManager(std::move(renderer), std::move(loaders),
                      CDynamicVariables::instance().getInt("ini.SurfaceCacheSize")) {}

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> loaders, int cacheLimit)
    : m_renderer(std::move(renderer)), m_loaders(std::move(loaders)), m_cacheLimit(cacheLimit) {}

CSurfaceManager::~CSurfaceManager() { stopLoader(); }

CSurfaceManager::SurfacePtr CSurfaceManager::newSurface() {
    return m_renderer ? m_renderer->createSurface() : nullptr;
}

// The size is recorded as it was counted so that forgetting the picture later subtracts exactly
// what was added, even if the surface's size changes meanwhile.
void CSurfaceManager::putInUse(const std::string& name, const SurfacePtr& surface) {
    m_inUse[name] = surface;
    m_names[surface.get()] = name;
    m_useCounts[surface.get()] = 1;
    const int64_t size = surface->getByteSize();
    m_sizes[surface.get()] = size;
    m_total += size;
}

// Does nothing for a name that is not cached, and then leaves that name in m_releaseOrder; evict
// and makeRoom pop such stale names themselves.
void CSurfaceManager::forgetCached(const std::string& name) {
    auto it = m_cache.find(name);
    if (it == m_cache.end())
        return;
    auto size = m_sizes.find(it->second.get());
    if (size != m_sizes.end()) {
        m_total -= size->second;
        m_sizes.erase(size);
    }
    m_cache.erase(it);
    m_releaseOrder.erase(std::remove(m_releaseOrder.begin(), m_releaseOrder.end(), name),
                         m_releaseOrder.end());
}

CSurfaceManager::SurfacePtr CSurfaceManager::get(const std::string& name, bool async) {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (;;) {
        if (auto it = m_inUse.find(name); it != m_inUse.end()) {
            ++m_useCounts[it->second.get()];
            return it->second;
        }
        // A cached picture stays counted in m_total and m_sizes, so moving it back into use only
        // restores its name and a use count of 1.
        if (auto it = m_cache.find(name); it != m_cache.end()) {
            SurfacePtr surface = it->second;
            m_cache.erase(it);
            m_releaseOrder.erase(std::remove(m_releaseOrder.begin(), m_releaseOrder.end(), name),
                                 m_releaseOrder.end());
            m_inUse[name] = surface;
            m_names[surface.get()] = name;
            m_useCounts[surface.get()] = 1;
            return surface;
        }
        auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                   [&](const Request& r) { return r.name == name; });
        if (queued == m_queue.end())
            break;
        // An async request for a name already queued adds nothing and returns none again.
        if (async)
            return nullptr;
        // Wait only when the thread is really working on it: a head request with no thread
        // running (not started, or stopped) would otherwise be waited for forever.
        if (queued == m_queue.begin() && m_decoding == queued->surface.get()) {
            // m_doneCount is read before m_mutex is dropped, so a decode finishing between unlock
            // and wait still changes the count and the wait returns. The loop then re-checks,
            // usually finding the picture in use.
            std::unique_lock<std::mutex> done(m_doneMutex);
            const uint64_t seen = m_doneCount;
            lock.unlock();
            m_done.wait(done, [&] { return m_doneCount != seen; });
            done.unlock();
            lock.lock();
            continue;
        }
        // The request is not being worked on, so it is taken out of the queue and this call loads
        // the picture itself.
        m_queue.erase(queued);
        break;
    }

    if (async) {
        SurfacePtr surface = newSurface();
        if (!surface)
            return nullptr;
        m_queue.push_back({name, std::move(surface)});
        m_wake.notify_one();
        return nullptr;
    }

    evict();
    SurfacePtr surface = newSurface();
    // A true result from loadFile is taken as failure; the new surface is then dropped without
    // being counted.
    if (!surface || !m_loaders || m_loaders->loadFile(*surface, name, roomFor()))
        return nullptr;
    putInUse(name, surface);
    return surface;
}

void CSurfaceManager::cancel(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase_if(m_queue, [&](const Request& r) { return r.name == name; });
    // Only one reference is given back, the one the loader thread's result took in putInUse.
    if (auto it = m_inUse.find(name); it != m_inUse.end())
        release(it->second.get());
}

void CSurfaceManager::release(const SurfacePtr& surface) { release(surface.get()); }

void CSurfaceManager::release(const ISurface* surface) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto count = m_useCounts.find(surface);
    if (!surface || count == m_useCounts.end())
        return;
    if (--count->second > 0)
        return;
    m_useCounts.erase(count);
    auto nameIt = m_names.find(surface);
    // Every surface with a use count also has a name and an in-use entry, so these lookups are not
    // checked.
    const std::string name = nameIt->second;
    m_names.erase(nameIt);
    auto inUse = m_inUse.find(name);
    SurfacePtr held = inUse->second;
    m_inUse.erase(inUse);
    // The released picture is still in m_total here. For example, with a limit of 100 MB, a total
    // of 120 MB forgets it at once, and a total of 80 MB caches it.
    if (m_total > m_cacheLimit) {
        auto size = m_sizes.find(surface);
        m_total -= size->second;
        m_sizes.erase(size);
    } else {
        m_cache[name] = std::move(held);
        m_releaseOrder.push_back(name);
    }
}

void CSurfaceManager::dropCached(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    forgetCached(name);
}

void CSurfaceManager::dropCached(const SurfacePtr& surface) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& [name, cached] : m_cache)
        if (cached == surface) {
            // The name is copied because forgetCached erases the map entry that the loop variable
            // refers to.
            const std::string copy = name;
            forgetCached(copy);
            return;
        }
}

void CSurfaceManager::clearCache() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    while (!m_cache.empty()) {
        const std::string name = m_cache.begin()->first;
        forgetCached(name);
    }
    // Also drops stale names that had no cached picture behind them.
    m_releaseOrder.clear();
}

void CSurfaceManager::evict() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    while (m_total > m_cacheLimit && !m_cache.empty() && !m_releaseOrder.empty()) {
        const std::string name = m_releaseOrder.front();
        forgetCached(name);
        // When the front name was not cached, forgetCached removed nothing, so it is popped here
        // or the loop would never move on.
        if (!m_releaseOrder.empty() && m_releaseOrder.front() == name)
            m_releaseOrder.pop_front(); // a stale name with no cached picture
    }
}

// May run on the loader thread while a decode is going on; it locks the mutex itself. Only cached
// pictures are forgotten, so pictures in use alone can still make it fail.
bool CSurfaceManager::makeRoom(int64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cached pictures give way, oldest release first.
    while (m_total + bytes > m_budget && !m_releaseOrder.empty()) {
        const std::string name = m_releaseOrder.front();
        forgetCached(name);
        if (!m_releaseOrder.empty() && m_releaseOrder.front() == name)
            m_releaseOrder.pop_front(); // a stale name with no cached picture
    }
    return m_total + bytes <= m_budget;
}

CImageLoaders::Allowance CSurfaceManager::roomFor() {
    return [this](int64_t bytes) { return makeRoom(bytes); };
}

void CSurfaceManager::startLoader() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { loaderMain(); });
    // Requests queued before the thread existed would otherwise wait for the next notify.
    if (!m_queue.empty())
        m_wake.notify_one();
}

void CSurfaceManager::stopLoader() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        // The lock is dropped before join because loaderMain needs m_mutex to wake from its wait
        // and see m_stop.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_thread = std::thread();
}

void CSurfaceManager::loaderMain() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        // The request is copied so its shared pointer keeps the surface alive while decoding, even
        // if cancel or a synchronous get removes it from the queue.
        const Request request = m_queue.front();
        // Tells get that waiting for this request is worthwhile.
        m_decoding = request.surface.get();
        lock.unlock();
        const bool failed = !m_loaders || m_loaders->loadFile(*request.surface, request.name, roomFor());
        lock.lock();
        m_decoding = nullptr;
        // Cancelled or taken over meanwhile: the result is dropped.
        if (!m_queue.empty() && m_queue.front().surface == request.surface) {
            m_queue.pop_front();
            // If a synchronous get already put the name in use, this copy is not counted.
            if (!failed && m_inUse.find(request.name) == m_inUse.end())
                putInUse(request.name, request.surface);
        }
        {
            std::lock_guard<std::mutex> done(m_doneMutex);
            ++m_doneCount;
        }
        // Every waiter wakes and re-checks, whatever name it waits for.
        m_done.notify_all();
    }
}

void CSurfaceManager::clearQueue() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_queue.clear();
}

bool CSurfaceManager::isQueued(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&](const Request& r) { return r.name == name; });
}

bool CSurfaceManager::hasQueued() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_queue.empty();
}

int CSurfaceManager::getUseCount(const SurfacePtr& surface) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_useCounts.find(surface.get());
    return it == m_useCounts.end() ? 0 : it->second;
}

CSurfaceManager::SurfaceMap CSurfaceManager::inUse() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_inUse;
}

CSurfaceManager::SurfaceMap CSurfaceManager::cache() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_cache;
}

int64_t CSurfaceManager::totalBytes() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_total;
}

int CSurfaceManager::cacheLimit() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_cacheLimit;
}

void CSurfaceManager::setBudget(int64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_budget = bytes;
}

void CSurfaceManager::setCacheLimit(int bytes) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cacheLimit = bytes;
}

} // namespace kadrell
