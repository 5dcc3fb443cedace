/*
 * Answers the debug server from the running engine: it reads the variable store, maps the caret
 * and call stack to script lines, sizes the picture and glyph caches, reads files through the
 * pack-file layer and drives the Lua bridge. The picture cache is held weakly, so once it is gone
 * its lists come back empty while the glyph atlas size is still reported.
 */
#include "net/debug/tags/CEngineDebugTarget.h"

#include "data/file/CPackFile.h"
#include "graphics/image/CSurfaceManager.h"
#include "net/debug/DocumentPath.h"
#include "script/CKadrell.h"
#include "text/CGlyphCache.h"

namespace kadrell {

namespace {

// Files the debug page serves are small; a bigger one is refused rather than read whole.
constexpr int64_t kMaxFileBytes = 256 * 1024 * 1024;

std::vector<std::pair<std::string, int64_t>> sizesOf(const CSurfaceManager::SurfaceMap& pictures) {
    std::vector<std::pair<std::string, int64_t>> sizes;
    // A null surface counts as zero bytes.
    for (const auto& [name, surface] : pictures) sizes.emplace_back(name, surface ? surface->getByteSize() : 0);
    return sizes;
}

} // namespace

std::map<std::string, std::string> CEngineDebugTarget::variables() {
    std::map<std::string, std::string> all;
    m_engine.variables().ListVariables(all);
    return all;
}

std::optional<std::string> CEngineDebugTarget::variable(const std::string& name) {
    const CVariant* value = m_engine.variables().Find(name);
    if (!value) return std::nullopt;
    return value->GetString();
}

std::vector<IDebugTarget::TracePosition> CEngineDebugTarget::trace() {
    std::vector<TracePosition> positions;
    auto add = [&](const CKadrell::CCaret& caret) {
        int line = 0;
        // The line stays 0 when the script is not loaded or the caret's index lies outside its
        // blocks.
        if (const CScriptLoader::ScriptPtr script = m_engine.scripts().find(caret.file))
            if (caret.index >= 0 && static_cast<std::size_t>(caret.index) < script->blocks.size())
                line = script->blocks[static_cast<std::size_t>(caret.index)].line();
        positions.push_back({caret.file, line});
    };
    add(m_engine.caret());
    const auto& stack = m_engine.callStack();
    // The stack is walked from its end, so positions come out from the top down after the current
    // caret.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) add(*it);
    return positions;
}

IDebugTarget::PictureMemory CEngineDebugTarget::pictureMemory() {
    PictureMemory memory;
    if (const std::shared_ptr<CSurfaceManager> surfaces = m_surfaces.lock()) {
        memory.inUse = sizesOf(surfaces->inUse());
        memory.cached = sizesOf(surfaces->cache());
    }
    memory.glyphAtlasBytes = CGlyphCache::instance().atlasBytes();
    return memory;
}

void CEngineDebugTarget::dumpGlyphCache(const std::string& prefix) { CGlyphCache::instance().dump(prefix); }

bool CEngineDebugTarget::readDocument(const std::string& root, const std::string& relative, std::string& bytes) {
    CKadrellPackFile file;
    // Open answers nonzero on failure. A file inside an archive has no disk location, so only
    // loose files get the containment check.
    if (file.Open(underRoot(root, relative))) return false;
    if (file.ArchivePath().empty()) {
        // A loose file: the name it was opened under ends in `relative`, and what comes before
        // is the root as the file system sees it (a magic alias spelled out).
        const std::string& opened = file.Name();
        // Opened as "/g/web/a.html" with relative "a.html", the root on disk is "/g/web/"; the min
        // keeps a name shorter than relative from underflowing the length.
        const std::string rootOnDisk = opened.substr(0, opened.size() - std::min(relative.size(), opened.size()));
        const auto host = [](const std::string& name) { return resolveHostPathCase(hostPath(name, engineEncoding())); };
        if (!liesInside(host(rootOnDisk), host(opened))) return false;
    }
    const int64_t size = file.Size();
    // A negative size or one over kMaxFileBytes is refused; the buffer is then shrunk to what Read
    // actually returned.
    if (size < 0 || size > kMaxFileBytes) return false;
    bytes.resize(static_cast<std::size_t>(size));
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return true;
}

std::string CEngineDebugTarget::runLua(const std::string& code, const std::string& function) {
    ILuaService& lua = *m_engine.services().lua;
    std::string output;
    // The chunk's own output is the answer when it fails or no function is named; otherwise the
    // answer is the hook's error or the Lua side's response text.
    if (!lua.runChunk(code, output) || function.empty()) return output;
    std::string error;
    if (!lua.callHook(function, error)) return error;
    return lua.responseText();
}

} // namespace kadrell
