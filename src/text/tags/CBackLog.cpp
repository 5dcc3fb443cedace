/*
 * Keeps up to kMaxPages finished pages in three deques indexed alike (page size, script blocks,
 * start font stack), and rebuilds a page by replaying its blocks into a CLinkableTextLayer. Page
 * mode borrows one layer in m_pageLayer and steps through pages with the tween lists. Scroll mode
 * lays every page out in one column, keeps replayed layers only for the run m_first..m_last that
 * meets the screen's part of the frame, and releases the others as they leave it. m_first and
 * m_last are -1 while nothing is shown, and while m_pageLayer is set, scroll mode's processInput
 * and draw do nothing.
 */
#include "text/tags/CBackLog.h"

#include <algorithm>
#include <limits>

namespace kadrell {

const char* const CBackLog::kTweenListNames[kTweenListCount] = {
    "backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"};

namespace {

bool isFontTag(const std::string& name) { return name == "font" || name == "/font" || name == "fontinit"; }

// A flag is on when present, non-empty and not "0"; "1" is on, while "" and "0" are off.
bool flagOn(const CScriptBlock& block, const char* key) {
    const std::string* value = block.find(key);
    return value && !value->empty() && *value != "0";
}

// How many entries of the start stack the page reaches back to: each /font without a font of
// the page before it closes one more of them, and the page always stands on the top one.
std::size_t fontDepth(const CBackLog::Blocks& blocks) {
    // For example, blocks font, /font, /font, /font: the first /font closes the page's own font,
    // the next two reach below it, so the result is 2 + 1 = 3 entries of the start stack.
    std::size_t open = 0, reached = 0;
    for (const CScriptBlock& block : blocks) {
        if (block.name() == "font") {
            ++open;
        } else if (block.name() == "/font") {
            if (open > 0)
                --open;
            else
                ++reached;
        }
    }
    return reached + 1;
}

// Separating axes of two convex quadrilaterals; touching counts as meeting.
bool quadsMeet(const CBackLog::Quad& a, const CBackLog::Quad& b) {
    for (const CBackLog::Quad* shape : {&a, &b}) {
        for (std::size_t i = 0; i < 4; ++i) {
            const TPoint<float>& p = (*shape)[i];
            const TPoint<float>& q = (*shape)[(i + 1) % 4];
            const float nx = q.y - p.y, ny = p.x - q.x;
            // Two equal corners give a zero edge with no axis to test, so it is skipped.
            if (nx == 0 && ny == 0) continue;
            auto range = [nx, ny](const CBackLog::Quad& s) {
                float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
                for (const TPoint<float>& v : s) {
                    const float d = v.x * nx + v.y * ny;
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                return std::pair{lo, hi};
            };
            const auto [aLo, aHi] = range(a);
            const auto [bLo, bHi] = range(b);
            // A gap between the projections on any edge normal proves the shapes apart; ends that
            // are equal do not count as a gap, so touching counts as meeting.
            if (aHi < bLo || bHi < aLo) return false;
        }
    }
    return true;
}

} // namespace

CBackLog::CBackLog(LayerFactory layers, VoicePlayer voice, FrameArea frameArea)
    : m_layerFactory(std::move(layers)), m_voice(std::move(voice)), m_frameArea(std::move(frameArea)) {}

CBackLog::~CBackLog() {
    // The engine's tweens may still point at replayed characters.
    if (m_pageLayer) m_pageLayer->finishDisplay();
    releaseAll();
}

// ---- pages ----

void CBackLog::writePage(const Blocks& blocks, const FontStack& startFonts, bool includeFonts,
                         const std::string& annotation, const CTextLayer& text) {
    // A page without a print block is dropped before anything is changed, including the oldest
    // page.
    if (std::none_of(blocks.begin(), blocks.end(), [](const CScriptBlock& b) { return b.name() == "print"; }))
        return;
    // Dropping first keeps the count at kMaxPages at most once the new page is added.
    if (m_pages.size() >= kMaxPages) dropOldest();
    // A column on show is laid out again with the new page at the bottom.
    if (!m_pageLayer && m_first >= 0) {
        // Setting m_first back to -1 is what makes the next processInput run its layout branch
        // again.
        releaseAll();
        m_first = m_last = -1;
    }

    CPage page;
    // Only the size of the text counts: pages are placed by the backlog.
    page.right = std::max(0.0f, text.getTextWidth()) - 1;
    page.bottom = std::max(0.0f, text.getTextHeight()) - 1;
    page.annotation = annotation;

    Blocks stored;
    FontStack fonts;
    if (includeFonts) {
        stored = blocks;
        // The top of the stack is its end, so e.g. a start stack of 5 and a depth of 2 keeps its
        // last two entries; the depth is capped at the stack size.
        const std::size_t depth = std::min(fontDepth(blocks), startFonts.size());
        fonts.assign(startFonts.end() - static_cast<std::ptrdiff_t>(depth), startFonts.end());
    } else {
        // Without fonts the page keeps none of its font tags and replays in the layer's own look.
        for (const CScriptBlock& block : blocks)
            if (!isFontTag(block.name())) stored.push_back(block);
    }
    // The annotation is copied into every print block of the stored page.
    if (!annotation.empty())
        for (CScriptBlock& block : stored)
            if (block.name() == "print") block.set("annotation", annotation);
    addStoredPage(std::move(page), std::move(stored), std::move(fonts));
}

void CBackLog::addStoredPage(CPage page, Blocks blocks, FontStack fonts) {
    m_pages.push_back(std::move(page));
    m_blocks.push_back(std::move(blocks));
    m_fonts.push_back(std::move(fonts));
}

void CBackLog::dropOldest() {
    // The page's layer is released before its entry is popped, so the layer is finished and
    // cleared rather than only dropped.
    release(0);
    m_pages.pop_front();
    m_blocks.pop_front();
    m_fonts.pop_front();
    // Shown indices follow their pages.
    if (m_first >= 0) m_first = std::max(m_first - 1, 0);
    // Shown indices move with their pages, e.g. a shown run 3..7 becomes 2..6; a run starting at 0
    // stays at 0.
    if (m_last >= 0) m_last = std::max(m_last - 1, 0);
}

void CBackLog::clearPages() {
    close();
    m_pages.clear();
    m_blocks.clear();
    m_fonts.clear();
}

// ---- replay ----

void CBackLog::replay(std::size_t index, CLinkableTextLayer& layer, bool scrollMode) const {
    // A copy, so replay stays const; an empty stack falls back to the layer's current look so
    // there is always a base entry.
    FontStack stack = m_fonts[index];
    if (stack.empty()) {
        CFontProperty own;
        own.property = layer.getProperty();
        stack.push_back(own);
    }
    // In scroll mode the backlog sets each page's top itself, so every font's top is zeroed.
    if (scrollMode)
        for (CFontProperty& font : stack) font.property.top = 0;
    layer.setProperty(stack.back().property);

    auto pushFont = [&](const CScriptBlock& block, bool apply) {
        CFontProperty font;
        font.property = layer.getProperty();
        // A new font starts from the layer's current look with only the block's own attributes
        // applied on top.
        font.apply(block);
        if (scrollMode) font.property.top = 0;
        if (apply) layer.setProperty(font.property);
        stack.push_back(font);
    };
    auto popFont = [&] {
        // The base entry is never popped, so an unmatched /font or /voice leaves the page's start
        // font in place.
        if (stack.size() < 2) return;
        stack.pop_back();
        layer.setProperty(stack.back().property);
    };

    bool inRuby = false;
    std::string rubyBase, rubyText;
    for (const CScriptBlock& block : m_blocks[index]) {
        const std::string& name = block.name();
        if (name == "print") {
            // Inside a ruby, printed text is collected and added as one block with its ruby text
            // at /ruby; a /ruby without a ruby adds nothing.
            if (inRuby)
                rubyBase += block.get("data");
            else
                layer.print(block.get("data"));
        } else if (name == "rt") {
            layer.newLine(flagOn(block, "omitblankline"));
        } else if (name == "font") {
            // A font marked exclude_backlog is still pushed, so its /font pops the matching entry,
            // but it does not change the look.
            pushFont(block, !flagOn(block, "exclude_backlog"));
        } else if (name == "/font") {
            popFont();
        } else if (name == "ruby") {
            inRuby = true;
            rubyBase.clear();
            rubyText = block.get("text");
        } else if (name == "/ruby") {
            if (inRuby) layer.addBlock(rubyBase, rubyText);
            inRuby = false;
        } else if (name == "voice") {
            // A voice line opens its own font entry, which is popped again at /voice together with
            // the link.
            pushFont(block, true);
            const VoicePlayer& voice = m_voice;
            // The player and the block are captured by value, so the link can still play the voice
            // after replay has returned.
            layer.beginLink([voice, block] {
                if (voice) voice(block);
            });
        } else if (name == "/voice") {
            layer.endLink();
            popFont();
        }
    }
    layer.layout();
}

// ---- page mode ----

bool CBackLog::openPageMode(std::shared_ptr<CLinkableTextLayer> layer) {
    // With no pages or no layer it answers true at once and changes nothing.
    if (m_pages.empty() || !layer) return true;
    m_pageLayer = std::move(layer);
    // The layer's own look is kept so that each page shown and close can go back to it.
    m_pageLayerOwn = m_pageLayer->getProperty();
    m_pageLayer->finishDisplay();
    m_pageLayer->clear();
    // Page mode opens on the newest page.
    m_first = m_last = static_cast<int>(m_pages.size()) - 1;
    replay(static_cast<std::size_t>(m_first), *m_pageLayer, false);
    m_pageLayer->startDisplay(m_tweens[kDownIn], false);
    return false;
}

void CBackLog::showPage(std::size_t index, TweenList out, TweenList in) {
    m_pageLayer->finishDisplay();
    // The old page leaves with the `out` animations and the new one enters with the `in`
    // animations.
    m_pageLayer->clear(m_tweens[out]);
    m_first = m_last = static_cast<int>(index);
    // Each page starts from the layer's own look, not from the fonts of the page before.
    m_pageLayer->setProperty(m_pageLayerOwn);
    replay(index, *m_pageLayer, false);
    m_pageLayer->startDisplay(m_tweens[in], false);
}

bool CBackLog::stepPage(bool back, bool forward) {
    if (!m_pageLayer || m_first < 0) return true;
    if (back) {
        // Back moves to the older page with the down animations; on the oldest page it stays where
        // it is and still answers false.
        if (m_first > 0) showPage(static_cast<std::size_t>(m_first - 1), kDownOut, kDownIn);
        return false;
    }
    if (forward) {
        // Forward from the newest page answers true, meaning the player leaves the backlog.
        if (static_cast<std::size_t>(m_first) + 1 >= m_pages.size()) return true;
        showPage(static_cast<std::size_t>(m_first + 1), kUpOut, kUpIn);
    }
    // Neither flag set: nothing changes and the player stays.
    return false;
}

void CBackLog::close() {
    if (m_pageLayer) {
        m_pageLayer->finishDisplay();
        m_pageLayer->clear(m_tweens[kUpOut]);
        // The borrowed layer gets its own look back before the backlog lets it go.
        m_pageLayer->setProperty(m_pageLayerOwn);
        m_pageLayer.reset();
    }
    releaseAll();
    m_first = m_last = -1;
    // A limit of 0 makes setTop ignore every value until the next layout.
    m_scrollLimit = 0;
}

// ---- scroll mode ----

void CBackLog::resetScroll() {
    close();
    // CDisplayObject's setTop is called directly because this class's setTop refuses changes while
    // the limit is 0.
    CDisplayObject::setTop(0);
}

void CBackLog::setMargins(float top, float middle, float bottom) {
    m_marginTop = top;
    m_marginMiddle = middle;
    m_marginBottom = bottom;
}

void CBackLog::setTop(float v) {
    // A limit of 0 or more means the content fits or has not been laid out, so the position stays
    // fixed. With a view 600 high and content 1000 high the limit is -400, so setTop(-500) gives
    // -400 and setTop(50) gives 0.
    if (m_scrollLimit >= 0) return;
    CDisplayObject::setTop(std::clamp(v, m_scrollLimit, 0.0f));
}

float CBackLog::getWidth() const {
    float widest = 0;
    // Right is inclusive, hence the +1; an empty backlog is 0 wide.
    for (const CPage& page : m_pages) widest = std::max(widest, page.right - page.left + 1);
    return widest;
}

float CBackLog::getHeight() const { return m_contentHeight; }

void CBackLog::layOutPages() {
    // For example, margins 10, 5 and 10 with pages 100 and 50 high give offsets 10 and 115 and a
    // height of 10 + 105 + 55 + 10 = 180, since the middle margin also follows the last page.
    float y = m_marginTop;
    for (CPage& page : m_pages) {
        page.offset = y;
        y += page.height() + m_marginMiddle;
    }
    m_contentHeight = y + m_marginBottom;
}

bool CBackLog::meets(std::size_t index, const Quad& area) const {
    const CPage& page = m_pages[index];
    // Pages stand at x 0 in the column, and their left is 0 as written.
    const float top = page.offset, bottom = page.offset + page.height() - 1;
    const float right = page.right - page.left;
    const Quad placed = {TPoint<float>(0, top), TPoint<float>(right, top), TPoint<float>(right, bottom),
                         TPoint<float>(0, bottom)};
    return quadsMeet(placed, area);
}

void CBackLog::renderPage(std::size_t index) {
    CPage& page = m_pages[index];
    // A page already shown, or one with no factory, is left alone; if the factory returns null the
    // page stays unrendered and is tried again on the next update.
    if (page.rendered || !m_layerFactory) return;
    page.layer = m_layerFactory();
    if (!page.layer) return;
    replay(index, *page.layer, true);
    // The page is replayed at top 0 and then moved to its place in the column.
    page.layer->setTop(page.offset);
    page.layer->startDisplay({}, false);
    page.rendered = true;
}

void CBackLog::release(std::size_t index) {
    // An index past the end is ignored.
    if (index >= m_pages.size()) return;
    CPage& page = m_pages[index];
    if (page.layer) {
        page.layer->finishDisplay();
        page.layer->clear();
    }
    page.layer.reset();
    page.rendered = false;
}

void CBackLog::releaseAll() {
    for (std::size_t i = 0; i < m_pages.size(); ++i) release(i);
}

void CBackLog::processInput(const CMatrix2D& world, float alpha, int) {
    if (m_pages.empty() || m_pageLayer || !m_frameArea) return;
    // The screen's part of the frame, in the backlog's own coordinates.
    const CMatrix2D toOwn = world.inverse();
    Quad area = m_frameArea();
    for (TPoint<float>& p : area) p = toOwn.apply(p);
    const int count = static_cast<int>(m_pages.size());

    // First update after a reset: the pages are laid out and the newest one is chosen as the
    // starting run.
    if (m_first < 0) {
        float lo = area[0].y, hi = area[0].y;
        for (const TPoint<float>& p : area) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        layOutPages();
        m_first = m_last = count - 1;
        // hi - lo + 1 is the view height; a view 600 high and content 1000 high give -400. When
        // the content is shorter the limit is positive, and the column moves down so its last page
        // still ends at the bottom of the view.
        m_scrollLimit = (hi - lo + 1) - m_contentHeight;
        // The area was taken before the top moved.
        const float moved = m_scrollLimit - getTop();
        CDisplayObject::setTop(m_scrollLimit);
        for (TPoint<float>& p : area) p.y -= moved;
    }
    // Clamped because pages may have been dropped since the run was chosen.
    m_last = std::min(m_last, count - 1);
    // The run then shrinks from both ends, releasing pages that have left the area, and always
    // keeps at least one index.
    m_first = std::min(m_first, m_last);

    while (m_first < m_last && !meets(static_cast<std::size_t>(m_first), area)) release(static_cast<std::size_t>(m_first++));
    while (m_last > m_first && !meets(static_cast<std::size_t>(m_last), area)) release(static_cast<std::size_t>(m_last--));
    // After a large jump even the last page kept can miss; any page that meets the area then
    // becomes the run. If none meets, the old index is kept.
    if (m_first == m_last && !meets(static_cast<std::size_t>(m_first), area)) {
        for (int i = 0; i < count; ++i) {
            if (meets(static_cast<std::size_t>(i), area)) {
                release(static_cast<std::size_t>(m_first));
                m_first = m_last = i;
                break;
            }
        }
    }
    // The ends are rendered if they meet the area, then the run grows outward while neighbouring
    // pages meet it too.
    if (meets(static_cast<std::size_t>(m_first), area)) renderPage(static_cast<std::size_t>(m_first));
    if (meets(static_cast<std::size_t>(m_last), area)) renderPage(static_cast<std::size_t>(m_last));
    while (m_first > 0 && meets(static_cast<std::size_t>(m_first - 1), area)) renderPage(static_cast<std::size_t>(--m_first));
    while (m_last + 1 < count && meets(static_cast<std::size_t>(m_last + 1), area)) renderPage(static_cast<std::size_t>(++m_last));

    // Only rendered pages are updated, so a page whose factory gave no layer is skipped.
    for (int i = m_first; i <= m_last; ++i)
        if (CPage& page = m_pages[static_cast<std::size_t>(i)]; page.rendered) page.layer->update(world, alpha);
}

void CBackLog::draw(const CMatrix2D& world, float alpha, int) {
    if (m_first < 0 || m_pageLayer) return;
    // Also bounded by the page count, since pages may have been dropped after the last update.
    for (int i = m_first; i <= m_last && i < static_cast<int>(m_pages.size()); ++i)
        if (CPage& page = m_pages[static_cast<std::size_t>(i)]; page.rendered) page.layer->render(world, alpha);
}

} // namespace kadrell
