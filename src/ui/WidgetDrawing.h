#pragma once
// What the engine's widgets are drawn with: plain rectangles and single lines of UTF-8 text in
// an installed gothic face, both display objects of the stage's renderer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kadrell {

class CFontRenderer;
class CLayer;
class CTextLayer;
class IGraphicsRenderer;
struct CFontResources;

// A rectangle of one colour (0xAARRGGBB) at (left, top); none when the renderer cannot make
// the picture (an empty size included).
std::shared_ptr<CLayer> makeBox(IGraphicsRenderer& renderer, float left, float top, int width,
                                int height, uint32_t argb);

// One line of text that never breaks.
class CWidgetText {
  public:
    // `size` is the font's pixel size; `color` is 0xRRGGBB.
    CWidgetText(const CFontResources& fonts, std::shared_ptr<IGraphicsRenderer> renderer, int size,
                uint32_t color);
    ~CWidgetText();
    CWidgetText(const CWidgetText&) = delete;
    CWidgetText& operator=(const CWidgetText&) = delete;

    // Shows `utf8` from `left`, centred on the band of `height` pixels from `top`.
    void show(const std::string& utf8, float left, float top, float height);
    // Where each character of `utf8` starts and, last, where the text ends, in pixels from its
    // start; one entry per character boundary, with the byte offset of the boundary.
    struct Boundary {
        std::size_t byte;
        float x;
    };
    std::vector<Boundary> boundaries(const std::string& utf8);
    float width(const std::string& utf8);
    int lineHeight() const { return m_size + m_size / 4; }
    // The display object to draw.
    const std::shared_ptr<CTextLayer>& layer() const { return m_layer; }

  private:
    int m_size;
    std::shared_ptr<CFontRenderer> m_fonts;
    std::shared_ptr<CTextLayer> m_layer;
    std::shared_ptr<CTextLayer> m_measure;
};

} // namespace kadrell
