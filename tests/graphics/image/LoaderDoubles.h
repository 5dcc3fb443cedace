#pragma once
// Test doubles around the surface cache: a renderer that only makes memory surfaces, and a
// loader for "*.gate" files that can be held at a gate to pin the loader thread mid-decode.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/image/IImageLoader.h"

namespace kadrell::test {

class MemoryRenderer : public IGraphicsRenderer {
  public:
    bool init(IRenderWindow*) override { return false; }
    bool beginFrame() override { return false; }
    void endFrame() override {}
    void clearTarget() override {}
    int getWidth() const override { return 0; }
    int getHeight() const override { return 0; }
    std::shared_ptr<ISurface> getRenderTarget() const override { return nullptr; }
    void setRenderTarget(std::shared_ptr<ISurface>) override {}
    void captureFrame(ISurface&) override {}
    int getClearPending() const override { return 0; }
    void setClearPending(int) override {}
    std::shared_ptr<CLayer> createLayer() override { return nullptr; }
    std::shared_ptr<ISurface> createSurface() override { return std::make_shared<CSurface>(); }
    void drawLayer(CLayer&, const CMatrix2D&, float, int) override {}
    void setFrameList(CFrameList*) override {}
    void drawFrameList(const CFrameList&, std::span<const TRect<int>>) override {}
    void setInput(CInputBase*) override {}
};

// Decodes "*.gate" files into a 4 x 4 format-2 picture (64 bytes) whose first pixel is the
// file's first byte; a file reading "fail" fails. While the gate is closed, load waits.
class GateLoader : public IImageLoader {
  public:
    static constexpr int kBytes = 64;

    void getExtensions(std::vector<std::string>& e) const override { e.push_back("gate"); }
    bool load(ISurface& surface, CFile& file) override {
        const std::string& name = file.Name();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".gate") != 0)
            return true;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_entered;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_open; });
        }
        ++decodes;
        file.Seek(0, 0);
        const std::vector<uint8_t> bytes = file.ReadAll();
        if (bytes.empty() || std::string(bytes.begin(), bytes.end()) == "fail")
            return true;
        if (surface.create(4, 4, ISurface::kFormatBGRA))
            return true;
        surface.getRow(0)[0] = bytes[0];
        return false;
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void waitEntered(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_entered >= count; });
    }

    std::atomic<int> decodes{0};

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    int m_entered = 0;
};

} // namespace kadrell::test
