/*
 * Keeps the process-wide map of rendered glyphs and the per-size-class atlases they were packed
 * into. It can write a dump to engine paths and read one back. dump numbers each distinct page
 * surface in the order the map yields it and writes one PNG per page. It then writes an index: a
 * u32 count, then per glyph the face string, five u32s (three colours, style/size/code, page
 * number) and four edges as float bit patterns. restore reloads the pages first, then rebuilds
 * entries from the index against them.
 */
#include "text/CGlyphCache.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "data/file/CBinaryStream.h"
#include "data/file/CFile.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/image/CPng.h"
#include "graphics/image/IImageLoader.h"

namespace kadrell {

namespace {

const char* const kIndexName = "index.dat";

// The float's bit pattern is copied out, so each rectangle edge round-trips through the index
// exactly.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

CGlyphCache& CGlyphCache::instance() {
    static CGlyphCache cache;
    return cache;
}

size_t CGlyphCache::CKeyHash::operator()(const CKey& key) const {
    size_t hash = std::hash<std::string>()(key.face);
    // Each key part is folded in by multiply-then-xor, so keys differing in any colour or code
    // usually hash apart.
    for (uint32_t part : {key.color, key.shadowColor, key.outlineColor, key.styleSizeCode})
        hash = hash * 1000003u ^ part;
    return hash;
}

const CClippedSurface* CGlyphCache::find(const CKey& key) const {
    auto found = m_glyphs.find(key);
    // Elements of an unordered_map do not move on rehash. The pointer stays valid until that key
    // is replaced or the cache is cleared.
    return found == m_glyphs.end() ? nullptr : &found->second;
}

void CGlyphCache::insert(const CKey& key, const CClippedSurface& glyph) {
    m_glyphs.insert_or_assign(key, glyph);
}

CAtlas& CGlyphCache::atlas(int sizeClass) {
    // operator[] inserts an empty slot for a new size class, which is filled on the spot. Every
    // class in the map therefore has an atlas.
    std::unique_ptr<CAtlas>& atlas = m_atlases[sizeClass];
    if (!atlas) atlas = std::make_unique<CAtlas>(m_atlasBytes);
    return *atlas;
}

void CGlyphCache::clear() {
    m_glyphs.clear();
    m_atlases.clear();
    // The byte total restarts together with the atlases.
    m_atlasBytes = 0;
}

bool CGlyphCache::dump(const std::string& prefix) const {
    std::map<const ISurface*, uint32_t> pageNumbers;
    CBinaryStream index;
    index.writeU32(static_cast<uint32_t>(m_glyphs.size()));
    CPng png;
    for (const auto& [key, glyph] : m_glyphs) {
        auto [page, added] =
            pageNumbers.emplace(glyph.getSurface().get(), uint32_t(pageNumbers.size()));
        // A page is saved only the first time it is seen. A failed save aborts the dump before the
        // index is written.
        if (added && png.save(*glyph.getSurface(), prefix + std::to_string(page->second) + ".png"))
            return true;
        index.writeString(key.face);
        for (uint32_t value :
             {key.color, key.shadowColor, key.outlineColor, key.styleSizeCode, page->second})
            index.writeU32(value);
        const TRect<float>& rect = glyph.getRect();
        for (float edge : {rect.left(), rect.top(), rect.right(), rect.bottom()})
            index.writeU32(floatBits(edge));
    }
    const CMemory bytes = index.take();
    FileHandle file;
    if (CreateFileForWrite(prefix + kIndexName, engineEncoding(), &file) || !file) return true;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The dump fails if the index cannot be created, is written short, or cannot be flushed.
    return std::fflush(file.get()) != 0 || !written;
}

bool CGlyphCache::restore(const std::string& prefix, const CFileFactory& files,
                          IImageLoader& loaders, IGraphicsRenderer& renderer) {
    // Pages that fail to decode keep their number, so later pages are still found by it.
    std::vector<std::shared_ptr<ISurface>> pages;
    for (;;) {
        std::shared_ptr<CFile> file = files.Create();
        // Pages are probed as 0.png, 1.png and so on. The first missing name ends the list, so
        // later pages are not read.
        if (!file || file->Open(prefix + std::to_string(pages.size()) + ".png")) break;
        std::shared_ptr<ISurface> page = renderer.createSurface();
        // A page that fails to decode is kept as a null slot at its number.
        if (!page || loaders.load(*page, *file)) page.reset();
        pages.push_back(std::move(page));
    }

    std::shared_ptr<CFile> file = files.Create();
    if (!file || file->Open(prefix + kIndexName)) return true;
    CBinaryStream index{CMemory(file->ReadAll())};
    uint32_t count = 0;
    if (!index.readU32(count)) return true;
    for (uint32_t i = 0; i < count; ++i) {
        CKey key;
        uint32_t page = 0, edges[4];
        bool complete = index.readString(key.face) && index.readU32(key.color) &&
                        index.readU32(key.shadowColor) && index.readU32(key.outlineColor) &&
                        index.readU32(key.styleSizeCode) && index.readU32(page);
        for (uint32_t& edge : edges)
            complete = complete && index.readU32(edge);
        // A truncated entry stops the restore with failure. Entries inserted before it stay.
        if (!complete) return true;
        // Entries pointing past the pages, or at a page that failed to decode, are dropped
        // silently.
        if (page >= pages.size() || !pages[page]) continue;
        const float left = bitsFloat(edges[0]), top = bitsFloat(edges[1]);
        const float right = bitsFloat(edges[2]), bottom = bitsFloat(edges[3]);
        const ISurface& surface = *pages[page];
        // Edges must be finite and ordered and lie strictly inside the page. On a 64-pixel-wide
        // page, a right edge of 64 is rejected.
        const bool inside = std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
                            std::isfinite(bottom) && left >= 0 && top >= 0 && right >= left &&
                            bottom >= top && right < float(surface.getWidth()) &&
                            bottom < float(surface.getHeight());
        if (!inside) continue;
        insert(key,
               CClippedSurface(pages[page], TRect<float>::fromEdges(left, top, right, bottom)));
    }
    return false;
}

} // namespace kadrell
