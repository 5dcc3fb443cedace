#pragma once
// A single-line edit field the engine draws over the game: a white box with the text, the
// cursor and the selection, scrolled sideways to keep the cursor in view. It takes typed text
// and the editing keys; Enter finishes, but not in the field's first second, so a key still
// held from the screen before cannot confirm it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/TRect.h"
#include "graphics/CDisplayObject.h"
#include "ui/CLineEdit.h"

namespace kadrell {

class CLayer;
class CWidgetText;
class IGraphicsRenderer;
struct CFontResources;

class CTextField : public CDisplayObject {
  public:
    using ChangeHandler = std::function<void(const std::string& utf8)>;
    using FinishHandler = std::function<void()>;
    using Clock = std::function<uint32_t()>; // milliseconds
    static constexpr uint32_t kEnterGuard = 1000;

    CTextField(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFontResources> fonts,
               Clock clock);
    ~CTextField() override;

    // Places the field (game pixels) with its text; on a live field it moves and resizes it
    // and keeps the creation time.
    void create(float x, float y, float width, float height, const std::string& defaultUtf8);
    float fieldLeft() const { return m_rect.left(); }
    float fieldTop() const { return m_rect.top(); }
    float fieldWidth() const { return m_rect.width(); }
    float fieldHeight() const { return m_rect.height(); }
    const std::string& text() const { return m_edit.text(); }
    void setChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }
    void setFinishHandler(FinishHandler handler) { m_onFinish = std::move(handler); }

    // What the player types; true when taken.
    bool typeText(const std::string& utf8);
    bool keyPressed(int code, bool shift, bool control, const std::string& clipboardUtf8);
    const CLineEdit& edit() const { return m_edit; }

    int getDirtyFlags() const override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    void changed();
    void layout();

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CFontResources> m_fonts;
    Clock m_clock;
    uint32_t m_created = 0;
    bool m_live = false;
    TRect<float> m_rect{};
    CLineEdit m_edit;
    std::unique_ptr<CWidgetText> m_text;
    std::shared_ptr<CLayer> m_frame, m_background, m_selection, m_cursor;
    float m_scroll = 0; // pixels of text hidden at the left
    ChangeHandler m_onChange;
    FinishHandler m_onFinish;
};

} // namespace kadrell
