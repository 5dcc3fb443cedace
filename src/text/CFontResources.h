#pragma once
// What the fonts of every text layer share: the file factory and image loaders they read with,
// the FreeType faces loaded from game files, which .rft files use the UTF-8 table, and the
// installed families. The engine makes one and hands it to every font chain.
#include <memory>
#include <vector>

#include "text/CFont.h"
#include "text/CFreeTypeFont.h"
#include "text/CRenderedFontFile.h"
#include "text/CSystemFontCatalog.h"

namespace kadrell {

class CFileFactory;
class IImageLoader;

struct CFontResources {
    CFontResources(std::shared_ptr<CFileFactory> fileFactory,
                   std::shared_ptr<IImageLoader> imageLoaders)
        : files(std::move(fileFactory)), loaders(std::move(imageLoaders)) {}

    std::shared_ptr<CFileFactory> files;
    std::shared_ptr<IImageLoader> loaders;
    std::shared_ptr<CFreeTypeFont::CFaceRegistry> faces =
        std::make_shared<CFreeTypeFont::CFaceRegistry>();
    std::shared_ptr<CRenderedFontFile::CCharsetMemory> rftCharsets =
        std::make_shared<CRenderedFontFile::CCharsetMemory>();
    std::shared_ptr<CSystemFontCatalog> systemFonts = std::make_shared<CSystemFontCatalog>();
};

// A new chain in the order faces are tried: font files, pre-rendered fonts, installed fonts.
std::vector<std::shared_ptr<CFont>> makeFontChain(const CFontResources& resources);

} // namespace kadrell
