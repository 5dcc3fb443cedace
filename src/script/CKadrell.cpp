/*
 * Runs a story script one block at a time inside the host's frame loop. frame updates input,
 * services and Lua hooks, handles mode keys, then calls runExecutor repeatedly. In Running, each
 * step takes queued blocks from m_pending before the block at the caret; in the wait states,
 * evaluateWait or per-status code decides when to return to Running. A caret (file, index, status
 * and wait conditions) is pushed on m_callStack by call and by runHandler, and restored by
 * returnFromCall; each push pairs with a variable frame push, each pop with a frame pop. Status
 * changes go through setStatus and restoreStatus, which fire event handlers and automatic saves.
 */
#include "script/CKadrell.h"

#include <algorithm>
#include <new>

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "input/CKadrellInput.h"
#include "input/CKadrellKeyConfig.h"
#include "script/BuildInfo.h"
#include "script/TagNames.h"

namespace kadrell {

namespace {

// Logged text is cut to 10239 bytes after the indent; logBlockError shrinks the block's text so
// its prefix and message fit the same limit.
constexpr std::size_t kLogLineLimit = 10240;
constexpr int kKeyF5 = 116;
constexpr int kKeyPageUp = 33;

} // namespace

// Drops every wait condition so evaluateWait finds nothing to wait for; file, index, status and
// exit handlers are kept.
void CKadrell::CCaret::clearWaits() {
    deadline = 0;
    waitTimed = waitTextShown = waitTextHidden = waitSound = waitVideo = false;
    soundChannel.clear();
    soundId = 0;
    videoLayer.clear();
}

CKadrell::CKadrell(IInputDevice& device, ICursorControl& cursor, IEngineHost& host, uint32_t seed)
    : m_host(host), m_input(std::make_unique<CKadrellInput>(device)),
      m_keyConfig(std::make_unique<CKadrellKeyConfig>(*m_input)), m_random(seed),
      m_scripts(&m_log, nullptr), m_cursor(cursor) {
    m_variables.AddQuoteCharacter();
    registerTags();
    // A new instance starts with the same run state as after a reset, without touching any
    // service.
    clearRunState();
}

CKadrell::~CKadrell() = default;

int32_t CKadrell::intAttribute(const CScriptBlock& block, std::string_view key) {
    return readInteger(block.get(key));
}

// ---- reset and system variables ----

void CKadrell::clearRunState() {
    // Only engine-side state is reset here; layers, text, backlog and system variables are left to
    // reset. Defaults: skipping allowed, auto mode not allowed, both decide and stop end auto
    // mode, and hide and backlog keys enabled.
    m_caret = CCaret();
    m_callStack.clear();
    m_pending.clear();
    m_posted.clear();
    m_variables.ClearFrames();
    // The macro file list starts with macro.iet alone.
    m_macroFiles = {"macro.iet"};
    m_read.clear();
    m_readSet = nullptr;
    m_script.reset();
    m_scriptFile.clear();
    m_readTracking = true;
    m_autoMode = m_commandSkip = m_controlSkip = m_avoid = false;
    m_autoModeAllowed = false;
    m_autoModeIndicators.clear();
    m_skipAllowed = true;
    m_decideEndsAutoMode = m_stopEndsAutoMode = true;
    m_syncChannels.clear();
    m_avoidPicture.clear();
    m_glyphShown = false;
    m_debugSkipTarget = 0;
    m_rclickEnabled = m_rclickActive = false;
    m_rclickFile = "rclick.iet";
    m_rclickDepth = 0;
    m_hideEnabled = m_backlogEnabled = true;
    m_requestRightClick = m_requestHide = m_requestBacklog = false;
    m_hiddenLayers.clear();
    m_backlogHiddenLayers.clear();
    // Event slots are emptied in place; runHandler does nothing for an empty block.
    for (CScriptBlock& handler : m_events) handler = CScriptBlock();
    m_keyHandlers.clear();
    m_repeatKeyHandlers.clear();
    m_windowButtons.clear();
    // In windowButton, 0 swallows the button while avoid mode is on and 2 ends avoid mode first.
    // Any other value, such as this default, runs the handler with avoid mode left on.
    m_avoidWindowButton = 1;
    onEnterFrame.clear();
    onClickWaitIn.clear();
    onClickWaitOut.clear();
    onDebugSkipOut.clear();
    onSave.clear();
    onLoad.clear();
    onInputEvent.clear();
    m_cursorState = CursorState();
}

// Fills the s.* values scripts read about the engine: versions, paths from the runtime settings,
// and credits converted to the engine encoding. Also sets the build stamp, the reported desktop
// version and a zeroed set of status flags.
void CKadrell::publishSystemVariables() {
    const CDynamicVariables& settings = CDynamicVariables::instance();
    m_variables.SetInt("s.engineversion", 2683);
    m_variables.SetInt("s.minimumsupportversion", 1103);
    m_variables.SetInt("s.savedataversion", 1002);
    m_variables.SetString("s.datapath", settings.getString("GameDataPath"));
    m_variables.SetString("s.savepath", settings.getString("SaveDataPath"));
    m_variables.SetString("s.copyright", engineText(kEngineCredits));
    m_variables.SetString("s.builddate", buildDateStamp());
    m_variables.SetString("s.windowsversion", kReportedWindowsVersion);
    m_variables.SetInt("s.windowstouch", 0);
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid", "s.status.windowbutton"})
        m_variables.SetInt(name, 0);
}

// Brings the engine back to the boot script. keepSystemData skips resetting volumes, loading
// system files and publishing the s.* values. Returns true when the boot script cannot be loaded,
// the same convention as jump and call.
bool CKadrell::reset(bool keepSystemData) {
    clearRunState();
    const CDynamicVariables& settings = CDynamicVariables::instance();
    m_variables.SetTextEncoding(engineEncoding()); // fixed once system.ini has been read
    m_log.setDebugMode(settings.getInt("ini.DebugMode"));
    m_log.setDebugLevel(settings.getInt("ini.DebugLevel"));
    m_cursor.showCursor(true);
    m_services.stage->clearLayers();
    m_services.text->clearPages();
    m_services.backlog->reset();
    m_services.video->stopFullWindow(); // a movie over the whole window would hide the new game
    if (!keepSystemData) {
        // Volumes and the auto-mode wait are set to 1000 before the system files are loaded and
        // the s.* values published.
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            m_variables.SetInt(name, 1000);
        m_services.save->loadSystemFiles();
        publishSystemVariables();
    }
    // Every channel's gain is -1 here; frame passes the per-channel s.segain.* values instead.
    m_services.sound->applyVolumes(m_variables.GetInt("s.bgmvol"), m_variables.GetInt("s.sevol"),
                                   [](const std::string&) { return -1; });
    const std::string boot = settings.getString("ini.Boot");
    std::string cached;
    // load returns true on failure and otherwise gives the cached name, whose block 0 becomes the
    // caret.
    if (m_scripts.load(boot, &cached)) return true;
    m_caret.file = cached;
    m_caret.index = 0;
    enterFile(cached);
    return false;
}

// ---- status ----

void CKadrell::forceStatus(STATUS status) {
    // Unlike setStatus, this ignores Frozen and runs no hooks, handlers or saves.
    m_caret.previousStatus = m_caret.status;
    m_caret.status = status;
}

void CKadrell::setStatus(STATUS status) {
    // For setStatus, Frozen is final; only forceStatus can leave it.
    if (m_caret.status == Frozen) return;
    m_caret.previousStatus = m_caret.status;
    m_caret.status = status;
    switch (status) {
    case Running:
        // onClickWaitOut fires only when a click wait gives way to Running, and it fires before
        // the waits are cleared.
        if (m_caret.previousStatus == ClickWait) callLuaHook(onClickWaitOut, "onClickWaitOut", false);
        m_caret.clearWaits();
        m_services.text->resetClickWaitGlyph();
        m_glyphShown = false;
        break;
    case ClickWait:
        callLuaHook(onClickWaitIn, "onClickWaitIn", false);
        // Automatic saves are skipped while skipping, so skipping through many waits does not save
        // at each one.
        if (!isSkipping()) m_services.save->automaticSave();
        break;
    case Stopped:
    case TransitionWait:
        if (!isSkipping()) m_services.save->automaticSave();
        break;
    case Hidden: runEventSlot(OnHideIn); break;
    case Backlog: runEventSlot(OnBacklogIn); break;
    case Exit: m_services.save->exitSave(); break;
    default: break;
    }
}

// Returns to previousStatus, which holds one level only: hiding during a ClickWait and then
// restoring brings back ClickWait. Exit handlers run newest first and after the status is
// restored.
void CKadrell::restoreStatus() {
    const STATUS leaving = m_caret.status;
    m_caret.status = m_caret.previousStatus;
    // The list is moved out and cleared before the loop, so handlers that add exit handlers do not
    // change the list being walked.
    std::vector<CScriptBlock> handlers = std::move(m_caret.exitHandlers);
    m_caret.exitHandlers.clear();
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) runHandler(*it);
    if (leaving == Hidden) runEventSlot(OnHideOut);
    if (leaving == Backlog) runEventSlot(OnBacklogOut);
}

bool CKadrell::isSkipping() const {
    // A debug skip target counts as skipping even when skipping is not allowed; command and
    // control skip count only while allowed.
    return (m_skipAllowed && (m_commandSkip || m_controlSkip)) || m_debugSkipTarget != 0;
}

// ---- modes ----

void CKadrell::setModeVariable(const char* name, bool on) { m_variables.SetInt(name, on ? 1 : 0); }

void CKadrell::runEventSlot(EventSlot slot) { runHandler(m_events[slot]); }

void CKadrell::automode(bool on, bool force) {
    // Nothing happens when the mode already has the wanted value, so In and Out events never
    // repeat. force bypasses m_autoModeAllowed only for turning on.
    if (on == m_autoMode) return;
    if (on && !m_autoModeAllowed && !force) return;
    m_autoMode = on;
    // The current message layer's indicator comes up; going off takes down every one, also
    // that of a layer that stopped being the current one meanwhile.
    const std::string current = m_variables.GetString("s.current_message_layer");
    for (const auto& [messageLayer, indicator] : m_autoModeIndicators)
        if (indicator.enabled && (!on || messageLayer == current))
            m_services.stage->setLayerVisible(indicator.layer, on);
    setModeVariable("s.status.automode", on);
    runEventSlot(on ? OnAutoModeIn : OnAutoModeOut);
    // With no other wait on the caret, clearing the deadline keeps the click wait from advancing
    // on the auto-mode timer.
    if (!on && !m_caret.waiting()) m_caret.deadline = 0;
}

// Turning skipping off ends any command or control skip, along with its variable and Out event;
// turning it on starts nothing.
void CKadrell::skipAllowed(bool on) {
    if (on == m_skipAllowed) return;
    m_skipAllowed = on;
    if (on) return;
    if (m_commandSkip) {
        m_commandSkip = false;
        setModeVariable("s.status.commandskip", false);
        runEventSlot(OnCommandSkipOut);
    }
    if (m_controlSkip) {
        m_controlSkip = false;
        setModeVariable("s.status.controlskip", false);
        runEventSlot(OnControlSkipOut);
    }
}

void CKadrell::commandSkip(bool on, bool force) {
    if (on == m_commandSkip) return;
    // force starts command skip even while skipping is not allowed.
    if (on && !m_skipAllowed && !force) return;
    m_commandSkip = on;
    setModeVariable("s.status.commandskip", on);
    runEventSlot(on ? OnCommandSkipIn : OnCommandSkipOut);
}

void CKadrell::avoid(bool on) {
    if (on == m_avoid) return;
    m_avoid = on;
    // Leaving avoid mode passes an empty picture name; frame reacts to the avoid keys only while a
    // picture is set.
    m_services.stage->showAvoidPicture(on ? m_avoidPicture : std::string());
    m_services.sound->setMuted(on);
    setModeVariable("s.status.avoid", on);
}

void CKadrell::setRightClick(bool enabled, const std::string* file) {
    m_rclickEnabled = enabled;
    // A null file keeps the current right-click script.
    if (file) m_rclickFile = *file;
}

bool CKadrell::windowButton(int button) {
    auto it = m_windowButtons.find(button);
    // A button-specific handler wins over the general OnWindowButton slot. Returns false only when
    // neither exists; a button swallowed by avoid mode still counts as handled.
    const CScriptBlock& handler = it != m_windowButtons.end() ? it->second : m_events[OnWindowButton];
    if (handler.empty()) return false;
    if (m_avoid) {
        if (m_avoidWindowButton == 0) return true;
        if (m_avoidWindowButton == 2) avoid(false);
    }
    // Modal states are left first so the handler runs from the state beneath; a running transition
    // is finished instead.
    switch (m_caret.status) {
    case Hidden:
    case Backlog:
    case VideoWait:
    case HttpWait:
    case DialogWait: restoreStatus(); break;
    case TransitionWait: m_services.stage->finishTransition(); break;
    default: break;
    }
    m_variables.SetInt("s.status.windowbutton", button);
    return runHandler(CScriptBlock(handler));
}

// Repeat handlers fire on isPush and the others on isDecide (see evaluateWait); each key holds one
// handler of each kind.
void CKadrell::setKeyHandler(int key, bool repeat, CScriptBlock handler) {
    (repeat ? m_repeatKeyHandlers : m_keyHandlers)[key] = std::move(handler);
}

void CKadrell::removeKeyHandler(int key, bool repeat) {
    (repeat ? m_repeatKeyHandlers : m_keyHandlers).erase(key);
}

void CKadrell::mouseMoved() { m_cursorState.mouseMoved(m_now, m_cursor); }

// ---- logging ----

void CKadrell::log(int level, std::string_view text) {
    // The cut line goes first to the Lua filter and, in debug mode 2, to the debug server; the log
    // gets it only when neither takes it.
    if (!m_log.enabled(level)) return;
    std::string line = indent();
    line.append(text.substr(0, kLogLineLimit - 1));
    if (m_services.lua->filterLog(line)) return;
    if (m_log.debugMode() == 2 && m_services.debug->sendLog(line)) return;
    m_log.write(level, line);
}

void CKadrell::logBlockError(int level, const CScriptBlock& block, std::string_view utf8Message) {
    if (!m_log.enabled(level)) return;
    const int32_t line = block.line();
    // A negative line number marks a block whose file comes from the block itself; the sign is
    // dropped for display, so -12 prints as "(12)".
    const std::string& file = line < 0 ? block.source() : m_caret.file;
    const std::string where = file + "(" + std::to_string(line < 0 ? -line : line) + "): ";
    const std::string message = " " + engineText(utf8Message);
    // The message must fit on the line whatever the size of the block's values.
    const std::size_t used = where.size() + message.size();
    // With a 40-byte prefix and a 60-byte message the block text gets 10239 - 100 = 10139 bytes;
    // when prefix and message alone fill the line it gets 0.
    const std::size_t room = used < kLogLineLimit - 1 ? kLogLineLimit - 1 - used : 0;
    log(level, where + block.toString(room) + message);
}

void CKadrell::callLuaHook(std::string& hook, const char* what, bool clearOnError) {
    if (hook.empty()) return;
    std::string error;
    if (m_services.lua->callHook(hook, error)) return;
    log(1, std::string("[Lua] ") + what + " " + hook + ": " + error);
    // clearOnError drops a failing hook, so a per-frame hook such as onEnterFrame logs its error
    // once rather than every frame.
    if (clearOnError) hook.clear();
}

// ---- positions ----

void CKadrell::enterFile(const std::string& file) {
    // Re-entering the current file changes nothing. Otherwise the per-file read flags are sized to
    // the block count so m_readSet is indexed by block index. A file that is not found leaves
    // m_readSet null, which turns read tracking off.
    if (file == m_scriptFile && m_script) return;
    m_scriptFile = file;
    m_script = m_scripts.find(file);
    m_readSet = nullptr;
    if (m_script) {
        std::vector<bool>& read = m_read[file];
        read.resize(m_script->blocks.size());
        m_readSet = &read;
    }
}

bool CKadrell::loadScript(const std::string& name) { return m_scripts.load(name); }

bool CKadrell::jump(const std::string& fileName, const std::string& label) {
    // Returns true on failure (script not loadable or label unknown) and leaves the caret
    // untouched then. An empty file name means the current file; an empty label means block 0.
    const std::string& file = fileName.empty() ? m_caret.file : fileName;
    std::string cached;
    if (m_scripts.load(file, &cached)) return true;
    CScriptLoader::ScriptPtr script = m_scripts.find(cached);
    int32_t index = 0;
    if (!label.empty()) {
        auto it = script->labels.find(label);
        if (it == script->labels.end()) return true;
        index = it->second;
    }
    m_caret.file = cached;
    m_caret.index = index;
    enterFile(cached);
    // Execution moved on: whatever the old position waited for is over.
    if (m_caret.status == ClickWait || m_caret.status == Stopped || m_caret.status == Waiting)
        setStatus(Running);
    m_caret.clearWaits();
    m_services.text->resetClickWaitGlyph();
    m_glyphShown = false;
    return false;
}

bool CKadrell::callStackFull(const CScriptBlock& at) {
    // runHandler calls this before a handler call; call itself refuses silently at the same depth
    // and leaves the report to its callers.
    if (m_callStack.size() < kMaxCallDepth) return false;
    logBlockError(1, at, "the call stack is " + std::to_string(kMaxCallDepth) +
                             " calls deep; this call is refused (does a call or macro call itself "
                             "without end?)");
    return true;
}

bool CKadrell::call(const std::string& file, const std::string& label) {
    if (m_callStack.size() >= kMaxCallDepth) return true; // callers report it with their block
    // The saved caret remembers the executing block, and its index already points past it, so the
    // caller resumes after the calling tag.
    CCaret saved = m_caret;
    saved.block = m_executing;
    m_callStack.push_back(std::move(saved));
    // On a failed jump the entry is popped again and no frame is pushed, keeping m_callStack and
    // the variable frames in step.
    if (jump(file, label)) {
        m_callStack.pop_back();
        return true;
    }
    // Nested calls inside the right-click script are counted, so only the return from its
    // outermost level ends it.
    if (m_rclickActive) ++m_rclickDepth;
    m_variables.PushFrame();
    return false;
}

bool CKadrell::returnFromCall() {
    // With nothing to return to this gives true, which executeNextBlock treats as the end of the
    // game.
    if (m_callStack.empty()) return true;
    m_caret = std::move(m_callStack.back());
    m_callStack.pop_back();
    enterFile(m_caret.file);
    // A return at depth 0 leaves the right-click script itself, which ends that mode and makes a
    // quiet save.
    if (m_rclickActive) {
        if (m_rclickDepth > 0) {
            --m_rclickDepth;
        } else {
            m_rclickActive = false;
            m_services.save->quietSave();
        }
    }
    m_variables.PopFrame();
    return false;
}

// Turns an event handler block into a jump, a call or a queued tag; with file or label it jumps,
// or calls when call is anything but "0". With only a handler name it pushes the caret as a call
// from an empty position. A named handler is then renamed into that tag and queued in m_pending,
// which executeNextBlock serves before the script. Returns true when execution was redirected; an
// empty block, a full stack or a failed jump gives false.
bool CKadrell::runHandler(const CScriptBlock& handler) {
    if (handler.empty()) return false;
    bool moved = false;
    // Lua may take the event itself; moved then reports whether it redirected execution.
    if (m_services.lua->filterEvent(handler, moved)) return moved;
    const std::string* file = handler.find("file");
    const std::string* label = handler.find("label");
    const std::string* callAttribute = handler.find("call");
    const std::string* name = handler.find("handler");
    // Only handlers that end up calling need a stack slot, so only they are checked against the
    // depth limit.
    const bool calls = file || label ? callAttribute && *callAttribute != "0" : name != nullptr;
    if (calls && callStackFull(handler)) return false;
    if (file || label) {
        const std::string target = file ? *file : std::string();
        const std::string where = label ? *label : std::string();
        const bool failed = callAttribute && *callAttribute != "0" ? call(target, where)
                                                                   : jump(target, where);
        if (failed) return false;
    } else if (name) {
        // Run as a subroutine from an empty position, so execution comes back here after.
        m_callStack.push_back(m_caret);
        m_caret = CCaret();
        // Once the queued tag has run, the end-of-file path returns to the saved caret when this
        // empty position has no blocks.
        enterFile(std::string());
        if (m_rclickActive) ++m_rclickDepth;
        m_variables.PushFrame();
    }
    if (name) {
        CScriptBlock block = handler;
        block.setName(*name);
        m_pending.push_back(std::move(block));
    }
    return true;
}

void CKadrell::reloadScripts() {
    // Every cached script is dropped; each caller's file and the current one are loaded again so
    // returns still find their files. Positions stay as block indexes.
    m_scripts.clear();
    m_script.reset();
    m_scriptFile.clear();
    for (const CCaret& entry : m_callStack) m_scripts.load(entry.file);
    m_scripts.load(m_caret.file);
    enterFile(m_caret.file);
}

void CKadrell::showReloadMessage() {
    m_host.showMessage("デバッグ", "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                                   "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                                   "異常な動作になることがあります。");
}

// ---- executing blocks ----

bool CKadrell::resolveReferences(CScriptBlock& block, std::string* logAttributes) {
    // Each leading $ is one round of evaluation: "$$name" evaluates "name", then evaluates that
    // result again. Values without a leading $ stay as they are. Secret values are masked in the
    // log text, both raw and resolved.
    for (const auto& [key, value] : block.attributes()) {
        const bool secret = CScriptBlock::isSecret(key);
        if (logAttributes) *logAttributes += " " + key + "=\"" + (secret ? CScriptBlock::kMaskedValue : value) + "\"";
        if (value.empty() || value[0] != '$') continue;
        std::size_t signs = value.find_first_not_of('$');
        if (signs == std::string::npos) signs = value.size();
        std::string resolved = value.substr(signs);
        for (std::size_t i = 0; i < signs; ++i) {
            std::string next;
            bool tooLong = false;
            m_variables.Evaluate(resolved, next, &tooLong);
            resolved = std::move(next);
            // The tag is refused on the first value that grows too long; attributes resolved
            // before it keep their new values.
            if (tooLong) {
                logBlockError(1, block, "the value of " + key + " would be longer than the " +
                                            std::to_string(CVariables::kMaxTextBytes >> 20) +
                                            " MiB a text may have; the tag is not run");
                return false;
            }
        }
        if (logAttributes) *logAttributes += "(" + (secret ? CScriptBlock::kMaskedValue : resolved) + ")";
        *block.find(key) = std::move(resolved);
    }
    return true;
}

void CKadrell::execute(CScriptBlock& block, bool quiet) {
    // Running out of memory in a tag (a picture, a text or a file too big for what is left)
    // fails that tag, not the game.
    try {
        // Only bad_alloc is caught; any other exception passes to the caller.
        dispatch(block, quiet);
    } catch (const std::bad_alloc&) {
        try {
            logBlockError(1, block, "out of memory; the tag stopped and the game goes on");
        } catch (const std::bad_alloc&) {
            // Too little memory even for the report: the tag fails unreported.
        }
    }
}

void CKadrell::dispatch(CScriptBlock& block, bool quiet) {
    // Blocks whose name begins with \x0B are never logged; a line of 0 logs the tag without a
    // position.
    const bool logging = !quiet && block.name()[0] != '\x0B' && m_log.enabled(3);
    std::string attributes;
    if (!resolveReferences(block, logging ? &attributes : nullptr)) return;
    if (logging) {
        const int32_t line = block.line();
        if (line == 0)
            log(3, "[" + block.name() + attributes + "]");
        else
            log(3, (line < 0 ? block.source() : m_caret.file) + "(" +
                       std::to_string(line < 0 ? -line : line) + "): [" + block.name() +
                       attributes + "]");
    }
    // Lua may take the tag first, except for quiet runs and blocks with a negative line. A name
    // registered in m_tags runs its handler; any other name goes to tagMacro.
    if (!quiet && block.line() >= 0 && m_services.lua->filterTag(block)) return;
    if (const TagHandler* handler = m_tags.find(block.name())) {
        (*handler)(block, quiet);
        return;
    }
    tagMacro(block, quiet);
}

bool CKadrell::rolePressed(int role) { return m_keyConfig->isRolePressed(role); }

// A decide acts once a frame: the click that passes a click wait must not also pass the next
// one, finish the next page's display or a transition started in the same frame.
bool CKadrell::takeDecide() {
    // m_decideTaken is cleared at the start of each frame.
    if (m_decideTaken || !rolePressed(CKadrellKeyConfig::RoleDecide)) return false;
    m_decideTaken = true;
    return true;
}

// The right-click script is entered or left once a frame: the press that enters it must not
// also leave it when it stops in the same frame, nor the press that leaves it enter it again
// once the script is back in its wait. A request that comes too late waits for the next frame.
bool CKadrell::takeRightClick(int role, bool roleEnabled) {
    if (m_rightClickTaken) return false;
    // A request from m_requestRightClick counts even when the role is disabled, and it is consumed
    // only when taken.
    if (!m_requestRightClick && !(roleEnabled && rolePressed(role))) return false;
    m_requestRightClick = false;
    m_rightClickTaken = true;
    return true;
}

// Strictly after: a deadline of "now" (exec's wait for the next frame) holds this frame.
bool CKadrell::deadlinePassed() const {
    // The signed difference survives the 32-bit wrap of m_now: a deadline of 0xFFFFFFF0 at now
    // 0x10 gives 0x20, so it has passed. A deadline of 0 means none.
    return m_caret.deadline != 0 && static_cast<int32_t>(m_now - m_caret.deadline) > 0;
}

// Hidden and backlog modes hide their own layer list and every message window; showAfterMode
// undoes the same pair.
void CKadrell::hideForMode(const std::vector<std::string>& layers) {
    m_services.stage->setLayersVisible(layers, false);
    m_services.text->setMessageWindowsVisible(false);
}

void CKadrell::showAfterMode(const std::vector<std::string>& layers) {
    m_services.stage->setLayersVisible(layers, true);
    m_services.text->setMessageWindowsVisible(true);
}

// Services and input are updated before posted calls and hooks run. Volumes are applied after
// those. Mode keys are checked before any script step; a key that switches auto mode, command skip
// or avoid ends the frame there.
void CKadrell::frame(uint32_t now) {
    ++m_framesStarted;
    m_now = now;
    m_decideTaken = m_rightClickTaken = false;
    m_tweens.updateTweens(now);
    // Input is not updated during a dialog wait.
    if (m_caret.status != DialogWait) m_input->update(now);
    m_services.stage->update(now);
    m_services.sound->update();
    m_services.debug->poll(m_log.debugMode() == 2);

    // Posted calls are moved out first, so calls they post run in the next frame.
    std::vector<std::function<void()>> posted = std::move(m_posted);
    m_posted.clear();
    for (auto& postedCall : posted) postedCall();
    if (m_inputHook) m_inputHook();

    callLuaHook(onEnterFrame, "onEnterFrame", true);

    m_services.sound->applyVolumes(
        m_variables.GetInt("s.bgmvol"), m_variables.GetInt("s.sevol"),
        [this](const std::string& channel) {
            const CVariant* gain = m_variables.Find("s.segain." + channel);
            return gain ? gain->GetInt() : -1;
        });

    m_cursorState.frame(m_now, m_cursor);

    // m_decideEndsAutoMode picks which of the two auto-mode-off roles ends auto mode.
    if (m_autoMode && rolePressed(m_decideEndsAutoMode ? CKadrellKeyConfig::RoleAutoModeOff : CKadrellKeyConfig::RoleAutoModeOffNoDecide)) {
        automode(false, false);
        return;
    }
    if (m_commandSkip && rolePressed(CKadrellKeyConfig::RoleCommandSkipOff)) {
        commandSkip(false, false);
        return;
    }
    // Control skip follows the held key: it starts when the key is held and skipping is allowed,
    // and it ends on release either way.
    const bool held = m_keyConfig->isControlSkipHeld();
    if (held && m_skipAllowed && !m_controlSkip) {
        m_controlSkip = true;
        setModeVariable("s.status.controlskip", true);
        runEventSlot(OnControlSkipIn);
    } else if (m_controlSkip && !held) {
        m_controlSkip = false;
        setModeVariable("s.status.controlskip", false);
        runEventSlot(OnControlSkipOut);
    }
    if (!m_avoidPicture.empty()) {
        if (rolePressed(CKadrellKeyConfig::RoleAvoidOn)) {
            avoid(true);
            return;
        }
        if (rolePressed(CKadrellKeyConfig::RoleAvoidOff)) {
            avoid(false);
            return;
        }
    }
    // runExecutor returns true while it wants another step; with a limit of 1000, the 1000th true
    // return ends the frame with a report.
    std::size_t turns = 0;
    while (runExecutor()) {
        if (++turns < m_frameTurnLimit) continue;
        reportRunawayScript();
        return;
    }
    // A frame that ends normally re-arms the report, so a loop that lasts many frames is reported
    // once until a normal frame passes.
    m_runawayReported = false;
}

void CKadrell::reportRunawayScript() {
    if (m_runawayReported) return;
    m_runawayReported = true;
    // Named by where the script goes on, in the file the position is in.
    const bool inScript = m_script && m_caret.index >= 0 &&
                          static_cast<std::size_t>(m_caret.index) < m_script->blocks.size();
    logBlockError(1, inScript ? m_script->blocks[static_cast<std::size_t>(m_caret.index)] : m_executing,
                  "the script ran " + std::to_string(m_frameTurnLimit) +
                      " steps in one frame without waiting and seems to be looping; the frame "
                      "ends here and the script goes on in the next one");
}

void CKadrell::pageStarted() {
    // No page-start save inside the right-click script, during a debug skip or while frozen.
    if (m_rclickActive || m_debugSkipTarget != 0 || m_caret.status == Frozen) return;
    m_services.save->pageStarted();
}

// Keeps time, tweens, stage, sound and the debug connection going without input, hooks or script
// steps.
void CKadrell::frameWithoutScript(uint32_t now) {
    ++m_framesStarted;
    m_now = now;
    m_tweens.updateTweens(now);
    m_services.stage->update(now);
    m_services.sound->update();
    m_services.debug->poll(false);
}

bool CKadrell::executeNextBlock() {
    // Queued tags go first, one per call, so a handler's tag runs before the script goes on.
    if (!m_pending.empty()) {
        CScriptBlock block = std::move(m_pending.front());
        m_pending.pop_front();
        execute(block, false);
        return true;
    }
    if (m_script && m_caret.index >= 0 &&
        static_cast<std::size_t>(m_caret.index) < m_script->blocks.size()) {
        const int32_t index = m_caret.index;
        const CScriptBlock& next = m_script->blocks[static_cast<std::size_t>(index)];
        // Each block is marked read the first time it runs, and alreadyread itself is never
        // tracked. s.status.alreadyread follows whether the current block was read before, and is
        // written only when it changes.
        if (m_readTracking && m_readSet && next.name() != "alreadyread") {
            std::vector<bool>::reference read = (*m_readSet)[static_cast<std::size_t>(index)];
            if (!read) {
                // An unread block ends command skip unless m_passUnread is set. If
                // OnCommandSkipOut redirects execution, the block stays unread and unrun for now.
                if (!m_passUnread && m_commandSkip) {
                    m_commandSkip = false;
                    setModeVariable("s.status.commandskip", false);
                    if (runHandler(m_events[OnCommandSkipOut])) return true;
                }
                (*m_readSet)[static_cast<std::size_t>(index)] = true;
                if (m_variables.GetInt("s.status.alreadyread") == 1)
                    m_variables.SetInt("s.status.alreadyread", 0);
            } else if (m_variables.GetInt("s.status.alreadyread") == 0) {
                m_variables.SetInt("s.status.alreadyread", 1);
            }
        }
        // A debug skip ends on reaching its target block index in the current file.
        if (m_debugSkipTarget != 0 && index >= m_debugSkipTarget) {
            m_debugSkipTarget = 0;
            m_services.save->debugSkipEnded();
            callLuaHook(onDebugSkipOut, "luaOnDebugSkipOut", true);
        }
        // The index moves first, so a tag that jumps sets the caret itself and a saved caret
        // resumes after this block.
        ++m_caret.index;
        // The block is copied because resolving $ references rewrites its attributes; the cached
        // script keeps them as read.
        m_executing = m_script->blocks[static_cast<std::size_t>(index)];
        execute(m_executing, false);
        return true;
    }
    // Off the end of the file: back to the caller, or the end of the game.
    if (returnFromCall()) {
        if (m_caret.status != Frozen) {
            m_caret.previousStatus = m_caret.status;
            m_caret.status = Exit;
            m_services.save->exitSave();
        }
        return false;
    }
    return true;
}

// Decides whether a waiting caret moves on this frame; true asks runExecutor for another step. In
// ClickWait and Stopped the checks come in order: key handlers, PageUp rollback, screen direction,
// right-click, hide, backlog, then the mode keys. The first one that acts returns, except the F5
// reload, which carries on.
bool CKadrell::evaluateWait() {
    const STATUS status = m_caret.status;
    if (m_debugSkipTarget != 0 && status == Stopped) {
        m_debugSkipTarget = 0;
        m_services.save->debugSkipEnded();
        callLuaHook(onDebugSkipOut, "luaOnDebugSkipOut", true);
    }
    // A debug skip passes plain waits at once.
    if (status == Waiting && m_debugSkipTarget != 0) {
        setStatus(Running);
        return true;
    }
    if (status == ClickWait || status == Stopped) {
        for (auto* handlers : {&m_keyHandlers, &m_repeatKeyHandlers}) {
            const bool repeat = handlers == &m_repeatKeyHandlers;
            for (const auto& [key, handler] : *handlers) {
                const bool fired = repeat ? m_input->isPush(key) : m_input->isDecide(key);
                // A redirect by a key handler ends this frame's steps; the new position runs in
                // the next frame.
                if (fired && runHandler(CScriptBlock(handler))) return false;
            }
        }
        // PageUp rolls back one page unless the game gave the key a handler of its own; the
        // restored page waits for a click of its own.
        if (!m_keyHandlers.count(kKeyPageUp) && !m_repeatKeyHandlers.count(kKeyPageUp) &&
            m_input->isDecide(kKeyPageUp) && m_services.save->rollBack(1))
            return false;
        // Both variables are set before OnDirChg runs, so the handler sees the old and the new
        // direction.
        const int direction = m_services.stage->screenDirection();
        if (direction != m_screenDirection) {
            m_variables.SetInt("s.status.screendirectionprevious", m_screenDirection);
            m_variables.SetInt("s.status.screendirection", direction);
            m_screenDirection = direction;
            if (runHandler(m_events[OnDirChg])) return true;
        }
        if (m_rclickActive) {
            if (takeRightClick(CKadrellKeyConfig::RoleRightClickLeave, true)) {
                // Unwinds the right-click script's nested calls down to its own level, then jumps
                // to its leave label; if that jump fails, the checks go on.
                while (m_rclickDepth > 0 && !returnFromCall()) {
                }
                if (!jump(m_rclickFile, "leave")) return true;
            }
        } else if (takeRightClick(CKadrellKeyConfig::RoleRightClickOpen, m_rclickEnabled)) {
            // Opening calls the right-click file from block 0, except when the caret is already in
            // that file.
            if (m_caret.file != m_rclickFile && !call(m_rclickFile, std::string())) {
                m_rclickActive = true;
                m_rclickDepth = 0;
                return true;
            }
        }
        if (!m_rclickActive) {
            if ((m_hideEnabled && rolePressed(CKadrellKeyConfig::RoleHide)) || m_requestHide) {
                m_requestHide = false;
                setStatus(Hidden);
                hideForMode(m_hiddenLayers);
                return false;
            }
            if ((m_backlogEnabled && rolePressed(CKadrellKeyConfig::RoleBacklogOpen)) || m_requestBacklog) {
                m_requestBacklog = false;
                // A backlog that fails to open leaves the status as it was, but the request is
                // still consumed.
                if (!m_services.backlog->open()) return false;
                setStatus(Backlog);
                hideForMode(m_backlogHiddenLayers);
                return false;
            }
        }
        if (rolePressed(CKadrellKeyConfig::RoleAutoModeOn)) {
            automode(true, false);
            return false;
        }
        if (rolePressed(CKadrellKeyConfig::RoleCommandSkipOn)) {
            commandSkip(true, false);
            return false;
        }
        if (m_log.debugMode() != 0 && m_input->isDownEdge(kKeyF5)) {
            reloadScripts();
            showReloadMessage();
        }
    }
    if (status == ClickWait) {
        // A decide or skip first finishes a text still being shown; only one that comes with the
        // text done ends the click wait.
        if (takeDecide() || isSkipping()) {
            if (m_services.text->isDisplayDone()) {
                if (m_caret.waiting()) m_variables.SetInt("s.clickskip", 1);
                setStatus(Running);
                return true;
            }
            m_services.text->finishDisplay();
            m_variables.SetInt("s.clickskip", 1);
        }
        // Once the text is done, the click-wait glyph is shown once per wait and auto mode arms
        // its deadline. With s.automodewait 1000 at now 5000 the deadline is 6000, which passes
        // from 6001 on.
        if (!m_caret.waiting() && m_services.text->isDisplayDone()) {
            if (!m_glyphShown) {
                m_services.text->showClickWaitGlyph();
                m_glyphShown = true;
            }
            if (m_autoMode && m_caret.deadline == 0)
                m_caret.deadline = m_now + static_cast<uint32_t>(m_variables.GetInt("s.automodewait"));
        }
    }
    if (deadlinePassed()) {
        // In auto mode, a sound playing once on any sync channel holds the deadline until it ends.
        const bool held = m_autoMode && std::any_of(m_syncChannels.begin(), m_syncChannels.end(),
                                                    [this](const std::string& channel) {
                                                        return m_services.sound->isPlayingOnce(channel);
                                                    });
        if (!held) {
            setStatus(Running);
            return true;
        }
    }
    // Any one wait condition that is met ends the wait.
    const bool done = (m_caret.waitTextShown && m_services.text->isDisplayDone()) ||
                      (m_caret.waitTextHidden && m_services.text->isHideDone()) ||
                      (m_caret.waitSound && !m_services.sound->isSoundPlaying(m_caret.soundId)) ||
                      (m_caret.waitVideo && !m_services.video->isLayerPlaying(m_caret.videoLayer));
    if (done) {
        setStatus(Running);
        return true;
    }
    return false;
}

// One step of the state machine, where true means call again this frame. Only Running and the
// plain waits can return true, so every modal state is checked again in the next frame.
bool CKadrell::runExecutor() {
    switch (m_caret.status) {
    case Running: {
        if (!executeNextBlock()) return false;
        // Reaching Exit stops the frame's loop.
        return m_caret.status != Exit;
    }
    case ClickWait:
    case Stopped:
    case Waiting: return evaluateWait();
    case TransitionWait:
        // A decide or skip only finishes the transition and sets s.clickskip.
        if (takeDecide() || isSkipping()) {
            m_services.stage->finishTransition();
            m_variables.SetInt("s.clickskip", 1);
        }
        return false;
    case Hidden:
        if (rolePressed(CKadrellKeyConfig::RoleHideLeave)) {
            restoreStatus();
            showAfterMode(m_hiddenLayers);
        }
        return false;
    case Backlog: {
        // Back wins when both step keys fire in one frame.
        bool left = rolePressed(CKadrellKeyConfig::RoleBacklogLeave);
        if (!left && rolePressed(CKadrellKeyConfig::RoleBacklogBack))
            left = m_services.backlog->step(true);
        else if (!left && rolePressed(CKadrellKeyConfig::RoleBacklogForward))
            left = m_services.backlog->step(false);
        // A step that reports true leaves the backlog the same way the leave key does.
        if (left) {
            restoreStatus();
            showAfterMode(m_backlogHiddenLayers);
            m_services.backlog->close();
        }
        return false;
    }
    case VideoWait: {
        IVideoService& video = *m_services.video;
        // An ended full-window video restores the earlier status. Skip mode 1 lets a decide or
        // skip stop the video, mode 2 the right-click role, and any other mode no key.
        if (!video.isFullWindowPlaying()) {
            restoreStatus();
        } else if ((video.fullWindowSkipMode() == 1 && (takeDecide() || isSkipping())) ||
                   (video.fullWindowSkipMode() == 2 && rolePressed(CKadrellKeyConfig::RoleRightClickOpen))) {
            video.stopFullWindow();
            restoreStatus();
            m_variables.SetInt("s.clickskip", 1);
        }
        return false;
    }
    case HttpWait:
        // A non-zero s.http.cancel cancels the request and restores the earlier status; otherwise
        // the status comes back once the request finishes.
        if (m_variables.GetInt("s.http.cancel") != 0) {
            m_services.http->cancel();
            restoreStatus();
        } else if (m_services.http->isFinished()) {
            restoreStatus();
        }
        return false;
    default: return false;
    }
}

} // namespace kadrell
