/*
 * Decides whether a script block read from a save may stand in a record. Its tag must be in the
 * record's allowed list, and a tag named by its handler attribute must not be one of the
 * outside-reaching tags listed here. Both checks are linear searches over small fixed lists.
 */
#include "save/RecordCheck.h"

#include <algorithm>

namespace kadrell {

namespace {

constexpr std::string_view kOutsideTags[] = {
    "file",   "callnative", "lua",        "calllua",     "openbrowser", "httpget", "httppost",
    "unison", "debug",      "debugprint", "debugreload", "macroadd",    "macrodel"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool reachesOutsideGame(std::string_view tag) {
    return listed(kOutsideTags, tag);
}

std::string refusedRecord(const CScriptBlock& block, std::span<const std::string_view> allowed) {
    if (block.empty()) return {};
    // The refusal text names the offending tag in brackets, so a block named "lua" gives "[lua]".
    if (!listed(allowed, block.name())) return "[" + block.name() + "]";
    // Clicks, tween ends and media ends run the tag named by `handler`.
    if (const std::string* handler = block.find("handler"); handler && reachesOutsideGame(*handler))
        return "[" + block.name() + " handler=" + *handler + "]";
    return {};
}

} // namespace kadrell
