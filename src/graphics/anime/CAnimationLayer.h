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

    void initFrames(std::shared_ptr<ILayer> first);
    // Stores a frame (or, with none, the end marker) at `time`; time 0 belongs to initFrames.
    void addFrame(int32_t time, std::shared_ptr<ILayer> frame);
    bool hasNextFrame() const;
    void setLoops(int32_t loops) { m_loops = loops; } // -1: without limit
    const Frames& getFrames() const { return m_frames; }
    int32_t currentFrame() const { return m_current; }
    // Moves the current frame on by the clock.
    void advance();

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    float getRight() const override;
    float getBottom() const override;
    float getWidth() const override;
    float getHeight() const override;
    // A frame change marks the layer dirty, so power saving redraws it.
    int getDirtyFlags() const override;

protected:
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

private:
    const ILayer* firstFrame() const;

    Clock m_clock;
    Frames m_frames;
    uint32_t m_startTime = 0; // 0: not started
    int32_t m_current = 0;
    int32_t m_loops = -1;
};

} // namespace kadrell
