/*
 * Makes link text respond to the pointer. While a link is open, newChar builds each character with
 * a hover picture whose pointer events only set flags on the character. blockPlaced then adds the
 * placed characters to the newest link. After each base input pass, every link reads its
 * characters' flags, and either runs its action on a click or starts or stops the hover effect on
 * all of its characters together. Plain links pulse an additive white cell through a tween;
 * coloured links swap the glyph for one drawn in the link colours.
 */
#include "text/CLinkableTextLayer.h"

#include <cmath>

#include "graphics/CLayer.h"
#include "graphics/CTargetTween.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CFontRenderer.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {

using COneBlock = CTextLayer::COneBlock;

namespace {

// Pointer events of a link character's hover picture set its bits; the link reads them on
// its next update.
class CLinkCharEvents : public ILayerEventHandler {
  public:
    explicit CLinkCharEvents(CLinkableTextLayer::CLinkableOneChar& c) : m_char(c) {}
    // Only flags are set here. The action runs later in COneLink::update, outside event dispatch,
    // and it is the link that clears pressed.
    void onLayerEvent(ILayer&, int kind) override {
        if (kind == kEventClick) m_char.pressed = true;
        if (kind == kEventRollOver) m_char.hovered = true;
        if (kind == kEventRollOut) m_char.hovered = false;
    }

  private:
    CLinkableTextLayer::CLinkableOneChar& m_char;
};

// The same three kinds are registered in the constructor and switched together by setEnabled.
constexpr int kLinkEvents[] = {kEventClick, kEventRollOver, kEventRollOut};

} // namespace

// ---- character ----

CLinkableTextLayer::CLinkableOneChar::CLinkableOneChar(int serial, std::shared_ptr<ILayer> glyph,
                                                       float advance,
                                                       std::shared_ptr<ILayer> hover,
                                                       bool coloured)
    : COneChar(serial, std::move(glyph), advance), m_hover(std::move(hover)),
      m_coloured(coloured) {
    // Without a hover picture the character behaves like plain text and gets no pointer events.
    if (!m_hover) return;
    // The whole cell answers the pointer, not only the inked pixels.
    m_hover->setClickableThreshold(0);
    // One handler object serves all three event kinds of this character.
    auto events = std::make_shared<CLinkCharEvents>(*this);
    for (int kind : kLinkEvents)
        m_hover->setEventHandler(kind, events);
}

int CLinkableTextLayer::CLinkableOneChar::getDirtyFlags() const {
    int bits = COneChar::getDirtyFlags();
    // A running pulse changes the hover picture's alpha. Reporting that as an appearance change
    // keeps the character redrawn while it pulses.
    if (m_hover && m_hover->getDirtyFlags()) bits |= kDirtyAppearance;
    return bits;
}

void CLinkableTextLayer::CLinkableOneChar::clearHandledFlags() {
    COneChar::clearHandledFlags();
    if (m_hover) m_hover->clearHandledFlags();
}

void CLinkableTextLayer::CLinkableOneChar::processInput(const CMatrix2D& world, float alpha,
                                                        int dirty) {
    COneChar::processInput(world, alpha, dirty);
    // The hover picture is updated with the glyph's own transform and alpha, so it moves and fades
    // with the character.
    if (m_hover) m_hover->update(world, alpha);
}

void CLinkableTextLayer::CLinkableOneChar::draw(const CMatrix2D& world, float alpha, int dirty) {
    // For a coloured link the two pictures replace each other. For a plain link the hover picture
    // is drawn over the glyph.
    if (m_coloured) {
        if (m_showHover && m_hover)
            m_hover->render(world, alpha);
        else
            COneChar::draw(world, alpha, dirty);
        return;
    }
    COneChar::draw(world, alpha, dirty);
    if (m_hover) m_hover->render(world, alpha);
}

void CLinkableTextLayer::CLinkableOneChar::hoverIn(CTweenRegistry* tweens) {
    if (m_coloured) {
        m_showHover = true;
        addDirtyFlags(kDirtyAppearance);
        return;
    }
    if (!m_hover) return;
    // A pulse left from an earlier hover is stopped, so only one tween drives this picture's
    // alpha.
    if (tweens && m_hoverTween) tweens->stopTween(m_hoverTween);
    m_hover->setAlpha(0);
    // Without a tween registry the highlight stays at alpha 0 and never shows.
    if (!tweens) return;
    // The pulse runs from 0 to kPulseAlpha over kPulseTime ms. A yoyo of -1 keeps it reversing
    // until hoverOut changes it.
    auto tween = std::make_unique<CTargetTween>(m_hover, &IDisplayObject::setAlpha, 0.0f,
                                                kPulseAlpha, kPulseTime, 0);
    tween->tween().setYoyo(-1); // pulses while the pointer stays
    m_hoverTween = tweens->registerTween(std::move(tween));
}

void CLinkableTextLayer::CLinkableOneChar::hoverOut(CTweenRegistry* tweens) {
    if (m_coloured) {
        m_showHover = false;
        addDirtyFlags(kDirtyAppearance);
        return;
    }
    // If the pulse has ended or is not a target tween, the highlight is simply hidden.
    auto* running = tweens ? dynamic_cast<CTargetTween*>(tweens->findTween(m_hoverTween)) : nullptr;
    if (!running) {
        if (m_hover) m_hover->setAlpha(0);
        return;
    }
    // The current stroke ends; a rising one comes back down once more, so it settles at 0.
    running->tween().setYoyo(running->tween().reversed() ? 0 : 1);
}

void CLinkableTextLayer::CLinkableOneChar::setEnabled(bool on) {
    if (!m_hover) return;
    // Switching the events off stops new flags, so the link sees no clicks or hovers from this
    // character.
    for (int kind : kLinkEvents)
        m_hover->setEventEnabled(kind, on);
}

// ---- link ----

void CLinkableTextLayer::COneLink::update() {
    bool anyPressed = false;
    bool anyHovered = false;
    for (const auto& c : m_chars) {
        anyPressed |= c->pressed;
        anyHovered |= c->hovered;
    }
    CTweenRegistry* tweens = m_owner.tweenRegistry();
    // A click outranks hovering. For example, if one character is pressed while another is
    // hovered, only the action runs on this pass.
    if (anyPressed) {
        for (const auto& c : m_chars)
            c->pressed = false;
        // m_linkClicks is the owner's private counter, reachable because COneLink is a friend.
        ++m_owner.m_linkClicks;
        // The hovered state is cleared without hoverOut. If the pointer is still over the link on
        // the next pass, hoverIn runs again and restarts the effect.
        m_hovered = false;
        // The action runs after this link's state is settled, because it may clear the layer and
        // drop this link.
        if (m_action) m_action();
    } else if (anyHovered && !m_hovered) {
        m_hovered = true;
        for (const auto& c : m_chars)
            c->hoverIn(tweens);
    } else if (!anyHovered && m_hovered) {
        m_hovered = false;
        for (const auto& c : m_chars)
            c->hoverOut(tweens);
    }
}

// ---- layer ----

CLinkableTextLayer::~CLinkableTextLayer() = default;

void CLinkableTextLayer::beginAnyLink(std::function<void()> action, int mode,
                                      std::vector<uint32_t> colours) {
    // Starting a link first closes any open one, so characters join only the newest link.
    endLink();
    // The colours are padded with 0 to exactly three, and extra entries are ignored. For example,
    // {0xFF0000} becomes {0xFF0000, 0, 0}.
    colours.resize(3, 0);
    m_linkMode = mode;
    m_linkColours = {colours[0], colours[1], colours[2]};
    // The link starts with no characters. blockPlaced fills it as blocks are placed while it is
    // open.
    m_links.push_back(std::make_shared<COneLink>(*this, std::move(action)));
    m_linkOpen = true;
}

void CLinkableTextLayer::beginLink(std::function<void()> action) {
    beginAnyLink(std::move(action), 0, {});
}

void CLinkableTextLayer::beginColouredLink(std::function<void()> action,
                                           std::vector<uint32_t> colours) {
    beginAnyLink(std::move(action), 1, std::move(colours));
}

void CLinkableTextLayer::setLinksEnabled(bool on) {
    for (const auto& link : m_links)
        for (const auto& c : link->chars())
            c->setEnabled(on);
}

void CLinkableTextLayer::processInput(const CMatrix2D& world, float alpha, int dirty) {
    CTextLayer::processInput(world, alpha, dirty);
    // An action may clear the page and drop the links: walk a copy.
    const std::vector<std::shared_ptr<COneLink>> links = m_links;
    for (const auto& link : links)
        link->update();
}

void CLinkableTextLayer::clear(const TweenList& tweens) {
    // The open link is closed and all links are dropped before the base class clears its
    // characters.
    endLink();
    m_links.clear();
    CTextLayer::clear(tweens);
}

void CLinkableTextLayer::layout() {
    // Layout closes any open link. Text printed afterwards is plain until a new link begins.
    endLink();
    CTextLayer::layout();
}

COneBlock::CharPtr CLinkableTextLayer::newChar(uint16_t code, bool isRuby) {
    if (!m_linkOpen) return CTextLayer::newChar(code, isRuby);
    const CProperty& p = currentProperty();
    // The visible glyph always uses the current text colours. The link colours only affect the
    // hover picture.
    CGlyphPicture glyph = makeGlyph(code, isRuby, p.color, p.shadowcolor, p.outlinecolor);
    std::shared_ptr<ILayer> hover;
    if (m_linkMode == 1) {
        hover = makeGlyph(code, isRuby, m_linkColours[0], m_linkColours[1], m_linkColours[2]).layer;
    } else if (graphics()) {
        // A white cell over the character's row, added onto the text.
        const float rowHeight = isRuby ? p.rubysize + p.spacetop
                                       : p.size + p.spacemiddle + p.spacebottom;
        const int width = static_cast<int>(std::ceil(glyph.advance));
        const int height = static_cast<int>(std::ceil(rowHeight));
        std::shared_ptr<ISurface> white = graphics()->createSurface();
        // Surface creation returns true on failure. If any step fails, hover stays null and the
        // character gets no highlight and no events.
        if (width > 0 && height > 0 && white &&
            !white->create(width, height, ISurface::kFormatBGRA)) {
            white->lock();
            white->fill(0xFFFFFFFF);
            white->unlock();
            std::shared_ptr<CLayer> layer = graphics()->createLayer();
            layer->setSurface(std::move(white));
            // Shifting the cell up by the spacing above the glyph covers the whole row, not just
            // the glyph box.
            layer->setTop(isRuby ? -p.spacetop : -p.spacemiddle);
            layer->setLayerMode(kLayerModeAdd);
            // The cell starts invisible. Only the hover pulse raises its alpha.
            layer->setAlpha(0);
            hover = std::move(layer);
        }
    }
    auto c = std::make_shared<CLinkableOneChar>(takeSerial(), std::move(glyph.layer),
                                                glyph.advance, std::move(hover), m_linkMode == 1);
    applyCharacterProperty(*c);
    return c;
}

void CLinkableTextLayer::blockPlaced(COneBlock& block) {
    // Blocks placed outside an open link are not collected.
    if (!m_linkOpen || m_links.empty()) return;
    for (const auto* row : {&block.base, &block.ruby})
        for (const auto& c : *row)
            if (auto link = std::dynamic_pointer_cast<CLinkableOneChar>(c))
                m_links.back()->add(link);
}

} // namespace kadrell
