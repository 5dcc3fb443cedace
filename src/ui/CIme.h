#pragma once
// Typed text captured into a message layer: what the player has committed, followed by the
// input method's composition (underlined) and then the cursor "_" or, while the input method
// offers them, its candidates on the next line with the chosen one in brackets. Every change
// is handed to the change handler; Enter hands over the text once more and finishes.
// Text is kept in UTF-8 whatever the game's encoding; the layer gets it in the game's.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Encoding.h"

namespace kadrell {

class CTextLayer;

class CIme {
  public:
    using ChangeHandler = std::function<void(const std::string& utf8)>;
    using FinishHandler = std::function<void()>;

    explicit CIme(TextEncoding layerEncoding) : m_encoding(layerEncoding) {}
    virtual ~CIme();

    // Starts over on `layer` with `defaultUtf8` as the committed text. Without a layer the
    // capture takes nothing and never finishes.
    virtual void start(std::shared_ptr<CTextLayer> layer, const std::string& defaultUtf8);
    virtual const std::string& text() const { return m_committed; }
    virtual void setChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }
    virtual void setFinishHandler(FinishHandler handler) { m_onFinish = std::move(handler); }
    virtual void redraw();
    virtual void stop();

    // What the player types; each is true when the capture took it.
    // A character code from the keyboard: 8 removes the last character, 13 finishes, other
    // control codes are ignored, and printable ones are appended unless the input method is
    // open (it delivers them as its results).
    bool typeCharacter(uint32_t code);
    // Committed text: a key's characters, or the input method's result.
    bool typeText(const std::string& utf8, bool fromInputMethod);
    // The input method's text being composed; empty ends the composition.
    bool compose(const std::string& utf8);
    // The input method's candidates and the one chosen (becomes the composition); an empty
    // list closes them.
    bool showCandidates(std::vector<std::string> candidates, std::size_t selected);
    void setInputMethodOpen(bool open) { m_inputMethodOpen = open; }

    bool isActive() const { return m_layer && !m_finished; }
    bool isFinished() const { return m_finished; }
    const std::string& composition() const { return m_composition; }
    const std::vector<std::string>& candidates() const { return m_candidates; }

  private:
    TextEncoding m_encoding;
    std::shared_ptr<CTextLayer> m_layer;
    std::string m_committed;
    std::string m_composition;
    std::vector<std::string> m_candidates;
    bool m_finished = false;
    bool m_inputMethodOpen = false;
    ChangeHandler m_onChange;
    FinishHandler m_onFinish;
};

} // namespace kadrell
