#pragma once
// The engine core: runs script blocks frame by frame, keeps the script position and call
// stack, waits for clicks, time, text, sound and video, and owns the engine's services.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/CEngineRandom.h"
#include "core/Log.h"
#include "data/variables/CKadrellVariables.h"
#include "input/CursorState.h"
#include "platform/NativeModules.h"
#include "script/CScriptBlock.h"
#include "script/CScriptLoader.h"
#include "script/CTagRegistry.h"
#include "script/EngineServices.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {

class CKadrellInput;
class CKadrellKeyConfig;
class CSerializer;
class ICursorControl;
class IInputDevice;

class CKadrell {
public:
    // Stored in save data and set by Lua: the numbers never change.
    enum STATUS : int32_t {
        Running = 0,
        ClickWait = 1,
        TransitionWait = 2,
        Stopped = 3,
        Waiting = 4,
        Hidden = 5,
        Backlog = 6,
        VideoWait = 7,
        HttpWait = 8,
        DialogWait = 9,
        Frozen = 13,
        Exit = 14,
    };

    // Global event handler slots, in their saved order.
    enum EventSlot : int {
        OnAutoModeIn,
        OnAutoModeOut,
        OnCommandSkipIn,
        OnCommandSkipOut,
        OnControlSkipIn,
        OnControlSkipOut,
        OnHideIn,
        OnHideOut,
        OnBacklogIn,
        OnBacklogOut,
        OnWindowButton,
        OnDirChg,
        OnVideoFinish,
        OnSoundFinish,
        EventSlotCount
    };

    // A script position with what it waits for; the current one and every call-stack entry.
    class CCaret {
    public:
        std::string file;
        int32_t index = 0;
        uint32_t deadline = 0; // frame clock, 0 = none
        bool waitTimed = false;
        bool waitTextShown = false;
        bool waitTextHidden = false;
        bool waitSound = false;
        bool waitVideo = false;
        std::string soundChannel;
        int32_t soundId = 0;
        std::string videoLayer;
        std::vector<CScriptBlock> exitHandlers;
        CScriptBlock block; // the block that made this position (calls)
        STATUS status = Running;
        STATUS previousStatus = Running;

        bool waiting() const {
            return waitTimed || waitTextShown || waitTextHidden || waitSound || waitVideo;
        }
        void clearWaits();
        void save(CSerializer& serializer) const;
        void load(CSerializer& serializer);
    };

    struct Services {
        std::unique_ptr<ITextService> text = std::make_unique<ITextService>();
        std::unique_ptr<IStageService> stage = std::make_unique<IStageService>();
        std::unique_ptr<ISoundService> sound = std::make_unique<ISoundService>();
        std::unique_ptr<IVideoService> video = std::make_unique<IVideoService>();
        std::unique_ptr<IBacklogService> backlog = std::make_unique<IBacklogService>();
        std::unique_ptr<IHttpService> http = std::make_unique<IHttpService>();
        std::unique_ptr<ISaveService> save = std::make_unique<ISaveService>();
        std::unique_ptr<ILuaService> lua = std::make_unique<ILuaService>();
        std::unique_ptr<IDebugService> debug = std::make_unique<IDebugService>();
    };

    using TagHandler = CTagRegistry::Handler;

    // Far deeper than any real game calls; a script that recurses without end stops here
    // instead of eating all memory.
    static constexpr std::size_t kMaxCallDepth = 10000;
    // Script turns one frame may take without reaching a wait (well under a second of script):
    // past it the frame ends so the window keeps drawing and answering, and the script goes
    // on in the next frame. A count, not a time, so headless runs stay deterministic.
    static constexpr std::size_t kFrameTurnLimit = 2'000'000;

    // The devices and the host must outlive the engine.
    CKadrell(IInputDevice& device, ICursorControl& cursor, IEngineHost& host, uint32_t seed);
    ~CKadrell();
    CKadrell(const CKadrell&) = delete;
    CKadrell& operator=(const CKadrell&) = delete;

    // Services and shared objects.
    Services& services() { return m_services; }
    CKadrellVariables& variables() { return m_variables; }
    CEngineRandom& random() { return m_random; }
    CLog& logger() { return m_log; }
    // The frame running now, counted from 0 (the first frame after booting; boot is in it).
    uint64_t frameNumber() const { return m_framesStarted ? m_framesStarted - 1 : 0; }
    CScriptLoader& scripts() { return m_scripts; }
    const CScriptLoader& scripts() const { return m_scripts; }
    CTagRegistry& tags() { return m_tags; }
    CTweenRegistry& tweens() { return m_tweens; }
    CKadrellInput& input() { return *m_input; }
    CKadrellKeyConfig& keyConfig() { return *m_keyConfig; }
    IEngineHost& host() { return m_host; }
    ICursorControl& cursor() { return m_cursor; }
    CursorState& cursorState() { return m_cursorState; }

    // Clears the run-time state and loads the boot script; true when it could not be loaded.
    bool reset(bool keepSystemData);
    // One frame at frame-clock time `now` (ms).
    void frame(uint32_t now);
    // Keeps time-driven things going (tweens, stage, sounds) without input or scripts, for a
    // host whose event loop is held by the system, e.g. while the window is being moved.
    void frameWithoutScript(uint32_t now);
    uint32_t now() const { return m_now; }

    STATUS status() const { return m_caret.status; }
    STATUS previousStatus() const { return m_caret.previousStatus; }
    void setStatus(STATUS status);
    void restoreStatus();
    // Sets the status without side effects (Lua may set any value).
    void forceStatus(STATUS status);

    CCaret& caret() { return m_caret; }
    const CCaret& caret() const { return m_caret; }
    const std::deque<CCaret>& callStack() const { return m_callStack; }
    // The positions returned to, innermost last; the current position is the caret.
    void setCallStack(std::deque<CCaret> positions) { m_callStack = std::move(positions); }

    void execute(CScriptBlock& block, bool quiet);
    // Each returns true on failure.
    bool jump(const std::string& file, const std::string& label);
    bool call(const std::string& file, const std::string& label);
    bool loadScript(const std::string& name);
    // True when the call stack was empty (nothing changed).
    bool returnFromCall();
    // True when the handler moved execution (callers end the frame then).
    bool runHandler(const CScriptBlock& handler);
    // The frame's decide has been used (a click on a link or button moved the story), so the
    // same click does not also pass the click wait the story reaches in this frame.
    void useDecide() { m_decideTaken = true; }

    // Blocks run before the next script block, in order.
    void queueBlock(CScriptBlock block) { m_pending.push_back(std::move(block)); }
    // Calls run at the start of the next frame.
    void post(std::function<void()> call) { m_posted.push_back(std::move(call)); }
    // Runs every frame once the input and the stage's pointer pass have seen it, before any
    // script: the keyboard focus takes the keys it uses there.
    void setInputHook(std::function<void()> hook) { m_inputHook = std::move(hook); }

    // Logging: `text` is in the engine encoding; messages given as UTF-8 are converted.
    void log(int level, std::string_view text);
    void logBlockError(int level, const CScriptBlock& block, std::string_view utf8Message);

    // Modes.
    bool isSkipping() const;
    bool autoMode() const { return m_autoMode; }
    bool commandSkipOn() const { return m_commandSkip; }
    bool controlSkipOn() const { return m_controlSkip; }
    void automode(bool on, bool force);
    void skipAllowed(bool on);
    void commandSkip(bool on, bool force);
    void avoid(bool on);
    void setAutoModeAllowed(bool allowed) { m_autoModeAllowed = allowed; }
    void setDecideEndsAutoMode(bool on) { m_decideEndsAutoMode = on; }
    void setStopEndsAutoMode(bool on) { m_stopEndsAutoMode = on; }
    bool stopEndsAutoMode() const { return m_stopEndsAutoMode; }
    void setSyncSoundChannels(std::vector<std::string> channels) { m_syncChannels = std::move(channels); }
    void setReadTracking(bool on) { m_readTracking = on; }
    void setPassUnread(bool on) { m_passUnread = on; }
    void setAvoidPicture(std::string file) { m_avoidPicture = std::move(file); }
    void setHideEnabled(bool on) { m_hideEnabled = on; }
    void setBacklogEnabled(bool on) { m_backlogEnabled = on; }
    void setHiddenLayers(std::vector<std::string> names) { m_hiddenLayers = std::move(names); }
    void setBacklogHiddenLayers(std::vector<std::string> names) { m_backlogHiddenLayers = std::move(names); }
    void setRightClick(bool enabled, const std::string* file);
    void requestRightClick() { m_requestRightClick = true; }
    void requestHide() { m_requestHide = true; }
    void requestBacklog() { m_requestBacklog = true; }

    // Macro files searched for unknown tags, the last one first.
    std::vector<std::string>& macroFiles() { return m_macroFiles; }

    // Event handlers.
    void setEventHandler(EventSlot slot, CScriptBlock handler) { m_events[slot] = std::move(handler); }
    const CScriptBlock& eventHandler(EventSlot slot) const { return m_events[slot]; }
    // Window buttons: 0 close, 1 maximise or full screen, 2 minimise. A handler for the button,
    // else the default one, runs; true when it moved execution (the button counts as handled).
    bool windowButton(int button);
    void setWindowButtonHandler(int button, CScriptBlock handler) { m_windowButtons[button] = std::move(handler); }
    void removeWindowButtonHandler(int button) { m_windowButtons.erase(button); }
    // What a window button does while avoid is on: 0 nothing, 1 its usual, 2 avoid off first.
    void setAvoidWindowButton(int mode) { m_avoidWindowButton = mode; }
    void setKeyHandler(int key, bool repeat, CScriptBlock handler);
    void removeKeyHandler(int key, bool repeat);
    const std::map<int, CScriptBlock>& keyHandlers(bool repeat) const {
        return repeat ? m_repeatKeyHandlers : m_keyHandlers;
    }

    // The window saw the pointer move (cursor auto-hide).
    void mouseMoved();

    // Lua hooks by function name.
    std::string onEnterFrame, onClickWaitIn, onClickWaitOut, onDebugSkipOut;
    std::string onSave, onLoad, onInputEvent; // kept and saved; save data calls the first two

    // Save data (EngineState.cpp). The engine's own part of a slot: position and call stack
    // with copies of the blocks they stand at, modes, handlers, hooks, key configuration and
    // variables.
    void saveState(CSerializer& serializer) const;
    // Reads what saveState wrote into an engine just reset (absent fields keep their reset
    // values), loads the scripts of every position and moves positions whose block has moved
    // in an edited script. Already-read records survive.
    void loadState(CSerializer& serializer);
    // After the scene has been rebuilt under Frozen: the saved status again (the one before a
    // transition, which cannot go on after a load), with auto mode and skipping off.
    void finishRestore(STATUS saved, STATUS savedPrevious);
    // File name → indices of the blocks already read (saveg.dat).
    std::unordered_map<std::string, std::vector<bool>>& readRecords() { return m_read; }
    void ensureCurrentScript() { enterFile(m_caret.file); }

    // This frame's decide has done its work (the click that rolled back): it must not also
    // pass the click wait the engine now stands in.
    void consumeDecide() { m_decideTaken = true; }

    // Debug skip: every wait passes until the current index reaches the target (0 = off).
    void setDebugSkipTarget(int32_t index) { m_debugSkipTarget = index; }
    bool isDebugSkipping() const { return m_debugSkipTarget != 0; }

    // Tests lower the frame's turn limit to reach it quickly.
    void setFrameTurnLimit(std::size_t turns) { m_frameTurnLimit = turns; }

    // Reads a block's integer attribute the way every tag does.
    static int32_t intAttribute(const CScriptBlock& block, std::string_view key);

private:
    void registerTags();
    void publishSystemVariables();
    void clearRunState();
    bool runExecutor();                     // false when the frame ends
    bool evaluateWait();                    // ClickWait / Stopped / Waiting; true to keep looping
    bool executeNextBlock();                // Running; false when the frame ends
    void enterFile(const std::string& file); // refreshes the cached script and read set
    // True, with a logged error naming `at`, when one more call would pass kMaxCallDepth.
    bool callStackFull(const CScriptBlock& at);
    void reportRunawayScript();
    // A story page starts at this click wait (not in the right-click script, not while the
    // debug skip runs to its target): rollback keeps it.
    void pageStarted();
    bool rolePressed(int role);
    bool takeDecide();
    bool takeRightClick(int role, bool roleEnabled);
    void setModeVariable(const char* name, bool on);
    void runEventSlot(EventSlot slot);
    bool deadlinePassed() const;
    void hideForMode(const std::vector<std::string>& layers);
    void showAfterMode(const std::vector<std::string>& layers);
    void reloadScripts();
    void callLuaHook(std::string& hook, const char* what, bool clearOnError);
    // Evaluates the "$" attributes; false (reported, the tag not to run) when one would give
    // a text longer than a variable may hold.
    bool resolveReferences(CScriptBlock& block, std::string* logAttributes);
    void dispatch(CScriptBlock& block, bool quiet);
    std::string indent() const { return std::string(2 * m_callStack.size(), ' '); }

    // Flow-control tags.
    void tagGoto(CScriptBlock& block, bool quiet);
    void tagIf(CScriptBlock& block, bool quiet);
    void tagJumpOrCall(CScriptBlock& block, bool quiet);
    void tagReturn(CScriptBlock& block, bool quiet);
    void tagExit(CScriptBlock& block, bool quiet);
    void tagStop(CScriptBlock& block, bool quiet);
    void tagClickWait(CScriptBlock& block, bool quiet);
    void tagWait(CScriptBlock& block, bool quiet);
    void tagTag(CScriptBlock& block, bool quiet);
    void tagMacro(CScriptBlock& block, bool quiet);
    void tagMacroFiles(CScriptBlock& block, bool quiet);
    void tagRClick(CScriptBlock& block, bool quiet);
    void tagNotAvailable(CScriptBlock& block, bool quiet);
    void tagAutoMode(CScriptBlock& block, bool quiet);
    void tagSkip(CScriptBlock& block, bool quiet);
    void tagAlreadyRead(CScriptBlock& block, bool quiet);
    void tagHide(CScriptBlock& block, bool quiet);
    void tagAvoid(CScriptBlock& block, bool quiet);
    void tagExec(CScriptBlock& block, bool quiet);
    void tagReset(CScriptBlock& block, bool quiet);
    void tagCaption(CScriptBlock& block, bool quiet);
    void tagDebug(CScriptBlock& block, bool quiet);
    void tagOpenBrowser(CScriptBlock& block, bool quiet);
    void tagCallNative(CScriptBlock& block, bool quiet);
    void showReloadMessage();
    void repairPosition(CCaret& caret);

    IEngineHost& m_host;
    Services m_services;
    std::unique_ptr<CKadrellInput> m_input;
    std::unique_ptr<CKadrellKeyConfig> m_keyConfig;
    CTagRegistry m_tags;
    CTweenRegistry m_tweens;
    CKadrellVariables m_variables;
    CEngineRandom m_random;
    CLog m_log;
    uint64_t m_framesStarted = 0;
    CNativeModules m_nativeModules; // loaded on first use, kept until the engine ends
    CScriptLoader m_scripts;

    uint32_t m_now = 0;
    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    std::deque<CScriptBlock> m_pending;
    std::vector<std::function<void()>> m_posted;
    std::function<void()> m_inputHook;
    std::vector<std::string> m_macroFiles;
    CScriptBlock m_executing; // reused storage for the block being run
    std::size_t m_frameTurnLimit = kFrameTurnLimit;
    bool m_runawayReported = false; // until the script reaches a wait again
    bool m_decideTaken = false;     // this frame's decide has moved the script
    bool m_rightClickTaken = false; // this frame has entered or left the right-click script

    // The current file's script and read set, refreshed whenever the file changes.
    CScriptLoader::ScriptPtr m_script;
    std::string m_scriptFile;
    std::vector<bool>* m_readSet = nullptr;
    std::unordered_map<std::string, std::vector<bool>> m_read;
    bool m_readTracking = true;
    bool m_passUnread = false;

    bool m_autoMode = false, m_autoModeAllowed = false, m_skipAllowed = true;
    bool m_commandSkip = false, m_controlSkip = false, m_avoid = false;
    bool m_decideEndsAutoMode = true, m_stopEndsAutoMode = true;
    // Per message layer: the layer shown while auto mode is on, and whether it is enabled.
    struct AutoModeIndicator {
        std::string layer;
        bool enabled = false;
    };
    std::map<std::string, AutoModeIndicator> m_autoModeIndicators;
    std::vector<std::string> m_syncChannels;
    std::string m_avoidPicture;
    bool m_glyphShown = false;
    int32_t m_debugSkipTarget = 0;

    bool m_rclickEnabled = false, m_rclickActive = false;
    std::string m_rclickFile = "rclick.iet";
    int m_rclickDepth = 0;
    bool m_hideEnabled = true, m_backlogEnabled = true;
    bool m_requestRightClick = false, m_requestHide = false, m_requestBacklog = false;
    std::vector<std::string> m_hiddenLayers, m_backlogHiddenLayers;

    CScriptBlock m_events[EventSlotCount];
    std::map<int, CScriptBlock> m_keyHandlers, m_repeatKeyHandlers, m_windowButtons;
    int m_avoidWindowButton = 1;
    int m_screenDirection = 0;

    ICursorControl& m_cursor;
    CursorState m_cursorState;
};

} // namespace kadrell
