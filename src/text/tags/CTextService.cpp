/*
 * Answers the engine's wait and display queries for whichever message layer is current, working
 * through the message-layer registry it owns. With no current layer, every query reports done and
 * every action does nothing. The click-wait glyph is one of two stage layers. The page form is
 * used when a page end is queued or is the next script block; otherwise the line form is used. The
 * layer that was shown is kept so it can be hidden later. The destructor empties the stage's
 * message lookup and rename hooks that bindMessageTags installs.
 */
#include "text/tags/CTextService.h"

#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "script/CKadrell.h"

namespace kadrell {

CTextService::CTextService(CKadrell& engine, CKadrellStage& stage,
                           std::shared_ptr<CFontResources> resources)
    : m_engine(engine), m_stage(stage), m_layers(engine, stage, std::move(resources)) {}

CTextService::~CTextService() {
    // Both hooks capture a reference to m_layers, so emptying them keeps the stage from reaching
    // the registry after this service is gone.
    m_stage.tweenTargets().setMessageLookup({});
    m_stage.tweenTargets().setMessageRename({});
}

namespace {
CMessageLayers::Entry* currentEntry(CMessageLayers& layers) {
    // Null when no layer is current or the current name has no entry; callers treat that as
    // nothing to wait for.
    return layers.hasCurrent() ? layers.find(layers.currentName()) : nullptr;
}
} // namespace

bool CTextService::isDisplayDone() {
    CMessageLayers::Entry* entry = currentEntry(m_layers);
    // A missing layer counts as done, so a wait on it never blocks.
    return !entry || entry->layer->isDisplayDone();
}

bool CTextService::isHideDone() {
    CMessageLayers::Entry* entry = currentEntry(m_layers);
    return !entry || entry->layer->isHideDone();
}

void CTextService::finishDisplay() {
    if (CMessageLayers::Entry* entry = currentEntry(m_layers)) entry->layer->finishDisplay();
}

void CTextService::startDisplay(bool withInTweens) {
    CMessageLayers::Entry* entry = currentEntry(m_layers);
    if (!entry) return;
    // A static empty list, so the reference below stays valid when no in-tweens are wanted.
    static const CTextLayer::TweenList kNone;
    const CTextLayer::TweenList& in =
        withInTweens ? m_layers.currentRecords().tweens["in"] : kNone;
    entry->layer->startDisplay(in, true);
}

bool CTextService::pageEndFollows() const {
    // A page end queued by an overflowing print sits in the engine's queue rather than the script,
    // so the caret alone would not see it.
    if (m_pageEndQueued) return true;
    const CKadrell::CCaret& caret = m_engine.caret();
    auto script = m_engine.scripts().find(caret.file);
    // An unknown file, or a caret index that is negative or past the last block, means no page end
    // follows.
    if (!script || caret.index < 0 || static_cast<std::size_t>(caret.index) >= script->blocks.size())
        return false;
    return script->blocks[static_cast<std::size_t>(caret.index)].name() == "rp";
}

void CTextService::showClickWaitGlyph() {
    CMessageLayers::Entry* entry = currentEntry(m_layers);
    if (!entry) return;
    const CGlyphInfo& glyph = m_layers.currentRecords().glyph;
    // The page form needs both its own enable flag and a following page end; otherwise the line
    // form is used if enabled. For example, with pageEnabled false and lineEnabled true, the line
    // layer is shown even right before an rp.
    const bool page = glyph.pageEnabled && pageEndFollows();
    if (!page && !glyph.lineEnabled) return;
    std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(page ? glyph.pageLayer : glyph.lineLayer);
    if (!layer) return;
    if (glyph.homing) {
        // Follows the text: the glyph's position is taken from where the text ends.
        CTextLayer& text = *entry->layer;
        // The glyph's width is passed so the text layer can place it after the last character; the
        // returned point is relative to the text layer, hence the added left and top.
        const TPoint<float> at = text.attachPoint(layer->getWidth());
        layer->setLeft(text.getLeft() + at.x + static_cast<float>(page ? glyph.pageX : glyph.lineX));
        layer->setTop(text.getTop() + at.y + static_cast<float>(page ? glyph.pageY : glyph.lineY));
    }
    layer->setVisible(true);
    // Kept so resetClickWaitGlyph hides exactly the layer shown, even if the glyph settings change
    // in between.
    m_shownGlyph = std::move(layer);
}

void CTextService::resetClickWaitGlyph() {
    if (m_shownGlyph) m_shownGlyph->setVisible(false);
    m_shownGlyph.reset();
}

void CTextService::setMessageWindowsVisible(bool visible) { m_layers.setAllVisible(visible); }

void CTextService::clearPages() {
    resetClickWaitGlyph();
    m_pageEndQueued = false;
    for (const auto& [name, entry] : m_layers.entries()) {
        // An empty tween list clears at once with no out-animation.
        entry.layer->clear(CTextLayer::TweenList{});
        CMessageLayers::Records& records = m_layers.records(name);
        records.page.clear();
        // The next page begins with the fonts in force now, so a later rp or save records them as
        // that page's starting fonts.
        records.pageStartFonts = records.fontStack;
    }
}

bool CTextService::messageTextSize(float& width, float& height, float& lastLine) {
    CMessageLayers::Entry* entry = currentEntry(m_layers);
    // The outputs are left untouched when there is no current layer.
    if (!entry) return false;
    width = entry->layer->getTextWidth();
    height = entry->layer->getTextHeight();
    lastLine = entry->layer->getLastLineWidth();
    return true;
}

bool CTextService::messagePage(const std::string& layer, std::vector<std::string>& fonts,
                               std::vector<CScriptBlock>& blocks) {
    const CMessageLayers::Records* records = m_layers.findRecords(layer);
    if (!records) return false;
    // Fonts are appended to the caller's vector, while blocks replace it; for an unknown layer
    // both stay as they were.
    for (const CFontProperty& font : records->pageStartFonts)
        fonts.push_back(font.toText());
    blocks = records->page;
    return true;
}

} // namespace kadrell
