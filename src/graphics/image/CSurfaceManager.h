#pragma once
// The surface cache: every picture is requested here by file name, decoded once and shared by
// all layers that show it. Pictures nobody uses stay cached up to a byte limit, oldest release
// first out, and a loader thread can decode pictures of the next scene ahead of time.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/image/CImageLoaders.h"

namespace kadrell {

class CSurfaceManager {
  public:
    using SurfacePtr = std::shared_ptr<ISurface>;
    using SurfaceMap = std::map<std::string, SurfacePtr>;

    // The cache limit is the setting ini.SurfaceCacheSize, in bytes.
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                    std::shared_ptr<CImageLoaders> loaders);
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                    std::shared_ptr<CImageLoaders> loaders, int cacheLimit);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    virtual ~CSurfaceManager();

    // The picture with one more user, or none when the file is missing or no loader decodes
    // it. With async a picture not yet held is queued for the loader thread and none is
    // returned; the thread's result is then held for whoever asked (given back by cancel).
    SurfacePtr get(const std::string& name) { return get(name, false); }
    SurfacePtr get(const std::string& name, bool async);
    // Drops queued requests for the name and gives back the reference a preload took.
    void cancel(const std::string& name);
    // One user fewer; at none the picture is cached, or forgotten when over the limit.
    void release(const SurfacePtr& surface);
    void release(const ISurface* surface);
    void dropCached(const std::string& name);
    void dropCached(const SurfacePtr& surface);
    void clearCache();
    void startLoader();
    void stopLoader();
    void clearQueue();
    bool isQueued(const std::string& name) const;
    bool hasQueued() const;
    int getUseCount(const SurfacePtr& surface) const;
    SurfaceMap inUse() const;
    SurfaceMap cache() const;
    // Forgets cached pictures, oldest release first, until the total is within the limit.
    void evict();
    // Decoded pictures held at once are kept within a budget (image::kPictureBudget): once
    // its header is read, a picture that does not fit even after cached pictures gave way
    // fails to load like a damaged one. The loader thread decodes outside the lock, so the
    // total may pass the budget by the one picture it is decoding.
    void setBudget(int64_t bytes);

    int64_t totalBytes() const;
    int cacheLimit() const;
    void setCacheLimit(int bytes);

  private:
    struct Request {
        std::string name;
        SurfacePtr surface;
    };

    void loaderMain();
    void putInUse(const std::string& name, const SurfacePtr& surface);
    void forgetCached(const std::string& name);
    // Forgets cached pictures until `bytes` more fit in the budget; false when they do not.
    bool makeRoom(int64_t bytes);
    CImageLoaders::Allowance roomFor();
    SurfacePtr newSurface();

    std::thread m_thread;
    mutable std::recursive_mutex m_mutex;
    std::condition_variable_any m_wake; // wakes the loader thread
    // Wakes callers waiting for a picture the loader thread is decoding.
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    uint64_t m_doneCount = 0; // guarded by m_doneMutex
    bool m_stop = false;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_loaders;
    int m_cacheLimit = 0;
    int64_t m_budget = image::kPictureBudget;
    int64_t m_total = 0;

    SurfaceMap m_inUse;
    std::unordered_map<const ISurface*, std::string> m_names;
    std::unordered_map<const ISurface*, int> m_useCounts;
    SurfaceMap m_cache;
    std::deque<std::string> m_releaseOrder;
    std::deque<Request> m_queue;
    // Byte size of each held picture as it was counted into the total.
    std::unordered_map<const ISurface*, int64_t> m_sizes;
    // The surface the loader thread is decoding right now, if any.
    const ISurface* m_decoding = nullptr;
};

} // namespace kadrell
