#pragma once
// The engine's widgets as scripts reach them: the slider and uidel tags with the widget map on
// the stage; the ime tag with the engine's one capture and one text field; the dialog tag with
// its dialog. The host hands typed text, key presses and clicks to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/TRect.h"

namespace kadrell {

class CDialog;
class CIme;
class CKadrell;
class CKadrellStage;
class CMessageLayers;
class CScriptBlock;
class CSurfaceManager;
class CTextField;
class CWidgetMap;
struct CFontResources;

struct UiContext {
    CKadrell& engine;
    CKadrellStage& stage;
    std::shared_ptr<CSurfaceManager> surfaces;
    CMessageLayers* messages; // none without text
    std::shared_ptr<CFontResources> fonts;
};

class CKadrellUi {
  public:
    // Puts the widget collections on the stage and binds the tags.
    explicit CKadrellUi(const UiContext& context);
    ~CKadrellUi();
    CKadrellUi(const CKadrellUi&) = delete;
    CKadrellUi& operator=(const CKadrellUi&) = delete;

    // From the host. Text is UTF-8; key codes are those of scripts; points are in game pixels.
    void textTyped(const std::string& utf8);
    void textEditing(const std::string& utf8);
    void keyPressed(int code, bool shift, bool control);
    void pointerPressed(float x, float y);
    // What Ctrl+V pastes: the host's clipboard, in UTF-8.
    void setClipboard(std::function<std::string()> read) { m_clipboard = std::move(read); }
    // The game rectangle where typed text shows, while a widget takes it.
    std::optional<TRect<float>> textInputArea() const;

    CWidgetMap& widgets() { return *m_widgets; }
    CIme* capture() { return m_capture.get(); }
    CTextField* field() { return m_field.get(); }
    CDialog& dialog() { return *m_dialog; }

  private:
    void sliderTag(CScriptBlock& block);
    void uidelTag(CScriptBlock& block);
    void imeTag(CScriptBlock& block);
    void dialogTag(CScriptBlock& block);
    void inputFinished();
    void dialogAnswered(int answer, const std::string& textUtf8);
    // The press that finished an input must not also answer the script's next wait.
    void swallowKeysOfThisFrame();
    // A reset or a load: no widget survives the stage's layers.
    void clearAll();
    std::string clipboard() const { return m_clipboard ? m_clipboard() : std::string(); }

    UiContext m_context;
    std::shared_ptr<CWidgetMap> m_widgets;
    std::shared_ptr<CWidgetMap> m_popups; // the field and the dialog, over everything else
    // The engine's one capture and one text field; the dialog.
    std::unique_ptr<CIme> m_capture;
    std::shared_ptr<CTextField> m_field;
    std::shared_ptr<CDialog> m_dialog;
    bool m_composing = false;
    bool m_inputWaiting = false; // the ime tag made the script wait
    std::string m_answerVariable, m_textVariable;
    int m_textSize = 0;
    std::function<std::string()> m_clipboard;
    // The stage outlives this; its clear listener checks this first.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace kadrell
