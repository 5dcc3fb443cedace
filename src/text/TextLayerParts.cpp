// The lines, blocks and characters of a text layer: each draws and takes input for what it
// holds, and reports changes below it so power saving sees a character fade.
#include "text/CTextLayer.h"

#include <algorithm>

namespace kadrell {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneBlock;
using COneChar = CTextLayer::COneChar;

// ---- character ----

COneChar::COneChar(int serial, std::shared_ptr<ILayer> glyph, float advance)
    : serial(serial), glyph(std::move(glyph)), advance(advance) {
    // Scale and rotation turn around the middle of the glyph.
    setAnchorX(advance * 0.5f);
    // getHeight reads the member glyph, which the initializer list has already filled; with no
    // glyph the anchor's Y is 0.
    setAnchorY(getHeight() * 0.5f);
}

float COneChar::getHeight() const { return glyph ? glyph->getHeight() : 0; }

int COneChar::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    // Any dirty bit of the glyph is folded into kDirtyAppearance, so a change inside the glyph
    // marks the character for redraw.
    if (glyph && glyph->getDirtyFlags()) bits |= kDirtyAppearance;
    return bits;
}

void COneChar::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    // The glyph's flags are cleared together with the character's, so a handled change is not
    // reported again.
    if (glyph) glyph->clearHandledFlags();
}

void COneChar::processInput(const CMatrix2D& world, float alpha, int) {
    if (glyph) glyph->update(world, alpha);
}

void COneChar::draw(const CMatrix2D& world, float alpha, int) {
    if (glyph) glyph->render(world, alpha);
}

// ---- block ----

int COneBlock::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    // Both rows are checked; one dirty character is enough to mark the block's appearance dirty.
    for (const auto* row : {&base, &ruby})
        for (const CharPtr& c : *row)
            if (c->getDirtyFlags()) bits |= kDirtyAppearance;
    if (attached && attached->getDirtyFlags()) bits |= kDirtyAppearance;
    return bits;
}

void COneBlock::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    for (const auto* row : {&base, &ruby})
        for (const CharPtr& c : *row)
            c->clearHandledFlags();
    if (attached) attached->clearHandledFlags();
}

namespace {
CMatrix2D attachedMatrix(const CMatrix2D& world, TPoint<float> at) {
    CMatrix2D m = world;
    m.translate(at.x, at.y);
    return m;
}
} // namespace

void COneBlock::processInput(const CMatrix2D& world, float alpha, int) {
    // Ruby characters are handled before the base ones, and the attached layer last, so it is
    // drawn above both rows.
    for (const auto* row : {&ruby, &base})
        for (const CharPtr& c : *row)
            c->update(world, alpha);
    // attachedMatrix shifts world by attachedAt; e.g. (10, -4) places the attached layer 10 right
    // of and 4 above the block's origin.
    if (attached) attached->update(attachedMatrix(world, attachedAt), alpha);
}

void COneBlock::draw(const CMatrix2D& world, float alpha, int) {
    for (const auto* row : {&ruby, &base})
        for (const CharPtr& c : *row)
            c->render(world, alpha);
    if (attached) attached->render(attachedMatrix(world, attachedAt), alpha);
}

// Base characters come first; a block with only ruby gives its first ruby character, and an empty
// block gives null.
COneChar* COneBlock::firstChar() const {
    if (!base.empty()) return base.front().get();
    if (!ruby.empty()) return ruby.front().get();
    return nullptr;
}

// ---- line ----

int COneLine::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    for (const BlockPtr& block : blocks)
        if (block->getDirtyFlags()) bits |= kDirtyAppearance;
    return bits;
}

void COneLine::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    for (const BlockPtr& block : blocks)
        block->clearHandledFlags();
}

void COneLine::processInput(const CMatrix2D& world, float alpha, int) {
    for (const BlockPtr& block : blocks)
        block->update(world, alpha);
}

void COneLine::draw(const CMatrix2D& world, float alpha, int) {
    for (const BlockPtr& block : blocks)
        block->render(world, alpha);
}

void COneLine::append(BlockPtr block) {
    // Width adds up while height keeps the tallest block; count counts base characters only, not
    // ruby.
    width += block->width;
    height = std::max(height, block->height);
    count += static_cast<int>(block->base.size());
    blocks.push_back(std::move(block));
}

COneLine::BlockPtr COneLine::takeLast() {
    // The line must have a block: back() is taken without a check.
    BlockPtr block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    count -= static_cast<int>(block->base.size());
    // Height cannot be undone by subtraction, so it is worked out again from the blocks left;
    // heights 20, 32 and 24 give 32 after the 24 is taken, and 0 once none are left.
    height = 0;
    for (const BlockPtr& rest : blocks)
        height = std::max(height, rest->height);
    return block;
}

} // namespace kadrell
