// The engine's mode tags: auto mode, skip, read tracking, hide, avoid, exec, reset, debugging.
#include <algorithm>
#include <filesystem>

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "data/file/HostFileSystem.h"
#include "platform/Browser.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

// A switch is off only when its value is exactly "0".
bool switchOn(const CScriptBlock& block, std::string_view key) { return block.get(key) != "0"; }

// Comma-separated names, never split inside a multibyte character.
std::vector<std::string> splitList(const std::string& text) {
    return splitText(text, ',', engineEncoding());
}

// The library file a module name stands for: a plain file name in the game folder, where a
// Windows ".dll" name means the ".so" built from the same code. Empty when the name could
// reach outside the folder.
std::string nativeModulePath(const std::filesystem::path& folder, const std::string& module) {
    std::string name = hostPath(module, engineEncoding());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    if (name.size() > 4) {
        std::string suffix = name.substr(name.size() - 4);
        std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
        if (suffix == ".dll") name.replace(name.size() - 4, 4, ".so");
    }
    return resolveHostPathCase((folder / name).string());
}

} // namespace

void CKadrell::tagAutoMode(CScriptBlock& block, bool) {
    AutoModeIndicator& indicator = m_autoModeIndicators[m_variables.GetString("s.current_message_layer")];
    if (const std::string* layer = block.find("layer")) indicator.layer = *layer;
    indicator.enabled = block.has("layer");
    if (block.has("stopbyclick")) m_decideEndsAutoMode = switchOn(block, "stopbyclick");
    if (block.has("stopbystop")) m_stopEndsAutoMode = switchOn(block, "stopbystop");
    if (const std::string* channels = block.find("syncse")) m_syncChannels = splitList(*channels);
    if (block.get("allow") == "0") {
        automode(false, true);
        m_autoModeAllowed = false;
    } else {
        m_autoModeAllowed = true;
    }
}

void CKadrell::tagSkip(CScriptBlock& block, bool) {
    skipAllowed(switchOn(block, "allow"));
    if (const std::string* unread = block.find("unread")) m_passUnread = *unread != "0";
}

void CKadrell::tagAlreadyRead(CScriptBlock& block, bool) {
    m_readTracking = block.get("mode") != "0";
}

void CKadrell::tagHide(CScriptBlock& block, bool) {
    m_hideEnabled = switchOn(block, "allow");
    if (const std::string* window = block.find("window")) m_hiddenLayers = splitList(*window);
}

void CKadrell::tagAvoid(CScriptBlock& block, bool) {
    if (const std::string* file = block.find("file")) m_avoidPicture = *file;
    if (block.has("windowbutton")) m_avoidWindowButton = intAttribute(block, "windowbutton");
}

void CKadrell::tagExec(CScriptBlock& block, bool) {
    const std::string& command = block.get("command");
    const std::string* mode = block.find("mode");
    if (command == "rclick") {
        m_requestRightClick = true;
    } else if (command == "automode") {
        automode(!mode || *mode != "0", true);
    } else if (command == "skip") {
        commandSkip(mode ? *mode != "0" : !m_commandSkip, true);
    } else if (command == "hide") {
        m_requestHide = true;
    } else if (command == "backlog") {
        m_requestBacklog = true;
    } else {
        // Full screen and minimise belong to the window.
        if (command == "fullscreen" || command == "minimize") m_host.windowCommand(command);
        return;
    }
    // The request is honoured at the next frame's wait evaluation.
    m_caret.deadline = m_now ? m_now : 1;
    setStatus(Waiting);
}

void CKadrell::tagCaption(CScriptBlock& block, bool) {
    m_host.setCaption(toUtf8(block.get("data"), engineEncoding()));
}

void CKadrell::tagOpenBrowser(CScriptBlock& block, bool) {
    const std::string error = openInBrowser(toUtf8(block.get("url"), engineEncoding()));
    if (!error.empty()) logBlockError(1, block, "openbrowser: " + error);
}

void CKadrell::tagCallNative(CScriptBlock& block, bool) {
    std::string result;
    const std::string& module = block.get("module");
    const std::string folder = CDynamicVariables::instance().getString("GameDataPath");
    const std::string path = nativeModulePath(folder, module);
    const std::string error = path.empty()
                                  ? "the module must be a file name in the game folder: \"" + module + "\""
                                  : m_nativeModules.call(folder, path, block.get("method"), block.get("param"), result);
    if (!error.empty()) logBlockError(1, block, "callnative: " + error);
    if (const std::string* name = block.find("result")) m_variables.SetString(*name, result);
}

void CKadrell::tagReset(CScriptBlock&, bool) {
    m_services.save->exitSave();
    reset(true);
    m_variables.ResetGameVariables();
    // The game starts again at the next frame: a boot script that resets at once would
    // otherwise start itself again without end inside one frame, each turn a costly reset.
    m_caret.deadline = m_now ? m_now : 1;
    setStatus(Waiting);
}

void CKadrell::tagDebug(CScriptBlock& block, bool) {
    if (block.name() == "debugprint") {
        log(intAttribute(block, "level"),
            m_caret.file + "(" + std::to_string(block.line()) + "): " + block.get("data"));
        return;
    }
    if (block.name() == "debugreload") {
        reloadScripts();
        if (block.get("dialog") != "0") showReloadMessage();
        return;
    }
    if (block.has("mode")) m_log.setDebugMode(intAttribute(block, "mode"));
    if (block.has("level")) m_log.setDebugLevel(intAttribute(block, "level"));
    if (m_log.debugMode() == 2) m_services.debug->openLink();
    if (block.has("server")) {
        const int32_t port = intAttribute(block, "server");
        if (port >= 1024 && port <= 49151 &&
            !m_services.debug->startServer(static_cast<uint16_t>(port), block.get("server_root")))
            logBlockError(1, block, "the debug server is not available in this build");
    }
}

} // namespace kadrell
