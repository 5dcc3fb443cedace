#pragma once
// The engine's backlog: the pages the message tags finish go into it, the backlog mode of the
// engine opens and steps it in a message layer, and the backlog, backloglayer and writebacklog
// tags configure it or put its scrolling column into the layer tree.
#include <map>
#include <memory>
#include <string>

#include "script/EngineServices.h"
#include "text/tags/CBackLog.h"

namespace kadrell {

class CKadrell;
class CKadrellLayer;
class CKadrellStage;
class CMessageLayers;

class CBacklogService : public IBacklogService {
  public:
    // What a slot keeps besides the pages.
    struct Settings {
        bool writeByDefault = true;
        bool includeFonts = false;
        std::string messageLayer = "backlog";
        std::map<std::string, std::string> paired; // message layer → its own backlog layer
    };

    // The stage and the message layers must outlive the service.
    CBacklogService(CKadrell& engine, CKadrellStage& stage, CMessageLayers& layers);
    ~CBacklogService() override;
    CBacklogService(const CBacklogService&) = delete;
    CBacklogService& operator=(const CBacklogService&) = delete;

    void bindTags();

    CBackLog& backlog() { return *m_backlog; }
    // A loaded slot brings its own backlog: the old one goes (out of the tree as well).
    CBackLog& replaceBacklog();
    Settings& settings() { return m_settings; }
    // The page animations live with the message layers, where scetween fills them; the
    // backlog takes a copy when it opens or is saved, a load puts them back in both places.
    void syncTweens();
    void setTweens(CBackLog::TweenList which, CTextLayer::TweenList list);

    // IBacklogService
    bool open() override;
    void close() override;
    bool step(bool back) override;
    void addPage(const std::string& layer, const std::vector<CScriptBlock>& blocks,
                 const std::vector<std::string>& fonts, const std::string& annotation) override;

    // No pages and the settings of a new game.
    void reset() override;
    bool writesByDefault() const override { return m_settings.writeByDefault; }

  private:
    std::shared_ptr<CBackLog> makeBacklog();
    // The message layer page mode shows pages in: the current layer's own, else the common
    // one; made (not layered) on first use without changing the current layer.
    std::shared_ptr<CLinkableTextLayer> pageModeLayer();
    std::shared_ptr<CLinkableTextLayer> ensureLayer(const std::string& name);
    std::shared_ptr<CLinkableTextLayer> newColumnLayer();
    void unbind();

    void backlogTag(CScriptBlock& block);
    void backlogLayerTag(CScriptBlock& block);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CMessageLayers& m_layers;
    Settings m_settings;
    std::shared_ptr<CBackLog> m_backlog;
    std::shared_ptr<CKadrellLayer> m_node; // the column in the layer tree, once bound
    std::string m_nodePath;
    std::string m_shownIn; // the message layer page mode is showing
};

// Makes the service, binds its tags and hands it to the engine, which owns it from then on. It
// must be taken back (an idle service put in its place) before the stage or the message
// layers go.
CBacklogService& installBacklog(CKadrell& engine, CKadrellStage& stage, CMessageLayers& layers);

} // namespace kadrell
