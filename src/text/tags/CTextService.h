#pragma once
// What the engine's waits and modes ask of the message layers: is the text shown, is the old
// page gone, show it at once, start the display at a wait, show the click-wait glyph. Owns the
// message layers.
#include <memory>
#include <string>

#include "script/EngineServices.h"
#include "text/tags/CMessageLayers.h"

namespace kadrell {

class CKadrell;
class CKadrellLayer;
class CKadrellStage;

class CTextService : public ITextService {
  public:
    CTextService(CKadrell& engine, CKadrellStage& stage, std::shared_ptr<CFontResources> resources);
    // The stage may outlive the service: it stops asking for message layers.
    ~CTextService() override;

    CMessageLayers& layers() { return m_layers; }
    // An overflowing print queued a page end: the glyph waiting before it is the page glyph.
    void setPageEndQueued(bool queued) { m_pageEndQueued = queued; }

    bool isDisplayDone() override;
    bool isHideDone() override;
    void finishDisplay() override;
    void startDisplay(bool withInTweens) override;
    void showClickWaitGlyph() override;
    void resetClickWaitGlyph() override;
    void setMessageWindowsVisible(bool visible) override;
    void clearPages() override;
    bool messageTextSize(float& width, float& height, float& lastLine) override;
    bool messagePage(const std::string& layer, std::vector<std::string>& fonts,
                     std::vector<CScriptBlock>& blocks) override;

  private:
    // Is the next block the script runs a page end.
    bool pageEndFollows() const;

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CMessageLayers m_layers;
    bool m_pageEndQueued = false;
    std::shared_ptr<CKadrellLayer> m_shownGlyph;
};

} // namespace kadrell
