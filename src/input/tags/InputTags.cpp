/*
 * Applies the input tags. runKeyConfigTag empties the role, then rebinds it from the comma list.
 * runMouseTag applies its three independent attribute groups to the cursor and to the auto-hide
 * state.
 */
#include "input/tags/InputTags.h"

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"

namespace kadrell {

void runKeyConfigTag(const CScriptBlock& block, CKeyConfig& config, const TagErrorSink& error) {
    if (!block.has("role")) {
        if (error) error(block, messages::kKeyConfigRoleMissing);
        return;
    }
    const int role = readInteger(block.get("role"));
    // Clearing first makes the list replace the old bindings, so a tag without keys leaves the
    // role empty.
    config.clearRole(role);
    std::string_view keys = block.get("keys");
    while (!keys.empty()) {
        const std::size_t comma = keys.find(',');
        const std::string_view item = keys.substr(0, comma);
        // An empty item ("1,,13" or a trailing comma) binds nothing.
        if (!item.empty()) config.addKey(role, readInteger(item));
        if (comma == std::string_view::npos) break;
        // For example, with "1,13," the text left after 13 is empty and the loop ends.
        keys.remove_prefix(comma + 1);
    }
}

void runMouseTag(const CScriptBlock& block, const CInputBase& input, ICursorControl& cursor,
                 CursorState& state, uint32_t now) {
    if (block.has("left") && block.has("top")) {
        const auto client =
            input.clientPointOf({readInteger(block.get("left")), readInteger(block.get("top"))});
        if (client) cursor.moveCursorToClient(client->x, client->y);
    }
    if (block.has("hide")) {
        state.hidden = block.get("hide") != "0";
        cursor.showCursor(!state.hidden);
    }
    if (block.has("autohide")) {
        state.autoHideDelay = readInteger(block.get("autohide"));
        // A nonzero delay starts the rest timer from this frame; zero shows the cursor in case
        // auto-hide had hidden it.
        if (state.autoHideDelay != 0)
            state.lastMoveTime = now;
        else
            cursor.showCursor(true);
    }
}

} // namespace kadrell
