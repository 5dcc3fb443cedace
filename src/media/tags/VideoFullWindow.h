#pragma once
// The full-window movie: an Ogg Theora file (with its Vorbis track) drawn over everything,
// letterboxed into the game's screen on black, until it ends or is skipped.
#include <cstdint>
#include <memory>
#include <string>

#include "core/TRect.h"
#include "media/tags/VideoSoundTrack.h"
#include "media/video/CTheora.h"

namespace kadrell {

class CFile;
class CLayer;
class CMatrix2D;
class IGraphicsRenderer;
class CSoundPlayerFactory;

class CVideo {
  public:
    // True when the file does not open as a movie.
    bool open(IGraphicsRenderer& renderer, std::shared_ptr<CFile> file,
              const CSoundPlayerFactory& players, int volume, bool waitForFrames);
    // Called every frame, also after the end: the sound track's padded tail is still fed.
    void update(uint32_t now, int volume);
    // Until the last frame's time is over and the sound track has played out.
    bool isPlaying() const { return m_playing; }
    void stop();
    std::string error() const { return m_movie ? m_movie->error() : std::string(); }
    // Draws black over the screen and the picture fitted into it (`screen` maps the game's
    // width × height to the frame).
    void draw(const CMatrix2D& screen, int width, int height);

    // Where a w × h picture goes in a W × H screen: the whole width with bars above and
    // below when it is as wide or wider, else the whole height with bars beside it.
    static TRect<float> fit(int w, int h, int W, int H);

  private:
    std::unique_ptr<CTheora> m_movie;
    std::shared_ptr<CLayer> m_picture;
    std::shared_ptr<CLayer> m_black;
    VideoSoundTrack m_sound;
    bool m_playing = false;
};

} // namespace kadrell
