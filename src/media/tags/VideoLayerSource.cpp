#include "media/tags/VideoLayerSource.h"

#include "script/CKadrell.h"

namespace kadrell {

CVideoLayerSource::CVideoLayerSource(CKadrell& engine, std::unique_ptr<IVideoLayer> video, std::string name)
    : m_engine(engine), m_video(std::move(video)), m_name(std::move(name)) {}

CVideoLayerSource::~CVideoLayerSource() { m_sound.stop(); }

void CVideoLayerSource::advance(uint32_t now, int volume) {
    m_video->update(now);
    if (!m_errorLogged && !m_video->error().empty()) {
        m_errorLogged = true;
        m_engine.log(1, "video \"" + m_name + "\": " + m_video->error());
        m_sound.stop();
    }
    m_sound.setVolume(volume);
    m_sound.update();
    if (!m_ended && !m_video->isPlaying() && m_sound.playedOut(now)) finished();
}

void CVideoLayerSource::finished() {
    m_ended = true;
    if (m_handler.empty()) return;
    // Run at the next frame step, as other engine events are: the handler may delete this
    // very layer.
    m_engine.post([engine = &m_engine, handler = m_handler] { engine->runHandler(handler); });
}

} // namespace kadrell
