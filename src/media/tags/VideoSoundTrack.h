#pragma once
// The Vorbis track of a movie file, played through the mixer beside the picture. A movie
// without one is simply silent.
#include <cstdint>
#include <memory>

#include "media/ISoundPlayer.h"

namespace kadrell {

class CFile;
class COggVorbisTrack;
class CSoundPlayerFactory;

class VideoSoundTrack {
  public:
    // `file` is the opened movie; it is not moved. True when there is no track to play.
    bool start(const CFile& file, const CSoundPlayerFactory& players, bool loop, int volume);
    // Keeps the track fed, also after it has played out, until the player lets it go.
    void update();
    void setVolume(int volume);
    void stop();
    // Whether every sample of the track has been played by the frame clock `now` (ms); true
    // for a movie without a track.
    bool playedOut(uint32_t now) const;

  private:
    std::shared_ptr<COggVorbisTrack> m_track;
    std::unique_ptr<ISoundPlayer> m_player;
};

} // namespace kadrell
