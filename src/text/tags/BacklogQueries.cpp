/*
 * Answers the var tag's get_backlog_size and get_backlog_tags by writing script variables. The
 * size query stores the page count under the given name. The tags query writes one numbered string
 * for each start font (when allfont is set) and for each stored block of one page, then the total
 * under name.size.
 */
#include "text/tags/BacklogQueries.h"

#include "core/IntegerReading.h"
#include "data/tags/MessageQueries.h"
#include "script/CKadrell.h"
#include "text/tags/CBacklogService.h"

namespace kadrell {

bool runBacklogQuery(CKadrell& engine, const std::string& system, const CScriptBlock& block) {
    if (system != "get_backlog_size" && system != "get_backlog_tags") return false;
    auto* service = dynamic_cast<CBacklogService*>(engine.services().backlog.get());
    CKadrellVariables& variables = engine.variables();
    const std::string& name = block.get("name");
    // Without a backlog service the count is 0, so get_backlog_size writes 0 and every page asked
    // for by get_backlog_tags is out of range, which also keeps `service` from being used while
    // null.
    const std::size_t pages = service ? service->backlog().pageCount() : 0;
    if (system == "get_backlog_size") {
        variables.SetInt(name, static_cast<int32_t>(pages));
        return true;
    }
    const int32_t page = readInteger(block.get("page"));
    // A page outside [0, page count) still counts as handled but writes nothing, not even
    // name.size.
    if (page < 0 || static_cast<std::size_t>(page) >= pages) return true;
    const CBackLog& backlog = service->backlog();
    int32_t count = 0;
    const std::string* allFont = block.find("allfont");
    // Fonts take the first numbers and blocks continue after them; e.g. 2 fonts and 3 blocks give
    // name.0 to name.4 and name.size 5, while without allfont the same page gives name.0 to name.2
    // and name.size 3.
    if (allFont && *allFont != "0")
        for (const CFontProperty& font : backlog.pageFonts(static_cast<std::size_t>(page)))
            variables.SetString(name + "." + std::to_string(count++), font.toText());
    for (const CScriptBlock& stored : backlog.pageBlocks(static_cast<std::size_t>(page)))
        variables.SetString(name + "." + std::to_string(count++), commaForm(stored, engineEncoding()));
    variables.SetInt(name + ".size", count);
    return true;
}

} // namespace kadrell
