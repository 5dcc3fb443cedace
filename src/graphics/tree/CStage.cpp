#include "graphics/tree/CStage.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "graphics/CLayer.h"
#include "input/CInputBase.h"

namespace kadrell {

namespace {

// Repeats the picture's rows and columns from the top-left over the whole band picture.
void tile(ISurface& band, const ISurface& picture) {
    const int pw = picture.getWidth();
    const int ph = picture.getHeight();
    if (pw <= 0 || ph <= 0) return;
    const int bpp = picture.getBytesPerPixel();
    for (int y = 0; y < band.getHeight(); ++y) {
        const uint8_t* from = picture.getRow(y % ph);
        uint8_t* to = band.getRow(y);
        if (!from || !to) continue;
        for (int x = 0; x < band.getWidth(); ++x) {
            const uint8_t* p = from + (x % pw) * bpp;
            uint8_t* q = to + x * 4;
            if (bpp == 1) {
                q[0] = q[1] = q[2] = p[0];
            } else {
                std::memcpy(q, p, 3);
            }
            q[3] = 0xFF;
        }
    }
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
    updateViewport();
}

void CStage::updateViewport() {
    const int w = m_renderer->getWidth();
    const int h = m_renderer->getHeight();
    m_width = m_settings.width > 0 ? m_settings.width : w;
    m_height = m_settings.height > 0 ? m_settings.height : h;
    m_clearCountdown = 2;
    m_forceDraw = true;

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

void CStage::inputPass() {
    m_root->update(m_screenMatrix, 1.0f);
    for (const auto& collection : m_collections)
        collection->update(m_screenMatrix, 1.0f);
}

bool CStage::needsDrawing() const {
    if (!m_settings.powerSaving || m_forceDraw) return true;
    if (m_root->isChanged(false) || m_root->isChanged(true)) return true;
    for (const auto& collection : m_collections)
        if (collection->isChanged(false)) return true;
    return false;
}

bool CStage::draw() {
    if (!needsDrawing()) return false;
    if (m_renderer->beginFrame()) return false;
    m_forceDraw = false;
    if (m_clearCountdown > 0 || m_root->foreChildren().empty()) {
        m_renderer->clearTarget();
        if (m_clearCountdown > 0) --m_clearCountdown;
    }
    m_root->render(m_screenMatrix, 1.0f);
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
    m_renderer->endFrame();
    return true;
}

void CStage::flip() {
    m_root->flip();
    m_forceDraw = true;
}

void CStage::addCollection(std::shared_ptr<CLayerSet> collection) {
    if (collection) m_collections.push_back(std::move(collection));
}

void CStage::addOverlay(std::function<void()> draw) {
    if (draw) m_overlays.push_back(std::move(draw));
}

} // namespace kadrell
