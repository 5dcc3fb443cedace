/*
 * Builds a font chain from one shared resource set. The file-based FreeType font comes first, then
 * the pre-rendered font, then the installed-font fallback.
 */
#include "text/CFontResources.h"

#include "text/CRenderedFont.h"
#include "text/CSystemFont.h"

namespace kadrell {

std::vector<std::shared_ptr<CFont>> makeFontChain(const CFontResources& resources) {
    return {
        std::make_shared<CFreeTypeFont>(resources.files, resources.faces),
        std::make_shared<CRenderedFont>(resources.loaders, resources.files, resources.rftCharsets),
        std::make_shared<CSystemFont>(resources.systemFonts)};
}

} // namespace kadrell
