#include "graphics/tree/CStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/OffscreenPaint.h"
#include "input/CInputBase.h"

namespace kadrell {

namespace {

// Repeats `from`'s rows and columns from the top-left over the whole of `to` (rule pictures,
// side bands). A greyscale picture tiled into a colour one shows as grey.
void tile(ISurface& to, const ISurface& from) {
    const int fw = from.getWidth();
    const int fh = from.getHeight();
    if (fw <= 0 || fh <= 0) return;
    const int width = to.getWidth();
    const int fromBytes = from.getBytesPerPixel();
    const int toBytes = to.getBytesPerPixel();
    if (fromBytes != toBytes && fromBytes != 1) return;
    to.lock();
    for (int y = 0; y < to.getHeight(); ++y) {
        const uint8_t* source = from.getRow(y % fh);
        uint8_t* row = to.getRow(y);
        if (!source || !row) continue;
        if (fromBytes == toBytes) {
            for (int x = 0; x < width; x += fw)
                std::memcpy(row + static_cast<size_t>(x) * toBytes, source,
                            static_cast<size_t>(std::min(fw, width - x)) * toBytes);
        } else {
            for (int x = 0; x < width; ++x) {
                uint8_t* q = row + static_cast<size_t>(x) * 4;
                q[0] = q[1] = q[2] = source[x % fw];
                q[3] = 0xFF;
            }
        }
    }
    to.unlock();
}

} // namespace

CStage::CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CLayerSet> root,
               Settings settings, CInputBase* input)
    : m_renderer(std::move(renderer)), m_root(std::move(root)), m_settings(std::move(settings)),
      m_input(input) {
    if (!m_renderer || !m_root) throw std::invalid_argument("stage without renderer or root");
    m_bandPicture = m_renderer->createSurface();
    for (auto& band : m_bands) {
        band = m_renderer->createLayer();
        band->setVisible(false);
    }
    m_transitionLayer = m_renderer->createLayer();
    updateViewport();
}

void CStage::updateViewport() {
    const int w = m_renderer->getWidth();
    const int h = m_renderer->getHeight();
    m_width = m_settings.width > 0 ? m_settings.width : w;
    m_height = m_settings.height > 0 ? m_settings.height : h;
    m_forceDraw = true;
    makeTransitionPictures();
    // A renderer re-initialised for a new size may have lost the snapshot's pixels.
    m_recapture = true;

    m_screenMatrix = CMatrix2D();
    float scale = 1;
    float offsetX = 0;
    float offsetY = 0;
    const float m = static_cast<float>(w) / static_cast<float>(m_width);
    const float t = static_cast<float>(h) / static_cast<float>(m_height);
    bool bands = false;
    if (m == 1 && t == 1) {
        // The game fills the frame exactly.
    } else if (m_settings.sideCut ? m > t : m < t) {
        offsetY = (static_cast<float>(h) - static_cast<float>(m_height) * m) * 0.5f;
        m_screenMatrix.translate(0, offsetY);
        m_screenMatrix.scale(m, m);
        scale = static_cast<float>(m_width) / static_cast<float>(w);
        if (!m_settings.sideCut) {
            makeBands(w, static_cast<int>(std::floor(offsetY + 0.5f)));
            m_bands[0]->setLeft(0);
            m_bands[0]->setTop(0);
            m_bands[1]->setLeft(0);
            m_bands[1]->setTop(static_cast<float>(h - m_bandPicture->getHeight()));
            bands = true;
        }
    } else if (m != t) {
        offsetX = (static_cast<float>(w) - static_cast<float>(m_width) * t) * 0.5f;
        m_screenMatrix.translate(offsetX, 0);
        m_screenMatrix.scale(t, t);
        scale = static_cast<float>(m_height) / static_cast<float>(h);
        if (!m_settings.sideCut) {
            makeBands(static_cast<int>(std::floor(offsetX + 0.5f)), h);
            m_bands[0]->setLeft(0);
            m_bands[0]->setTop(0);
            m_bands[1]->setLeft(static_cast<float>(w - m_bandPicture->getWidth()));
            m_bands[1]->setTop(0);
            bands = true;
        }
    } else {
        m_screenMatrix.scale(t, t);
        scale = static_cast<float>(m_height) / static_cast<float>(h);
    }
    m_bandsVisible = bands;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    for (auto& band : m_bands)
        band->setVisible(bands);
    if (m_input) {
        m_input->setScale(scale);
        m_input->setOffset(offsetX, offsetY);
    }
}

void CStage::makeBands(int width, int height) {
    if (m_bandPicture->create(width, height, ISurface::kFormatBGRX, 0)) return;
    m_bandPicture->fill(0xFF000000u);
    if (m_settings.sidePicture) tile(*m_bandPicture, *m_settings.sidePicture);
    m_bandPicture->unlock();
    for (auto& band : m_bands)
        band->setSurface(m_bandPicture); // a new picture: the renderer's copy is dropped
}

void CStage::makeTransitionPictures() {
    auto sized = [this](const std::shared_ptr<ISurface>& picture) {
        return picture && picture->getWidth() == m_width && picture->getHeight() == m_height;
    };
    if (!sized(m_transitionPicture)) {
        std::shared_ptr<ISurface> picture = m_renderer->createSurface();
        if (picture &&
            picture->create(m_width, m_height, ISurface::kFormatBGRX,
                            ISurface::kFlagRenderTarget) &&
            picture->create(m_width, m_height, ISurface::kFormatBGRX, 0))
            picture.reset();
        m_transitionPicture = picture;
        m_transitionLayer->setSurface(std::move(picture));
    }
    // Game-sized from the start, so that a smaller rule picture always has a place to be
    // tiled into, even before any game-sized one was used.
    if (!sized(m_rulePicture)) {
        std::shared_ptr<ISurface> rule = m_renderer->createSurface();
        if (rule && !rule->create(m_width, m_height, ISurface::kFormatGray8, 0)) {
            rule->lock();
            rule->clear();
            rule->unlock();
            m_rulePicture = std::move(rule);
        }
    }
}

void CStage::inputPass() {
    // Nothing on the stage takes the pointer while a transition runs.
    if (m_transitionState != kNoTransition) return;
    m_root->update(m_screenMatrix, 1.0f);
    for (const auto& collection : m_collections)
        collection->update(m_screenMatrix, 1.0f);
}

bool CStage::somethingChanged() const {
    if (m_forceDraw || m_transitionState != kNoTransition) return true;
    if (m_root->isChanged(false) || m_root->isChanged(true)) return true;
    for (const auto& collection : m_collections)
        if (collection->isChanged(false)) return true;
    return false;
}

bool CStage::needsDrawing() const {
    if (!m_settings.powerSaving && !m_settings.damage) return true;
    return somethingChanged();
}

bool CStage::draw() {
    if (!needsDrawing()) return false;
    if (m_renderer->beginFrame()) return false;
    // After an expose, a flip, a new viewport or during a transition everything is drawn.
    const bool whole = !m_settings.damage || m_forceDraw || m_transitionState != kNoTransition;
    m_forceDraw = false;
    const int width = m_renderer->getWidth(), height = m_renderer->getHeight();
    m_frame.reset(width, height);
    {
        // The pass lists what goes into the frame; off-screen pictures are painted at once.
        struct Listing {
            IGraphicsRenderer& renderer;
            ~Listing() { renderer.setFrameList(nullptr); }
        } listing{*m_renderer};
        m_renderer->setFrameList(&m_frame);
        m_root->render(m_screenMatrix, 1.0f);
        if (m_transitionState != kNoTransition)
            drawTransition();
        else
            m_root->clearHandledFlags();
        for (const auto& collection : m_collections) {
            collection->render(m_screenMatrix, 1.0f);
            collection->clearHandledFlags();
        }
        for (const auto& overlay : m_overlays)
            overlay();
        for (const auto& band : m_bands) {
            band->render(m_offscreenMatrix, 1.0f);
            band->clearHandledFlags();
        }
    }
    // Compared even when drawn whole: the renderer prepares every changed layer either way.
    m_lastDamage = frameDamage(m_lastFrame, m_frame);
    if (whole) m_lastDamage = {TRect<int>(0, 0, width, height)};
    std::swap(m_frame, m_lastFrame);
    // Nothing shows differently: the window keeps what it shows.
    if (m_lastDamage.empty()) return false;
    m_renderer->drawFrameList(m_lastFrame, m_lastDamage);
    m_renderer->endFrame();
    return true;
}

void CStage::drawTransition() {
    // Repainted only when the back page changed: tweens, handlers and scripts may still change
    // it while the transition runs.
    if (m_transitionPicture && (m_recapture || m_root->isChanged(true))) {
        m_recapture = false;
        paintOffscreen(*m_renderer, m_transitionPicture,
                       [&] { m_root->renderBack(m_offscreenMatrix, 1.0f); });
        // Painted in place: the renderer's cached copy is stale.
        m_transitionLayer->addDirtyFlags(kDirtyAppearance);
    }
    m_root->clearHandledFlags();
    if (m_transitionState == kRuleTransition) {
        m_transitionLayer->setMaskSurface(m_rulePicture);
        m_transitionLayer->setMaskTransition(m_transitionVague, m_transitionStep);
    }
    m_transitionLayer->render(m_screenMatrix, 1.0f);
    m_transitionLayer->clearHandledFlags();
}

void CStage::flip() {
    if (m_transitionState == kRuleTransition) {
        m_transitionLayer->setMaskSurface(nullptr);
        m_transitionLayer->setMaskTransition(-1, 0);
    }
    m_transitionState = kNoTransition;
    m_recapture = true;
    m_root->flip();
    m_forceDraw = true;
}

void CStage::beginCrossFade() {
    // A rule transition cut short by this one leaves no mask behind.
    m_transitionLayer->setMaskSurface(nullptr);
    m_transitionLayer->setMaskTransition(-1, 0);
    m_transitionLayer->setAlpha(0);
    m_transitionState = kCrossFade;
}

bool CStage::setRulePicture(std::shared_ptr<ISurface> rule) {
    if (!rule || rule->getFormat() != ISurface::kFormatGray8 || rule->getWidth() < 1 ||
        rule->getHeight() < 1)
        return false;
    if (rule->getWidth() == m_width && rule->getHeight() == m_height) {
        m_rulePicture = std::move(rule);
    } else if (m_rulePicture) {
        tile(*m_rulePicture, *rule);
    }
    return true;
}

void CStage::beginRuleTransition(int vague) {
    // Dropping the mask first also drops the renderer's copy of it: the rule picture's pixels
    // may have been tiled anew in place.
    m_transitionLayer->setMaskSurface(nullptr);
    m_transitionLayer->setMaskTransition(-1, 0);
    // A cross-fade cut short may have left the snapshot half transparent.
    m_transitionLayer->setAlpha(1);
    m_transitionVague = vague;
    m_transitionStep = -vague;
    m_transitionState = kRuleTransition;
}

void CStage::takeScreenshot() {
    if (!m_screenshot) m_screenshot = std::make_shared<CSurface>();
    m_renderer->captureFrame(*m_screenshot);
    m_screenshotOffsetX = m_offsetX;
    m_screenshotOffsetY = m_offsetY;
}

std::shared_ptr<ISurface> CStage::getScreenshot(int width, int height) const {
    if (!m_screenshot || m_screenshot->getWidth() < 1 || m_screenshot->getHeight() < 1 ||
        width < 1 || height < 1)
        return nullptr;
    auto picture = std::make_shared<CSurface>();
    if (picture->create(width, height, ISurface::kFormatBGRX)) return nullptr;
    // With a side cut the offsets are negative: the whole frame is game picture then.
    const float x = std::max(0.0f, m_screenshotOffsetX);
    const float y = std::max(0.0f, m_screenshotOffsetY);
    resample(*m_screenshot, x, y, static_cast<float>(m_screenshot->getWidth()) - 2 * x,
             static_cast<float>(m_screenshot->getHeight()) - 2 * y, *picture);
    return picture;
}

void CStage::resample(const ISurface& source, float x, float y, float w, float h,
                      ISurface& destination) {
    const int dw = destination.getWidth();
    const int dh = destination.getHeight();
    if (!(w > 0) || !(h > 0) || dw < 1 || dh < 1 || source.getWidth() < 1 ||
        source.getHeight() < 1 || source.getBytesPerPixel() != destination.getBytesPerPixel())
        return;
    if (static_cast<double>(dw) / w < 0.5 || static_cast<double>(dh) / h < 0.5) {
        // Bilinear sampling skips pixels below half size; halving first keeps them all counted.
        CSurface half;
        if (half.create(static_cast<int>(std::ceil(w * 0.5)), static_cast<int>(std::ceil(h * 0.5)),
                        source.getFormat()))
            return;
        resample(source, x, y, w, h, half);
        resample(half, 0, 0, static_cast<float>(half.getWidth()),
                 static_cast<float>(half.getHeight()), destination);
        return;
    }
    const int bpp = source.getBytesPerPixel();
    const int lastX = source.getWidth() - 1;
    const int lastY = source.getHeight() - 1;
    // Exact 16.16: a scale of 65535 would start every sample just left of its pixel and mix a
    // 1/256 of the column before (a band's black) into the first one.
    constexpr double kOne = 65536.0;
    const auto stepX = static_cast<int64_t>(static_cast<double>(w) * kOne / dw);
    const auto stepY = static_cast<int64_t>(static_cast<double>(h) * kOne / dh);
    const auto startX = static_cast<int64_t>(static_cast<double>(x) * kOne);
    int64_t py = static_cast<int64_t>(static_cast<double>(y) * kOne);
    for (int j = 0; j < dh; ++j, py += stepY) {
        const int y0 = std::clamp(static_cast<int>(py >> 16), 0, lastY);
        const int y1 = std::min(y0 + 1, lastY);
        const uint32_t fy = static_cast<uint32_t>(py >> 8) & 255u;
        const uint8_t* top = source.getRow(y0);
        const uint8_t* bottom = source.getRow(y1);
        uint8_t* out = destination.getRow(j);
        if (!top || !bottom || !out) continue;
        int64_t px = startX;
        for (int i = 0; i < dw; ++i, px += stepX) {
            const int x0 = std::clamp(static_cast<int>(px >> 16), 0, lastX);
            const int x1 = std::min(x0 + 1, lastX);
            const uint32_t fx = static_cast<uint32_t>(px >> 8) & 255u;
            const uint8_t* a = top + x0 * bpp;
            const uint8_t* b = top + x1 * bpp;
            const uint8_t* c = bottom + x0 * bpp;
            const uint8_t* d = bottom + x1 * bpp;
            for (int k = 0; k < bpp; ++k) {
                const uint32_t upper = a[k] * (256 - fx) + b[k] * fx;
                const uint32_t lower = c[k] * (256 - fx) + d[k] * fx;
                out[i * bpp + k] =
                    static_cast<uint8_t>((upper * (256 - fy) + lower * fy + 32768) >> 16);
            }
        }
    }
}

void CStage::addCollection(std::shared_ptr<CLayerSet> collection) {
    if (collection) m_collections.push_back(std::move(collection));
}

void CStage::addOverlay(std::function<void()> draw) {
    if (draw) m_overlays.push_back(std::move(draw));
}

} // namespace kadrell
