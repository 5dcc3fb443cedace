/*
 * Turns script files into cached CScript objects. load() checks the cache through find(), opens
 * the file under its own name or with ".iet" appended, reads it whole and hands the bytes to
 * parse(). parse() reads precompiled KSB data directly, or runs the text through CKadrellParser
 * and logs its errors after the file name. It then runs each [lua] block's captured chunk once.
 */
#include "script/CScriptLoader.h"

#include "data/file/CPackFile.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"

namespace kadrell {

namespace {
constexpr int kErrorLevel = 1;
}

void CScriptLoader::log(std::string_view line) const {
    if (m_log) m_log->write(kErrorLevel, line);
}

// The exact name is tried before the ".iet" form, so a cached "a" shadows a cached "a.iet".
CScriptLoader::ScriptPtr CScriptLoader::find(const std::string& name,
                                             std::string* cachedName) const {
    for (const std::string& candidate : {name, name + ".iet"}) {
        const auto it = m_cache.find(candidate);
        if (it != m_cache.end()) {
            if (cachedName) *cachedName = candidate;
            return it->second;
        }
    }
    return nullptr;
}

bool CScriptLoader::load(const std::string& name, std::string* cachedName) {
    if (find(name, cachedName)) return false;

    CKadrellPackFile file;
    std::string opened = name;
    // Open() returns true on failure here. When the first try fails, the name used for logging and
    // caching becomes name + ".iet".
    if (file.Open(opened)) {
        opened = name + ".iet";
        if (file.Open(opened)) return true;
    }
    std::vector<uint8_t> bytes;
    // ReadAll() also reports failure with true, for files past CFile::kMaxWholeRead; such a script
    // is neither parsed nor cached.
    if (file.ReadAll(bytes)) {
        log(opened + ": the script is larger than " + std::to_string(CFile::kMaxWholeRead >> 20) +
            " MiB and is not read");
        return true;
    }
    file.Close();
    m_cache[opened] = parse(opened, std::move(bytes));
    if (cachedName) *cachedName = opened;
    return false;
}

CScriptLoader::ScriptPtr CScriptLoader::parse(const std::string& fileName,
                                              std::vector<uint8_t> content) {
    auto script = std::make_shared<CScript>();
    const std::string_view view(reinterpret_cast<const char*>(content.data()), content.size());
    if (isKsb(view)) {
        // A cut-off file keeps the entries before the cut, like a text script cut off anywhere.
        readKsb(content.data(), content.size(), *script);
    } else {
        CKadrellParser parser;
        parser.setText(std::string(view));
        parser.run();
        for (const std::string& message : parser.errors()) log(fileName + message);
        *script = parser.takeScript();
    }

    for (CScriptBlock& block : script->blocks) {
        if (block.name() != "lua") continue;
        std::string* chunk = block.find("script");
        if (!chunk) continue;
        std::string error;
        // runChunk returns true on failure. Without a runner, or with an empty chunk, nothing
        // runs, but the chunk is still cleared below.
        if (m_lua && !chunk->empty() && m_lua->runChunk(*chunk, error)) {
            log(fileName + "(" + std::to_string(block.line()) + "): [Lua] " + error);
        }
        chunk->clear(); // run once, at load; the block itself must not run it again
    }
    return script;
}

} // namespace kadrell
