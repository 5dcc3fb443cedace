/*
 * Pairs each engine message with an English meaning and adds those meanings to log lines. The
 * table is built once as a static array and handed out as a span. withEnglishMeanings tests every
 * entry against the line with holds, which treats each '%s' as a gap of any length. It then keeps
 * only the most specific matches.
 */
#include "core/EngineMessages.h"

#include <algorithm>
#include <vector>

namespace kadrell {

using namespace messages;

std::span<const EngineMessage> engineMessages() {
    // Two entries are spelled out as whole patterns with '%s'. A line assembled from the directive
    // head, a name and the tail still matches as one message, and so does any Lua function's
    // argument message.
    static const EngineMessage table[] = {
        {kBadParameters, "the tag's attributes are wrong"},
        {kBadParameter, "an attribute is wrong"},
        {kMissingParameters, "attributes are missing or wrong"},
        {kTargetNotFound, "the file or label to go to does not exist"},
        {kUnknownTag, "no tag and no macro has this name"},
        {kBadMode, "the mode attribute is wrong"},
        {kKeyConfigRoleMissing, "the role attribute is needed"},
        {kLoadRepaired, "the save was made with another script; its position was repaired"},
        {kLoadRepairFailed, "the save was made with another script and its position could not be repaired"},
        {kElseifWithoutIf, "[elseif] without an [if] before it"},
        {kElseifAfterElse, "[elseif] after [else]"},
        {kElseWithoutIf, "[else] without an [if] before it"},
        {kElseAfterElse, "a second [else]"},
        {kEndIfWithoutIf, "[/if] without an [if] before it"},
        {kEndLoopWithoutLoop, "[/loop] without a [loop] before it"},
        {kBadScpMode, "the mode attribute of &scpsupport is wrong"},
        {"未知のプリプロセッサ %s が見つかりました。無視されます。", "an unknown & line is ignored"},
        {kFileNotFoundOrUnsupported, "the file does not exist or its format is not supported"},
        {kFileNotFound, "the file does not exist"},
        {kFileUnsupported, "the file's format is not supported"},
        {kLayerNotFound, "no layer has this name"},
        {kNoSurface, "this layer has no picture"},
        {kNotEditable, "the pixels of this layer cannot be edited"},
        {kAnimationNotFound, "no animation has this name"},
        {kNoScreenshot, "[savess] without a [takess] before it"},
        {kTooWide, "this piece of text is wider than a line and is left out"},
        {kOverflow, "the message layer is full"},
        {kNoPairFont, "no [font] for this [/font]"},
        {kNestedRuby, "[ruby] inside [ruby]"},
        {kNoPairRuby, "no [ruby] for this [/ruby]"},
        {kLayerChanged, "the message layer changed"},
        {kNoPairChgmsg, "no [chgmsg] for this [/chgmsg]"},
        {kBadUrl, "the host does not exist or the URL is wrong"},
        {kSendFailed, "sending to the server failed"},
        {kReceiveFailed, "receiving from the server failed"},
        {kSecureConnectionFailed, "no secure connection to the server"},
        {kConnectFailed, "connecting to the server failed"},
        {kExchangeFailed, "talking to the server went wrong"},
        {kBadInfo, "the server answered wrongly while asked for the save's state"},
        {kBadUpload, "the server answered wrongly to the upload"},
        {kCannotOpen, "the file cannot be opened"},
        {"%sの引数が不正です", "wrong arguments to this Lua function"},
        {kAttributeFileNotFound, "the file this attribute names does not exist"},
        {kFileMissing, "the file does not exist"},
        {kCannotCreateFile, "the file to write cannot be made"},
        {kLuaFunctionNotFound, "no Lua function has this name"},
    };
    // The static array outlives every call, so the span stays valid.
    return table;
}

namespace {

// True when the pieces of `text` between its "%s" parts all stand in `line`, in order.
bool holds(std::string_view line, std::string_view text) {
    // Search position in the line: each piece must start at or after the end of the previous
    // piece's match.
    std::size_t from = 0;
    while (true) {
        const std::size_t gap = text.find("%s");
        const std::string_view piece = text.substr(0, gap);
        // Empty pieces, from a '%s' at the start or end of the pattern, match anything and are
        // skipped. Example: 'a %s b' holds in 'a x b' but not in 'b x a'.
        if (!piece.empty()) {
            const std::size_t found = line.find(piece, from);
            if (found == std::string_view::npos) return false;
            from = found + piece.size();
        }
        // No '%s' is left, so every piece was found in order.
        if (gap == std::string_view::npos) return true;
        // Skips the two characters of '%s' and goes on with the rest of the pattern.
        text.remove_prefix(gap + 2);
    }
}

} // namespace

std::string withEnglishMeanings(std::string_view utf8Line) {
    // All matches are collected first, because deciding whether to drop one needs the whole set.
    std::vector<const EngineMessage*> found;
    for (const EngineMessage& message : engineMessages())
        if (holds(utf8Line, message.text)) found.push_back(&message);
    // "modeパラメータが不正です。" holds "パラメータが不正です。": only the longer one is meant.
    std::string line(utf8Line);
    for (const EngineMessage* message : found) {
        // A match whose text lies inside another match's text is the shorter reading of the same
        // message and gets no meaning. The test compares the raw patterns, '%s' included.
        const bool inLonger = std::any_of(found.begin(), found.end(), [&](const EngineMessage* other) {
            return other != message && std::string_view(other->text).find(message->text) != std::string_view::npos;
        });
        if (inLonger) continue;
        // Meanings are appended in table order, each in parentheses after the original line.
        line += " (";
        line += message->english;
        line += ")";
    }
    return line;
}

} // namespace kadrell
