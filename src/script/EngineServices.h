#pragma once
// What the engine core asks of the subsystems it owns but does not implement itself. Each
// subsystem's glue supplies its service; until then the engine runs with the idle services
// below, which behave as if the subsystem had nothing to show or play.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kadrell {

class CScriptBlock;

// Message layers (text display and the click-wait glyph).
class ITextService {
public:
    virtual ~ITextService() = default;
    virtual bool isDisplayDone() { return true; }
    virtual bool isHideDone() { return true; }
    virtual void finishDisplay() {}
    // Starts the display of the text printed so far; `withInTweens` false shows it plainly
    // (while skipping).
    virtual void startDisplay(bool /*withInTweens*/) {}
    virtual void showClickWaitGlyph() {}
    virtual void resetClickWaitGlyph() {}
    virtual void setMessageWindowsVisible(bool /*visible*/) {}
    // A reset: every message layer's text and page record go, as in a game just started.
    virtual void clearPages() {}
    // For the var tag: the current message layer's text width, height and last line width;
    // false when there is none.
    virtual bool messageTextSize(float& /*width*/, float& /*height*/, float& /*lastLine*/) {
        return false;
    }
    // The page of message layer `layer`: the text forms of the font stack at the page start
    // and the blocks recorded since; false for a name without records.
    virtual bool messagePage(const std::string& /*layer*/, std::vector<std::string>& /*fonts*/,
                             std::vector<CScriptBlock>& /*blocks*/) {
        return false;
    }
};

// The stage: layer tree, tweens, transitions.
class IStageService {
public:
    virtual ~IStageService() = default;
    virtual void update(uint32_t /*now*/) {}
    virtual void finishTransition() {}
    virtual void clearLayers() {}
    // Hides (fading out) or shows again the named layers of the hide and backlog modes.
    virtual void setLayersVisible(const std::vector<std::string>& /*names*/, bool /*visible*/) {}
    // Shows or hides one layer at once (the auto-mode indicator).
    virtual void setLayerVisible(const std::string& /*name*/, bool /*visible*/) {}
    // Avoid mode: the picture over everything, or none for an empty name.
    virtual void showAvoidPicture(const std::string& /*file*/) {}
    virtual int screenDirection() { return 0; }
};

// Music, sound effects and voices.
class ISoundService {
public:
    virtual ~ISoundService() = default;
    virtual void update() {}
    // Volumes 0–1000; `gainOf` answers a channel's gain variable, or -1 when it has none.
    virtual void applyVolumes(int /*bgm*/, int /*se*/,
                              const std::function<int(const std::string& channel)>& /*gainOf*/) {}
    virtual void setMuted(bool /*muted*/) {}
    virtual bool hasChannel(const std::string& /*channel*/) { return false; }
    virtual int32_t soundId(const std::string& /*channel*/) { return 0; }
    virtual bool isSoundPlaying(int32_t /*soundId*/) { return false; }
    // The frame clock value at which the channel's sound last started; 0 when stopped.
    virtual uint32_t startTime(const std::string& /*channel*/) { return 0; }
    // Playing once (not looping): what holds auto mode back on a synchronised channel.
    virtual bool isPlayingOnce(const std::string& /*channel*/) { return false; }
};

// Movie layers and full-window movies.
class IVideoService {
public:
    virtual ~IVideoService() = default;
    virtual bool isLayerPlaying(const std::string& /*layer*/) { return false; }
    virtual bool isFullWindowPlaying() { return false; }
    virtual int fullWindowSkipMode() { return 0; }
    virtual void stopFullWindow() {}
};

// The backlog display.
class IBacklogService {
public:
    virtual ~IBacklogService() = default;
    // False when there is nothing to show.
    virtual bool open() { return false; }
    virtual void close() {}
    // Steps back or forward; true when the step left the backlog.
    virtual bool step(bool /*back*/) { return false; }
    // A reset: every page goes, as in a game just started.
    virtual void reset() {}
    // Whether a print that does not say is written to the backlog.
    virtual bool writesByDefault() const { return true; }
    // A finished page of message layer `layer`: its recorded blocks, the text forms of its
    // font stack at the page start and the annotation.
    virtual void addPage(const std::string& /*layer*/, const std::vector<CScriptBlock>& /*blocks*/,
                         const std::vector<std::string>& /*fonts*/,
                         const std::string& /*annotation*/) {}
};

// HTTP requests started by scripts.
class IHttpService {
public:
    virtual ~IHttpService() = default;
    virtual bool isFinished() { return true; }
    virtual void cancel() {}
};

// Save files.
class ISaveService {
public:
    virtual ~ISaveService() = default;
    virtual void loadSystemFiles() {}       // "saveg.dat" and "system.dat"
    virtual void automaticSave() {}         // on entering a wait, when not skipping
    virtual void quietSave() {}             // when leaving the right-click script
    virtual void exitSave() {}              // when the engine ends
    virtual void saveOnClose() {}           // when the player closes the window
    // A debug skip reached its target: the scene is rebuilt from the records through a save
    // into memory and its restore.
    virtual void debugSkipEnded() {}
    // A page starts (the click wait of `@` or `stop`): rollback keeps the state of the moment.
    virtual void pageStarted() {}
    // Goes back `steps` page starts; true when the engine moved (false: rollback is off,
    // nothing is kept, or the engine cannot go back now).
    virtual bool rollBack(int /*steps*/) { return false; }
};

// The embedded Lua interpreter.
class ILuaService {
public:
    virtual ~ILuaService() = default;
    // Calls a hook by function name; false with `error` set when it failed.
    virtual bool callHook(const std::string& /*function*/, std::string& /*error*/) { return true; }
    // onSave and onLoad also receive the save file's name.
    virtual bool callSaveHook(const std::string& function, const std::string& /*file*/,
                              std::string& error) {
        return callHook(function, error);
    }
    // The tag and event filters; true when the filter handled the block.
    virtual bool filterTag(CScriptBlock& /*block*/) { return false; }
    virtual bool filterEvent(const CScriptBlock& /*block*/, bool& /*moved*/) { return false; }
    // May swallow a log line (true).
    virtual bool filterLog(const std::string& /*line*/) { return false; }
    // Runs a chunk of Lua code (as the debugger sends it); `output` gets its printed result
    // or its error text. False when the chunk failed or Lua is not available.
    virtual bool runChunk(const std::string& /*code*/, std::string& output)
    {
        output = "Lua is not available";
        return false;
    }
    // The text Lua last left for the debug server (setHttpResponse, or an error text).
    virtual std::string responseText() { return {}; }
};

// The debug HTTP server and the link to a debugger process.
class IDebugService {
public:
    virtual ~IDebugService() = default;
    // Starts the server on `port` serving files of `root`, replacing a running one; false when
    // this build has no debug server.
    virtual bool startServer(uint16_t /*port*/, const std::string& /*root*/) { return false; }
    // Debug mode 2: the link to the debugger, when there is none yet.
    virtual void openLink() {}
    // A log line for the debugger; false when no debugger takes it.
    virtual bool sendLog(const std::string& /*line*/) { return false; }
    // Once a frame: log text out and answers in over the link (`withLink`), then the server.
    virtual void poll(bool /*withLink*/) {}
    // While the server runs, waits up to `milliseconds` for a request (a headless run has no
    // frame pacing of its own and would spin); returns at once otherwise.
    virtual void idle(int /*milliseconds*/) {}
};

// The host's window and message boxes.
class IEngineHost {
public:
    virtual ~IEngineHost() = default;
    // "fullscreen" toggles full screen, "minimize" minimises or restores the window.
    virtual void windowCommand(const std::string& /*command*/) {}
    virtual void setCaption(const std::string& /*utf8*/) {}
    virtual void showMessage(const std::string& /*captionUtf8*/, const std::string& /*textUtf8*/) {}
    // The window's state, for the var tag's queries.
    virtual bool isFullScreen() const { return false; }
    virtual bool isMinimized() const { return false; }
};

} // namespace kadrell
