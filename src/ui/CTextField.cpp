/*
 * Wraps a CLineEdit in a drawn box. Typed text, pastes and keys go to the edit, and layout then
 * rebuilds the frame, background, visible text, selection and cursor layers from the edit's state;
 * changed also passes the text to the change handler. Every input call returns false until create
 * has run. draw renders those layers, and getDirtyFlags adds the text layer's flags to the field's
 * own.
 */
#include "ui/CTextField.h"

#include <algorithm>

#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CTextLayer.h"
#include "ui/WidgetDrawing.h"

namespace kadrell {

namespace {
constexpr int kEnter = 13;
constexpr int kPaste = 'V';
constexpr float kPadding = 3;
constexpr uint32_t kFrameColor = 0xFF7A7A7A;
constexpr uint32_t kBackgroundColor = 0xFFFFFFFF;
constexpr uint32_t kSelectionColor = 0xFF99C9FF;
constexpr uint32_t kTextColor = 0x000000;
} // namespace

CTextField::CTextField(std::shared_ptr<IGraphicsRenderer> renderer,
                       std::shared_ptr<CFontResources> fonts, Clock clock)
    : m_renderer(std::move(renderer)), m_fonts(std::move(fonts)), m_clock(std::move(clock)) {}

CTextField::~CTextField() = default;

void CTextField::create(float x, float y, float width, float height, const std::string& defaultUtf8) {
    if (!m_live) {
        m_created = m_clock ? m_clock() : 0;
        m_edit.setText(defaultUtf8);
        m_live = true;
    }
    m_rect = TRect<float>(x, y, std::max(width, 0.0f), std::max(height, 0.0f));
    // The font fills the field's height, as the edit box's font did.
    m_text = std::make_unique<CWidgetText>(*m_fonts, m_renderer,
                                           static_cast<int>(m_rect.height() * 0.7f), kTextColor);
    m_scroll = 0;
    // The variable holds the default until the player changes it, as with the capture.
    changed();
}

bool CTextField::typeText(const std::string& utf8) {
    if (!m_live) return false;
    m_edit.insert(utf8);
    changed();
    return true;
}

bool CTextField::keyPressed(int code, bool shift, bool control, const std::string& clipboardUtf8) {
    if (!m_live) return false;
    if (code == kEnter) {
        // Enter is the field's own key, even while it cannot finish yet.
        const uint32_t now = m_clock ? m_clock() : 0;
        // The clock readings are subtracted as unsigned numbers. With no finish handler, Enter is
        // still taken but does nothing. The change handler gets the final text before finish, and
        // finish runs from a copy so that it may replace the handler.
        if (now - m_created > kEnterGuard && m_onFinish) {
            if (m_onChange) m_onChange(m_edit.text());
            FinishHandler finish = m_onFinish;
            finish();
        }
        return true;
    }
    if (control && code == kPaste) {
        m_edit.insert(clipboardUtf8);
        changed();
        return true;
    }
    // Copying the text first tells an edit from a plain move: only edits reach the change handler,
    // while moves just lay the field out again.
    const std::string before = m_edit.text();
    if (!m_edit.key(code, shift, control)) return false;
    if (m_edit.text() != before)
        changed();
    else
        layout();
    return true;
}

void CTextField::changed() {
    layout();
    if (m_onChange) m_onChange(m_edit.text());
}

void CTextField::layout() {
    addDirtyFlags(kDirtyAppearance);
    const float left = m_rect.left();
    const float top = m_rect.top();
    const int width = static_cast<int>(m_rect.width());
    const int height = static_cast<int>(m_rect.height());
    m_frame = makeBox(*m_renderer, left, top, width, height, kFrameColor);
    m_background = makeBox(*m_renderer, left + 1, top + 1, width - 2, height - 2, kBackgroundColor);
    m_selection.reset();
    m_cursor.reset();
    // A field 6 pixels or less across or high, with 3 pixels of padding on each side, keeps only
    // its frame and background.
    if (!m_text || width <= 2 * kPadding || height <= 2 * kPadding) return;

    const float inner = static_cast<float>(width) - 2 * kPadding;
    const std::string& text = m_edit.text();
    const std::vector<CWidgetText::Boundary> bounds = m_text->boundaries(text);
    // An offset between two boundaries takes the x of the next one, and an offset past all of them
    // takes the last one's x.
    const auto xAt = [&](std::size_t byte) {
        for (const auto& b : bounds)
            if (b.byte >= byte) return b.x;
        return bounds.back().x;
    };
    // Keep the cursor in view, and no empty room at the right while text is hidden left.
    const float cursorX = xAt(m_edit.cursor());
    // For example, with inner 100, a cursor at 150 and scroll 0 gives scroll 50. If the text then
    // shrinks to 80 wide with scroll 20, the clamp takes scroll back to 0, since the whole text
    // fits.
    if (cursorX - m_scroll > inner) m_scroll = cursorX - inner;
    if (cursorX < m_scroll) m_scroll = cursorX;
    m_scroll = std::max(0.0f, std::min(m_scroll, bounds.back().x - inner));
    m_scroll = std::max(0.0f, std::min(m_scroll, cursorX));

    // Only whole characters inside the box are shown.
    std::size_t first = 0;
    while (first + 1 < bounds.size() && bounds[first].x < m_scroll) ++first;
    std::size_t last = first;
    while (last + 1 < bounds.size() && bounds[last + 1].x - m_scroll <= inner) ++last;
    const float textLeft = left + kPadding;
    const float textTop = top + 1;
    m_text->show(text.substr(bounds[first].byte, bounds[last].byte - bounds[first].byte),
                 textLeft + bounds[first].x - m_scroll, textTop, m_rect.height() - 2);

    const float lineHeight = static_cast<float>(height) - 2 * kPadding;
    if (m_edit.hasSelection()) {
        // Clamping to the visible width keeps a selection that runs past either edge inside the
        // box.
        const float from = std::clamp(xAt(m_edit.selectionStart()) - m_scroll, 0.0f, inner);
        const float to = std::clamp(xAt(m_edit.selectionEnd()) - m_scroll, 0.0f, inner);
        m_selection = makeBox(*m_renderer, textLeft + from, top + kPadding, static_cast<int>(to - from),
                              static_cast<int>(lineHeight), kSelectionColor);
    }
    m_cursor = makeBox(*m_renderer, textLeft + cursorX - m_scroll, top + kPadding, 1,
                       static_cast<int>(lineHeight), 0xFF000000u | kTextColor);
}

int CTextField::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    if (m_text) bits |= m_text->layer()->getDirtyFlags();
    return bits;
}

void CTextField::draw(const CMatrix2D& world, float alpha, int /*dirty*/) {
    // The selection is drawn before the text so the text stays on top of it, and the cursor is
    // drawn last of all.
    for (const auto& part : {m_frame, m_background, m_selection})
        if (part) part->render(world, alpha);
    if (m_text) m_text->layer()->render(world, alpha);
    if (m_cursor) m_cursor->render(world, alpha);
}

} // namespace kadrell
