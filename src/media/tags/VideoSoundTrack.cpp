#include "media/tags/VideoSoundTrack.h"

#include "data/file/CFile.h"
#include "media/CSoundPlayer.h"
#include "media/video/COggVorbisTrack.h"

namespace kadrell {

bool VideoSoundTrack::start(const CFile& file, const CSoundPlayerFactory& players, bool loop, int volume) {
    // A file object of its own: the picture's decoder reads the same file on its thread.
    std::shared_ptr<CFile> own = file.Clone(false);
    if (!own || own->Open(file.Name())) return true;
    std::shared_ptr<COggVorbisTrack> track = loadMovieSoundTrack(std::move(own));
    if (!track) return true;
    auto player = players.make();
    if (player->init(track, 0)) return true;
    player->setVolume(volume);
    if (player->play(loop)) return true;
    m_track = std::move(track);
    m_player = std::move(player);
    return false;
}

void VideoSoundTrack::update() {
    if (!m_player) return;
    m_player->update();
    // Played once, the player stops by itself after the silence it pads the end with.
    if (m_player->state() == ISoundPlayer::Stopped) stop();
}

void VideoSoundTrack::setVolume(int volume) {
    if (m_player && m_player->volume() != volume) m_player->setVolume(volume);
}

void VideoSoundTrack::stop() {
    if (!m_player) return;
    m_player->stop();
    m_player->release();
    m_player.reset();
    m_track.reset();
}

bool VideoSoundTrack::playedOut(uint32_t now) const {
    if (!m_player || m_player->state() == ISoundPlayer::Stopped) return true;
    if (m_player->state() == ISoundPlayer::PlayingLooped || !m_track->ended()) return false;
    // The decoder reads ahead of the mixer: the length is known well before it is heard.
    const uint64_t rate = static_cast<uint64_t>(m_track->sampleRate());
    const uint64_t lengthMs = (m_track->framesRead() * 1000 + rate - 1) / rate;
    return static_cast<uint32_t>(now - m_player->startTime()) >= lengthMs;
}

} // namespace kadrell
