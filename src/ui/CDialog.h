#pragma once
// The dialog the engine draws over everything, centred on the game: a caption with the title,
// the message in a read-only box or a one-line text box holding it, and OK (with Cancel in
// two-button mode). Tab moves between the box and the buttons; Enter or OK answers 1, Escape
// or Cancel answers 0, each with the box's text. For its first 500 ms it takes no answer, so
// a key or click meant for the screen before cannot answer it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TRect.h"
#include "graphics/CDisplayObject.h"

namespace kadrell {

class CLayer;
class CTextField;
class CWidgetText;
class IGraphicsRenderer;
struct CFontResources;

class CDialog : public CDisplayObject {
  public:
    using AnswerHandler = std::function<void(int answer, const std::string& textUtf8)>;
    using Clock = std::function<uint32_t()>; // milliseconds
    static constexpr uint32_t kAnswerGuard = 500;
    enum Focus { kFocusBox, kFocusOk, kFocusCancel };

    struct Options {
        std::string titleUtf8;
        std::string messageUtf8; // lines separated by "\n"
        bool textBox = false;
        bool twoButtons = false;
    };

    // The game screen is `screenWidth` x `screenHeight` pixels. The dialog is laid out for a
    // 640x480 screen and grows with a larger one, as the game's own text does; it never
    // shrinks below that size.
    CDialog(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontResources> fonts,
            Clock clock, int screenWidth, int screenHeight);
    ~CDialog() override;

    // Nothing happens while a dialog is showing; true when it opened.
    bool open(const Options& options, AnswerHandler onAnswer);
    void close();
    bool isOpen() const { return m_open; }

    // What the player does; true when the dialog took it (everything, while it is open).
    bool typeText(const std::string& utf8);
    bool keyPressed(int code, bool shift, bool control, const std::string& clipboardUtf8);
    bool pointerPressed(float x, float y);

    // How much larger than on a 640x480 screen the dialog is drawn.
    float scale() const { return m_scale; }
    // Layout in game pixels: the caption, the client area under it and the controls on it.
    const TRect<float>& captionRect() const { return m_caption; }
    const TRect<float>& clientRect() const { return m_client; }
    const TRect<float>& boxRect() const { return m_box; }
    const TRect<float>& okRect() const { return m_ok; }
    const TRect<float>& cancelRect() const { return m_cancel; }
    Focus focus() const { return m_focus; }
    const Options& options() const { return m_options; }
    std::string boxText() const;

    int getDirtyFlags() const override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    void answer(int number);
    void layout();
    // A length of the 640x480 layout on this screen.
    int scaled(int pixels) const;
    // `utf8` cut to the whole characters that fit in `width` pixels of `text`'s face.
    static std::string fitted(CWidgetText& text, const std::string& utf8, float width);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CFontResources> m_fonts;
    Clock m_clock;
    int m_screenWidth, m_screenHeight;
    float m_scale;
    bool m_open = false;
    uint32_t m_opened = 0;
    Options m_options;
    std::vector<std::string> m_lines;
    AnswerHandler m_onAnswer;
    Focus m_focus = kFocusOk;
    std::unique_ptr<CTextField> m_field; // the text box
    TRect<float> m_caption{}, m_client{}, m_box{}, m_ok{}, m_cancel{};
    std::unique_ptr<CWidgetText> m_title, m_okLabel, m_cancelLabel;
    std::vector<std::unique_ptr<CWidgetText>> m_texts;
    std::vector<std::shared_ptr<CLayer>> m_boxes;
};

} // namespace kadrell
