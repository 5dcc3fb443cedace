#pragma once
// The Vorbis track of a movie file, played through the mixer beside the picture. A movie
// without one is simply silent.
#include <memory>

#include "media/ISoundPlayer.h"

namespace kadrell {

class CFile;
class CSoundPlayerFactory;

class VideoSoundTrack {
  public:
    // `file` is the opened movie; it is not moved. True when there is no track to play.
    bool start(const CFile& file, const CSoundPlayerFactory& players, bool loop, int volume);
    void update();
    void setVolume(int volume);
    void stop();

  private:
    std::unique_ptr<ISoundPlayer> m_player;
};

} // namespace kadrell
