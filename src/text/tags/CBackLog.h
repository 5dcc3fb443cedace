#pragma once
// The history of finished message pages. Each page keeps its script blocks and the font stack
// it started with, and is rebuilt by replaying them into a text layer: one page at a time into
// a message layer (page mode, stepped with page animations), or every page stacked in a
// scrollable column when the backlog itself sits in the layer tree (scroll mode). Spoken lines
// come back as links that play their voice again.
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/TPoint.h"
#include "graphics/CDisplayObject.h"
#include "script/CScriptBlock.h"
#include "text/CLinkableTextLayer.h"
#include "text/tags/CFontProperty.h"

namespace kadrell {

class CBackLog : public CDisplayObject {
  public:
    using Blocks = std::vector<CScriptBlock>;
    using FontStack = std::deque<CFontProperty>;
    using Quad = std::array<TPoint<float>, 4>;

    // A page: the size of its text when written (left and top are 0), its annotation, and
    // while scroll mode shows it, where it stands and the layer it was replayed into.
    struct CPage {
        float left = 0, top = 0, right = -1, bottom = -1;
        std::string annotation;
        float offset = 0;
        std::shared_ptr<CLinkableTextLayer> layer;
        bool rendered = false;

        float height() const { return bottom - top + 1; }
    };

    // The four animation lists of page mode, in stored order.
    enum TweenList : int { kDownIn, kDownOut, kUpIn, kUpOut, kTweenListCount };
    static const char* const kTweenListNames[kTweenListCount]; // "backlog_down_in", …

    // Pages beyond this push out the oldest.
    static constexpr std::size_t kMaxPages = 101;

    // Scroll mode's fresh text layers, copies of the template layer.
    using LayerFactory = std::function<std::shared_ptr<CLinkableTextLayer>()>;
    // Plays a stored voice block again (a voice line's link).
    using VoicePlayer = std::function<void(const CScriptBlock&)>;
    // The part of the frame that shows the game screen, in frame pixels.
    using FrameArea = std::function<Quad()>;

    CBackLog(LayerFactory layers, VoicePlayer voice, FrameArea frameArea);
    ~CBackLog() override;
    CBackLog(const CBackLog&) = delete;
    CBackLog& operator=(const CBackLog&) = delete;

    // Stores a finished page; `text` is the message layer it was shown in. A page without
    // printed text is not kept.
    void writePage(const Blocks& blocks, const FontStack& startFonts, bool includeFonts,
                   const std::string& annotation, const CTextLayer& text);
    // A page as stored (from save data): the three parts side by side.
    void addStoredPage(CPage page, Blocks blocks, FontStack fonts);
    void clearPages();

    std::size_t pageCount() const { return m_pages.size(); }
    const CPage& page(std::size_t index) const { return m_pages[index]; }
    const Blocks& pageBlocks(std::size_t index) const { return m_blocks[index]; }
    const FontStack& pageFonts(std::size_t index) const { return m_fonts[index]; }
    CTextLayer::TweenList& tweens(TweenList which) { return m_tweens[which]; }
    const CTextLayer::TweenList& tweens(TweenList which) const { return m_tweens[which]; }

    // Rebuilds page `index` in `layer` and lays it out. In scroll mode every font is placed
    // at top 0: the backlog places the pages itself.
    void replay(std::size_t index, CLinkableTextLayer& layer, bool scrollMode) const;

    // Page mode. Open answers true when there is nothing to show.
    bool openPageMode(std::shared_ptr<CLinkableTextLayer> layer);
    // Back wins when both are set; true when the player is to leave the backlog.
    bool stepPage(bool back, bool forward);
    bool isPageModeOpen() const { return m_pageLayer != nullptr; }
    void close();

    // Scroll mode: forgets what is shown; the next update lays the pages out again with the
    // newest at the bottom of the view.
    void resetScroll();
    void setMargins(float top, float middle, float bottom);
    void setMarginTop(float v) { m_marginTop = v; }
    void setMarginMiddle(float v) { m_marginMiddle = v; }
    void setMarginBottom(float v) { m_marginBottom = v; }
    int firstDisplayed() const { return m_first; }
    int lastDisplayed() const { return m_last; }
    float scrollLimit() const { return m_scrollLimit; }

    // The scroll position: kept within [scroll limit, 0], and fixed while everything fits.
    void setTop(float v) override;
    float getWidth() const override;
    float getHeight() const override;
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    void dropOldest();
    void showPage(std::size_t index, TweenList out, TweenList in);
    void layOutPages();
    bool meets(std::size_t index, const Quad& area) const;
    void renderPage(std::size_t index);
    void release(std::size_t index);
    void releaseAll();

    LayerFactory m_layerFactory;
    VoicePlayer m_voice;
    FrameArea m_frameArea;
    std::deque<CPage> m_pages;
    std::deque<Blocks> m_blocks;
    std::deque<FontStack> m_fonts;
    float m_marginTop = 0, m_marginMiddle = 0, m_marginBottom = 0;
    int m_first = -1, m_last = -1;
    float m_scrollLimit = 0;
    float m_contentHeight = 0;
    std::shared_ptr<CLinkableTextLayer> m_pageLayer;
    CTextLayer::CProperty m_pageLayerOwn; // the page layer's settings before the first replay
    std::array<CTextLayer::TweenList, kTweenListCount> m_tweens;
};

} // namespace kadrell
