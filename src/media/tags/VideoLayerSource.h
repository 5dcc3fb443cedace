#pragma once
// What a movie layer carries as its media source: the decoder writing into the layer's
// picture, the movie's sound track and the handler run when the movie ends.
#include <functional>
#include <memory>

#include "graphics/tags/ILayerMediaSource.h"
#include "media/tags/VideoSoundTrack.h"
#include "media/video/IVideoLayer.h"

namespace kadrell {

class CKadrell;

class CVideoLayerSource : public ILayerMediaSource {
  public:
    CVideoLayerSource(CKadrell& engine, std::unique_ptr<IVideoLayer> video, std::string name);
    ~CVideoLayerSource() override;

    // Called once a frame (drawn or not): shows the frame that is due and keeps the sound
    // fed. The movie ends when its last frame's time is over and its sound has played out;
    // a damaged movie is logged once and ends where it breaks off.
    void advance(uint32_t now, int volume);
    VideoSoundTrack& sound() { return m_sound; }

    // ILayerMediaSource: the picture is already current when the layer is drawn.
    void refreshFrame(ILayer&) override {}
    bool isPlaying() const override { return !m_ended; }
    void setFinishHandler(CScriptBlock handler) override { m_handler = std::move(handler); }

  private:
    void finished();

    CKadrell& m_engine;
    std::unique_ptr<IVideoLayer> m_video;
    std::string m_name;
    VideoSoundTrack m_sound;
    CScriptBlock m_handler;
    bool m_errorLogged = false;
    bool m_ended = false;
};

} // namespace kadrell
