#pragma once
// The engine's sound: the music and effects managers, the current music and the one fading
// out under a cross-fade, the effect channels by name, and the looping blocks remembered for
// save data. It answers the engine core's questions (waits on channels, auto mode held by
// synchronised channels) and applies the volume variables every frame.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "media/CSoundManager.h"
#include "script/CScriptBlock.h"
#include "script/EngineServices.h"

namespace kadrell {

// What the looping-sound records hold: the music tags that start music, and the effect tags
// (voices too) that start a channel's sound.
inline constexpr std::string_view kMusicRecordTags[] = {"splay", "sfadein", "sxfade"};
inline constexpr std::string_view kChannelRecordTags[] = {"seplay", "sefadein", "voice"};

class CKadrell;
class CSoundLoaders;
class CSoundPlayerFactory;

class CKadrellSound : public ISoundService {
public:
    // The factory and loaders must outlive this service.
    CKadrellSound(CKadrell& engine, const CSoundPlayerFactory& players, const CSoundLoaders& loaders);

    void update() override;
    void applyVolumes(int bgm, int se, const std::function<int(const std::string& channel)>& gainOf) override;
    void setMuted(bool muted) override;
    bool hasChannel(const std::string& channel) override { return m_channels.count(channel) != 0; }
    int32_t soundId(const std::string& channel) override;
    bool isSoundPlaying(int32_t soundId) override;
    uint32_t startTime(const std::string& channel) override;
    bool isPlayingOnce(const std::string& channel) override;

    CSoundManager& bgm() { return m_bgm; }
    CSoundManager& se() { return m_se; }
    int32_t currentBgm() const { return m_currentBgm; }
    int32_t fadingBgm() const { return m_fadingBgm; }
    void setCurrentBgm(int32_t id) { m_currentBgm = id; }
    void setFadingBgm(int32_t id) { m_fadingBgm = id; }
    // Channel name → its sound's id in the effects manager.
    std::map<std::string, int32_t>& channels() { return m_channels; }

    // What a loaded game replays to start its looping sounds again: the last looping music
    // block, and per channel its last looping block (an empty block after a sound played once).
    std::optional<CScriptBlock>& bgmRecord() { return m_bgmRecord; }
    std::map<std::string, CScriptBlock>& channelRecords() { return m_channelRecords; }

    // Where `voice` and `/voice` put their blocks: the current message layer's page record,
    // which the message tags supply. Without one the blocks are not kept.
    using PageRecorder = std::function<void(const CScriptBlock&)>;
    void setPageRecorder(PageRecorder recorder) { m_pageRecorder = std::move(recorder); }
    void recordOnPage(const CScriptBlock& block) {
        if (m_pageRecorder) m_pageRecorder(block);
    }

    // Where the looping music is: how long it has played and its fade's gain. Rollback takes
    // it with a page and puts it back after the music record has been replayed.
    struct MusicPlace {
        uint32_t playedFor = 0; // ms
        int fadeGain = 1000;
    };
    std::optional<MusicPlace> musicPlace() const;
    void resumeMusicAt(const MusicPlace& place);

    // The music's finish runs the default soundfinish handler of the engine.
    void watchBgmFinish(int32_t id);

private:
    CKadrell& m_engine;
    CSoundManagerSet m_managers;
    CSoundManager m_bgm, m_se;
    int32_t m_currentBgm = 0, m_fadingBgm = 0;
    std::map<std::string, int32_t> m_channels;
    std::optional<CScriptBlock> m_bgmRecord;
    std::map<std::string, CScriptBlock> m_channelRecords;
    PageRecorder m_pageRecorder;
};

// Binds splay, sfadein, sxfade, sfadeout, sstop, sfade, span, seplay, sefadein, sefadeout,
// sestop, sefade, sepan, voice, /voice and the soundfinish handler tags.
void bindSoundTags(CKadrell& engine, CKadrellSound& sound);

} // namespace kadrell
