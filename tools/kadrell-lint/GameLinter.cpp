/*
 * Checks a game folder the way the engine would load it and gathers LintProblem entries, each with
 * a file, line, severity and message. lintGame points the working folder and the archive cache at
 * the game, then CLinter::run checks system.ini, loads every script found loose or in archives,
 * gathers macro labels and the layer ids scripts make, and finally checks each loaded script block
 * by block. Loaded scripts are cached by name in m_scripts, including names that failed to open,
 * so jump targets, macro files and script attributes all share one lookup through script(). Macros
 * and layer names must be collected before any checking, because checkBlock reads them for every
 * script. The problems come back sorted, and formatProblem renders one as "file(line): error:
 * message".
 */
#include "GameLinter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "SystemIniCheck.h"
#include "TagAttributes.h"
#include "app/SystemIni.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"
#include "script/TagNames.h"
#include "text/CSystemFontCatalog.h"

namespace fs = std::filesystem;

namespace kadrell {

namespace {

using Severity = LintProblem::Severity;

// Lower-cased text after the last dot of the final path element, e.g. "bg\Title.PNG" gives "png";
// a dot only in a folder name, as in "v1.2\readme", or no dot at all gives "".
std::string lowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t separator = name.find_last_of("\\/");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A face given as a font file rather than as a face name.
bool isFontFileName(const std::string& name) {
    // A matching extension makes checkFile test a font value as a file instead of going through
    // faceExists.
    const std::string extension = lowerExtension(name);
    return extension == "ttf" || extension == "otf" || extension == "ttc" || extension == "rft";
}

bool isScriptName(const std::string& name) {
    const std::string extension = lowerExtension(name);
    return extension == "iet" || extension == "ksb";
}

// Values built at run time ("$name") are not guessed; magic paths (":alias\…") exist only
// once a script has set them.
bool isLiteral(const std::string& value) {
    // "" counts as literal; callers that need a name also test for empty.
    return value.find('$') == std::string::npos && (value.empty() || value[0] != ':');
}

// Edits (insert, delete, change, swap of neighbours) from a to b, for "did you mean" hints:
// "textfeild" is one swap from "textfield".
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment table: d[i][j] is the distance between the first i bytes of a and
    // the first j of b. The extra step counts a swap of two neighbouring bytes as one edit, so
    // "ab" to "ba" gives 1 instead of 2.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "$name": a macro passing its own attribute on unchanged.
std::string macroParameter(const std::string& value) {
    // "$picture" gives "picture"; "$a.b", "$" and values without a leading $ give "", which
    // callers read as nothing passed on.
    if (value.size() < 2 || value[0] != '$') return {};
    const bool plain = std::all_of(value.begin() + 1, value.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
    return plain ? value.substr(1) : std::string();
}

// The layers above `id` in the tree: "a" and "a.b" for "a.b.c".
std::vector<std::string> parentPaths(const std::string& id) {
    // A name without dots has no parents and gives an empty list.
    std::vector<std::string> parents;
    for (std::size_t dot = id.find('.'); dot != std::string::npos; dot = id.find('.', dot + 1))
        parents.push_back(id.substr(0, dot));
    return parents;
}

// Tags that put a layer without children into the tree at `id`.
bool makesLeafLayer(const CScriptBlock& block) {
    const std::string& tag = block.name();
    // A [video] makes a layer only when it has an id.
    return tag == "lyc" || tag == "anime" || (tag == "video" && block.find("id"));
}

// Joins by appending: GCC 12 at -O3 misreads "literal" + a temporary string (-Wrestrict).
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    return text;
}

struct LoadedScript {
    std::string shownName; // where it came from, UTF-8
    CScript script;
};

// Holds the state of one lint run; m_problems is the caller's vector, so a CLinter must not
// outlive it.
class CLinter {
public:
    // m_tags starts as every name of every engine tag group; a block named by neither it nor
    // m_macros is an unknown tag.
    explicit CLinter(std::vector<LintProblem>& problems) : m_problems(problems) {
        for (const TagGroup& group : engineTagGroups())
            for (std::string_view name : group.names) m_tags.insert(std::string(name));
    }

    void run(const fs::path& folder);

private:
    void report(const std::string& file, int line, Severity severity, const std::string& message) {
        m_problems.push_back({file, line, severity, message});
    }
    std::string utf8(const std::string& text) const { return toUtf8(text, engineEncoding()); }

    std::set<std::string> listScripts(const fs::path& folder);
    std::string shownNameOf(const CPackFile& file, const std::string& name) const;
    // Loose files and archive entries ending in "_SIZE.rft" give the face before it.
    void noteRenderedFont(const std::string& name);
    // The script a jump, call or macro would load: the name, else the name with ".iet".
    const LoadedScript* script(const std::string& name);
    const LoadedScript* load(const std::string& name);
    // Open returns zero on success, as every check in this file reads it, so this is true when the
    // name opens from an archive or the folder.
    bool fileExists(const std::string& name) const { return !CKadrellPackFile().Open(name); }
    bool fileExists(const std::string& name, FileKind kind);

    bool faceExists(const std::string& face);
    void collectMacros();
    void collectMacroFiles(const std::string& macro, const CScript& script, int32_t start);
    void collectLayerNames();
    void checkBlocks(const std::string& name, const LoadedScript& loaded);
    void checkPairs(const std::string& shown, const CScript& script);
    void checkLayerParents(const std::string& shown, const CScript& script);
    void checkBlock(const std::string& scriptName, const std::string& shown,
                    const CScriptBlock& block);
    void checkTarget(const std::string& scriptName, const std::string& shown,
                     const CScriptBlock& block);
    void checkAttributes(const std::string& shown, const CScriptBlock& block);
    void checkFile(const std::string& shown, const CScriptBlock& block, const std::string& attribute,
                   FileKind kind);
    std::string nearName(const std::string& tag) const;

    // An attribute of a macro that the macro hands to an engine tag as a file name.
    struct MacroFile {
        std::string attribute;
        FileKind kind;
    };

    // Owned by the caller; report only appends, and lintGame sorts afterwards.
    std::vector<LintProblem>& m_problems;
    std::set<std::string> m_tags;
    // Keys are names as asked, so "a" and "a.iet" are separate entries.
    std::map<std::string, std::unique_ptr<LoadedScript>> m_scripts; // null: cannot be opened
    std::set<std::string> m_macros;
    // Deduplicated macro files in first-seen order, starting with macro.iet; also quoted in the
    // unknown-tag message.
    std::vector<std::string> m_macroFiles;
    // Macro label to its pass-through file attributes; a label defined in more than one macro file
    // gathers into one list.
    std::map<std::string, std::vector<MacroFile>> m_macroFileAttributes;
    std::set<std::string> m_layerNames;      // every literal layer path a script makes
    std::set<std::string> m_renderedFaces;   // faces the game holds as .rft files
    CSystemFontCatalog m_systemFonts;
    // Read once in run and shared by every parser that load creates.
    std::shared_ptr<const CIni> m_tagIni;
};

void CLinter::run(const fs::path& folder) {
    // system.ini first: it sets the character set everything else is read in.
    CDynamicVariables& settings = CDynamicVariables::instance();
    loadSystemIni(settings);
    m_tagIni = CKadrellParser::loadTagIni(engineEncoding());
    CKadrellPackFile ini;
    // No system.ini gives a warning and then checkSystemIni on empty text, so its checks against
    // the defaults still run; the two callbacks let it ask about files and scripts through this
    // linter's cache.
    if (ini.Open("system.ini")) {
        report("system.ini", 0, Severity::Warning,
               "there is no system.ini: the engine plays at 800 x 600 and reads text as Shift_JIS");
        checkSystemIni("system.ini", "", [this](const std::string& n) { return fileExists(n); },
                       [this](const std::string& n) { return script(n) != nullptr; }, m_problems);
    } else {
        const std::vector<uint8_t> bytes = ini.ReadAll();
        checkSystemIni(shownNameOf(ini, "system.ini"), std::string(bytes.begin(), bytes.end()),
                       [this](const std::string& n) { return fileExists(n); },
                       [this](const std::string& n) { return script(n) != nullptr; }, m_problems);
    }

    // Loading every listed script first lets collectMacros find a macroadd in any of them.
    for (const std::string& name : listScripts(folder)) load(name);
    collectMacros();
    collectLayerNames();
    // Checking may load more scripts (targets without ".iet"); walk a snapshot.
    std::vector<std::pair<std::string, const LoadedScript*>> loaded;
    for (const auto& [name, script] : m_scripts)
        if (script) loaded.emplace_back(name, script.get());
    // Scripts loaded later, only as jump or file targets, are therefore not checked themselves.
    for (const auto& [name, script] : loaded) checkBlocks(name, *script);
}

// Every script the game holds: loose files under the folder, entries of the main archive and
// its patches, and entries of folder archives ("bg.pfs" holds "bg\…").
std::set<std::string> CLinter::listScripts(const fs::path& folder) {
    std::set<std::string> names;
    const TextEncoding encoding = engineEncoding();
    const std::string mainArchive = CArchiveCache::instance().mainArchive();
    // The error_code form stops the walk at the first error instead of throwing, keeping the names
    // found so far.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) continue;
        // Names are rebuilt the way the engine writes them: relative, backslash-separated and in
        // the game's encoding.
        std::string relative = fs::relative(it->path(), folder).generic_string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        const std::string name = fromUtf8(relative, encoding);
        if (isScriptName(name)) {
            names.insert(name);
        } else if (lowerExtension(name) == "pfs" && it->path().string() != mainArchive) {
            std::vector<std::string> entries;
            // ListEntries returns nonzero on failure, and such an archive adds nothing.
            if (CPackFile().ListEntries(name, entries)) continue;
            // "bg.pfs" gives the prefix "bg\".
            const std::string prefix = name.substr(0, name.size() - 4) + "\\";
            for (const std::string& entry : entries) {
                if (isScriptName(entry)) names.insert(prefix + entry);
                noteRenderedFont(prefix + entry);
            }
        } else {
            noteRenderedFont(name);
        }
    }
    std::vector<std::string> entries;
    if (!CPackFile().ListEntries(mainArchive, entries))
        for (const std::string& entry : entries) {
            if (isScriptName(entry)) names.insert(entry);
            noteRenderedFont(entry);
        }
    return names;
}

void CLinter::noteRenderedFont(const std::string& name) {
    if (lowerExtension(name) != "rft") return;
    // "fonts\Gothic_24.rft": the last '_' splits off "24", which is all digits, so "fonts\Gothic"
    // is noted; a name starting with '_' or with an empty or non-digit size is ignored. The 4
    // dropped characters are ".rft".
    const std::size_t sizeStart = name.rfind('_');
    if (sizeStart == std::string::npos || sizeStart == 0) return;
    const std::string size = name.substr(sizeStart + 1, name.size() - 4 - sizeStart - 1);
    if (!size.empty() && std::all_of(size.begin(), size.end(), ::isdigit))
        m_renderedFaces.insert(name.substr(0, sizeStart));
}

// A loose "bg\a.iet" shows as "bg/a.iet"; an archive entry shows as "kadrell.pfs:bg\a.iet", with
// only the archive's file name.
std::string CLinter::shownNameOf(const CPackFile& file, const std::string& name) const {
    const std::string archive = file.ArchivePath();
    if (archive.empty()) {
        std::string path = utf8(name);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    return cat({fs::path(utf8(archive)).filename().string(), ":", utf8(name)});
}

const LoadedScript* CLinter::load(const std::string& name) {
    if (auto it = m_scripts.find(name); it != m_scripts.end()) return it->second.get();
    // The slot is made before opening, so a name that fails stays a null entry and later calls
    // return null from the cache without retrying; std::map keeps this reference valid.
    std::unique_ptr<LoadedScript>& slot = m_scripts[name];
    CKadrellPackFile file;
    if (file.Open(name)) return nullptr;
    auto loaded = std::make_unique<LoadedScript>();
    loaded->shownName = shownNameOf(file, name);
    const std::vector<uint8_t> bytes = file.ReadAll();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Any KSB status other than Complete is reported as an error, and the blocks read before the
    // cut are kept.
    if (isKsb(view)) {
        if (readKsb(view, loaded->script) != KsbStatus::Complete)
            report(loaded->shownName, 0, Severity::Error,
                   "the precompiled script ends inside an entry: the engine loads only the "
                   "blocks before it");
    } else {
        CKadrellParser parser(engineEncoding(), m_tagIni);
        parser.setText(std::string(view));
        parser.run();
        // The parser's messages are "(LINE): text".
        for (const std::string& message : parser.errors()) {
            const std::size_t close = message.find("): ");
            const int line = message.size() > 1 && close != std::string::npos
                                 ? std::atoi(message.c_str() + 1)
                                 : 0;
            report(loaded->shownName, line, Severity::Error,
                   utf8(close == std::string::npos ? message : message.substr(close + 3)));
        }
        for (int32_t line : parser.textCutLines())
            report(loaded->shownName, line, Severity::Warning,
                   "the text stops at ; or //, which start a comment even inside text: write "
                   "\\; or \\// to show them");
        loaded->script = parser.takeScript();
    }
    slot = std::move(loaded);
    return slot.get();
}

// A missing "scene1" next tries "scene1.iet"; both outcomes stay cached.
const LoadedScript* CLinter::script(const std::string& name) {
    if (const LoadedScript* found = load(name)) return found;
    return load(name + ".iet");
}

bool CLinter::fileExists(const std::string& name, FileKind kind) {
    // Tries the exact name first, then each extension appended, so "bgm01" is found as
    // "bgm01.ogg".
    auto withAny = [&](std::initializer_list<const char*> extensions) {
        if (fileExists(name)) return true;
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const char* extension) { return fileExists(name + extension); });
    };
    switch (kind) {
    case FileKind::Picture: return fileExists(name); // pictures are opened by their exact name
    case FileKind::Sound: return withAny({".ogg", ".OGG", ".wav", ".WAV"});
    case FileKind::Movie: return withAny({".mja", ".ogv"});
    case FileKind::Font: return isFontFileName(name) ? fileExists(name) : faceExists(name);
    // Callers check scripts through script() instead, so this case never confirms a file.
    case FileKind::Script: return false; // answered by script()
    }
    // Reached only for values outside the listed kinds, which count as found.
    return true;
}

// A face is drawn from a font file of that name, from the game's "FACE_SIZE.rft" files, or from
// an installed font or its substitute. The installed fonts are this machine's, which is what
// the player's machine most often has too.
bool CLinter::faceExists(const std::string& face) {
    if (fileExists(face) || m_renderedFaces.count(face)) return true;
    CSystemFontCatalog::CMatch match;
    // The catalog's find also returns zero on a match.
    return !m_systemFonts.find(utf8(face), false, false, match);
}

// Macros are the labels of macro.iet and of every file a literal macroadd names.
void CLinter::collectMacros() {
    // macro.iet is always a macro file, even when no script adds it.
    m_macroFiles = {"macro.iet"};
    for (const auto& [name, loaded] : m_scripts) {
        if (!loaded) continue;
        for (const CScriptBlock& block : loaded->script.blocks) {
            const std::string& file = block.get("file");
            // Only literal, non-empty names count, each once.
            if (block.name() == "macroadd" && isLiteral(file) && !file.empty() &&
                std::find(m_macroFiles.begin(), m_macroFiles.end(), file) == m_macroFiles.end())
                m_macroFiles.push_back(file);
        }
    }
    // A macro file that cannot be loaded adds no macros; in one that loads, each label starts a
    // macro.
    for (const std::string& file : std::vector<std::string>(m_macroFiles))
        if (const LoadedScript* macros = script(file))
            for (const auto& [label, index] : macros->script.labels) {
                m_macros.insert(label);
                collectMacroFiles(label, macros->script, index);
            }
}

// The attributes a macro passes on unchanged as file names ([button picture=…] making
// [lyc file=$picture]), so a call can be checked like the engine tag itself.
void CLinter::collectMacroFiles(const std::string& macro, const CScript& script, int32_t start) {
    std::vector<MacroFile>& files = m_macroFileAttributes[macro];
    // Scans from the label's block up to the first [return]; a negative start is clamped to 0.
    // Only pass-through values ("$name") are recorded.
    for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i < script.blocks.size(); ++i) {
        const CScriptBlock& block = script.blocks[i];
        if (block.name() == "return") break;
        for (const FileAttribute& attribute : fileAttributes()) {
            if (attribute.tag != block.name()) continue;
            const std::string* value = block.find(attribute.attribute);
            const std::string parameter = value ? macroParameter(*value) : std::string();
            if (!parameter.empty()) files.push_back({parameter, attribute.kind});
        }
    }
}

void CLinter::collectLayerNames() {
    for (const auto& [name, loaded] : m_scripts) {
        if (!loaded) continue;
        for (const CScriptBlock& block : loaded->script.blocks) {
            // For [lyrename] the new name in "to" becomes a layer; other tags count their id only
            // when they make a leaf layer or are [chgmsg]. The set spans every script and ignores
            // order, so [glyph] only checks that some script makes the layer.
            const std::string* id = block.name() == "lyrename" ? block.find("to") : block.find("id");
            if (id && isLiteral(*id) && (makesLeafLayer(block) || block.name() == "lyrename" ||
                                         block.name() == "chgmsg"))
                m_layerNames.insert(*id);
        }
    }
}

void CLinter::checkBlocks(const std::string& name, const LoadedScript& loaded) {
    for (const CScriptBlock& block : loaded.script.blocks) {
        // Empty blocks carry nothing to check.
        if (block.empty()) continue;
        checkBlock(name, loaded.shownName, block);
    }
    checkPairs(loaded.shownName, loaded.script);
    checkLayerParents(loaded.shownName, loaded.script);
}

// [ruby] runs to its [/ruby]; [if] and [loop] to their closing tags, which is where the
// parser sets the jump past them: a block still without that jump was never closed.
void CLinter::checkPairs(const std::string& shown, const CScript& script) {
    const CScriptBlock* openRuby = nullptr;
    auto unclosedRuby = [&] {
        if (openRuby)
            report(shown, openRuby->line(), Severity::Error,
                   "[ruby] is not closed by [/ruby] before the next [ruby] or the end of the file");
    };
    for (const CScriptBlock& block : script.blocks) {
        const std::string& tag = block.name();
        if (tag == "ruby") {
            // A second [ruby] while one is open reports the first, then tracks the new one.
            unclosedRuby();
            openRuby = &block;
        } else if (tag == "/ruby") {
            openRuby = nullptr;
        }
        // Closed blocks carry kJumpIndex from the parser and are skipped; of those without it,
        // only if, loop, elseif and kJumpTag blocks are reported. Ruby tracking runs before this
        // test, so every block counts for it.
        if (block.find(kJumpIndex)) continue;
        if (tag == "if" || tag == "loop")
            report(shown, block.line(), Severity::Error,
                   cat({"[", tag, "] is never closed by [/", tag, "]"}));
        else if (tag == "elseif" || tag == kJumpTag)
            report(shown, block.line(), Severity::Error,
                   "the [if] of this [else] or [elseif] is never closed by [/if]");
    }
    unclosedRuby();
}

// A layer holds other layers only when the tree made it as a group: [lyc id=a.b] under the
// picture layer "a" is silently not made. Followed in the order of the file.
void CLinter::checkLayerParents(const std::string& shown, const CScript& script) {
    // leaves holds the ids of childless layers that exist at this point of the file.
    std::set<std::string> leaves;
    // Erases id and every id under it: with {"a", "a.b", "ab"}, removing "a" erases "a" and "a.b"
    // but keeps "ab", whose character after "a" is not a dot.
    auto removeTree = [&](const std::string& id) {
        for (auto it = leaves.lower_bound(id); it != leaves.end() && it->starts_with(id);)
            it = (*it == id || (*it)[id.size()] == '.') ? leaves.erase(it) : std::next(it);
    };
    for (const CScriptBlock& block : script.blocks) {
        const std::string* id = block.find("id");
        // Blocks without a literal id are passed over, so [lydel id=$x] removes nothing.
        if (!id || !isLiteral(*id)) continue;
        const std::string& tag = block.name();
        if (makesLeafLayer(block)) {
            for (const std::string& parent : parentPaths(*id))
                if (leaves.count(parent))
                    report(shown, block.line(), Severity::Error,
                           cat({"[", utf8(tag), " id=", utf8(*id), "]: ", utf8(parent),
                                " is a layer without children (made by [lyc], [anime] or "
                                "[video]), so this layer is not made"}));
            // Remaking a layer at an id drops whatever was under the old one before the new leaf
            // is recorded.
            removeTree(*id);
            leaves.insert(*id);
        } else if (tag == "lydel" || tag == "animedel" || tag == "lyrename") {
            // For [lyrename] the old name in "id" leaves the tree; the new name is not recorded as
            // a leaf.
            removeTree(*id);
        }
    }
}

void CLinter::checkBlock(const std::string& scriptName, const std::string& shown,
                         const CScriptBlock& block) {
    const std::string& tag = block.name();
    // Engine tags are tested before macros, so a macro label equal to an engine tag name is
    // checked as the engine tag.
    if (!m_tags.count(tag)) {
        if (!m_macros.count(tag)) {
            std::string files;
            // Joins the macro files with ", ", e.g. "macro.iet, sys.iet".
            for (const std::string& file : m_macroFiles)
                files += cat({files.empty() ? "" : ", ", utf8(file)});
            report(shown, block.line(), Severity::Error,
                   cat({"unknown tag [", utf8(tag), "]: no engine tag and no macro label in ", files,
                        nearName(tag)}));
            return;
        }
        // A macro reads whatever attributes it is given; those it hands on as files must exist.
        for (const MacroFile& file : m_macroFileAttributes[tag])
            checkFile(shown, block, file.attribute, file.kind);
        return;
    }
    checkAttributes(shown, block);
    if (tagHasScriptTarget(tag)) checkTarget(scriptName, shown, block);
    for (const FileAttribute& attribute : fileAttributes())
        if (attribute.tag == tag) checkFile(shown, block, std::string(attribute.attribute), attribute.kind);
    if (tag == "ime" && !block.find("varname"))
        report(shown, block.line(), Severity::Error,
               "[ime] without varname: what the player types is kept in no variable");
    if (tag == "glyph")
        for (const char* attribute : {"layer", "rplayer"}) {
            const std::string* layer = block.find(attribute);
            // Empty and computed layer names are skipped.
            if (layer && !layer->empty() && isLiteral(*layer) && !m_layerNames.count(*layer))
                report(shown, block.line(), Severity::Error,
                       cat({"[glyph ", attribute, "=", utf8(*layer), "]: no script makes a layer ",
                            utf8(*layer), ", so no click-wait mark is shown"}));
        }
}

void CLinter::checkFile(const std::string& shown, const CScriptBlock& block,
                        const std::string& attribute, FileKind kind) {
    const std::string* value = block.find(attribute);
    if (!value || value->empty() || !isLiteral(*value)) return;
    const bool found = kind == FileKind::Script ? script(*value) != nullptr : fileExists(*value, kind);
    if (found) return;
    std::string where = cat({"[", utf8(block.name()), " ", utf8(attribute), "=", utf8(*value), "]: "});
    // A font given as a face name gets its own message, since faceExists also searched rendered
    // faces and installed fonts.
    if (kind == FileKind::Font && !isFontFileName(*value)) {
        report(shown, block.line(), Severity::Error,
               cat({where, "no font file or .rft of that face in the game, and no font installed "
                           "here draws it"}));
        return;
    }
    // Indexed by the numeric FileKind, so this order must follow the enum's: Picture, Sound,
    // Movie, Font, Script.
    static const char* const kinds[] = {"picture", "sound", "movie", "font", "script"};
    report(shown, block.line(), Severity::Error,
           cat({where, "no ", kinds[static_cast<int>(kind)],
                " of that name in the archives or the game folder"}));
}

// " (did you mean [name]?)" for an engine tag or macro one edit away from `tag`.
std::string CLinter::nearName(const std::string& tag) const {
    // Tags under three characters get no hint. Engine tags are searched before macros, each set in
    // sorted order, so the first name one edit away wins; names starting with kJumpTag's first
    // character are never offered.
    if (tag.size() < 3) return {};
    for (const std::set<std::string>* names : {&m_tags, &m_macros})
        for (const std::string& name : *names)
            if (name[0] != kJumpTag[0] && editDistance(tag, name) == 1)
                return cat({" (did you mean [", utf8(name), "]?)"});
    return {};
}

void CLinter::checkTarget(const std::string& scriptName, const std::string& shown,
                          const CScriptBlock& block) {
    const std::string* file = block.find("file");
    const std::string* label = block.find("label");
    // Handlers may run a `handler` tag alone; jump and call without a file stay in the file.
    const bool flow = block.name() == "jump" || block.name() == "call";
    // Other tags with a script target are checked only when they give a file or a label.
    if (!flow && !file && !label) return;
    // An empty or absent file means the current script, so [jump label=start] in "main.iet" looks
    // for *start in main.iet.
    const std::string fileName = file && !file->empty() ? *file : scriptName;
    const std::string labelName = label ? *label : std::string();
    // A computed file or label cannot be resolved, so nothing is reported.
    if (!isLiteral(fileName) || !isLiteral(labelName)) return;
    const std::string where = cat({"[", utf8(block.name()), "]"});
    const LoadedScript* target = script(fileName);
    if (!target) {
        report(shown, block.line(), Severity::Error,
               cat({where, ": no script ", utf8(fileName), " in the archives or the game folder"}));
    } else if (!labelName.empty() && !target->script.labels.count(labelName)) {
        report(shown, block.line(), Severity::Error,
               cat({where, ": no label *", utf8(labelName), " in ", utf8(fileName)}));
    }
}

void CLinter::checkAttributes(const std::string& shown, const CScriptBlock& block) {
    for (const auto& [attribute, value] : block.attributes()) {
        if (tagKnowsAttribute(block.name(), attribute)) continue;
        std::string hint;
        // A near name the tag reads is the likely meaning of a typo.
        for (const char* candidate : {"left", "top", "width", "height", "file", "label", "id",
                                      "alpha", "time", "color", "mode", "type", "name", "data"})
            if (tagKnowsAttribute(block.name(), candidate) && editDistance(attribute, candidate) <= 1 &&
                attribute.size() > 1)
                hint = cat({" (did you mean ", candidate, "?)"});
        report(shown, block.line(), Severity::Warning,
               cat({"[", utf8(block.name()), "] does not read the attribute ", utf8(attribute), hint}));
    }
}

} // namespace

// Severity is not compared, so two problems that differ only in severity sort as equal.
bool LintProblem::operator<(const LintProblem& other) const {
    return std::tie(file, line, message) < std::tie(other.file, other.line, other.message);
}

std::vector<LintProblem> lintGame(const std::string& gameFolder, const LintOptions& options) {
    // fs::canonical throws std::filesystem::filesystem_error when the folder does not exist.
    const fs::path folder = fs::canonical(gameFolder);
    // UTF-8 until run reads system.ini, so the folder path below is passed as UTF-8.
    setEngineEncoding(TextEncoding::Utf8);
    SetCurrentDir(folder.string(), TextEncoding::Utf8);
    CArchiveCache& archives = CArchiveCache::instance();
    archives.setIndexTable(options.indexTable.value_or(kDefaultArchiveIndexTable));
    archives.clear();
    // The engine installed as "kadrell" looks for kadrell.pfs, then root.pfs.
    archives.setMainArchive(chooseMainArchive((folder / "kadrell").string(), folder.string()));
    // Discards the settings object so that run builds it again from this game's system.ini.
    CDynamicVariables::destroy();

    std::vector<LintProblem> problems;
    // The linter lives only for this statement; problems outlives it.
    CLinter(problems).run(folder);
    std::sort(problems.begin(), problems.end());
    return problems;
}

std::string formatProblem(const LintProblem& problem) {
    return cat({problem.file, "(", std::to_string(problem.line), "): ",
                problem.severity == LintProblem::Severity::Error ? "error: " : "warning: ",
                problem.message});
}

} // namespace kadrell
