#pragma once
// Every glyph rendered in the process, by face, colours, style, size and code, with the atlas
// pages they live on. Glyphs are never evicted: a game's character set is small and each one
// is drawn once. One of the three objects the engine keeps process-wide. The cache can be
// written to disk (pages as PNG plus "index.dat") and read back at start-up.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "text/CAtlas.h"
#include "text/CClippedSurface.h"

namespace kadrell {

class CFileFactory;
class IGraphicsRenderer;
class IImageLoader;

class CGlyphCache {
  public:
    struct CKey {
        std::string face;
        uint32_t color = 0; // 0xRRGGBB
        uint32_t shadowColor = 0;
        uint32_t outlineColor = 0;
        uint32_t styleSizeCode = 0; // style << 24 | size << 16 | code
        bool operator==(const CKey&) const = default;
    };

    static CGlyphCache& instance();

    CGlyphCache() = default;
    CGlyphCache(const CGlyphCache&) = delete;
    CGlyphCache& operator=(const CGlyphCache&) = delete;

    const CClippedSurface* find(const CKey& key) const;
    void insert(const CKey& key, const CClippedSurface& glyph);
    size_t size() const { return m_glyphs.size(); }

    // The atlas of a size class (size / 8), made on first use.
    CAtlas& atlas(int sizeClass);
    size_t atlasCount() const { return m_atlases.size(); }
    // Bytes of every atlas page ever made.
    uint64_t atlasBytes() const { return m_atlasBytes; }

    // Writes prefix + "0.png", "1.png", … (the pages glyphs are on) and prefix + "index.dat".
    // Paths are engine paths. True means failed.
    bool dump(const std::string& prefix) const;
    // Reads a dump: the pages until one is missing, then the index. Entries that do not fit
    // their page are skipped. True means failed (no index, or a damaged one; what was read
    // before the damage stays).
    bool restore(const std::string& prefix, const CFileFactory& files, IImageLoader& loaders,
                 IGraphicsRenderer& renderer);

    // Forgets everything (the end of a run; tests).
    void clear();

  private:
    struct CKeyHash {
        size_t operator()(const CKey& key) const;
    };

    std::unordered_map<CKey, CClippedSurface, CKeyHash> m_glyphs;
    std::map<int, std::unique_ptr<CAtlas>> m_atlases;
    uint64_t m_atlasBytes = 0;
};

} // namespace kadrell
