/*
 * Runs the video tag. A block with an id becomes a movie layer on the stage. A block without one
 * plays a single full-window movie, and the engine waits on it in VideoWait. Layer movies open as
 * MJA first and as Theora otherwise, and only Theora ones start a Vorbis sound track. The service
 * keeps only weak references to layer sources. advanceFrame drives the full-window movie and every
 * live layer source with one clock value and one clamped volume.
 */
#include "media/tags/VideoService.h"

#include <algorithm>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "data/file/CPackFile.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/CLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/DisplayAttributes.h"
#include "media/tags/VideoFullWindow.h"
#include "media/tags/VideoLayerSource.h"
#include "media/video/CMja.h"
#include "media/video/CTheora.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {


// A missing attribute counts as off; otherwise any value that reads as a non-zero integer is on.
bool isOn(const std::string* value) { return value && readInteger(*value) != 0; }

// The name as written, else with ".mja", else with ".ogv" appended.
std::shared_ptr<CFile> openMovie(const std::string& name) {
    CKadrellPackFileFactory files;
    for (const char* suffix : {"", ".mja", ".ogv"}) {
        std::shared_ptr<CFile> file = files.Create();
        // Open reports failure with true, so the loop returns the first file that opens and gives
        // null only when all three attempts fail; each attempt uses a fresh file object.
        if (!file->Open(name + suffix)) return file;
    }
    return nullptr;
}

} // namespace

CKadrellVideo::CKadrellVideo(CKadrell& engine, CKadrellStage& stage, CSaveData& saveData,
                             const CSoundPlayerFactory& players, bool waitForFrames)
    : m_engine(engine), m_stage(stage), m_saveData(saveData), m_players(players),
      m_waitForFrames(waitForFrames), m_fullWindow(std::make_shared<CVideo>()) {
    // The overlay holds only a weak reference, so once the last strong reference to the movie is
    // gone it draws nothing; the stage itself is captured by reference.
    std::weak_ptr<CVideo> movie = m_fullWindow;
    CStage& shown = stage.stage();
    stage.stage().addOverlay([movie, &shown] {
        if (auto playing = movie.lock())
            playing->draw(shown.screenMatrix(), shown.width(), shown.height());
    });
}

CKadrellVideo::~CKadrellVideo() { m_fullWindow->stop(); }

int CKadrellVideo::volume() const {
    // Out-of-range script values are pinned, e.g. 1500 gives 1000 and -5 gives 0.
    return std::clamp(m_engine.variables().GetInt("s.videovol"), 0, 1000);
}

bool CKadrellVideo::isLayerPlaying(const std::string& layer) {
    const auto node = m_stage.findLayer(layer);
    // An unknown layer, or one without a playing media source, reads as not playing.
    return node && node->isMediaPlaying();
}

bool CKadrellVideo::isFullWindowPlaying() { return m_fullWindow->isPlaying(); }

void CKadrellVideo::stopFullWindow() { m_fullWindow->stop(); }

void CKadrellVideo::advanceFrame() {
    const uint32_t now = m_engine.now();
    const int level = volume();
    // Sampled before update, so the frame in which the movie ends still redraws the stage and logs
    // its error once; later frames, with the movie stopped, do neither.
    const bool wasPlaying = m_fullWindow->isPlaying();
    m_fullWindow->update(now, level);
    if (wasPlaying) {
        if (!m_fullWindow->isPlaying() && !m_fullWindow->error().empty())
            m_engine.log(1, "video: " + m_fullWindow->error());
        m_stage.stage().requestRedraw();
    }
    // Entries whose sources are gone are dropped first, so the list does not keep one entry for
    // every layer ever made.
    std::erase_if(m_layers, [](const std::weak_ptr<CVideoLayerSource>& layer) { return layer.expired(); });
    // A finish handler may delete layers: work on strong references.
    std::vector<std::shared_ptr<CVideoLayerSource>> layers;
    for (const auto& layer : m_layers)
        if (auto source = layer.lock()) layers.push_back(std::move(source));
    // Iterating the copy also leaves m_layers free to change while sources advance.
    for (const auto& source : layers) source->advance(now, level);
}

void CKadrellVideo::runTag(const CScriptBlock& block, bool quiet) {
    if (block.has("id"))
        makeLayer(block, quiet);
    else
        playFullWindow(block);
}

void CKadrellVideo::playFullWindow(const CScriptBlock& block) {
    // Any earlier full-window movie is stopped first, also when nothing new is started below.
    m_fullWindow->stop();
    // While fast-forwarding to a debug target there is nothing to watch.
    if (m_engine.isDebugSkipping()) return;
    const std::string& name = block.get("file");
    std::shared_ptr<CFile> file = CKadrellPackFileFactory().Create();
    // Only the name as written and with ".ogv" are tried here; since Open returns true on failure,
    // the error is logged only when both fail.
    if (file->Open(name) && (file = CKadrellPackFileFactory().Create())->Open(name + ".ogv")) {
        m_engine.logBlockError(1, block, kFileNotFound);
        return;
    }
    if (m_fullWindow->open(m_stage.renderer(), std::move(file), m_players, volume(), m_waitForFrames)) {
        m_engine.logBlockError(1, block, kFileUnsupported);
        return;
    }
    // Without a skip attribute the mode is 1; fullWindowSkipMode hands this value to the engine
    // core.
    m_skipMode = block.has("skip") ? readInteger(block.get("skip")) : 1;
    // A frozen engine stays frozen; otherwise the engine waits for the movie.
    if (m_engine.status() != CKadrell::Frozen) m_engine.setStatus(CKadrell::VideoWait);
}

void CKadrellVideo::removeLayer(const std::string& id, bool quiet) {
    const CTagRegistry::Handler* lydel = m_engine.tags().find("lydel");
    // Removal goes through the script's own lydel tag, so it does whatever that tag does; without
    // a bound handler nothing is removed.
    if (!lydel || !*lydel) return;
    CScriptBlock del("lydel");
    del.set("id", id);
    (*lydel)(del, quiet);
}

void CKadrellVideo::makeLayer(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    std::shared_ptr<CLayer> content = m_stage.renderer().createLayer();
    std::shared_ptr<CVideoLayerSource> source;
    // While fast-forwarding to a debug target the layer only has to exist.
    if (!m_engine.isDebugSkipping()) {
        std::shared_ptr<CFile> file = openMovie(block.get("file"));
        // A file that does not open leaves any existing layer of this id in place, because removal
        // only happens further down.
        if (!file) {
            m_engine.logBlockError(1, block, kFileNotFound);
            return;
        }
        const bool loop = isOn(block.find("loop"));
        std::shared_ptr<ISurface> surface = m_stage.renderer().createSurface();
        std::unique_ptr<IVideoLayer> video = std::make_unique<CMja>();
        bool ogg = false;
        // open returns true on failure: a file that is not MJA is rewound and offered to Theora,
        // which draws onto the same surface.
        if (video->open(surface, file, loop)) {
            ogg = true;
            auto theora = std::make_unique<CTheora>();
            theora->setWaitForFrames(m_waitForFrames);
            file->Seek(0, SEEK_SET);
            if (theora->open(surface, file, loop)) {
                m_engine.logBlockError(1, block, kFileUnsupported);
                return;
            }
            video = std::move(theora);
        }
        if (const std::string* margin = block.find("delaymargin")) video->setDelayMargin(readInteger(*margin));
        source = std::make_shared<CVideoLayerSource>(m_engine, std::move(video), block.get("file"));
        // start's result is not checked, so a Theora movie without a usable track still plays.
        if (ogg) source->sound().start(*file, m_players, loop, volume());
        content->setSurface(surface);
        // The anchor is the picture's centre, e.g. (320, 240) for a 640×480 movie.
        content->setAnchorX(static_cast<float>(surface->getWidth()) * 0.5f);
        content->setAnchorY(static_cast<float>(surface->getHeight()) * 0.5f);
        applyDisplayAttributes(*content, block);
    }
    // While debug skipping, the layer is made without surface or source, so it exists under its id
    // but shows nothing.
    removeLayer(id, quiet);
    std::shared_ptr<CKadrellLayer> node = m_stage.makePicture(std::move(content));
    if (source) {
        node->setMediaSource(source);
        // m_layers only observes the source; advanceFrame drops it once nothing else holds it.
        m_layers.push_back(source);
    }
    m_stage.root().setLayer(id, std::move(node));
    // Quiet runs leave the save data's layer record alone.
    if (!quiet) m_saveData.resetLayerRecord(block);
}

void bindVideoTag(CKadrell& engine, CKadrellVideo& video) {
    // The handler keeps a reference to video, so the service must outlive this binding.
    engine.tags().bind("video", [&video](CScriptBlock& block, bool quiet) { video.runTag(block, quiet); });
}

} // namespace kadrell
