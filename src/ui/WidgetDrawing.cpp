/*
 * Provides the drawing helpers for widgets. makeBox fills a new surface with one colour and wraps
 * it in a layer placed at a given point. CWidgetText owns a font renderer and two text layers with
 * identical properties. One layer is shown; the other is printed into only to measure widths and
 * is cleared before and after, so measuring never changes what is on screen.
 */
#include "ui/WidgetDrawing.h"

#include <algorithm>

#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CTextLayer.h"
#include "ui/Utf8Text.h"

namespace kadrell {

namespace {
// Wide enough that a line never breaks: widgets cut what they show themselves.
constexpr float kUnbrokenWidth = 1 << 15;
// Every desktop with the engine's fonts has this gothic face (IPAGothic on Debian).
constexpr const char* kWidgetFace = "MS Gothic";
} // namespace

std::shared_ptr<CLayer> makeBox(IGraphicsRenderer& renderer, float left, float top, int width,
                                int height, uint32_t argb) {
    if (width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<ISurface> picture = renderer.createSurface();
    // Here create answers non-zero on failure, and a failed surface yields no box.
    if (!picture || picture->create(width, height, ISurface::kFormatBGRA)) return nullptr;
    // The fill happens between lock and unlock.
    picture->lock();
    picture->fill(argb);
    picture->unlock();
    std::shared_ptr<CLayer> box = renderer.createLayer();
    if (!box) return nullptr;
    box->setSurface(std::move(picture));
    box->setLeft(left);
    box->setTop(top);
    return box;
}

CWidgetText::CWidgetText(const CFontResources& fonts, std::shared_ptr<IGraphicsRenderer> renderer,
                         int size, uint32_t color)
    : m_size(std::clamp(size, 4, 255)) {
    m_fonts = std::make_shared<CFontRenderer>(makeFontChain(fonts), renderer);
    m_fonts->setEncodingMode(TextEncoding::Utf8);
    CTextLayer::CProperty property;
    property.face = kWidgetFace;
    property.size = static_cast<uint8_t>(m_size);
    // No room for ruby over the line, which would push the letters below the band they are
    // centred on.
    property.rubysize = 0;
    property.color = color;
    property.width = kUnbrokenWidth;
    // The layer is three font sizes tall, for example 48 pixels for size 16.
    property.height = static_cast<float>(m_size * 3);
    for (auto* layer : {&m_layer, &m_measure}) {
        *layer = std::make_shared<CTextLayer>(m_fonts, renderer, nullptr);
        (*layer)->setEncoding(TextEncoding::Utf8);
        (*layer)->setProperty(property);
    }
}

CWidgetText::~CWidgetText() = default;

void CWidgetText::show(const std::string& utf8, float left, float top, float height) {
    m_layer->clear();
    if (!utf8.empty()) m_layer->print(utf8);
    m_layer->setLeft(left);
    // Centring: for a band 30 pixels high and text 20 high, the text starts 5 pixels below top.
    m_layer->setTop(top + (height - m_layer->getTextHeight()) / 2);
    // Starting and finishing the display at once draws the text in this call rather than over
    // later frames.
    m_layer->startDisplay({}, false);
    m_layer->finishDisplay();
}

std::vector<CWidgetText::Boundary> CWidgetText::boundaries(const std::string& utf8) {
    // Each character is printed after the ones before it, so each x is the width of the text so
    // far: for "ab", the result is {0,0}, {1,width of a}, {2,width of ab}. A two-byte character
    // advances the byte offset by 2.
    std::vector<Boundary> list{{0, 0}};
    m_measure->clear();
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t next = nextCharacter(utf8, at);
        m_measure->print(std::string_view(utf8).substr(at, next - at));
        list.push_back({next, m_measure->getLastLineWidth()});
        at = next;
    }
    m_measure->clear();
    return list;
}

float CWidgetText::width(const std::string& utf8) {
    m_measure->clear();
    if (!utf8.empty()) m_measure->print(utf8);
    const float w = m_measure->getLastLineWidth();
    m_measure->clear();
    return w;
}

} // namespace kadrell
