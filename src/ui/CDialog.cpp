/*
 * Draws a modal message or text-entry dialog from flat boxes and text widgets, with lengths scaled
 * up from a 640x480 screen. open measures and places the caption, client area, message box and one
 * or two buttons, then creates the text widgets and calls layout. layout rebuilds the coloured
 * boxes from the focus and shows the labels and the title. Key, text and pointer input is handled
 * only while the dialog is open. Enter, Escape and the buttons call answer, which passes the
 * button number and the box text to the handler. close drops every widget, and draw renders the
 * boxes, texts, field, title and labels in that order.
 */
#include "ui/CDialog.h"

#include <algorithm>
#include <cmath>

#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CTextLayer.h"
#include "ui/CTextField.h"
#include "ui/WidgetDrawing.h"

namespace kadrell {

namespace {
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
// Lengths on a 640x480 screen, which a desktop dialog's own are.
constexpr int kFontSize = 16;
constexpr int kLineHeight = 20;
constexpr int kCaptionHeight = 20;
constexpr int kMinimumWidth = 240;
constexpr int kMargin = 10;     // around the box and under the buttons
constexpr int kTextInset = 4;   // between the box's edge and its text
constexpr int kTitleInset = 6;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kButtonBand = 60; // the height below the box: margin, button, margin, margin
constexpr uint32_t kCaptionColor = 0xFF2B579A;
constexpr uint32_t kFaceColor = 0xFFF0F0F0; // the button face of desktop dialogs
constexpr uint32_t kFrameColor = 0xFF7A7A7A;
constexpr uint32_t kFocusColor = 0xFF0078D7;
constexpr uint32_t kButtonColor = 0xFFE1E1E1;
constexpr uint32_t kBoxColor = 0xFFFFFFFF;

// Splits on '\n' and drops every '\r', so "a\r\nb" gives {"a", "b"}. Empty text gives one empty
// line, and a trailing newline adds an empty last line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back().push_back(c);
    }
    return lines;
}

// A rect whose width is not positive never matches. Points on the edges count as inside.
bool inside(const TRect<float>& rect, float x, float y) {
    return rect.width() > 0 && x >= rect.left() && x <= rect.right() && y >= rect.top() &&
           y <= rect.bottom();
}
} // namespace

CDialog::CDialog(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontResources> fonts,
                 Clock clock, int screenWidth, int screenHeight)
    : m_renderer(std::move(renderer)), m_fonts(std::move(fonts)), m_clock(std::move(clock)),
      m_screenWidth(screenWidth), m_screenHeight(screenHeight),
      m_scale(std::max(1.0f, std::min(static_cast<float>(screenWidth) / 640, static_cast<float>(screenHeight) / 480))) {}

CDialog::~CDialog() = default;

int CDialog::scaled(int pixels) const {
    // Rounds to the nearest pixel: at scale 1.5, 16 becomes 24 and 1 rounds up to 2.
    return static_cast<int>(std::lround(static_cast<float>(pixels) * m_scale));
}

// Keeps the prefix up to the last boundary whose x fits within width. If no boundary fits, end
// stays 0 and the result is an empty string.
std::string CDialog::fitted(CWidgetText& text, const std::string& utf8, float width) {
    std::size_t end = 0;
    for (const auto& boundary : text.boundaries(utf8))
        if (boundary.x <= width) end = boundary.byte;
    return utf8.substr(0, end);
}

bool CDialog::open(const Options& options, AnswerHandler onAnswer) {
    // A second open while one dialog is showing is refused and leaves the first untouched.
    if (m_open) return false;
    m_open = true;
    // answer compares against this time, so any answer within kAnswerGuard clock units of opening
    // is ignored.
    m_opened = m_clock ? m_clock() : 0;
    m_options = options;
    m_onAnswer = std::move(onAnswer);
    m_lines = splitLines(options.messageUtf8);
    m_texts.clear();

    const int fontSize = scaled(kFontSize);
    const int lineHeight = scaled(kLineHeight);
    const int captionHeight = scaled(kCaptionHeight);
    const int margin = scaled(kMargin);
    const float textInset = static_cast<float>(scaled(kTextInset));
    const float titleInset = static_cast<float>(scaled(kTitleInset));
    m_title = std::make_unique<CWidgetText>(*m_fonts, m_renderer, fontSize, 0xFFFFFF);

    // The widest line, and the title, set the width, with room for the margins so that
    // neither is cut.
    int width = scaled(kMinimumWidth);
    width = std::max(width, static_cast<int>(std::ceil(m_title->width(options.titleUtf8) + 2 * titleInset)));
    // A text-box dialog does not widen for the message, because the message becomes the field's
    // starting text rather than drawn lines.
    if (!options.textBox) {
        CWidgetText measure(*m_fonts, m_renderer, fontSize, 0);
        for (const std::string& line : m_lines)
            width = std::max(width, static_cast<int>(std::ceil(measure.width(line) + 2 * (margin + textInset))));
    }
    // One line at scale 1 gives 20 + 60 = 80 pixels of client height.
    int height = lineHeight * static_cast<int>(m_lines.size()) + scaled(kButtonBand);
    width = std::min(width, m_screenWidth);
    height = std::min(height, m_screenHeight);
    // The caption and the client area together are centred; on a small screen the caption
    // gives way first.
    float top = static_cast<float>(m_screenHeight - height - captionHeight) / 2 + static_cast<float>(captionHeight);
    top = std::min(top, static_cast<float>(m_screenHeight - height));
    top = std::max(top, 0.0f);
    // The division is done on integers, so an odd leftover shifts the dialog half a pixel to the
    // left.
    const float left = static_cast<float>((m_screenWidth - width) / 2);
    const auto rect = [](float x, float y, int w, int h) {
        return TRect<float>(x, y, static_cast<float>(w), static_cast<float>(h));
    };
    m_caption = rect(left, top - static_cast<float>(captionHeight), width, captionHeight);
    m_client = rect(left, top, width, height);
    // The message box fills the client inside the margin, above the button band.
    m_box = rect(left + static_cast<float>(margin), top + static_cast<float>(margin), width - 2 * margin,
                 height - scaled(kButtonBand));
    const int buttonWidth = scaled(kButtonWidth);
    const int buttonHeight = scaled(kButtonHeight);
    const float buttonTop = top + static_cast<float>(height - margin - buttonHeight);
    if (options.twoButtons) {
        // Each button is centred in its half of the width. Width 240 and button 100 give x = 10,
        // putting OK at left + 10 and Cancel at left + 130.
        const float x = static_cast<float>((width / 2 - buttonWidth) / 2);
        m_ok = rect(left + x, buttonTop, buttonWidth, buttonHeight);
        m_cancel = rect(left + static_cast<float>(width / 2) + x, buttonTop, buttonWidth, buttonHeight);
    } else {
        m_ok = rect(left + static_cast<float>((width - buttonWidth) / 2), buttonTop, buttonWidth, buttonHeight);
        m_cancel = TRect<float>();
    }

    m_field.reset();
    if (options.textBox) {
        m_field = std::make_unique<CTextField>(m_renderer, m_fonts, m_clock);
        m_field->create(m_box.left(), m_box.top(), m_box.width(),
                        std::min(m_box.height(), static_cast<float>(fontSize + scaled(8))), options.messageUtf8);
        // A text-entry dialog starts with focus in the field, and a message dialog starts on OK.
        m_focus = kFocusBox;
    } else {
        m_focus = kFocusOk;
    }
    m_okLabel = std::make_unique<CWidgetText>(*m_fonts, m_renderer, fontSize, 0x000000);
    if (options.twoButtons) m_cancelLabel = std::make_unique<CWidgetText>(*m_fonts, m_renderer, fontSize, 0x000000);
    if (!options.textBox) {
        // The message box shows the lines that fit, each cut at the box's edge.
        const int shown = std::max(0, static_cast<int>(m_box.height()) / lineHeight);
        for (int i = 0; i < std::min<int>(shown, static_cast<int>(m_lines.size())); ++i) {
            auto text = std::make_unique<CWidgetText>(*m_fonts, m_renderer, fontSize, 0x000000);
            const std::string& line = m_lines[static_cast<std::size_t>(i)];
            text->show(fitted(*text, line, m_box.width() - 2 * textInset), m_box.left() + textInset,
                       m_box.top() + static_cast<float>(i * lineHeight), static_cast<float>(lineHeight));
            m_texts.push_back(std::move(text));
        }
    }
    layout();
    return true;
}

void CDialog::close() {
    m_open = false;
    // An answer that arrives after close finds no handler to call.
    m_onAnswer = nullptr;
    m_field.reset();
    m_texts.clear();
    m_boxes.clear();
    m_title.reset();
    m_okLabel.reset();
    m_cancelLabel.reset();
    // draw renders nothing once the dialog is closed, so the appearance is marked dirty for that
    // redraw.
    addDirtyFlags(kDirtyAppearance);
}

std::string CDialog::boxText() const {
    if (m_field) return m_field->text();
    std::string joined;
    // Without a field the lines are joined again with "\r\n", so a message "a\nb" comes back as
    // "a\r\nb".
    for (std::size_t i = 0; i < m_lines.size(); ++i) joined += (i ? "\r\n" : "") + m_lines[i];
    return joined;
}

void CDialog::answer(int number) {
    const uint32_t now = m_clock ? m_clock() : 0;
    // The difference is unsigned, so the guard still holds across a clock wrap.
    if (now - m_opened < kAnswerGuard) return;
    // The handler usually closes this dialog.
    AnswerHandler handler = m_onAnswer;
    const std::string text = boxText();
    if (handler) handler(number, text);
}

bool CDialog::typeText(const std::string& utf8) {
    if (!m_open) return false;
    // Typing is dropped unless the field has focus, but the method still returns true while the
    // dialog is open.
    if (m_field && m_focus == kFocusBox) m_field->typeText(utf8);
    return true;
}

bool CDialog::keyPressed(int code, bool shift, bool control, const std::string& clipboardUtf8) {
    if (!m_open) return false;
    switch (code) {
    case kTab:
        // Tab cycles box, OK, Cancel, box, and skips Cancel when there is one button. In a message
        // dialog the box can take focus, which only changes its frame colour.
        m_focus = m_focus == kFocusBox                       ? kFocusOk
                  : m_focus == kFocusOk && m_options.twoButtons ? kFocusCancel
                                                             : kFocusBox;
        layout();
        break;
    // Enter answers 1 and Escape answers 0 whatever has focus, Cancel included.
    case kEnter: answer(1); break;
    case kEscape: answer(0); break;
    default:
        if (m_field && m_focus == kFocusBox) m_field->keyPressed(code, shift, control, clipboardUtf8);
        break;
    }
    return true;
}

bool CDialog::pointerPressed(float x, float y) {
    if (!m_open) return false;
    // OK is tested first. A click in the box only moves focus, and a click elsewhere does nothing
    // but is still reported as handled.
    if (inside(m_ok, x, y)) {
        answer(1);
    } else if (inside(m_cancel, x, y)) {
        answer(0);
    } else if (inside(m_box, x, y) && m_focus != kFocusBox) {
        m_focus = kFocusBox;
        layout();
    }
    return true;
}

void CDialog::layout() {
    // The boxes are rebuilt from scratch on every call, so the frame colours follow the current
    // m_focus.
    addDirtyFlags(kDirtyAppearance);
    m_boxes.clear();
    if (!m_open) return;
    // A box that makeBox does not return is left out of m_boxes and not drawn.
    const auto add = [this](const TRect<float>& r, uint32_t argb) {
        if (auto box = makeBox(*m_renderer, r.left(), r.top(), static_cast<int>(r.width()),
                               static_cast<int>(r.height()), argb))
            m_boxes.push_back(std::move(box));
    };
    const float frame = static_cast<float>(scaled(1));
    const auto inset = [](const TRect<float>& r, float by) {
        return TRect<float>(r.left() + by, r.top() + by, r.width() - 2 * by, r.height() - 2 * by);
    };
    add(m_caption, kCaptionColor);
    add(m_client, kFaceColor);
    // With a field, no frame or fill is added for m_box.
    if (!m_field) {
        add(m_box, m_focus == kFocusBox ? kFocusColor : kFrameColor);
        add(inset(m_box, frame), kBoxColor);
    }
    const auto button = [&](const TRect<float>& r, bool focused, CWidgetText& label, const char* text) {
        add(r, focused ? kFocusColor : kFrameColor);
        // A focused button's frame is two scaled pixels thick instead of one.
        add(inset(r, focused ? 2 * frame : frame), kButtonColor);
        const float w = label.width(text);
        // The label is centred across the button and given the button's top and height.
        label.show(text, r.left() + (r.width() - w) / 2, r.top(), r.height());
    };
    button(m_ok, m_focus == kFocusOk, *m_okLabel, "OK");
    if (m_cancelLabel) button(m_cancel, m_focus == kFocusCancel, *m_cancelLabel, "Cancel");
    const float titleInset = static_cast<float>(scaled(kTitleInset));
    // The title is cut again on every layout to the caption width minus its insets.
    m_title->show(fitted(*m_title, m_options.titleUtf8, m_caption.width() - 2 * titleInset),
                  m_caption.left() + titleInset, m_caption.top(), m_caption.height());
}

// ORs in the field's flags, so whatever the field reports as dirty marks the dialog dirty as well.
int CDialog::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    if (m_field) bits |= m_field->getDirtyFlags();
    return bits;
}

// The dirty bits are ignored. Everything is rendered while the dialog is open, in list order, with
// the boxes first.
void CDialog::draw(const CMatrix2D& world, float alpha, int /*dirty*/) {
    if (!m_open) return;
    for (const auto& box : m_boxes) box->render(world, alpha);
    for (const auto& text : m_texts) text->layer()->render(world, alpha);
    if (m_field) m_field->render(world, alpha);
    m_title->layer()->render(world, alpha);
    m_okLabel->layer()->render(world, alpha);
    if (m_cancelLabel) m_cancelLabel->layer()->render(world, alpha);
}

} // namespace kadrell
