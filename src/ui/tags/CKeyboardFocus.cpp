/*
 * Moves a keyboard focus among the clickable targets on the stage and message layers, once per
 * frame. Tab and Shift+Tab cycle through the targets, and the arrows step while something is
 * focused. Enter sends a click to the focused target, and a mouse press drops the focus. The focus
 * is remembered by the target's key and found again in a fresh target list each frame. Each move
 * sends roll-out and roll-over events, and a four-sided frame drawn in its own widget map on the
 * stage marks the target.
 */
#include "ui/tags/CKeyboardFocus.h"

#include <algorithm>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "input/CKadrellInput.h"
#include "input/KeyCodes.h"
#include "script/CKadrell.h"
#include "ui/CWidgetMap.h"
#include "ui/WidgetDrawing.h"
#include "ui/tags/CKadrellUi.h"
#include "ui/tags/FocusTargets.h"

namespace kadrell {

namespace {

constexpr int kArrowLeft = 37, kArrowUp = 38, kArrowRight = 39, kArrowDown = 40;
// Answers false to every query for the rest of the frame.
constexpr int kSwallowed = 0;

} // namespace

CKeyboardFocus::CKeyboardFocus(CKadrell& engine, CKadrellStage& stage, CMessageLayers* messages, CKadrellUi* ui)
    : m_engine(engine), m_stage(stage), m_messages(messages), m_ui(ui), m_mark(std::make_shared<CWidgetMap>()) {
    stage.stage().addCollection(std::make_shared<CLayerSet>(stage.rendererPointer(), m_mark));
}

CKeyboardFocus::~CKeyboardFocus() = default;

void CKeyboardFocus::update() {
    // The dialog and a text field have keys of their own.
    const CKadrell::STATUS status = m_engine.status();
    // While a dialog waits, the engine exits, or any widget takes typed text, this does nothing.
    if (status == CKadrell::DialogWait || status == CKadrell::Exit || (m_ui && m_ui->textInputArea())) return;
    CKadrellInput& input = m_engine.input();
    const bool tab = input.isPush(kTab);
    if (input.isDownEdge(key::LeftButton)) m_focusKey = nullptr; // the player took the mouse
    if (!tab && !m_focusKey) {
        // The mark is hidden only while it still shows, so idle frames do not clear the map again
        // and again.
        if (m_markBounds.width() > 0) showMark({});
        return;
    }

    const std::vector<FocusTarget> targets = findFocusTargets(m_stage, m_messages);
    auto current = std::find_if(targets.begin(), targets.end(),
                                [this](const FocusTarget& t) { return t.key == m_focusKey; });
    const FocusTarget* focused = current == targets.end() ? nullptr : &*current;
    if (!focused) m_focusKey = nullptr; // it went away
    if (targets.empty()) {
        showMark({});
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(targets.size());
    const std::ptrdiff_t at = focused ? current - targets.begin() : -1;
    auto step = [&](int by) {
        // Wrapping: with 4 targets at index 0, a step of -1 gives ((-1 % 4) + 4) % 4 = 3. With
        // nothing focused, Tab goes to the first target and Shift+Tab to the last.
        const std::ptrdiff_t next = at < 0 ? (by > 0 ? 0 : count - 1) : ((at + by) % count + count) % count;
        moveTo(&targets[static_cast<std::size_t>(next)], focused);
    };
    if (tab) {
        step(input.isDown(key::Shift) ? -1 : 1);
    } else if (focused) {
        const bool back = input.isPush(kArrowUp) || input.isPush(kArrowLeft);
        const bool forward = input.isPush(kArrowDown) || input.isPush(kArrowRight);
        // While a target has focus, the arrows are swallowed even when unused, so the game does
        // not act on them as well.
        for (int code : {kArrowLeft, kArrowUp, kArrowRight, kArrowDown}) input.overrideKey(code, kSwallowed);
        // Pressing back and forward together cancels out.
        if (back != forward) step(back ? -1 : 1);
        if (input.isDownEdge(key::Enter)) {
            input.overrideKey(key::Enter, kSwallowed);
            sendPointerEvent(*focused, kEventClick);
        }
    }
    input.overrideKey(kTab, kSwallowed);
    // The mark is only refreshed when the focus did not move this frame, since moveTo has already
    // drawn it for a new target. showMark skips the work when the bounds are unchanged.
    if (focused && m_focusKey == focused->key) showMark(focused->bounds);
}

void CKeyboardFocus::moveTo(const FocusTarget* target, const FocusTarget* previous) {
    // Staying on the same target sends no events and does not call the listener.
    if (previous == target) return;
    if (previous) sendPointerEvent(*previous, kEventRollOut);
    m_focusKey = target ? target->key : nullptr;
    if (!target) {
        showMark({});
        return;
    }
    sendPointerEvent(*target, kEventRollOver);
    showMark(target->bounds);
    if (m_listener) m_listener(target->captionUtf8);
}

void CKeyboardFocus::showMark(const TRect<float>& bounds) {
    if (bounds.left() == m_markBounds.left() && bounds.top() == m_markBounds.top() &&
        bounds.width() == m_markBounds.width() && bounds.height() == m_markBounds.height())
        return;
    m_markBounds = bounds;
    m_mark->clear();
    // Empty bounds only clear the mark.
    if (bounds.width() <= 0) return;
    // A frame just outside the target, so its own look stays visible.
    IGraphicsRenderer& renderer = m_stage.renderer();
    const float left = bounds.left() - kMarkWidth, top = bounds.top() - kMarkWidth;
    // Where k is kMarkWidth, a 40×20 target gets a (40+2k)×(20+2k) frame whose top-left corner is
    // k pixels up and to the left of the target's.
    const int width = static_cast<int>(bounds.width()) + 2 * kMarkWidth;
    const int height = static_cast<int>(bounds.height()) + 2 * kMarkWidth;
    const struct {
        const char* id;
        float left, top;
        int width, height;
    } sides[] = {
        {"top", left, top, width, kMarkWidth},
        {"bottom", left, top + static_cast<float>(height - kMarkWidth), width, kMarkWidth},
        {"left", left, top, kMarkWidth, height},
        {"right", left + static_cast<float>(width - kMarkWidth), top, kMarkWidth, height},
    };
    // Each side is a separate box under its own id. A side the renderer cannot make is simply left
    // out.
    for (const auto& side : sides)
        if (auto box = makeBox(renderer, side.left, side.top, side.width, side.height, kMarkColour))
            m_mark->set(side.id, box);
}

} // namespace kadrell
