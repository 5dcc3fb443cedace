#pragma once
// Self-voicing and keyboard play as a run sets them up: the keyboard focus takes its keys
// before the scripts of each frame, self-voicing reads what the frame showed after it, through
// Speech Dispatcher on the desktop or eSpeak NG through the engine's mixer. Shared by the
// window and the headless run.
#include <memory>
#include <string>

#include "speech/SpeechBackends.h"

namespace kadrell {

class CBacklogService;
class CEngineGraphics;
class CEngineSound;
class CKadrell;
class CKeyboardFocus;
class CSelfVoicing;

class CEngineSpeech {
  public:
    // Everything passed must outlive this.
    CEngineSpeech(CKadrell& engine, CEngineGraphics& graphics, CEngineSound& sound, CBacklogService* backlog,
                  SpeechChoice choice);
    ~CEngineSpeech();
    CEngineSpeech(const CEngineSpeech&) = delete;
    CEngineSpeech& operator=(const CEngineSpeech&) = delete;

    // --speech-out: every utterance with its frame number; true when it cannot be written.
    bool recordTo(const std::string& path);
    // After each engine frame, before its sound is mixed.
    void endFrame();

    CSelfVoicing* selfVoicing() { return m_voicing.get(); }
    CKeyboardFocus* focus() { return m_focus.get(); }

  private:
    CKadrell& m_engine;
    std::unique_ptr<CKeyboardFocus> m_focus;
    std::unique_ptr<CSelfVoicing> m_voicing;
};

} // namespace kadrell
