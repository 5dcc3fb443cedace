// The engine's own tags: jumps, calls, conditionals, waits, macros.
#include <algorithm>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "script/CKadrell.h"
#include "script/CScriptParser.h"
#include "script/TagNames.h"

namespace kadrell {

using namespace messages;

namespace {


// Splits `[tag data=…]` at commas; a backslash makes the next character literal, multibyte
// characters stay whole.
std::vector<std::string> splitTagData(const std::string& data) {
    // Starts with one empty item, so empty data yields a single empty string and each comma opens
    // the next item. For example, `a,b\,c` gives "a" and "b,c".
    std::vector<std::string> items(1);
    const TextEncoding encoding = engineEncoding();
    for (std::size_t i = 0; i < data.size();) {
        std::size_t length = characterLengthAt(encoding, data, i);
        // A backslash makes whatever character follows it literal, whether that is a comma or
        // another backslash. A backslash as the very last byte has nothing after it and is kept as
        // itself.
        if (length == 1 && data[i] == '\\' && i + 1 < data.size()) {
            ++i;
            length = characterLengthAt(encoding, data, i);
        } else if (length == 1 && data[i] == ',') {
            items.emplace_back();
            ++i;
            continue;
        }
        // The length comes from the engine's encoding, so a multibyte character is copied whole
        // and its later bytes are never tested as a comma or backslash.
        items.back().append(data, i, length);
        i += length;
    }
    return items;
}

} // namespace

// Each name listed in engineTagGroups gets a handler, in that order. Names found in `own` call the
// matching member, four names do nothing, and the rest log that the tag is unavailable. A name in
// `own` that no group lists is never registered.
void CKadrell::registerTags() {
    using Method = void (CKadrell::*)(CScriptBlock&, bool);
    const std::unordered_map<std::string_view, Method> own = {
        {"\x0Bgoto", &CKadrell::tagGoto},     {"tag", &CKadrell::tagTag},
        {"stop", &CKadrell::tagStop},         {"jump", &CKadrell::tagJumpOrCall},
        {"call", &CKadrell::tagJumpOrCall},   {"return", &CKadrell::tagReturn},
        {"exit", &CKadrell::tagExit},         {"@", &CKadrell::tagClickWait},
        {"wait", &CKadrell::tagWait},         {"if", &CKadrell::tagIf},
        {"elseif", &CKadrell::tagIf},         {"loop", &CKadrell::tagIf},
        {"rclick", &CKadrell::tagRClick},     {"macroadd", &CKadrell::tagMacroFiles},
        {"macrodel", &CKadrell::tagMacroFiles}, {"automode", &CKadrell::tagAutoMode},
        {"skip", &CKadrell::tagSkip},         {"alreadyread", &CKadrell::tagAlreadyRead},
        {"hide", &CKadrell::tagHide},         {"avoid", &CKadrell::tagAvoid},
        {"exec", &CKadrell::tagExec},         {"reset", &CKadrell::tagReset},
        {"debug", &CKadrell::tagDebug},       {"debugprint", &CKadrell::tagDebug},
        {"debugreload", &CKadrell::tagDebug}, {"caption", &CKadrell::tagCaption},
        {"openbrowser", &CKadrell::tagOpenBrowser}, {"callnative", &CKadrell::tagCallNative},
    };
    auto ignore = [](CScriptBlock&, bool) {};
    for (const TagGroup& group : engineTagGroups()) {
        for (std::string_view name : group.names) {
            TagHandler handler;
            if (auto it = own.find(name); it != own.end()) {
                handler = [this, method = it->second](CScriptBlock& block, bool quiet) {
                    (this->*method)(block, quiet);
                };
            } else if (name == "lua" || name == "statusbar" || name == "vibrate" || name == "trophy") {
                handler = ignore;
            } else {
                handler = [this](CScriptBlock& block, bool quiet) { tagNotAvailable(block, quiet); };
            }
            m_tags.add(std::string(name), std::move(handler));
        }
    }
}

void CKadrell::tagNotAvailable(CScriptBlock& block, bool) {
    logBlockError(1, block, "this tag is not available in this build yet");
}

// The target index was stored on the block under kJumpIndex, and moving the caret's index is the
// whole jump.
void CKadrell::tagGoto(CScriptBlock& block, bool) { m_caret.index = intAttribute(block, kJumpIndex); }

void CKadrell::tagIf(CScriptBlock& block, bool) {
    // Jumps only when "estimate" reads 0; otherwise the caret is left as it is.
    if (intAttribute(block, "estimate") == 0) m_caret.index = intAttribute(block, kJumpIndex);
}

void CKadrell::tagJumpOrCall(CScriptBlock& block, bool) {
    const std::string file = block.get("file"), label = block.get("label");
    // A call is refused before any lookup once callStackFull says so; a jump has no such check.
    if (block.name() == "call" && callStackFull(block)) return;
    // call and jump return true on failure, and only that logs the target-not-found error.
    const bool failed = block.name() == "call" ? call(file, label) : jump(file, label);
    if (failed) logBlockError(1, block, kTargetNotFound);
}

void CKadrell::tagReturn(CScriptBlock&, bool) {
    // When returnFromCall returns true, the script ends with Exit status.
    if (returnFromCall()) setStatus(Exit);
}

void CKadrell::tagExit(CScriptBlock&, bool) { setStatus(Exit); }

void CKadrell::tagStop(CScriptBlock&, bool) {
    // Display starts at once unless skipping. Like tagClickWait, this opens a new page afterwards;
    // only a stop can also end auto mode, and only when m_stopEndsAutoMode is set.
    m_services.text->startDisplay(!isSkipping());
    setStatus(Stopped);
    if (m_stopEndsAutoMode) automode(false, false);
    pageStarted();
}

void CKadrell::tagClickWait(CScriptBlock&, bool) {
    m_services.text->startDisplay(!isSkipping());
    setStatus(ClickWait);
    pageStarted();
}

void CKadrell::tagWait(CScriptBlock& block, bool) {
    const int32_t input = intAttribute(block, "input");
    // An input=2 wait is dropped entirely while skipping. input=1 turns whichever wait is set up
    // below into a click wait.
    if (input == 2 && isSkipping()) return;
    // A deadline of 0 means none, so a wait that ends at clock 0 ends at 1 instead.
    auto deadlineAt = [](uint32_t when) { return when ? when : 1u; };
    if (const std::string* channel = block.find("se")) {
        ISoundService& sound = *m_services.sound;
        if (!sound.hasChannel(*channel)) return;
        if (!block.has("time")) {
            m_caret.waitSound = true;
            m_caret.soundChannel = *channel;
            m_caret.soundId = sound.soundId(*channel);
        } else {
            const uint32_t start = sound.startTime(*channel);
            // With `time`, the deadline counts from when the sound started: a start of 5000 with
            // time=300 gives 5300. A start of 0 sets up no wait, and the tag does nothing.
            if (start == 0) return;
            m_caret.waitTimed = true;
            m_caret.deadline = deadlineAt(start + static_cast<uint32_t>(intAttribute(block, "time")));
        }
    } else if (const std::string* layer = block.find("video")) {
        m_caret.waitVideo = true;
        m_caret.videoLayer = *layer;
    } else {
        // Scenario 1 waits for the text to be fully shown and forces its display, and 2 waits for
        // it to be hidden. Any other value is a timed wait from the current clock: m_now 1200 with
        // time=500 gives a deadline of 1700.
        switch (intAttribute(block, "scenario")) {
        case 1:
            m_caret.waitTextShown = true;
            m_services.text->startDisplay(true);
            break;
        case 2: m_caret.waitTextHidden = true; break;
        default:
            m_caret.waitTimed = true;
            m_caret.deadline = deadlineAt(m_now + static_cast<uint32_t>(intAttribute(block, "time")));
            m_services.text->startDisplay(!isSkipping());
            break;
        }
    }
    setStatus(input == 1 ? ClickWait : Waiting);
}

void CKadrell::tagTag(CScriptBlock& block, bool quiet) {
    const std::vector<std::string> items = splitTagData(block.get("data"));
    // The item count must be odd: a tag name followed by key/value pairs. For example, `bg,file,x`
    // builds a `bg` block with file=x, while empty data gives one empty name and is rejected.
    if (items.size() % 2 == 0 || items[0].empty()) {
        logBlockError(1, block, kBadParameters);
        return;
    }
    // The built block takes the line and source of the tag that built it, so it is reported there.
    CScriptBlock built(items[0], block.line());
    built.setSource(block.source());
    for (std::size_t i = 1; i + 1 < items.size(); i += 2) built.set(items[i], items[i + 1]);
    execute(built, quiet);
}

void CKadrell::tagMacro(CScriptBlock& block, bool) {
    if (callStackFull(block)) return;
    // Macro files are tried newest-added first, and the first whose call to a label named after
    // the tag succeeds wins. The tag's attributes then become string variables of the frame that
    // call pushed.
    for (auto it = m_macroFiles.rbegin(); it != m_macroFiles.rend(); ++it) {
        const std::string file = *it; // call() may change the list's owner state
        if (call(file, block.name())) continue;
        CKadrellVariables* frame = m_variables.TopFrame();
        for (const auto& [key, value] : block.attributes()) frame->SetString(key, value);
        return;
    }
    logBlockError(1, block, kUnknownTag);
}

void CKadrell::tagMacroFiles(CScriptBlock& block, bool) {
    const std::string& file = block.get("file");
    auto it = std::find(m_macroFiles.begin(), m_macroFiles.end(), file);
    // Adding a file that is already listed changes nothing, and removing one that is not listed is
    // silent.
    if (block.name() == "macroadd") {
        if (it == m_macroFiles.end()) m_macroFiles.push_back(file);
    } else if (it != m_macroFiles.end()) {
        m_macroFiles.erase(it);
    }
}

void CKadrell::tagRClick(CScriptBlock& block, bool) {
    // Right click stays allowed unless allow is exactly "0"; `file` is passed as a pointer that is
    // null when absent.
    setRightClick(block.get("allow") != "0", block.find("file"));
}

} // namespace kadrell
