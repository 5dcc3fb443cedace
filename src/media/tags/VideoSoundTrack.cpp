#include "media/tags/VideoSoundTrack.h"

#include "data/file/CFile.h"
#include "media/CSoundPlayer.h"
#include "media/video/COggVorbisTrack.h"

namespace kadrell {

bool VideoSoundTrack::start(const CFile& file, const CSoundPlayerFactory& players, bool loop, int volume) {
    // A file object of its own: the picture's decoder reads the same file on its thread.
    std::shared_ptr<CFile> own = file.Clone(false);
    if (!own || own->Open(file.Name())) return true;
    std::shared_ptr<ISound> sound = loadMovieSoundTrack(std::move(own));
    if (!sound) return true;
    auto player = players.make();
    if (player->init(std::move(sound), 0)) return true;
    player->setVolume(volume);
    if (player->play(loop)) return true;
    m_player = std::move(player);
    return false;
}

void VideoSoundTrack::update() {
    if (m_player) m_player->update();
}

void VideoSoundTrack::setVolume(int volume) {
    if (m_player && m_player->volume() != volume) m_player->setVolume(volume);
}

void VideoSoundTrack::stop() {
    if (!m_player) return;
    m_player->stop();
    m_player->release();
    m_player.reset();
}

} // namespace kadrell
