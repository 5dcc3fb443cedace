/*
 * Builds the engine's sound chain in a fixed order: the mixer, then either the device's callback
 * or a frame-clock output, then the player factory, the decoders and the sound service, which the
 * engine takes ownership of. Teardown hands the engine empty services before the factory and
 * loaders go, then completes any recording.
 */
#include "app/CEngineSound.h"

#include "data/file/CPackFile.h"
#include "media/CFrameClockOutput.h"
#include "media/CMixer.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundPlayer.h"
#include "media/CWaveWriter.h"
#include "media/tags/CKadrellSound.h"
#include "media/tags/VideoService.h"
#include "script/CKadrell.h"
#include "text/tags/CMessageLayers.h"

namespace kadrell {

namespace {

// The rate the mixer is built with when there is no device, so frame-clock mixing runs at 44100
// samples per second.
constexpr int kFrameClockRate = 44100;

} // namespace

CEngineSound::CEngineSound(CKadrell& engine, std::unique_ptr<IAudioDevice> device)
    : m_engine(engine), m_device(std::move(device)) {
    // With a device, the mixer takes the device's sample rate, so what the device pulls matches
    // what is mixed.
    m_mixer = std::make_shared<CMixer>(m_device ? m_device->sampleRate() : kFrameClockRate);
    if (m_device) {
        // The callback holds its own copy of the shared pointer, so the mixer stays alive for as
        // long as the device's thread can still call it.
        std::shared_ptr<CMixer> mixer = m_mixer;
        m_device->start([mixer](int16_t* stereo, std::size_t frames) { mixer->mix(stereo, frames); });
    } else {
        // The callback reads m_recording on every call, so a recording that recordTo starts later
        // is picked up. The output exists only without a device, which is why recordTo needs it.
        m_clockOutput = std::make_unique<CFrameClockOutput>(m_mixer, [this](const int16_t* stereo, std::size_t frames) {
            if (m_recording) m_recording->write(stereo, frames);
        });
    }
    // Players read the engine's time through this lambda on each use; the engine is captured by
    // reference, so it must outlive the factory.
    m_players = std::make_unique<CSoundPlayerFactory>(m_mixer, [&engine] { return engine.now(); });
    m_loaders = std::make_unique<CSoundLoaders>(std::make_shared<CKadrellPackFileFactory>());
    auto service = std::make_unique<CKadrellSound>(engine, *m_players, *m_loaders);
    // Only a raw pointer is kept; after the move below, the engine's services own the object.
    m_service = service.get();
    engine.services().sound = std::move(service);
    bindSoundTags(engine, *m_service);
}

CEngineSound::~CEngineSound() {
    // The device is stopped first, so its thread no longer mixes while the rest is torn down.
    if (m_device) m_device->stop();
    // The video service is replaced only if it was installed, because it was built on this
    // object's player factory.
    if (m_video) m_engine.services().video = std::make_unique<IVideoService>();
    // The players go before the factory and loaders they were made with.
    m_engine.services().sound = std::make_unique<ISoundService>();
    finishRecording();
}

bool CEngineSound::recordTo(const std::string& path) {
    // Returns true (failure) when a device is in use, since only the frame-clock output can feed a
    // recording.
    if (!m_clockOutput) return true;
    auto writer = std::make_unique<CWaveWriter>();
    // A true return from open means failure; the new writer is then dropped and nothing is
    // recorded.
    if (writer->open(path, m_mixer->outputRate())) return true;
    m_recording = std::move(writer);
    return false;
}

void CEngineSound::recordVoicesOn(CMessageLayers& messages) {
    // The recorder holds `messages` by reference, so the message layers must outlive the sound
    // service.
    m_service->setPageRecorder([&messages](const CScriptBlock& block) {
        messages.current(); // a game that speaks before choosing a layer gets the default one
        messages.currentRecords().page.push_back(block);
    });
}

void CEngineSound::installVideo(CKadrellStage& stage, CSaveData& saveData, bool waitForFrames) {
    auto video = std::make_unique<CKadrellVideo>(m_engine, stage, saveData, *m_players, waitForFrames);
    m_video = video.get();
    m_engine.services().video = std::move(video);
    bindVideoTag(m_engine, *m_video);
}

void CEngineSound::advanceFrame() {
    // Movies move on before the frame's sound is mixed, so sound a movie queues this frame is
    // mixed with it.
    if (m_video) m_video->advanceFrame();
    if (m_clockOutput) m_clockOutput->advanceFrame();
}

bool CEngineSound::finishRecording() {
    if (!m_recording) return false;
    // close reports failure; the writer is reset either way, so a second call returns false.
    const bool failed = m_recording->close();
    m_recording.reset();
    return failed;
}

} // namespace kadrell
