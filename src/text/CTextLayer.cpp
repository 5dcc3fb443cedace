/*
 * Turns printed text into a tree of lines, blocks and one-glyph characters, breaks lines under the
 * head and foot rules, and animates the characters in and out. Text flows from print or addBlock
 * through newBlock and newChar, which build a block's glyphs, into placeBlock, which breaks lines
 * and calls finishLine to align each finished line. The layer keeps shared state: the current line
 * and m_lineTop, the open indents and their awaited closers, the m_charCount serial counter, and
 * the m_laidOut flag. Layout runs lazily before attaching, updating or drawing. startDisplay and
 * clear then start tweens over the characters in serial order.
 */
#include "text/CTextLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/CLayer.h"
#include "graphics/CTargetTween.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CFontRenderer.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneBlock;
using COneChar = CTextLayer::COneChar;

namespace {

// Only A-Z and a-z count, so print glues runs of plain Latin letters into one unbreakable block;
// digits and marks stay separate.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The characters of a text, each as its own string.
std::set<std::string> characterSet(TextEncoding mode, std::string_view text) {
    // A set, so a character listed twice in the source string appears once.
    std::set<std::string> result;
    // Steps by the encoding's character length, so a multibyte character stays one member.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = characterLengthAt(mode, text, pos);
        result.emplace(text.substr(pos, length));
        pos += length;
    }
    return result;
}

std::set<std::string> withFullWidth(TextEncoding mode, std::string_view ascii,
                                    std::string_view fullWidthUtf8) {
    std::set<std::string> result = characterSet(mode, ascii);
    // EUC-JP games get the ASCII members only.
    if (mode == TextEncoding::EucJp) return result;
    // The full-width marks are written in UTF-8 and converted into the game encoding, so the set
    // members compare byte for byte with the text that print cuts.
    const std::string converted = fromUtf8(fullWidthUtf8, mode);
    for (const std::string& c : characterSet(mode, converted))
        result.insert(c);
    return result;
}

using Setter = void (IDisplayObject::*)(float);
using Getter = float (IDisplayObject::*)() const;

struct TweenParam {
    Getter get;
    Setter set;
};

// Indexed by CTweenInfo::param, so the order must match the enum kLeft through kRotate;
// startTweens drops any param outside that range before indexing.
constexpr TweenParam kTweenParams[] = {
    {&IDisplayObject::getLeft, &IDisplayObject::setLeft},
    {&IDisplayObject::getTop, &IDisplayObject::setTop},
    {&IDisplayObject::getAlpha, &IDisplayObject::setAlpha},
    {&IDisplayObject::getXScale, &IDisplayObject::setXScale},
    {&IDisplayObject::getYScale, &IDisplayObject::setYScale},
    {&IDisplayObject::getRotate, &IDisplayObject::setRotate},
};

} // namespace

// face is declared before rubyface, so rubyface copies the already converted default face.
CTextLayer::CProperty::CProperty()
    : face(engineText("ＭＳ ゴシック")), rubyface(face) {}

// m_encoding follows the font renderer when there is one; it reads m_fonts, which was initialized
// earlier, not the moved-from argument.
CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fonts,
                       std::shared_ptr<IGraphicsRenderer> graphics, CTweenRegistry* tweens,
                       RandomDraw random)
    : m_fonts(std::move(fonts)), m_graphics(std::move(graphics)), m_tweens(tweens),
      m_random(std::move(random)),
      m_encoding(m_fonts ? m_fonts->getEncodingMode() : engineEncoding()) {
    // Both calls need m_encoding set: the prohibited sets are built in it. startLine guarantees at
    // least one line, which currentLine, getTextHeight and getLastLineWidth rely on.
    resetProhibit();
    startLine();
}

CTextLayer::~CTextLayer() {
    // Running tweens are ended here so that the registry keeps none of this layer's tweens going.
    stopHideTweens();
    finishDisplay();
}

std::shared_ptr<IDisplayObject> CTextLayer::clone(bool copyState) const {
    // Only the settings and, optionally, the display state are copied; the copy starts with no
    // text.
    auto copy = std::make_shared<CTextLayer>(m_fonts, m_graphics, m_tweens, m_random);
    copy->setProperty(m_property);
    if (copyState) copy->copyDisplayState(*this);
    return copy;
}

void CTextLayer::setProperty(const CProperty& property) {
    m_property = property;
    setVisible(property.visible);
    // Alignment, position and anchor settings feed layout, so the next draw lays out again.
    m_laidOut = false;
}

// ---- settings ----

void CTextLayer::setEncoding(TextEncoding mode) {
    m_encoding = mode;
    if (m_fonts) m_fonts->setEncodingMode(mode);
    // Any custom head and foot sets are replaced with the defaults, because their bytes belong to
    // the old encoding.
    resetProhibit();
}

std::set<std::string> CTextLayer::defaultHead(TextEncoding mode) {
    return withFullWidth(mode, "!?%)]},.:;", "、。，．・：；！？」』）｝〕］】");
}

std::set<std::string> CTextLayer::defaultFoot(TextEncoding mode) {
    return withFullWidth(mode, "([{", "「『（｛〔［【");
}

void CTextLayer::setProhibit(std::set<std::string> head, std::set<std::string> foot) {
    // An empty set selects the encoding's default rather than switching the rule off.
    m_head = head.empty() ? defaultHead(m_encoding) : std::move(head);
    m_foot = foot.empty() ? defaultFoot(m_encoding) : std::move(foot);
}

void CTextLayer::resetProhibit() { setProhibit({}, {}); }

// pairs maps an opener to the closer that ends its indent. A nonzero range allows an indent only
// while the current line holds no more than range base characters. nest allows a new indent while
// another is open.
void CTextLayer::setIndent(std::map<std::string, std::string> pairs, int range, bool nest) {
    m_indentPairs = std::move(pairs);
    m_indentRange = range;
    m_indentNest = nest;
}

void CTextLayer::setWordParts(std::set<std::string> parts) { m_wordParts = std::move(parts); }

// ---- sizes ----

float CTextLayer::getTextWidth() const {
    float widest = 0;
    // Lines after m_current are not counted, and fading lines never are.
    for (std::size_t i = 0; i <= m_current && i < m_lines.size(); ++i)
        widest = std::max(widest, m_lines[i]->width);
    return widest;
}

// m_lineTop is the sum of the heights of the lines finished above the current one.
float CTextLayer::getTextHeight() const { return m_lineTop + m_lines[m_current]->height; }

float CTextLayer::getLastLineWidth() const { return m_lines.back()->width; }

// ---- cutting text into blocks ----

int CTextLayer::print(std::string_view text, std::size_t* rest) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::size_t first = characterLengthAt(m_encoding, text, pos);
        // With word parts set, a run of their characters is glued into one block. Letter runs are
        // then no longer glued unless the letters are word parts.
        if (!m_wordParts.empty()) {
            const bool glues = m_wordParts.count(std::string(text.substr(pos, first))) != 0;
            pos += first;
            while (glues && pos < text.size()) {
                const std::size_t length = characterLengthAt(m_encoding, text, pos);
                // Keeps the block at most kMaxBlockBytes bytes long; the character that would pass
                // the limit starts the next block.
                if (pos - start + length > kMaxBlockBytes ||
                    !m_wordParts.count(std::string(text.substr(pos, length))))
                    break;
                pos += length;
            }
        } else if (first > 1 || !isAsciiLetter(text[pos])) {
            pos += first;
        } else {
            // A letter run stops at a non-letter or after 1023 bytes.
            while (pos < text.size() && isAsciiLetter(text[pos]) && pos - start < kMaxBlockBytes)
                ++pos;
        }
        const int result = addBlock(text.substr(start, pos - start), {});
        if (result < 0) {
            // start is the byte offset of the block that failed, so the caller can print from
            // there again, for example on a new page.
            if (rest) *rest = start;
            return result;
        }
    }
    return m_charCount;
}

int CTextLayer::addBlock(std::string_view text, std::string_view ruby) {
    // A block starting with a newline forces a hard break; the rest of that block is not printed.
    if (!text.empty() && text.front() == '\n') {
        newLine(false);
        return m_charCount;
    }
    // newBlock takes serials through takeSerial, so the counter is restored when the block is
    // rejected. Its serials are then given out again.
    const int counter = m_charCount;
    COneLine::BlockPtr block = newBlock(text, ruby);
    // A block wider than the whole layer could never fit on any line.
    if (block->width > m_property.width) {
        m_charCount = counter;
        return kTooWide;
    }
    if (placeBlock(block)) {
        m_charCount = counter;
        return kNoRoom;
    }
    m_laidOut = false;
    // The indent width is the line width after the opener is placed, so continuation lines begin
    // just after the bracket.
    if (block->flags & COneBlock::kOpener) {
        const bool beyondRange = m_indentRange != 0 && m_indentRange < currentLine().count;
        const bool nested = !m_closers.empty() && !m_indentNest;
        if (!beyondRange && !nested) {
            m_indents.push_back(m_lines.back()->width);
            m_closers.push_back(m_indentPairs[std::string(text)]);
        }
    } else if (block->flags & COneBlock::kCloser) {
        // A block is flagged kCloser only when it equals m_closers.back(), so both stacks are
        // non-empty here.
        m_indents.pop_back();
        m_closers.pop_back();
    }
    blockPlaced(*block);
    return m_charCount;
}

// ---- making blocks and characters ----

COneLine::BlockPtr CTextLayer::newBlock(std::string_view text, std::string_view ruby) {
    auto block = std::make_shared<COneBlock>();
    const CProperty& p = m_property;
    // Only a block that is exactly one character can be a head, foot, opener or closer.
    if (!text.empty() && characterLengthAt(m_encoding, text, 0) == text.size()) {
        const std::string c(text);
        // The first character after a hard break gets no head or foot flag, so an explicit break
        // is never undone by pushing or hanging.
        if (!m_justBroke) {
            if (m_head.count(c)) block->flags |= COneBlock::kHead;
            if (m_foot.count(c)) block->flags |= COneBlock::kFoot;
        }
        if (m_indentPairs.count(c))
            block->flags |= COneBlock::kOpener;
        else if (!m_closers.empty() && m_closers.back() == c)
            block->flags |= COneBlock::kCloser;
    }
    m_justBroke = false;
    block->style = p.style;
    block->setAlpha(p.entirealpha);
    block->setXScale(p.entirexscale);
    block->setYScale(p.entireyscale);
    block->setRotate(p.entirerotate);

    const bool shadow = p.style & kStyleShadow;
    const bool outline = p.style & kStyleOutline;
    auto makeRow = [&](std::string_view row, const std::string& face, int size, bool isRuby,
                       std::vector<COneBlock::CharPtr>& out) {
        float total = 0;
        // An empty row yields no characters and width 0. This happens when the size is 0, the text
        // is empty, there is no font renderer, or setFont reports a failure.
        if (size == 0 || row.empty() || !m_fonts) return total;
        if (m_fonts->setFont(face, size, p.style & kStyleBold, p.style & kStyleItalic,
                             p.style & kStyleUnderline, p.style & kStyleStrikeout))
            return total;
        m_fonts->setShadow(shadow);
        m_fonts->setOutline(outline);
        for (std::size_t pos = 0; pos < row.size();) {
            const std::size_t length = characterLengthAt(m_encoding, row, pos);
            // nextCharCode reads the code at pos, and pos then moves on by the encoding's
            // character length.
            COneBlock::CharPtr c = newChar(m_fonts->nextCharCode(row.substr(pos)), isRuby);
            total += c->advance;
            out.push_back(std::move(c));
            pos += length;
        }
        return total;
    };
    const float baseTotal = makeRow(text, p.face, p.size, false, block->base);
    const float rubyTotal = makeRow(ruby, p.rubyface, p.rubysize, true, block->ruby);
    // Each advance already includes the kerning, so one kerning is taken off for the trailing gap.
    // For example, two 24-wide glyphs with kerning 2 total 52 and net 50.
    const float baseNet = block->base.empty() ? 0 : baseTotal - p.kerning;
    const float rubyNet = block->ruby.empty() ? 0 : rubyTotal - p.rubykerning;

    // The narrower row spreads with equal gaps before, between and after its characters.
    auto placeRow = [](std::vector<COneBlock::CharPtr>& row, float gap) {
        float x = gap;
        for (const auto& c : row) {
            c->x = x;
            x += c->advance + gap;
        }
    };
    // Example: ruby net 40 over one base character of net 24 gives a gap of (40-24)/2 = 8, so the
    // base character sits at x 8 inside a block as wide as the ruby.
    if (rubyNet > baseNet) {
        block->width = rubyTotal;
        placeRow(block->ruby, 0);
        placeRow(block->base, (rubyNet - baseNet) / static_cast<float>(block->base.size() + 1));
    } else {
        block->width = baseTotal;
        placeRow(block->base, 0);
        placeRow(block->ruby, baseNet > rubyNet ? (baseNet - rubyNet) /
                                                      static_cast<float>(block->ruby.size() + 1)
                                                : 0);
    }

    // Shadow adds 2 and outline 4 to the height, and half of each is put above the base row. With
    // the defaults (ruby 8, size 24, no spacing), the height is 32 and the base row sits at y 8.
    block->height = p.rubysize + p.spacetop + p.spacemiddle + p.size + p.spacebottom +
                    (shadow ? 2.0f : 0.0f) + (outline ? 4.0f : 0.0f);
    const float baseY =
        p.rubysize + p.spacetop + p.spacemiddle + (shadow ? 1.0f : 0.0f) + (outline ? 2.0f : 0.0f);
    for (const auto& c : block->ruby)
        c->y = p.spacetop;
    for (const auto& c : block->base)
        c->y = baseY;
    for (const auto* row : {&block->base, &block->ruby})
        for (const auto& c : *row) {
            // The display position starts at the layout position, so tweens read and animate from
            // there.
            c->setLeft(c->x);
            c->setTop(c->y);
        }
    return block;
}

CTextLayer::CGlyphPicture CTextLayer::makeGlyph(uint16_t code, bool isRuby, uint32_t color,
                                                uint32_t shadowColor, uint32_t outlineColor) {
    CGlyphPicture result;
    const CClippedSurface picture = m_fonts->renderGlyph(code, color, shadowColor, outlineColor);
    // An empty glyph or a missing graphics renderer gives a null layer with advance 0, so that
    // character takes no width and gets no kerning.
    if (picture.isEmpty() || !m_graphics) return result;
    std::shared_ptr<CLayer> layer = m_graphics->createLayer();
    layer->setSurface(picture.getSurface());
    layer->setClip(picture.getRect());
    layer->setLayerMode(m_property.layermode);
    result.layer = std::move(layer);
    // The advance adds the kerning of the row the character sits in.
    result.advance = picture.getWidth() + (isRuby ? m_property.rubykerning : m_property.kerning);
    return result;
}

void CTextLayer::applyCharacterProperty(COneChar& c) const {
    c.setAlpha(m_property.alpha);
    c.setXScale(m_property.xscale);
    c.setYScale(m_property.yscale);
    c.setRotate(m_property.rotate);
}

COneBlock::CharPtr CTextLayer::newChar(uint16_t code, bool isRuby) {
    const CProperty& p = m_property;
    CGlyphPicture glyph = makeGlyph(code, isRuby, p.color, p.shadowcolor, p.outlinecolor);
    // Serials follow m_charCount, so they number the characters in printing order across the page;
    // display order and startDisplay rely on this.
    auto c = std::make_shared<COneChar>(takeSerial(), std::move(glyph.layer), glyph.advance);
    applyCharacterProperty(*c);
    return c;
}

std::unique_ptr<CTextLayer::COneLine> CTextLayer::newOneLine() const {
    return std::make_unique<COneLine>();
}

// An empty, flagged block that holds the indent width at a line start; newLine(true) removes it
// when it is alone.
COneLine::BlockPtr CTextLayer::indentBlock(float width) const {
    auto block = std::make_shared<COneBlock>();
    block->indent = true;
    block->width = width;
    return block;
}

void CTextLayer::startLine() {
    m_lines.push_back(newOneLine());
    // The current line is always the last one made.
    m_current = m_lines.size() - 1;
    m_laidOut = false;
}

// Uses the same formula as a block's height, so a blank line from two hard breaks is as tall as a
// line of text.
float CTextLayer::emptyLineHeight() const {
    const CProperty& p = m_property;
    return p.rubysize + p.spacetop + p.spacemiddle + p.size + p.spacebottom +
           ((p.style & kStyleShadow) ? 2.0f : 0.0f) + ((p.style & kStyleOutline) ? 4.0f : 0.0f);
}

// ---- line breaking ----

bool CTextLayer::placeBlock(COneLine::BlockPtr block) {
    const float w = m_property.width;
    const float h = m_property.height;
    COneLine* line = &currentLine();
    // Overflow: the block starts a new line unless the layer height forbids one.
    if (line->width + block->width > w) {
        // An opening bracket at the line end moves down with what follows it.
        std::size_t moving = 0;
        float nextHeight = block->height;
        // Trailing foot blocks (such as an opening bracket) move down with the new block, but at
        // least one block stays. For "A「" followed by "B", only "「" moves.
        while (line->blocks.size() - moving >= 2 &&
               (line->blocks[line->blocks.size() - 1 - moving]->flags & COneBlock::kFoot)) {
            nextHeight = std::max(nextHeight, line->blocks[line->blocks.size() - 1 - moving]->height);
            ++moving;
        }
        // No new line fits: leave this one as it is rather than lose the blocks moving down.
        if (h < m_lineTop + line->height + nextHeight) return true;
        std::vector<COneLine::BlockPtr> moved(moving);
        // takeLast pops from the end, so filling backwards keeps the moved blocks in their
        // original order.
        for (std::size_t i = moving; i-- > 0;)
            moved[i] = line->takeLast();
        finishLine(*line);
        m_lineTop += line->height;
        startLine();
        if (!m_indents.empty()) {
            // An indent that would leave no room for this block is dropped with its closer, so the
            // block is not forced to overflow again on every line.
            if (m_indents.back() + block->width <= w) {
                currentLine().append(indentBlock(m_indents.back()));
            } else {
                m_indents.pop_back();
                m_closers.pop_back();
            }
        }
        // The moved blocks and the block are placed again by recursion, which may break further
        // lines. Only the block's own result is returned.
        for (COneLine::BlockPtr& down : moved)
            placeBlock(std::move(down));
        return placeBlock(std::move(block));
    }
    if (h < m_lineTop + block->height) return true;
    // A head character (such as "。") that would open a line, either empty or holding only an
    // indent.
    if (m_current > 0 && (block->flags & COneBlock::kHead) && line->isEmpty()) {
        COneLine& previous = *m_lines[m_current - 1];
        if (m_property.hung && !m_pushingOut) {
            // The block hangs on the previous line only if that line has width and is not already
            // past the limit, so one line never hangs twice.
            if (previous.width != 0 && previous.width <= w) {
                // Hangs past the line end if it must.
                previous.append(std::move(block));
                finishLine(previous);
                m_laidOut = false;
                return false;
            }
        } else if (previous.blocks.size() >= 2) {
            // Pulls the previous line's last block down so the head character does not start the
            // line. The previous line keeps at least one block, and the flag keeps the pulled
            // block from hanging back.
            m_pushingOut = true;
            placeBlock(previous.takeLast());
            finishLine(previous);
            return placeBlock(std::move(block));
        }
    }
    // Any block that lands on the current line ends a push-out.
    m_pushingOut = false;
    currentLine().append(std::move(block));
    return false;
}

void CTextLayer::finishLine(COneLine& line) const {
    const float w = m_property.width;
    int align = m_property.align;
    // Equalize needs two blocks to put a gap between; with fewer it aligns left.
    if (align == kAlignEqualize && line.blocks.size() < 2) align = kAlignLeft;
    float x = 0;
    float gap = 0;
    if (align == kAlignCenter)
        x = (w - line.width) * 0.5f;
    else if (align == kAlignRight)
        x = w - line.width;
    else if (align == kAlignEqualize)
        gap = (w - line.width) / static_cast<float>(line.blocks.size() - 1);
    if (line.blocks.empty()) line.height = emptyLineHeight();
    for (const COneLine::BlockPtr& block : line.blocks) {
        block->x = x;
        // Blocks sit on the line's bottom, so shorter blocks align at the baseline edge.
        block->y = line.height - block->height;
        x += block->width + gap;
    }
    line.setRotate(m_property.vertical ? 90.0f : 0.0f);
}

void CTextLayer::newLine(bool soft) {
    COneLine& line = currentLine();
    if (soft) {
        // A soft break does nothing on an empty line. A line holding only an indent loses the
        // indent instead of becoming a blank line.
        if (line.blocks.empty()) return;
        if (line.blocks.size() == 1 && line.blocks[0]->indent) {
            line.takeLast();
            return;
        }
    }
    // A hard break always starts a new line, even after an empty one.
    m_justBroke = true;
    finishLine(line);
    m_lineTop += line.height;
    startLine();
    if (!m_indents.empty()) currentLine().append(indentBlock(m_indents.back()));
}

// ---- layout ----

void CTextLayer::layout() {
    const CProperty& p = m_property;
    // The current line is finished only when a break happens, so layout aligns it here.
    if (!currentLine().blocks.empty()) finishLine(currentLine());
    float offset = 0;
    float widest = 0;
    for (const auto& line : m_lines) {
        line->setLeft(p.left);
        line->setTop(p.top + offset);
        widest = std::max(widest, line->width);
        offset += line->height;
    }
    if (p.anchorcenter) {
        switch (p.align) {
        case kAlignRight: m_property.entireanchorx = p.width - widest * 0.5f; break;
        case kAlignCenter:
        case kAlignEqualize: m_property.entireanchorx = p.width * 0.5f; break;
        default: m_property.entireanchorx = widest * 0.5f; break;
        }
        m_property.entireanchory = offset * 0.5f;
    }
    offset = 0;
    for (const auto& line : m_lines) {
        line->setAnchorX(0);
        line->setAnchorY(-offset);
        for (const COneLine::BlockPtr& block : line->blocks) {
            // Each block's anchor is set relative to the common entire anchor, so the entire scale
            // and rotation turn all blocks around one point.
            block->setAnchorX(p.entireanchorx - block->x);
            block->setAnchorY(p.entireanchory - offset - block->y);
            // Placement only changes with the line breaking; leave a running tween its value.
            if (block->getLeft() != block->x || block->getTop() != block->y) {
                block->setLeft(block->x);
                block->setTop(block->y);
            }
        }
        offset += line->height;
    }
    m_laidOut = true;
}

TPoint<float> CTextLayer::attachPoint(float objectWidth) {
    if (!m_laidOut) layout();
    const COneLine& line = currentLine();
    const float lineLeft = line.getLeft();
    const float lineTop = line.getTop();
    // An empty line returns its own origin, where attachObject would put the object in a new empty
    // block.
    if (line.blocks.empty()) return {lineLeft, lineTop};
    const COneBlock& last = *line.blocks.back();
    const COneBlock& first = *line.blocks.front();
    // With hung set, the object's width is ignored, as in attachObject.
    const bool fits = m_property.hung ? line.width <= m_property.width
                                      : objectWidth + line.width <= m_property.width;
    if (fits) return {lineLeft + last.x + last.width, lineTop + last.y};
    return {lineLeft + first.x, lineTop + first.y + first.height};
}

void CTextLayer::attachObject(std::shared_ptr<IDisplayObject> object) {
    if (!object) return;
    COneLine& line = currentLine();
    if (line.blocks.empty()) {
        // An empty line gets an empty block to carry the object; having no characters, that block
        // is left out of the display order.
        auto empty = std::make_shared<COneBlock>();
        empty->attached = std::move(object);
        line.append(std::move(empty));
        m_laidOut = false;
        return;
    }
    COneBlock& last = *line.blocks.back();
    COneBlock& first = *line.blocks.front();
    const bool fits = m_property.hung ? line.width <= m_property.width
                                      : object->getWidth() + line.width <= m_property.width;
    if (fits) {
        last.attached = std::move(object);
        last.attachedAt = {last.width, 0};
    } else {
        first.attached = std::move(object);
        first.attachedAt = {0, first.height};
    }
}

// ---- passes ----

int CTextLayer::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    // A pending layout or any changed line, fading lines included, counts as an appearance change.
    if (!m_laidOut) bits |= kDirtyAppearance;
    for (const auto* lines : {&m_fading, &m_lines})
        for (const auto& line : *lines)
            if (line->getDirtyFlags()) bits |= kDirtyAppearance;
    return bits;
}

void CTextLayer::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    for (const auto* lines : {&m_fading, &m_lines})
        for (const auto& line : *lines)
            line->clearHandledFlags();
}

void CTextLayer::processInput(const CMatrix2D& world, float alpha, int) {
    if (!m_laidOut) layout();
    // Fading lines come first, so the new page is updated and drawn over the one going away.
    for (const auto* lines : {&m_fading, &m_lines})
        for (const auto& line : *lines)
            line->update(world, alpha);
}

void CTextLayer::draw(const CMatrix2D& world, float alpha, int) {
    if (!m_laidOut) layout();
    for (const auto* lines : {&m_fading, &m_lines})
        for (const auto& line : *lines)
            line->render(world, alpha);
}

// ---- display animations ----

void CTextLayer::computeDisplayOrder(int from, CDisplayOrder& order) const {
    // Base characters get consecutive indices across the whole page. A block takes the index of
    // its first base character.
    int baseIndex = 0;
    for (const auto& line : m_lines)
        for (const COneLine::BlockPtr& block : line->blocks) {
            const COneChar* first = block->firstChar();
            // Blocks with no character (indents and attach-only blocks) and characters already
            // shown before from are skipped.
            if (!first || first->serial < from) continue;
            order.blocks.emplace_back(block, static_cast<float>(baseIndex));
            // Ruby spreads over the time of its base.
            const float step = block->ruby.empty() || block->base.empty()
                                   ? 1.0f
                                   : static_cast<float>(block->base.size()) /
                                         static_cast<float>(block->ruby.size());
            for (std::size_t i = 0; i < block->ruby.size(); ++i)
                order.ruby.emplace_back(block->ruby[i], static_cast<float>(baseIndex) +
                                                            static_cast<float>(i) * step);
            for (const auto& c : block->base)
                order.base.emplace_back(c, static_cast<float>(baseIndex++));
        }
}

void CTextLayer::startTweens(const TweenList& tweens, const CDisplayOrder& order, bool hide) {
    std::vector<int32_t>& running = hide ? m_hideTweens : m_displayTweens;
    auto animate = [&](const CTweenInfo& info, const std::shared_ptr<IDisplayObject>& object,
                       float index) {
        const TweenParam param = kTweenParams[info.param];
        const float value = (object.get()->*param.get)();
        // Appearing characters jump to value+diff now and tween back to value; disappearing ones
        // tween from value to value+diff.
        const float from = info.out ? value : value + info.diff;
        const float to = info.out ? value + info.diff : value;
        if (!info.out) (object.get()->*param.set)(from);
        // Without a registry, the character jumps straight to the end value.
        if (!m_tweens) {
            (object.get()->*param.set)(to);
            return;
        }
        // Example: a delay of 30 ms at index 2.5 gives 75 ms; a negative product gives 0.
        const auto delay = static_cast<uint32_t>(std::max(0.0f, std::trunc(info.delay * index)));
        auto tween = std::make_unique<CTargetTween>(object, param.set, from, to,
                                                    static_cast<uint32_t>(std::max(info.time, 0)),
                                                    delay);
        tween->tween().setEase(info.ease);
        // The ids are kept so that finishDisplay, stopHideTweens and the done checks can find
        // these tweens.
        running.push_back(m_tweens->registerTween(std::move(tween)));
    };
    // Fisher-Yates over the indices, drawing from the engine generator.
    auto shuffle = [this](auto& list) {
        for (std::size_t i = list.size(); i > 1; --i) {
            // Only the indices are swapped, so each character keeps its object but gets a random
            // display slot. Without a generator, j is i-1 and the order stays as it is.
            const std::size_t j = m_random ? m_random() % i : i - 1;
            std::swap(list[i - 1].second, list[j].second);
        }
    };
    for (const CTweenInfo& info : tweens) {
        // Checked before animate indexes kTweenParams.
        if (info.param < CTweenInfo::kLeft || info.param >= CTweenInfo::kNone) continue;
        if (info.entire) {
            for (const auto& [block, index] : order.blocks)
                animate(info, block, index);
            continue;
        }
        if (info.randomdelay) {
            // Each tween entry shuffles its own copy, so two random entries get different orders.
            CDisplayOrder shuffled = order;
            shuffle(shuffled.base);
            shuffle(shuffled.ruby);
            for (const auto& [c, index] : shuffled.base)
                animate(info, c, index);
            for (const auto& [c, index] : shuffled.ruby)
                animate(info, c, index);
            continue;
        }
        for (const auto& [c, index] : order.base)
            animate(info, c, index);
        for (const auto& [c, index] : order.ruby)
            animate(info, c, index);
    }
}

void CTextLayer::startDisplay(const TweenList& tweens, bool continuing) {
    layout();
    // m_displayStart is a serial. When continuing, only characters printed since the last
    // startDisplay are animated.
    if (!continuing) m_displayStart = 0;
    if (!tweens.empty()) {
        CDisplayOrder order;
        computeDisplayOrder(m_displayStart, order);
        startTweens(tweens, order, false);
    }
    m_displayStart = m_charCount;
}

void CTextLayer::finishDisplay() {
    // The id list is emptied first; without a registry, the ids are simply dropped.
    for (int32_t id : std::exchange(m_displayTweens, {}))
        if (m_tweens) m_tweens->finishTween(id);
}

void CTextLayer::finishDisplayAndRelayout() {
    finishDisplay();
    // Tweens that were finished may have moved the blocks, and the next layout moves each block
    // back where it differs.
    m_laidOut = false;
}

namespace {
// Forgets the ids of tweens that have ended; true when none runs.
bool allEnded(CTweenRegistry* registry, std::vector<int32_t>& ids) {
    // Without a registry no id is kept. Ids the registry no longer finds count as ended.
    if (!registry) ids.clear();
    std::erase_if(ids, [registry](int32_t id) { return !registry->findTween(id); });
    return ids.empty();
}
} // namespace

bool CTextLayer::isDisplayDone() { return allEnded(m_tweens, m_displayTweens); }

bool CTextLayer::isHideDone() { return allEnded(m_tweens, m_hideTweens); }

void CTextLayer::stopHideTweens() {
    for (int32_t id : std::exchange(m_hideTweens, {}))
        if (m_tweens) m_tweens->stopTween(id);
}

void CTextLayer::clear(const TweenList& tweens) {
    // Display tweens are finished first, so hide tweens start from the final values. Old hide
    // tweens stop and the previous fading page is dropped.
    finishDisplay();
    stopHideTweens();
    m_fading.clear();
    if (!tweens.empty()) {
        // Layout first, so the hide tweens read current positions. All characters from serial 0
        // are animated.
        layout();
        CDisplayOrder order;
        computeDisplayOrder(0, order);
        startTweens(tweens, order, true);
        // The old page keeps being drawn while it goes away, until the next clear.
        m_fading = std::move(m_lines);
    }
    // Whether or not lines moved to m_fading, the page starts empty with serials from 0 and one
    // fresh line.
    m_lines.clear();
    m_charCount = 0;
    m_displayStart = 0;
    m_lineTop = 0;
    m_justBroke = false;
    startLine();
}

} // namespace kadrell
