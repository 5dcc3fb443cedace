#pragma once
// Self-voicing: the game read aloud for a player who cannot see it well. While it is on, the
// text of each page is spoken as it is shown (the name box first, as it is printed first;
// ruby as its reading alone), and a new page or a click that passes the wait silences what is
// still being said. The link or button the pointer or the keyboard focus reaches is spoken
// by its caption, the dialog by its title, message and focused button, and the backlog by
// the page it shows.
//
// V turns it on and off; the selfvoicing tag turns it on (on=1) or off (on=0), rebinds the key
// (key=CODE, 0 for none) or speaks a text (say=TEXT, e.g. from a menu); s.selfvoicing holds 1
// while it is on, and setting it turns it on or off, so the player's choice is kept in
// system.dat.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/tags/PageText.h"

namespace kadrell {

class CBacklogService;
class CKadrell;
class CKadrellStage;
class CKadrellUi;
class CMessageLayers;
class ISpeech;

class CSelfVoicing {
  public:
    static constexpr int kDefaultKey = 86; // V
    static constexpr const char* kVariable = "s.selfvoicing";

    struct Context {
        CKadrell& engine;
        CKadrellStage& stage;
        CMessageLayers& messages;
        CBacklogService* backlog; // none: the backlog is not read
        CKadrellUi* ui;           // none: the dialog is not read
    };

    // Opens the voice the first time something is said; it may give none (the words are
    // still written to --speech-out).
    using SpeechOpener = std::function<std::unique_ptr<ISpeech>()>;

    // Binds the selfvoicing tag and watches the message layers. All of the context must
    // outlive this.
    CSelfVoicing(const Context& context, SpeechOpener openSpeech);
    ~CSelfVoicing();
    CSelfVoicing(const CSelfVoicing&) = delete;
    CSelfVoicing& operator=(const CSelfVoicing&) = delete;

    // Writes each utterance to `path` as "FRAME say TEXT", "FRAME interrupt TEXT" (what was
    // being said is cut off first) or "FRAME stop", UTF-8; true when it cannot be written.
    bool recordTo(const std::string& path);
    // After each engine frame: what the frame showed is spoken.
    void endFrame();
    // The keyboard focus reached a target with this caption.
    void focusReached(const std::string& captionUtf8);

    bool isOn() const { return m_on; }
    void setOn(bool on);

  private:
    void pageChanged(const std::string& layer, const CScriptBlock& block);
    void tag(const CScriptBlock& block);
    void say(const std::string& utf8, bool interrupt);
    void stop();
    void speakPage();
    void speakPointerTarget();
    void speakDialog();
    void speakBacklog();

    Context m_context;
    SpeechOpener m_openSpeech;
    std::unique_ptr<ISpeech> m_speech;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_record{nullptr, &std::fclose};
    uint64_t m_frame = 0;
    bool m_on = false;
    int m_key = kDefaultKey;
    bool m_saidSinceStop = false;

    // The text printed since the last frame, per message layer, and the layers in the order
    // they were printed to.
    std::map<std::string, CPageReader> m_readers;
    std::vector<std::string> m_order;
    bool m_interruptNext = false;
    // Where the script waited for a click at the end of the last frame.
    bool m_wasClickWait = false;
    std::string m_waitFile;
    int32_t m_waitIndex = 0;

    const void* m_pointerTarget = nullptr;
    float m_pointerX = -1, m_pointerY = -1;
    bool m_dialogOpen = false;
    int m_dialogFocus = -1;
    int m_backlogPage = -1;
};

} // namespace kadrell
