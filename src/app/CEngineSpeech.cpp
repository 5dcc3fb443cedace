/*
 * Wires keyboard focus and self-voicing into the engine: the focus runs from the engine's input
 * hook each frame, and self-voicing reads the message layers. Self-voicing is built only when
 * there are message layers, and it gets its speech backend through a factory that shares the sound
 * mixer and the language taken from the settings.
 */
#include "app/CEngineSpeech.h"

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "core/CDynamicVariables.h"
#include "media/CMixer.h"
#include "script/CKadrell.h"
#include "speech/SpeechLanguage.h"
#include "speech/tags/CSelfVoicing.h"
#include "ui/tags/CKeyboardFocus.h"

namespace kadrell {

CEngineSpeech::CEngineSpeech(CKadrell& engine, CEngineGraphics& graphics, CEngineSound& sound,
                             CBacklogService* backlog, SpeechChoice choice)
    : m_engine(engine) {
    CMessageLayers* messages = graphics.messageLayers();
    m_focus = std::make_unique<CKeyboardFocus>(engine, graphics.stage(), messages, graphics.ui());
    // The hook captures this; the destructor clears it, so the engine never calls into a destroyed
    // focus.
    engine.setInputHook([this] { m_focus->update(); });
    // Without message layers only keyboard focus is set up; m_voicing stays null, so recordTo and
    // endFrame do nothing.
    if (!messages) return;

    const CDynamicVariables& settings = CDynamicVariables::instance();
    const std::string language =
        speechLanguage(settings.getString("ini.Language"), settings.getString("ini.Charset"));
    std::shared_ptr<CMixer> mixer = sound.mixerPointer();
    // The factory copies the mixer, language and choice so it stays usable after the constructor
    // returns. The backend's report is logged at level 1 whether or not a backend opened.
    auto open = [&engine, mixer, language, choice]() -> std::unique_ptr<ISpeech> {
        std::string report;
        std::unique_ptr<ISpeech> speech = openSpeech(choice, mixer, language, report);
        engine.log(1, report);
        return speech;
    };
    m_voicing = std::make_unique<CSelfVoicing>(
        CSelfVoicing::Context{engine, graphics.stage(), *messages, backlog, graphics.ui()}, open);
    // Each caption the focus reaches is handed to self-voicing to be spoken.
    m_focus->setFocusListener([this](const std::string& caption) { m_voicing->focusReached(caption); });
}

CEngineSpeech::~CEngineSpeech() { m_engine.setInputHook({}); }

// Without self-voicing nothing can be written, which is reported as failure (true).
bool CEngineSpeech::recordTo(const std::string& path) { return !m_voicing || m_voicing->recordTo(path); }

void CEngineSpeech::endFrame() {
    if (m_voicing) m_voicing->endFrame();
}

} // namespace kadrell
