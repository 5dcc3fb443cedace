#pragma once
// The engine's sound as a run sets it up: the decoders, the mixer and its players, the sound
// service with its tags. With an audio device the mixer runs on the device's thread; without
// one (headless, or a window whose device would not open) it runs on the frame clock, and a
// headless run may write what it mixed to a WAV file. Shared by the window and the headless run.
#include <memory>
#include <string>

#include "platform/AudioDevice.h"

namespace kadrell {

class CFrameClockOutput;
class CKadrell;
class CKadrellSound;
class CKadrellStage;
class CKadrellVideo;
class CSaveData;
class CMessageLayers;
class CMixer;
class CSoundLoaders;
class CSoundPlayerFactory;
class CWaveWriter;

class CEngineSound {
public:
    // Installs the sound service and binds the sound tags. The engine must outlive this.
    CEngineSound(CKadrell& engine, std::unique_ptr<IAudioDevice> device);
    ~CEngineSound();
    CEngineSound(const CEngineSound&) = delete;
    CEngineSound& operator=(const CEngineSound&) = delete;

    // Keeps every mixed sample in a 16-bit stereo WAV file (frame-clock mixing only); true
    // when the file cannot be written.
    bool recordTo(const std::string& path);
    // Voices go on the page record of the current message layer, for the backlog to replay.
    void recordVoicesOn(CMessageLayers& messages);
    // Movies play through this mixer: installs the video service and binds the video tag.
    // `waitForFrames` shows every movie frame exactly when due, however long decoding takes.
    void installVideo(CKadrellStage& stage, CSaveData& saveData, bool waitForFrames);
    // After each engine frame: the movies move on, then that frame's share of sound is mixed
    // when no device pulls it.
    void advanceFrame();
    // Completes the recorded file; true on failure.
    bool finishRecording();

    CKadrellSound& service() { return *m_service; }
    CMixer& mixer() { return *m_mixer; }
    const std::shared_ptr<CMixer>& mixerPointer() const { return m_mixer; }
    bool hasDevice() const { return m_device != nullptr; }

private:
    CKadrell& m_engine;
    std::unique_ptr<IAudioDevice> m_device;
    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<CWaveWriter> m_recording;
    std::unique_ptr<CFrameClockOutput> m_clockOutput;
    std::unique_ptr<CSoundPlayerFactory> m_players;
    std::unique_ptr<CSoundLoaders> m_loaders;
    CKadrellSound* m_service = nullptr; // owned by the engine's services
    CKadrellVideo* m_video = nullptr;   // the same
};

} // namespace kadrell
