#pragma once
// A layer that shows one of its frames at a time, chosen by the time since its cycle began,
// and may loop at an end marker.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "graphics/CDisplayObject.h"
#include "graphics/ILayer.h"

namespace kadrell {

class CAnimationLayer : public CDisplayObject {
  public:
    // The millisecond clock the animation reads (the frame clock; virtual when headless).
    using Clock = std::function<uint32_t()>;
    // Time offset (ms) → frame; an entry without a layer is the end (loop) marker.
    using Frames = std::map<int32_t, std::shared_ptr<ILayer>>;

    explicit CAnimationLayer(Clock clock) : m_clock(std::move(clock)) {}

    // `keep` is held as long as the frame is (the frame's use of cached pictures).
    void initFrames(std::shared_ptr<ILayer> first, std::shared_ptr<void> keep = nullptr);
    // Stores a frame (or, with none, the end marker) at `time`, replacing what was there;
    // time 0 belongs to initFrames.
    void addFrame(int32_t time, std::shared_ptr<ILayer> frame,
                  std::shared_ptr<void> keep = nullptr);
    bool hasNextFrame() const;
    void setLoops(int32_t loops) { m_loops = loops; } // -1: without limit
    int32_t getLoops() const { return m_loops; }
    const Frames& getFrames() const { return m_frames; }
    int32_t currentFrame() const { return m_current; }
    // Moves the current frame on by the clock; the first call starts the clock.
    void advance();

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    float getRight() const override;
    float getBottom() const override;
    float getWidth() const override;
    float getHeight() const override;
    // A frame change marks the layer dirty, so power saving redraws it; so does a change of
    // the frame shown.
    int getDirtyFlags() const override;
    // The frames are drawn through this object only, so their flags are cleared with it.
    void clearHandledFlags() override;

  protected:
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    const ILayer* firstFrame() const;
    ILayer* shownFrame() const;

    Clock m_clock;
    Frames m_frames;
    std::map<int32_t, std::shared_ptr<void>> m_keep;
    // A clock that reads 0 must not look like "not started", hence the flag.
    bool m_started = false;
    uint32_t m_startTime = 0;
    int32_t m_current = 0;
    int32_t m_loops = -1;
};

} // namespace kadrell
