// The engine's part of a saved game: what a slot file keeps of the position, the modes, the
// handlers and the hooks, and how a load puts it back.
#include <algorithm>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "data/serial/CSerializer.h"
#include "input/CKadrellKeyConfig.h"
#include "script/CKadrell.h"
#include "script/EngineState.h"

namespace kadrell {

using namespace messages;

namespace {

// Field numbers of the slot's engine state. Numbers from 100 on are this engine's own
// additions: readers that do not know them skip them.
enum Field : uint32_t {
    // The number, not the place in this list, ties a value to the slot: every put and get below
    // uses these names, so renumbering one would make slots saved before no longer yield that
    // value under its new number.
    kAutoModeIndicator = 19,
    kSkipAllowed = 2,
    kAutoMode = 72,
    kCommandSkip = 73,
    kControlSkip = 74,
    kMacroFiles = 36,
    kReadTracking = 71,
    kCaret = 3,
    kCallStack = 4,
    kRightClickEnabled = 6,
    kRightClickFile = 51,
    kRightClickActive = 7,
    kRightClickDepth = 8,
    kDebugMode = 9,
    kDebugLevel = 39,
    kDecideEndsAutoMode = 57,
    kStopEndsAutoMode = 58,
    kSyncChannels = 35,
    kPassUnread = 68,
    kAvoidPicture = 81,
    kAvoidWindowButton = 82,
    kBacklogEnabled = 15,
    kHiddenLayers = 16,
    kHideEnabled = 17,
    kBacklogHiddenLayers = 37,
    kCursorAutoHide = 79,
    kKeyHandlers = 56,
    kRepeatKeyHandlers = 78,
    // saveState, loadState and savedEventHandlers all add the event's own enum value to this
    // number, so the enum values of OnAutoModeIn through OnBacklogOut decide which field numbers
    // are used; reordering those events moves their fields too.
    kFirstEventSlot = 40, // 40–49: automodein … backlogout
    kWindowButtonHandlers = 83,
    kWindowButtonHandler = 77,
    kDirChgHandler = 33,
    kOnEnterFrame = 34,
    kOnClickWaitIn = 38,
    kOnSave = 50,
    kOnLoad = 69,
    kOnClickWaitOut = 70,
    kOnInputEvent = 84,
    kOnDebugSkipOut = 80,
    kKeyConfig = 65,
    kVariables = 30,
    // Ours: state a game can set that would otherwise be lost by a load.
    kVideoFinishHandler = 100,
    kSoundFinishHandler = 101,
    kAutoModeAllowed = 102,
    // loadState carries deadlines over only when this field is present; a slot without it keeps
    // its deadlines exactly as saved.
    kSavedAt = 103, // frame clock at saving, to carry wait deadlines over
};

// Caret fields.
enum CaretField : uint32_t {
    // These numbers live inside the caret's own object, so they may repeat numbers of the engine
    // fields above.
    kFile = 1,
    kIndex = 2,
    kDeadline = 3,
    kWaitTimed = 4,
    kWaitTextShown = 5,
    kWaitTextHidden = 6,
    kWaitSound = 7,
    kWaitVideo = 8,
    kSoundChannel = 9,
    kSoundId = 10,
    kVideoLayer = 11,
    kExitHandlers = 12,
    kBlock = 13,
    kStatus = 14,
    kPreviousStatus = 15,
};

// A message layer's auto-mode indicator as its settings block.
struct IconInfo {
    std::string layer;
    bool enabled = false;
    // Written as its own object, so fields 1 and 2 here cannot clash with the engine's numbers.
    void save(CSerializer& s) const {
        s.putString(1, layer);
        s.putBool(2, enabled);
    }
    void load(CSerializer& s) {
        s.getString(1, layer);
        s.getBool(2, enabled);
    }
};

// Role → key codes, written as the key configuration's block.
struct KeySetsRecord {
    CKeyConfig::KeySets keys;
    void save(CSerializer& s) const {
        // Layout: the role count under field 1, then for each role its number, its code count and
        // its codes, all under field 0; load must read them back in exactly this order.
        s.putU32(1, static_cast<uint32_t>(keys.size()));
        for (const auto& [role, codes] : keys) {
            s.putInt(0, role);
            s.putU32(0, static_cast<uint32_t>(codes.size()));
            for (int code : codes) s.putInt(0, code);
        }
    }
    void load(CSerializer& s) {
        uint32_t roles = 0;
        // Any failed read stops the load: roles read up to that point are kept and the rest are
        // lost.
        if (!s.getCount(1, roles)) return;
        for (uint32_t r = 0; r < roles; ++r) {
            int32_t role = 0;
            uint32_t count = 0;
            if (!s.getInt(0, role) || !s.getCount(0, count)) return;
            // keys[role] creates the set on first use, so a role that appears twice merges its
            // codes, and the set drops duplicate codes.
            std::set<int>& codes = keys[role];
            for (uint32_t c = 0; c < count; ++c) {
                int32_t code = 0;
                if (!s.getInt(0, code)) return;
                codes.insert(code);
            }
        }
    }
};

// A value from Running through DialogWait is cast back unchanged; anything outside that range,
// including a number from a damaged slot, yields `fallback`.
CKadrell::STATUS statusOf(int32_t value, CKadrell::STATUS fallback) {
    // Frozen and Exit are never states to resume in.
    if (value < CKadrell::Running || value > CKadrell::DialogWait) return fallback;
    return static_cast<CKadrell::STATUS>(value);
}

} // namespace

// `block` holds whatever copy saveState's withBlock put there; the status values are stored as
// plain ints.
void CKadrell::CCaret::save(CSerializer& s) const {
    s.putString(kFile, file);
    s.putInt(kIndex, index);
    s.putU32(kDeadline, deadline);
    s.putBool(kWaitTimed, waitTimed);
    s.putBool(kWaitTextShown, waitTextShown);
    s.putBool(kWaitTextHidden, waitTextHidden);
    s.putBool(kWaitSound, waitSound);
    s.putBool(kWaitVideo, waitVideo);
    s.putString(kSoundChannel, soundChannel);
    s.putInt(kSoundId, soundId);
    s.putString(kVideoLayer, videoLayer);
    s.putObjects(kExitHandlers, exitHandlers);
    s.putObject(kBlock, block);
    s.putInt(kStatus, status);
    s.putInt(kPreviousStatus, previousStatus);
}

void CKadrell::CCaret::load(CSerializer& s) {
    s.getString(kFile, file);
    s.getInt(kIndex, index);
    s.getU32(kDeadline, deadline);
    s.getBool(kWaitTimed, waitTimed);
    s.getBool(kWaitTextShown, waitTextShown);
    s.getBool(kWaitTextHidden, waitTextHidden);
    s.getBool(kWaitSound, waitSound);
    s.getBool(kWaitVideo, waitVideo);
    s.getString(kSoundChannel, soundChannel);
    s.getInt(kSoundId, soundId);
    s.getString(kVideoLayer, videoLayer);
    s.getObjects(kExitHandlers, exitHandlers);
    s.getObject(kBlock, block);
    int32_t value = 0;
    // Both statuses pass through statusOf, so an out-of-range number resumes as Running; when a
    // field cannot be read, the current value is left unchanged.
    if (s.getInt(kStatus, value)) status = statusOf(value, Running);
    if (s.getInt(kPreviousStatus, value)) previousStatus = statusOf(value, Running);
}

void CKadrell::saveState(CSerializer& s) const {
    // Each position keeps a copy of the block it stands at, so a load into an edited script
    // can find where that block went.
    auto withBlock = [this](CCaret caret) {
        // The caret comes in by value, so only the saved copy gets the block; it stays empty when
        // the file is not loaded or the index lies outside the script, and repairPosition then
        // leaves that position as it is.
        const CScriptLoader::ScriptPtr script = m_scripts.find(caret.file);
        const bool inside = script && caret.index >= 0 &&
                            static_cast<std::size_t>(caret.index) < script->blocks.size();
        caret.block = inside ? script->blocks[static_cast<std::size_t>(caret.index)] : CScriptBlock();
        return caret;
    };
    s.putBool(kAutoMode, m_autoMode);
    // The indicators are turned into IconInfo objects keyed by message layer, so each layer's
    // settings can be written as one object.
    std::map<std::string, IconInfo> indicators;
    for (const auto& [messageLayer, indicator] : m_autoModeIndicators)
        indicators[messageLayer] = IconInfo{indicator.layer, indicator.enabled};
    s.putObjectMap(kAutoModeIndicator, indicators);
    s.putBool(kSkipAllowed, m_skipAllowed);
    s.putBool(kCommandSkip, m_commandSkip);
    s.putBool(kControlSkip, m_controlSkip);
    s.putStrings(kMacroFiles, m_macroFiles);
    s.putBool(kReadTracking, m_readTracking);
    s.putObject(kCaret, withBlock(m_caret));
    // A count followed by one caret per entry; loadState and savedEventHandlers read it back with
    // getObjects.
    s.putU32(kCallStack, static_cast<uint32_t>(m_callStack.size()));
    for (const CCaret& entry : m_callStack) s.putObject(0, withBlock(entry));
    s.putBool(kRightClickEnabled, m_rclickEnabled);
    s.putString(kRightClickFile, m_rclickFile);
    s.putBool(kRightClickActive, m_rclickActive);
    s.putInt(kRightClickDepth, m_rclickDepth);
    s.putInt(kDebugMode, m_log.debugMode());
    s.putInt(kDebugLevel, m_log.debugLevel());
    s.putBool(kDecideEndsAutoMode, m_decideEndsAutoMode);
    s.putBool(kStopEndsAutoMode, m_stopEndsAutoMode);
    s.putStrings(kSyncChannels, m_syncChannels);
    s.putBool(kPassUnread, m_passUnread);
    s.putString(kAvoidPicture, m_avoidPicture);
    s.putInt(kAvoidWindowButton, m_avoidWindowButton);
    s.putBool(kBacklogEnabled, m_backlogEnabled);
    s.putStrings(kHiddenLayers, m_hiddenLayers);
    s.putBool(kHideEnabled, m_hideEnabled);
    s.putStrings(kBacklogHiddenLayers, m_backlogHiddenLayers);
    s.putInt(kCursorAutoHide, m_cursorState.autoHideDelay);
    s.putObjectMap(kKeyHandlers, m_keyHandlers);
    s.putObjectMap(kRepeatKeyHandlers, m_repeatKeyHandlers);
    // Event slots OnAutoModeIn through OnBacklogOut map to fields 40 onward; the slots after them
    // have fixed fields of their own further down.
    for (int slot = OnAutoModeIn; slot <= OnBacklogOut; ++slot)
        s.putObject(kFirstEventSlot + static_cast<uint32_t>(slot), m_events[slot]);
    s.putObjectMap(kWindowButtonHandlers, m_windowButtons);
    s.putObject(kWindowButtonHandler, m_events[OnWindowButton]);
    s.putObject(kDirChgHandler, m_events[OnDirChg]);
    s.putString(kOnEnterFrame, onEnterFrame);
    s.putString(kOnClickWaitIn, onClickWaitIn);
    s.putString(kOnSave, onSave);
    s.putString(kOnLoad, onLoad);
    s.putString(kOnClickWaitOut, onClickWaitOut);
    s.putString(kOnInputEvent, onInputEvent);
    s.putString(kOnDebugSkipOut, onDebugSkipOut);
    s.putObject(kKeyConfig, KeySetsRecord{m_keyConfig->keySets()});
    s.putObject(kVariables, m_variables);
    s.putObject(kVideoFinishHandler, m_events[OnVideoFinish]);
    s.putObject(kSoundFinishHandler, m_events[OnSoundFinish]);
    s.putBool(kAutoModeAllowed, m_autoModeAllowed);
    // The frame clock of this run, so that a later load can turn absolute deadlines into time
    // remaining.
    s.putU32(kSavedAt, m_now);
}

void CKadrell::loadState(CSerializer& s) {
    s.getBool(kAutoMode, m_autoMode);
    std::map<std::string, IconInfo> indicators;
    // Entries from the slot are added or overwritten, but indicators of other message layers
    // already in the map stay.
    if (s.getObjectMap(kAutoModeIndicator, indicators))
        for (const auto& [messageLayer, indicator] : indicators)
            m_autoModeIndicators[messageLayer] = {indicator.layer, indicator.enabled};
    s.getBool(kSkipAllowed, m_skipAllowed);
    s.getBool(kCommandSkip, m_commandSkip);
    s.getBool(kControlSkip, m_controlSkip);
    s.getStrings(kMacroFiles, m_macroFiles);
    s.getBool(kReadTracking, m_readTracking);
    s.getObject(kCaret, m_caret);
    std::vector<CCaret> stack;
    // The call stack is replaced only when the slot has one; otherwise the current stack remains.
    if (s.getObjects(kCallStack, stack)) m_callStack.assign(stack.begin(), stack.end());
    s.getBool(kRightClickEnabled, m_rclickEnabled);
    s.getString(kRightClickFile, m_rclickFile);
    s.getBool(kRightClickActive, m_rclickActive);
    s.getInt(kRightClickDepth, m_rclickDepth);
    int32_t value = 0;
    if (s.getInt(kDebugMode, value)) m_log.setDebugMode(value);
    if (s.getInt(kDebugLevel, value)) m_log.setDebugLevel(value);
    s.getBool(kDecideEndsAutoMode, m_decideEndsAutoMode);
    s.getBool(kStopEndsAutoMode, m_stopEndsAutoMode);
    s.getStrings(kSyncChannels, m_syncChannels);
    s.getBool(kPassUnread, m_passUnread);
    s.getString(kAvoidPicture, m_avoidPicture);
    s.getInt(kAvoidWindowButton, m_avoidWindowButton);
    s.getBool(kBacklogEnabled, m_backlogEnabled);
    s.getStrings(kHiddenLayers, m_hiddenLayers);
    s.getBool(kHideEnabled, m_hideEnabled);
    s.getStrings(kBacklogHiddenLayers, m_backlogHiddenLayers);
    s.getInt(kCursorAutoHide, m_cursorState.autoHideDelay);
    s.getObjectMap(kKeyHandlers, m_keyHandlers);
    s.getObjectMap(kRepeatKeyHandlers, m_repeatKeyHandlers);
    for (int slot = OnAutoModeIn; slot <= OnBacklogOut; ++slot)
        s.getObject(kFirstEventSlot + static_cast<uint32_t>(slot), m_events[slot]);
    s.getObjectMap(kWindowButtonHandlers, m_windowButtons);
    s.getObject(kWindowButtonHandler, m_events[OnWindowButton]);
    s.getObject(kDirChgHandler, m_events[OnDirChg]);
    s.getString(kOnEnterFrame, onEnterFrame);
    s.getString(kOnClickWaitIn, onClickWaitIn);
    s.getString(kOnSave, onSave);
    s.getString(kOnLoad, onLoad);
    s.getString(kOnClickWaitOut, onClickWaitOut);
    s.getString(kOnInputEvent, onInputEvent);
    s.getString(kOnDebugSkipOut, onDebugSkipOut);
    KeySetsRecord keys;
    // The key sets are replaced only when the block was read, so a slot without it keeps the
    // current configuration.
    if (s.getObject(kKeyConfig, keys)) m_keyConfig->setKeySets(std::move(keys.keys));
    s.getObject(kVariables, m_variables);
    s.getObject(kVideoFinishHandler, m_events[OnVideoFinish]);
    s.getObject(kSoundFinishHandler, m_events[OnSoundFinish]);
    s.getBool(kAutoModeAllowed, m_autoModeAllowed);

    // Deadlines count on the frame clock of the run that saved; carry over what was left.
    uint32_t savedAt = 0;
    if (s.getU32(kSavedAt, savedAt)) {
        auto carry = [&](CCaret& caret) {
            // A deadline of 0 means there is no timed wait, so it is left alone.
            if (caret.deadline == 0) return;
            // The difference is taken in unsigned arithmetic and then read as signed, which
            // survives a clock wrap. Example: deadline 5000, savedAt 4200 gives 800 left; with
            // m_now at 100 the new deadline is 900. A deadline already past gives a negative
            // value, which is clamped to 0, so the new deadline is m_now.
            const auto left = static_cast<int32_t>(caret.deadline - savedAt);
            caret.deadline = m_now + static_cast<uint32_t>(std::max(left, 0));
            // A result of 0 would mean "no deadline" and drop the wait, so it is moved to 1.
            if (caret.deadline == 0) caret.deadline = 1;
        };
        carry(m_caret);
        for (CCaret& entry : m_callStack) carry(entry);
    }
    // The scripts of every position, then the positions checked against them.
    for (const CCaret& entry : m_callStack) m_scripts.load(entry.file);
    m_scripts.load(m_caret.file);
    for (CCaret& entry : m_callStack) repairPosition(entry);
    repairPosition(m_caret);
    // Cleared so that no script from before the load is still held when enterFile takes up the
    // caret's file.
    m_script.reset();
    m_scriptFile.clear();
    enterFile(m_caret.file);
    // These mirror the three modes that finishRestore switches off, so they start at 0 after a
    // load.
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip"})
        m_variables.SetInt(name, 0);
}

// Collects every handler block stored in a slot without loading the slot: the key, repeat-key and
// window-button maps, the single handler fields, the event slots and the exit handlers of the
// current position and of each call-stack entry. Fields that are absent add nothing.
std::vector<CScriptBlock> savedEventHandlers(CSerializer& s) {
    std::vector<CScriptBlock> handlers;
    for (uint32_t field : {kKeyHandlers, kRepeatKeyHandlers}) {
        std::map<int32_t, CScriptBlock> keys;
        s.getObjectMap(field, keys);
        for (auto& [key, handler] : keys) handlers.push_back(std::move(handler));
    }
    std::map<int32_t, CScriptBlock> buttons;
    s.getObjectMap(kWindowButtonHandlers, buttons);
    for (auto& [button, handler] : buttons) handlers.push_back(std::move(handler));
    std::vector<uint32_t> single = {kWindowButtonHandler, kDirChgHandler, kVideoFinishHandler,
                                    kSoundFinishHandler};
    for (int slot = CKadrell::OnAutoModeIn; slot <= CKadrell::OnBacklogOut; ++slot)
        single.push_back(kFirstEventSlot + static_cast<uint32_t>(slot));
    for (uint32_t field : single) {
        CScriptBlock handler;
        if (s.getObject(field, handler)) handlers.push_back(std::move(handler));
    }
    // The current position comes first, then the call-stack entries, so its exit handlers are
    // listed before theirs.
    std::vector<CKadrell::CCaret> positions(1);
    s.getObject(kCaret, positions.front());
    std::vector<CKadrell::CCaret> stack;
    s.getObjects(kCallStack, stack);
    positions.insert(positions.end(), stack.begin(), stack.end());
    for (CKadrell::CCaret& caret : positions)
        for (CScriptBlock& handler : caret.exitHandlers) handlers.push_back(std::move(handler));
    return handlers;
}

void CKadrell::repairPosition(CCaret& caret) {
    // An empty block means saveState found nothing at the index, so there is nothing to match
    // against.
    if (caret.block.empty()) return;
    std::string cached;
    const CScriptLoader::ScriptPtr script = m_scripts.find(caret.file, &cached);
    if (!script) return;
    // A non-empty `cached` replaces the position's file name with the one find reports.
    if (!cached.empty()) caret.file = cached;
    const auto& blocks = script->blocks;
    const bool inside = caret.index >= 0 && static_cast<std::size_t>(caret.index) < blocks.size();
    if (inside && blocks[static_cast<std::size_t>(caret.index)].sameTag(caret.block)) return;
    // The search starts at the first block, so when identical tags repeat, the position moves to
    // the earliest one. Example: the saved index is 120 and the tag now stands at 125, so the
    // index becomes 125.
    auto found = std::find_if(blocks.begin(), blocks.end(),
                              [&](const CScriptBlock& block) { return block.sameTag(caret.block); });
    // With no match, the index is kept and only logged, so the position may point at another
    // block.
    if (found == blocks.end()) {
        log(1, fromUtf8(kLoadRepairFailed, engineEncoding()) + " file:" + caret.file +
                   " index:" + std::to_string(caret.index));
        return;
    }
    const auto index = static_cast<std::size_t>(found - blocks.begin());
    log(1, fromUtf8(kLoadRepaired, engineEncoding()) + " file:" + caret.file + " index:" +
               std::to_string(caret.index) + "->" + std::to_string(index));
    caret.index = static_cast<int32_t>(index);
}

void CKadrell::finishRestore(STATUS saved, STATUS savedPrevious) {
    // No transition survives a load, so one that was running counts as finished.
    m_caret.status = saved == TransitionWait ? savedPrevious : saved;
    if (m_caret.status == TransitionWait) m_caret.status = Running;
    m_caret.previousStatus = savedPrevious;
    // Typing into ime, a sync tween and a transition that ignores clicks are waits that only
    // their tag's own work ends, and that work is not saved: the script goes on, and ime starts
    // again so the player can still type.
    if (m_caret.status == Waiting && !m_caret.waiting() && m_caret.deadline == 0) {
        // `before` wraps around for index 0, but the index > 0 test below keeps that value from
        // being used.
        const auto before = static_cast<std::size_t>(m_caret.index - 1);
        if (m_script && m_caret.index > 0 && before < m_script->blocks.size() &&
            m_script->blocks[before].name() == "ime")
            --m_caret.index;
        m_caret.status = Running;
    }
    // Auto mode and both skips are always off after a restore, whatever the slot held.
    m_autoMode = m_commandSkip = m_controlSkip = false;
    m_glyphShown = false;
}

} // namespace kadrell
