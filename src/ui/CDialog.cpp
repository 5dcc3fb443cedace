#include "ui/CDialog.h"

#include <algorithm>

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
constexpr int kFontSize = 16;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr uint32_t kCaptionColor = 0xFF2B579A;
constexpr uint32_t kFaceColor = 0xFFF0F0F0; // the button face of desktop dialogs
constexpr uint32_t kFrameColor = 0xFF7A7A7A;
constexpr uint32_t kFocusColor = 0xFF0078D7;
constexpr uint32_t kButtonColor = 0xFFE1E1E1;
constexpr uint32_t kBoxColor = 0xFFFFFFFF;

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

bool inside(const TRect<float>& rect, float x, float y) {
    return rect.width() > 0 && x >= rect.left() && x <= rect.right() && y >= rect.top() &&
           y <= rect.bottom();
}
} // namespace

CDialog::CDialog(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontResources> fonts,
                 Clock clock, int screenWidth, int screenHeight)
    : m_renderer(std::move(renderer)), m_fonts(std::move(fonts)), m_clock(std::move(clock)),
      m_screenWidth(screenWidth), m_screenHeight(screenHeight) {}

CDialog::~CDialog() = default;

bool CDialog::open(const Options& options, AnswerHandler onAnswer) {
    if (m_open) return false;
    m_open = true;
    m_opened = m_clock ? m_clock() : 0;
    m_options = options;
    m_onAnswer = std::move(onAnswer);
    m_lines = splitLines(options.messageUtf8);
    m_texts.clear();

    // The widest line sets the width, with room for the box's margins so it is not cut.
    int width = kMinimumWidth;
    if (!options.textBox) {
        CWidgetText measure(*m_fonts, m_renderer, kFontSize, 0);
        for (const std::string& line : m_lines)
            width = std::max(width, static_cast<int>(measure.width(line)) + 28);
    }
    int height = kLineHeight * static_cast<int>(m_lines.size()) + 60;
    width = std::min(width, m_screenWidth);
    height = std::min(height, m_screenHeight);
    // The caption and the client area together are centred; on a small screen the caption
    // gives way first.
    float top = static_cast<float>(m_screenHeight - height - kCaptionHeight) / 2 + kCaptionHeight;
    top = std::min(top, static_cast<float>(m_screenHeight - height));
    top = std::max(top, 0.0f);
    const float left = static_cast<float>((m_screenWidth - width) / 2);
    m_client = TRect<float>(left, top, static_cast<float>(width), static_cast<float>(height));
    m_box = TRect<float>(left + 10, top + 10, static_cast<float>(width - 20), static_cast<float>(height - 60));
    const float buttonTop = top + static_cast<float>(height - 40);
    if (options.twoButtons) {
        const float x = static_cast<float>((width / 2 - kButtonWidth) / 2);
        m_ok = TRect<float>(left + x, buttonTop, kButtonWidth, kButtonHeight);
        m_cancel = TRect<float>(left + static_cast<float>(width / 2) + x, buttonTop, kButtonWidth, kButtonHeight);
    } else {
        m_ok = TRect<float>(left + static_cast<float>((width - kButtonWidth) / 2), buttonTop, kButtonWidth,
                            kButtonHeight);
        m_cancel = TRect<float>();
    }

    m_field.reset();
    if (options.textBox) {
        m_field = std::make_unique<CTextField>(m_renderer, m_fonts, m_clock);
        m_field->create(m_box.left(), m_box.top(), m_box.width(),
                        std::min(m_box.height(), static_cast<float>(kFontSize + 8)), options.messageUtf8);
        m_focus = kFocusBox;
    } else {
        m_focus = kFocusOk;
    }
    m_title = std::make_unique<CWidgetText>(*m_fonts, m_renderer, kFontSize, 0xFFFFFF);
    m_okLabel = std::make_unique<CWidgetText>(*m_fonts, m_renderer, kFontSize, 0x000000);
    if (options.twoButtons) m_cancelLabel = std::make_unique<CWidgetText>(*m_fonts, m_renderer, kFontSize, 0x000000);
    if (!options.textBox) {
        // The message box shows the lines that fit, each cut at the box's edge.
        const int shown = std::max(0, static_cast<int>(m_box.height()) / kLineHeight);
        for (int i = 0; i < std::min<int>(shown, static_cast<int>(m_lines.size())); ++i) {
            auto text = std::make_unique<CWidgetText>(*m_fonts, m_renderer, kFontSize, 0x000000);
            const auto bounds = text->boundaries(m_lines[static_cast<std::size_t>(i)]);
            std::size_t end = 0;
            for (const auto& b : bounds)
                if (b.x <= m_box.width() - 8) end = b.byte;
            text->show(m_lines[static_cast<std::size_t>(i)].substr(0, end), m_box.left() + 4,
                       m_box.top() + static_cast<float>(i * kLineHeight), kLineHeight);
            m_texts.push_back(std::move(text));
        }
    }
    layout();
    return true;
}

void CDialog::close() {
    m_open = false;
    m_onAnswer = nullptr;
    m_field.reset();
    m_texts.clear();
    m_boxes.clear();
    m_title.reset();
    m_okLabel.reset();
    m_cancelLabel.reset();
    addDirtyFlags(kDirtyAppearance);
}

std::string CDialog::boxText() const {
    if (m_field) return m_field->text();
    std::string joined;
    for (std::size_t i = 0; i < m_lines.size(); ++i) joined += (i ? "\r\n" : "") + m_lines[i];
    return joined;
}

void CDialog::answer(int number) {
    const uint32_t now = m_clock ? m_clock() : 0;
    if (now - m_opened < kAnswerGuard) return;
    // The handler usually closes this dialog.
    AnswerHandler handler = m_onAnswer;
    const std::string text = boxText();
    if (handler) handler(number, text);
}

bool CDialog::typeText(const std::string& utf8) {
    if (!m_open) return false;
    if (m_field && m_focus == kFocusBox) m_field->typeText(utf8);
    return true;
}

bool CDialog::keyPressed(int code, bool shift, bool control, const std::string& clipboardUtf8) {
    if (!m_open) return false;
    switch (code) {
    case kTab:
        m_focus = m_focus == kFocusBox                       ? kFocusOk
                  : m_focus == kFocusOk && m_options.twoButtons ? kFocusCancel
                                                             : kFocusBox;
        layout();
        break;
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
    addDirtyFlags(kDirtyAppearance);
    m_boxes.clear();
    if (!m_open) return;
    const auto add = [this](const TRect<float>& r, uint32_t argb) {
        if (auto box = makeBox(*m_renderer, r.left(), r.top(), static_cast<int>(r.width()),
                               static_cast<int>(r.height()), argb))
            m_boxes.push_back(std::move(box));
    };
    const auto inset = [](const TRect<float>& r, float by) {
        return TRect<float>(r.left() + by, r.top() + by, r.width() - 2 * by, r.height() - 2 * by);
    };
    add(TRect<float>(m_client.left(), m_client.top() - kCaptionHeight, m_client.width(), kCaptionHeight),
        kCaptionColor);
    add(m_client, kFaceColor);
    if (!m_field) {
        add(m_box, m_focus == kFocusBox ? kFocusColor : kFrameColor);
        add(inset(m_box, 1), kBoxColor);
    }
    const auto button = [&](const TRect<float>& r, bool focused, CWidgetText& label, const char* text) {
        add(r, focused ? kFocusColor : kFrameColor);
        add(inset(r, focused ? 2 : 1), kButtonColor);
        const float w = label.width(text);
        label.show(text, r.left() + (r.width() - w) / 2, r.top(), r.height());
    };
    button(m_ok, m_focus == kFocusOk, *m_okLabel, "OK");
    if (m_cancelLabel) button(m_cancel, m_focus == kFocusCancel, *m_cancelLabel, "Cancel");
    m_title->show(m_options.titleUtf8, m_client.left() + 6, m_client.top() - kCaptionHeight, kCaptionHeight);
}

int CDialog::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    if (m_field) bits |= m_field->getDirtyFlags();
    return bits;
}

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
