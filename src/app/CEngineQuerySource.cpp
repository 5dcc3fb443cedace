/*
 * Answers read-only queries about the running engine. Window state comes from the host, screen
 * size and layers from the stage service, and music and channels from the sound service. Font
 * families come from the system catalog, plus "@" names from a fontconfig query. Each query looks
 * up its service again with dynamic_cast, so a service that is absent or of another type gives
 * zero, false or an empty result instead of failing. The font catalog and the Japanese family list
 * are built on first use and kept for later calls.
 */
#include "app/CEngineQuerySource.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif

#include <set>

#include "core/Encoding.h"
#include "graphics/IDisplayObject.h"
#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "media/CSoundManager.h"
#include "media/ISoundPlayer.h"
#include "media/tags/CKadrellSound.h"
#include "script/CKadrell.h"
#include "text/CSystemFontCatalog.h"

namespace kadrell {

namespace {

// dynamic_cast returns null when the service slot is empty or holds another implementation; every
// caller checks for this.
CKadrellStage* stageOf(CKadrell& engine) { return dynamic_cast<CKadrellStage*>(engine.services().stage.get()); }
CKadrellSound* soundOf(CKadrell& engine) { return dynamic_cast<CKadrellSound*>(engine.services().sound.get()); }

// What the script set last: the staged page, or the shown one while nothing is staged.
IEngineQuerySource::LayerInfo infoOf(const CKadrellLayer& layer) {
    const std::shared_ptr<IDisplayObject> page = layer.getBackPage();
    IEngineQuerySource::LayerInfo info;
    // A layer with no page yields a default-constructed LayerInfo rather than an error.
    if (!page) return info;
    info.left = page->getLeft();
    info.top = page->getTop();
    info.width = page->getWidth();
    info.height = page->getHeight();
    info.alpha = page->getAlpha();
    info.xscale = page->getXScale();
    info.yscale = page->getYScale();
    info.rotate = page->getRotate();
    info.layermode = page->getLayerMode();
    info.negative = page->getNegative();
    info.grayscale = page->getGrayscale();
    info.colormultiply = page->getColorMultiply();
    info.visible = page->getVisible();
    return info;
}

IEngineQuerySource::SoundInfo soundOf(CSoundManager& manager, int32_t id) {
    IEngineQuerySource::SoundInfo info;
    // Id 0 counts as no sound and skips the lookup, so music() with no current track reports a
    // default SoundInfo.
    const CSoundManager::CSoundObject* object = id != 0 ? manager.find(id) : nullptr;
    if (!object) return info;
    // A sound counts as playing only when it has a player whose state is anything but Stopped.
    // Without a player, pan falls back to 0.
    info.playing = object->player && object->player->state() != ISoundPlayer::Stopped;
    info.gain = manager.gain(id, CSoundManager::kAttributeGain);
    info.pan = object->player ? object->player->pan() : 0;
    return info;
}

} // namespace

CEngineQuerySource::CEngineQuerySource(CKadrell& engine) : m_engine(engine) {}

CEngineQuerySource::~CEngineQuerySource() = default;

bool CEngineQuerySource::isFullScreen() { return m_engine.host().isFullScreen(); }

bool CEngineQuerySource::isMinimized() { return m_engine.host().isMinimized(); }

int CEngineQuerySource::screenWidth() {
    CKadrellStage* stage = stageOf(m_engine);
    return stage ? stage->stage().width() : 0;
}

int CEngineQuerySource::screenHeight() {
    CKadrellStage* stage = stageOf(m_engine);
    return stage ? stage->stage().height() : 0;
}

bool CEngineQuerySource::layer(const std::string& id, LayerInfo& info) {
    CKadrellStage* stage = stageOf(m_engine);
    // An empty id is rejected before searching the stage.
    if (!stage || id.empty()) return false;
    const std::shared_ptr<CKadrellLayer> found = stage->findLayer(id);
    if (!found) return false;
    info = infoOf(*found);
    return true;
}

std::vector<std::pair<std::string, IEngineQuerySource::LayerInfo>> CEngineQuerySource::layers() {
    std::vector<std::pair<std::string, LayerInfo>> all;
    CKadrellStage* stage = stageOf(m_engine);
    if (!stage) return all;
    CKadrellLayer::LayerMap map;
    // An empty prefix collects every layer under the root; the result keeps the map's iteration
    // order.
    stage->root().collectLayers("", map);
    for (const auto& [id, layer] : map) all.emplace_back(id, infoOf(*layer));
    return all;
}

IEngineQuerySource::SoundInfo CEngineQuerySource::music() {
    CKadrellSound* sound = soundOf(m_engine);
    return sound ? soundOf(sound->bgm(), sound->currentBgm()) : SoundInfo{};
}

bool CEngineQuerySource::channel(const std::string& name, SoundInfo& info) {
    CKadrellSound* sound = soundOf(m_engine);
    if (!sound) return false;
    const auto found = sound->channels().find(name);
    if (found == sound->channels().end()) return false;
    // Channel names map to ids in the sound-effect manager, not the music one.
    info = soundOf(sound->se(), found->second);
    return true;
}

std::vector<std::string> CEngineQuerySource::channels() {
    std::vector<std::string> names;
    if (CKadrellSound* sound = soundOf(m_engine))
        for (const auto& [name, id] : sound->channels()) names.push_back(name);
    return names;
}

std::vector<std::string> CEngineQuerySource::fontFamilies(bool monospaceOnly) {
    if (!m_fonts) m_fonts = std::make_unique<CSystemFontCatalog>();
    std::vector<std::string> names = m_fonts->familyNames(engineEncoding(), monospaceOnly);
    // Games ask for "@" faces to write top to bottom; here every family that covers Japanese
    // has one, as every CJK face has on the games' home system.
    const std::set<std::string> listed(names.begin(), names.end());
    for (const std::string& family : japaneseFamilies()) {
        const std::string name = fromUtf8(family, engineEncoding());
        // An "@" name is added only if the family is already listed and its name survives the trip
        // from UTF-8 into the engine encoding and back unchanged. A family with characters the
        // engine encoding cannot hold gets no "@" entry. These names are appended after all plain
        // names.
        if (listed.count(name) && toUtf8(name, engineEncoding()) == family) names.push_back("@" + name);
    }
    return names;
}

std::vector<std::string> CEngineQuerySource::japaneseFamilies() {
    if (m_japanese) return *m_japanese;
    // The optional is filled before the query, so an empty result is also cached and fontconfig is
    // asked at most once.
    m_japanese.emplace();
#ifndef __EMSCRIPTEN__ // a browser build has no font languages to ask: it lists no "@" faces
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    std::set<std::string> families;
    // FcFontList with a null config uses the current default configuration. Only fonts whose
    // language set covers "ja" match.
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // A font can carry several family names, one per index; each is collected. The set
            // removes duplicates and sorts them.
            for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
                families.insert(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcLangSetDestroy(languages);
    FcPatternDestroy(pattern);
    m_japanese->assign(families.begin(), families.end());
#endif
    return *m_japanese;
}

} // namespace kadrell
