/*
 * Sets up and tears down the engine's picture side in a fixed order. init picks a renderer, builds
 * the image loaders and surface cache, then the stage, which the engine's services own while a raw
 * pointer is kept here. It binds the layer, event, transition, tween and anime tags, the debug
 * service, the message tags and the UI to that stage. The destructor undoes this in reverse: UI,
 * then text and stage services, then the loader. draw, relayout and requestRedraw do nothing
 * before init has made a stage.
 */
#include "app/CEngineGraphics.h"

#include <cstdio>
#include <utility>

#include "core/CDynamicVariables.h"
#include "data/file/CPackFile.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/CSurface.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CPsdLoader.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/gl/RendererChoice.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/LayerTags.h"
#include "input/CKadrellInput.h"
#ifndef __EMSCRIPTEN__
#include "net/debug/tags/CDebugService.h"
#endif
#include "script/CKadrell.h"
#include "text/CFontResources.h"
#include "text/tags/MessageTags.h"
#include "ui/tags/CKadrellUi.h"

namespace kadrell {

#ifdef __EMSCRIPTEN__
namespace {

// A page in a browser can neither listen for connections nor share memory with a debugger
// process. The debug tag already says the server is missing; the link is said once here.
class CAbsentDebugService : public IDebugService {
  public:
    explicit CAbsentDebugService(CKadrell& engine) : m_engine(engine) {}
    // m_told makes the message appear at most once for each instance, however often a script asks
    // for the link.
    void openLink() override {
        if (m_told) return;
        m_told = true;
        m_engine.log(1, "debug mode 2: a game in a browser has no debugger link; "
                        "the log goes to the browser's console");
    }

  private:
    CKadrell& m_engine;
    bool m_told = false;
};

} // namespace
#endif

CEngineGraphics::CEngineGraphics(CKadrell& engine, IRenderWindow& window, IGlContextSource* contexts,
                                 bool forceSoftware, bool changesOnly)
    : m_engine(engine), m_window(window), m_contexts(contexts), m_forceSoftware(forceSoftware),
      m_changesOnly(changesOnly) {}

CEngineGraphics::~CEngineGraphics() {
    // The UI is reset first because it holds the stage and the message layers that are released
    // next.
    m_ui.reset();
    if (m_stage) {
        // The message layers live on the stage: they go before it.
        m_engine.services().text = std::make_unique<ITextService>();
        // The layers go first: they give their pictures back to the cache.
        m_engine.services().stage = std::make_unique<IStageService>();
        m_stage = nullptr;
    }
    // m_surfaces is set only when init got a renderer, so a failed or skipped init never reaches
    // stopLoader.
    if (m_surfaces) m_surfaces->stopLoader();
}

bool CEngineGraphics::init() {
    const CDynamicVariables& settings = CDynamicVariables::instance();
    // With no context source the software renderer is forced, so the default headless run never
    // tries the GPU.
    RendererChoice choice = chooseRenderer(m_forceSoftware || !m_contexts, m_contexts, m_window);
    m_fallbackReason = std::move(choice.fallbackReason);
    if (!m_fallbackReason.empty()) m_engine.log(1, m_fallbackReason);
    m_gpu = choice.gpu;
    m_renderer = std::move(choice.renderer);
    // On failure everything after this stays null, including m_stage, which keeps draw, relayout
    // and requestRedraw as no-ops.
    if (!m_renderer) return true;
    m_renderer->setInput(&m_engine.input());

    m_loaders = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    m_loaders->addLoader(std::make_shared<CPng>());
    m_loaders->addLoader(std::make_shared<CJpg>());
    m_loaders->addLoader(std::make_shared<CPsdLoader>());
    m_surfaces = std::make_shared<CSurfaceManager>(m_renderer, m_loaders);
#ifndef __EMSCRIPTEN__ // a page without threads decodes each picture when it is first used
    m_surfaces->startLoader();
#endif
    m_saveData = std::make_unique<CSaveData>();

    CStage::Settings stageSettings;
    stageSettings.width = settings.getInt("ini.Width");
    stageSettings.height = settings.getInt("ini.Height");
    stageSettings.sideCut = settings.getBool("ini.SideCut");
    stageSettings.powerSaving = settings.getInt("ini.PowerSaving") != 0;
    stageSettings.damage = m_changesOnly;
    if (const std::string side = settings.getString("ini.SidePicture"); !side.empty()) {
        auto picture = std::make_shared<CSurface>();
        // sidePicture is set only when loadFile returns false; otherwise the stage gets no side
        // picture and nothing is logged.
        if (!m_loaders->loadFile(*picture, side)) stageSettings.sidePicture = std::move(picture);
    }
    auto stage = std::make_unique<CKadrellStage>(m_engine, m_renderer, std::move(stageSettings),
                                                 &m_engine.input());
    // The pointer is taken before the move, because after std::move the unique_ptr is empty.
    m_stage = stage.get();
    m_engine.services().stage = std::move(stage);
    // The context holds *m_saveData by reference, which is why m_saveData is made before it and
    // kept for as long as the tags live.
    const LayerTagContext context{m_engine, *m_stage, m_surfaces, *m_saveData, m_loaders};
    bindLayerTags(context);
    bindEventTags(context);
    bindTransitionTags(context);
    bindTweenTags(context);
    bindAnimeTag(context);
#ifdef __EMSCRIPTEN__
    m_engine.services().debug = std::make_unique<CAbsentDebugService>(m_engine);
#else
    // The debug server reports the picture memory of this cache.
    installDebugService(m_engine, m_surfaces);
#endif
    auto fonts = std::make_shared<CFontResources>(std::make_shared<CKadrellPackFileFactory>(), m_loaders);
    m_messages = &bindMessageTags(m_engine, *m_stage, fonts);
    // fonts is moved into the UI only now, since bindMessageTags needed it first.
    m_ui = std::make_unique<CKadrellUi>(UiContext{m_engine, *m_stage, m_surfaces, m_messages, std::move(fonts)});
    return false;
}

bool CEngineGraphics::draw() {
    return m_stage && m_stage->stage().draw();
}

void CEngineGraphics::relayout() {
    // relayout does nothing before init. If the renderer cannot re-initialise against the window,
    // the viewport keeps its old size.
    if (!m_stage || m_renderer->init(&m_window)) return;
    m_stage->stage().updateViewport();
}

void CEngineGraphics::requestRedraw() {
    if (m_stage) m_stage->stage().requestRedraw();
}

bool CEngineGraphics::writeFrame(const std::string& path) const {
    if (!m_renderer) return true;
    // A path from the command line is a host path already, not an engine one.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return true;
    CSurface frame;
    m_renderer->captureFrame(frame);
    const bool failed = CPng().save(frame, file.get());
    // The deleter is released before fclose, so the file is closed once and a close error can
    // still be reported. Either that error or a failed save returns true.
    return std::fclose(file.release()) != 0 || failed;
}

} // namespace kadrell
