#pragma once
// The engine's video: the video tag, movie layers fed by their decoders once a frame, and
// the full-window movie the engine waits on. Answers the engine core's questions about them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/EngineServices.h"

namespace kadrell {

class CKadrell;
class CKadrellStage;
class CSaveData;
class CScriptBlock;
class CSoundPlayerFactory;
class CVideo;
class CVideoLayerSource;

class CKadrellVideo : public IVideoService {
  public:
    // Everything given must outlive this service. `waitForFrames` makes every movie show
    // exactly the frame due at each frame (headless runs), whatever the decoding costs.
    CKadrellVideo(CKadrell& engine, CKadrellStage& stage, CSaveData& saveData,
                  const CSoundPlayerFactory& players, bool waitForFrames);
    ~CKadrellVideo() override;
    CKadrellVideo(const CKadrellVideo&) = delete;
    CKadrellVideo& operator=(const CKadrellVideo&) = delete;

    // IVideoService
    bool isLayerPlaying(const std::string& layer) override;
    bool isFullWindowPlaying() override;
    int fullWindowSkipMode() override { return m_skipMode; }
    void stopFullWindow() override;

    // After each engine frame: every movie shows its due frame and feeds its sound.
    void advanceFrame();
    void runTag(const CScriptBlock& block, bool quiet);

  private:
    void playFullWindow(const CScriptBlock& block);
    void makeLayer(const CScriptBlock& block, bool quiet);
    void removeLayer(const std::string& id, bool quiet);
    int volume() const;

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CSaveData& m_saveData;
    const CSoundPlayerFactory& m_players;
    bool m_waitForFrames;
    // Shared with the stage's overlay, which outlives this service.
    std::shared_ptr<CVideo> m_fullWindow;
    int m_skipMode = 1;
    std::vector<std::weak_ptr<CVideoLayerSource>> m_layers;
};

// Binds the video tag.
void bindVideoTag(CKadrell& engine, CKadrellVideo& video);

} // namespace kadrell
