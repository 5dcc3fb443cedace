#pragma once
// Play without a mouse: Tab (Shift+Tab back) moves a focus through the links and buttons on
// the screen, the arrow keys move it while something has it, Enter chooses the focused one.
// The focused target gets its rollover as if the pointer were on it and a frame is drawn
// round it. While nothing has the focus every key keeps its usual role (Enter decides, the
// up arrow opens the backlog); while something has it, Enter and the arrows are taken for it.
#include <functional>
#include <memory>
#include <string>

#include "core/TRect.h"

namespace kadrell {

class CKadrell;
class CKadrellStage;
class CKadrellUi;
class CMessageLayers;
class CWidgetMap;
struct FocusTarget;

class CKeyboardFocus {
  public:
    static constexpr int kTab = 9;
    static constexpr uint32_t kMarkColour = 0xFFFFD23C; // ARGB
    static constexpr int kMarkWidth = 3;

    // Puts the focus mark over the stage; all must outlive this.
    CKeyboardFocus(CKadrell& engine, CKadrellStage& stage, CMessageLayers* messages, CKadrellUi* ui);
    ~CKeyboardFocus();
    CKeyboardFocus(const CKeyboardFocus&) = delete;
    CKeyboardFocus& operator=(const CKeyboardFocus&) = delete;

    // Once a frame, after input and before scripts (the engine's input hook).
    void update();
    // Told the caption of each target the focus reaches.
    void setFocusListener(std::function<void(const std::string& captionUtf8)> listener) {
        m_listener = std::move(listener);
    }
    bool hasFocus() const { return m_focusKey != nullptr; }
    const TRect<float>& focusBounds() const { return m_markBounds; }

  private:
    void moveTo(const FocusTarget* target, const FocusTarget* previous);
    void showMark(const TRect<float>& bounds);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CMessageLayers* m_messages;
    CKadrellUi* m_ui;
    std::shared_ptr<CWidgetMap> m_mark;
    const void* m_focusKey = nullptr;
    TRect<float> m_markBounds{};
    std::function<void(const std::string&)> m_listener;
};

} // namespace kadrell
