/*
 * Plays a full-window movie. open decodes into a surface shown by a picture layer, builds a
 * one-pixel black layer to stretch behind it and starts the sound track from the same file.
 * update, called every frame, advances decoder and sound and clears the playing flag only once the
 * picture has ended and the sound has played out. draw stretches the black layer over the screen,
 * then places the picture with fit. stop ends sound and decoder but keeps the decoder, so error()
 * can still report.
 */
#include "media/tags/VideoFullWindow.h"

#include "data/file/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"

namespace kadrell {

TRect<float> CVideo::fit(int w, int h, int W, int H) {
    // Any zero or negative size yields an empty rectangle instead of a division by zero.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return TRect<float>(0, 0, 0, 0);
    const double aspect = static_cast<double>(w) / h;
    // Example: 1280×720 into 800×600 has aspect 1.78 ≥ 1.33, so height = 800 / 1.78 = 450 and top
    // = (600 − 450) / 2 = 75, giving (0, 75, 800, 450).
    if (aspect >= static_cast<double>(W) / H) {
        const double height = W / aspect;
        return TRect<float>(0, static_cast<float>((H - height) / 2), static_cast<float>(W),
                            static_cast<float>(height));
    }
    const double width = H * aspect;
    return TRect<float>(static_cast<float>((W - width) / 2), 0, static_cast<float>(width),
                        static_cast<float>(H));
}

bool CVideo::open(IGraphicsRenderer& renderer, std::shared_ptr<CFile> file,
                  const CSoundPlayerFactory& players, int volume, bool waitForFrames) {
    // Any previous movie and its sound are ended before the new one opens.
    stop();
    auto movie = std::make_unique<CTheora>();
    movie->setWaitForFrames(waitForFrames);
    std::shared_ptr<ISurface> surface = renderer.createSurface();
    const CFile& opened = *file;
    if (movie->open(surface, file, false)) {
        m_movie = std::move(movie); // kept for its error
        return true;
    }
    m_movie = std::move(movie);
    m_picture = renderer.createLayer();
    m_picture->setSurface(surface);
    auto black = renderer.createSurface();
    // A 1×1 surface, scaled up in draw to the whole screen.
    black->create(1, 1, ISurface::kFormatBGRX);
    black->fill(0xFF000000u);
    m_black = renderer.createLayer();
    m_black->setSurface(black);
    m_sound.start(opened, players, false, volume);
    m_playing = true;
    return false;
}

void CVideo::update(uint32_t now, int volume) {
    if (!m_movie) return;
    m_movie->update(now);
    m_sound.setVolume(volume);
    m_sound.update();
    // Nothing more happens until the movie has ended; after that the sound track is still fed
    // until it plays out.
    if (!m_playing || m_movie->isPlaying()) return;
    // A damaged picture ends the movie where it breaks off, its sound too.
    if (!m_movie->error().empty()) m_sound.stop();
    if (m_sound.playedOut(now)) m_playing = false;
}

void CVideo::stop() {
    m_playing = false;
    m_sound.stop();
    if (m_movie) m_movie->close();
}

void CVideo::draw(const CMatrix2D& screen, int width, int height) {
    if (!isPlaying() || !m_picture) return;
    m_black->setXScale(static_cast<float>(width));
    m_black->setYScale(static_cast<float>(height));
    m_black->render(screen, 1.0f);
    const TRect<float> place = fit(m_movie->width(), m_movie->height(), width, height);
    m_picture->setLeft(place.left());
    m_picture->setTop(place.top());
    // Scale from picture to placed size: 1280 pixels fitted into 800 gives 0.625.
    m_picture->setXScale(place.width() / static_cast<float>(m_movie->width()));
    m_picture->setYScale(place.height() / static_cast<float>(m_movie->height()));
    // The decoder wrote new pixels into the picture.
    m_picture->addDirtyFlags(kDirtyAppearance);
    m_picture->render(screen, 1.0f);
}

} // namespace kadrell
