/*
 * Runs the engine's sound service over two sound managers, one for music and one for effects,
 * sharing one manager set and the engine's tweens. Each frame, update advances both. applyVolumes
 * sets their master volumes and keeps each playing channel's channel gain equal to what the
 * callback returns, dropping channel names whose sound the effects manager no longer holds.
 * Channel queries map a name to an id in the effects manager. musicPlace and resumeMusicAt capture
 * and restore how far the looping music has played.
 */
#include "media/tags/CKadrellSound.h"

#include "script/CKadrell.h"

namespace kadrell {

// m_bgm and m_se receive m_managers, which is declared before them and is therefore already
// constructed.
CKadrellSound::CKadrellSound(CKadrell& engine, const CSoundPlayerFactory& players, const CSoundLoaders& loaders)
    : m_engine(engine), m_bgm(m_managers, players, loaders, engine.tweens()),
      m_se(m_managers, players, loaders, engine.tweens()) {}

void CKadrellSound::update() {
    m_bgm.update();
    m_se.update();
}

void CKadrellSound::applyVolumes(int bgm, int se, const std::function<int(const std::string& channel)>& gainOf) {
    m_bgm.setMasterVolume(bgm);
    m_se.setMasterVolume(se);
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        const CSoundManager::CSoundObject* sound = m_se.find(it->second);
        if (!sound) {
            it = m_channels.erase(it);
            continue;
        }
        if (sound->player->state() != ISoundPlayer::Stopped) {
            // A negative gain leaves the channel gain unchanged, and an equal one is skipped, so
            // no zero-time gain change is issued every frame.
            const int gain = gainOf(it->first);
            if (gain >= 0 && gain != m_se.gain(it->second, CSoundManager::kChannelGain))
                m_se.setGain(it->second, CSoundManager::kChannelGain, gain, 0);
        }
        ++it;
    }
}

void CKadrellSound::setMuted(bool muted) {
    m_bgm.setMuted(muted);
    m_se.setMuted(muted);
}

int32_t CKadrellSound::soundId(const std::string& channel) {
    auto it = m_channels.find(channel);
    // Unknown channels give 0, the same id that create returns when a sound fails to load.
    return it == m_channels.end() ? 0 : it->second;
}

bool CKadrellSound::isSoundPlaying(int32_t soundId) {
    const CSoundManager::CSoundObject* sound = m_se.find(soundId);
    return sound && sound->player->state() != ISoundPlayer::Stopped;
}

uint32_t CKadrellSound::startTime(const std::string& channel) {
    const CSoundManager::CSoundObject* sound = m_se.find(soundId(channel));
    return sound ? sound->player->startTime() : 0;
}

bool CKadrellSound::isPlayingOnce(const std::string& channel) {
    const CSoundManager::CSoundObject* sound = m_se.find(soundId(channel));
    return sound && sound->player->state() == ISoundPlayer::PlayingOnce;
}

std::optional<CKadrellSound::MusicPlace> CKadrellSound::musicPlace() const {
    const CSoundManager::CSoundObject* music = m_bgm.find(m_currentBgm);
    if (!music || music->player->state() != ISoundPlayer::PlayingLooped) return std::nullopt;
    // Unsigned difference of frame clocks: music started at 12000 ms and asked about at 15500 ms
    // has played for 3500 ms.
    return MusicPlace{m_engine.now() - music->player->startTime(),
                      m_bgm.gain(m_currentBgm, CSoundManager::kFadeGain)};
}

void CKadrellSound::resumeMusicAt(const MusicPlace& place) {
    const CSoundManager::CSoundObject* music = m_bgm.find(m_currentBgm);
    if (!music || music->player->state() != ISoundPlayer::PlayingLooped) return;
    // The replayed music fades in again from silence; the page's music was past that.
    m_bgm.setGain(m_currentBgm, CSoundManager::kFadeGain, place.fadeGain, 0);
    music->player->playFrom(true, place.playedFor);
}

void CKadrellSound::watchBgmFinish(int32_t id) {
    CKadrell* engine = &m_engine;
    // Only the engine pointer is captured, and the default handler is looked up when the music
    // finishes, so a handler set after the music started still applies.
    m_bgm.setFinishCallback(id, [engine] {
        // A copy: the handler may replace itself.
        const CScriptBlock handler = engine->eventHandler(CKadrell::OnSoundFinish);
        engine->runHandler(handler);
    });
}

} // namespace kadrell
