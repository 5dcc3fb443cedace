#include "graphics/anime/CAnimationLayer.h"

#include <algorithm>

namespace kadrell {

void CAnimationLayer::initFrames(std::shared_ptr<ILayer> first, std::shared_ptr<void> keep) {
    m_frames.clear();
    m_keep.clear();
    m_frames[0] = std::move(first);
    if (keep) m_keep[0] = std::move(keep);
    m_dirty |= kDirtyAppearance;
    m_started = false;
    m_startTime = 0;
    m_current = 0;
    m_loops = -1;
}

void CAnimationLayer::addFrame(int32_t time, std::shared_ptr<ILayer> frame,
                               std::shared_ptr<void> keep) {
    if (time == 0) return;
    m_frames[time] = std::move(frame);
    if (keep)
        m_keep[time] = std::move(keep);
    else
        m_keep.erase(time);
}

bool CAnimationLayer::hasNextFrame() const {
    auto it = m_frames.upper_bound(m_current);
    return it != m_frames.end() && it->second != nullptr;
}

void CAnimationLayer::advance() {
    const uint32_t now = m_clock();
    if (!m_started) {
        m_started = true;
        m_startTime = now;
    }
    while (true) {
        auto it = m_frames.find(m_current);
        if (it == m_frames.end()) return;
        const uint32_t elapsed = now - m_startTime;
        bool restarted = false;
        for (++it; it != m_frames.end() && static_cast<uint32_t>(it->first) <= elapsed; ++it) {
            if (it->second) {
                m_current = it->first;
                m_dirty |= kDirtyAppearance;
                continue;
            }
            if (m_loops == 0) return; // the last frame stays
            // Each cycle starts exactly one end time after the previous one, so a late frame
            // lands where it should. Whole cycles that passed unseen are skipped at once: a
            // clock that jumped far must not cost one turn per cycle.
            const uint32_t end = static_cast<uint32_t>(it->first);
            uint32_t cycles = elapsed / end;
            // Any negative count is without limit, like -1.
            if (m_loops > 0) {
                cycles = std::min(cycles, static_cast<uint32_t>(m_loops));
                m_loops -= static_cast<int32_t>(cycles);
            }
            m_startTime += cycles * end;
            m_current = 0;
            m_dirty |= kDirtyAppearance;
            restarted = true;
            break;
        }
        if (!restarted) return;
    }
}

std::shared_ptr<IDisplayObject> CAnimationLayer::clone(bool copyState) const {
    auto copy = std::make_shared<CAnimationLayer>(m_clock);
    if (copyState) {
        copy->copyDisplayState(*this);
        copy->m_frames = m_frames; // frame pictures are shared
        copy->m_keep = m_keep;
        copy->m_started = m_started;
        copy->m_startTime = m_startTime;
        copy->m_current = m_current;
        copy->m_loops = m_loops;
    }
    return copy;
}

const ILayer* CAnimationLayer::firstFrame() const {
    auto it = m_frames.find(0);
    return it == m_frames.end() ? nullptr : it->second.get();
}

ILayer* CAnimationLayer::shownFrame() const {
    auto it = m_frames.find(m_current);
    return it == m_frames.end() ? nullptr : it->second.get();
}

float CAnimationLayer::getRight() const {
    const ILayer* first = firstFrame();
    return first ? first->getRight() : getLeft();
}

float CAnimationLayer::getBottom() const {
    const ILayer* first = firstFrame();
    return first ? first->getBottom() : getTop();
}

float CAnimationLayer::getWidth() const {
    const ILayer* first = firstFrame();
    return first ? first->getWidth() : 0;
}

float CAnimationLayer::getHeight() const {
    const ILayer* first = firstFrame();
    return first ? first->getHeight() : 0;
}

int CAnimationLayer::getDirtyFlags() const {
    // Asking is what moves an idle animation on; the frame shown is not part of the object's
    // logical constness.
    if (!(m_dirty & kDirtyAppearance)) const_cast<CAnimationLayer*>(this)->advance();
    int flags = CDisplayObject::getDirtyFlags();
    // An invisible or fully transparent animation shows none of its frame's changes.
    if (const ILayer* frame = shownFrame(); frame && m_visible && m_alpha != 0)
        flags |= frame->getDirtyFlags();
    return flags;
}

void CAnimationLayer::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    for (const auto& [time, frame] : m_frames)
        if (frame) frame->clearHandledFlags();
}

void CAnimationLayer::processInput(const CMatrix2D& world, float alpha, int) {
    advance();
    if (ILayer* frame = shownFrame()) frame->update(world, alpha);
}

void CAnimationLayer::draw(const CMatrix2D& world, float alpha, int) {
    advance();
    if (ILayer* frame = shownFrame()) frame->render(world, alpha);
}

} // namespace kadrell
