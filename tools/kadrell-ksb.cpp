// kadrell-ksb: compiles text scripts to the precompiled KSB form and lists any script's blocks.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CIni.h"
#include "core/Encoding.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"

#include "HelpAndVersion.h"

namespace fs = std::filesystem;
using namespace kadrell;

namespace {

// The text handed to answerHelpOrVersion and usageError; its last paragraph holds because
// loadScript reports parse messages yet still returns the parsed script.
constexpr const char* kUsage =
    "Usage: kadrell-ksb COMMAND SCRIPT [OUTPUT] [OPTION]...\n"
    "Precompiles text scripts (.iet) to the KSB form and lists the blocks of either form.\n"
    "\n"
    "Commands:\n"
    "  compile SCRIPT OUTPUT   write SCRIPT in the precompiled form\n"
    "  list SCRIPT             print the blocks, labels and lines of a text or KSB script\n"
    "\n"
    "Options:\n"
    "  --charset utf8|sjis|eucjp  the game's CHARSET (default utf8)\n"
    "  --tag-ini FILE          line-tag settings (default: tag.ini beside SCRIPT)\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Parse messages go to standard error; the script is compiled all the same, as the\n"
    "engine would load it.\n";

// Command-line settings; positional keeps COMMAND, SCRIPT and OUTPUT in the order given, with
// options allowed anywhere among them.
struct Options {
    std::vector<std::string> positional;
    // Used for the tag ini, the parser, and the conversion of script text to UTF-8 when printing.
    TextEncoding encoding = TextEncoding::Utf8;
    // Empty means no --tag-ini was given, so loadScript looks for tag.ini beside the script.
    std::string tagIni;
};

// Returns false on an unknown --option or an unknown charset, which main turns into a usage error.
// A value-taking option given as the last argument, as in "list a.iet --charset", fails the i + 1
// < argc test, falls to the "--" branch and is rejected too.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--charset" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "utf8") options.encoding = TextEncoding::Utf8;
            else if (value == "sjis") options.encoding = TextEncoding::ShiftJis;
            else if (value == "eucjp") options.encoding = TextEncoding::EucJp;
            else return false;
        } else if (argument == "--tag-ini" && i + 1 < argc) {
            options.tagIni = argv[++i];
        } else if (argument.starts_with("--")) {
            return false;
        } else {
            // Anything not starting with "--" is positional, a lone "-" included.
            options.positional.push_back(argument);
        }
    }
    return true;
}

// Reads the whole file as raw bytes; false when it cannot be opened or the stream reports badbit,
// while reaching end of file does not count as a failure.
bool readFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Parses SCRIPT (either form) the way the engine loads it; messages go to standard error.
bool loadScript(const Options& options, const fs::path& path, CScript& script) {
    std::string bytes;
    if (!readFile(path, bytes)) {
        std::cerr << "kadrell-ksb: cannot read " << path << "\n";
        return false;
    }
    // A KSB file is loaded as it is, with no tag ini and no charset involved.
    if (isKsb(bytes)) {
        // Only a truncated file gets a note; the blocks read before the cut are still listed or
        // recompiled, and the load counts as a success.
        if (readKsb(bytes, script) == KsbStatus::Truncated) {
            std::cerr << path.string() << ": the file ends inside an entry; "
                      << "the entries before it are listed\n";
        }
        return true;
    }

    std::shared_ptr<CIni> tagIni;
    const fs::path iniPath =
        options.tagIni.empty() ? path.parent_path() / "tag.ini" : fs::path(options.tagIni);
    std::string iniText;
    // A missing default tag.ini is fine and leaves tagIni null for the parser; a missing file
    // named by --tag-ini stops the load.
    if (readFile(iniPath, iniText)) {
        tagIni = std::make_shared<CIni>(options.encoding);
        tagIni->parse(iniText);
    } else if (!options.tagIni.empty()) {
        std::cerr << "kadrell-ksb: cannot read " << iniPath << "\n";
        return false;
    }

    CKadrellParser parser(options.encoding, tagIni);
    parser.setText(std::move(bytes));
    parser.run();
    for (const std::string& message : parser.errors()) {
        // Each message starts with "(LINE): ", so writing the path straight before it gives
        // "path(LINE): text".
        std::cerr << path.string() << toUtf8(message, options.encoding) << "\n";
    }
    // Returned even when there were messages, matching how the engine would load the same text.
    script = parser.takeScript();
    return true;
}

// Script text for a terminal: UTF-8, control bytes written as escapes.
std::string printable(const std::string& text, TextEncoding encoding) {
    std::string out;
    // Conversion comes first, so the escapes below look at UTF-8 bytes: bytes from 0x80 up pass
    // through and multibyte characters stay whole.
    for (unsigned char c : toUtf8(text, encoding)) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            // Remaining control bytes become two-digit hex, e.g. 0x1B prints as \x1B; the 8-byte
            // buffer holds those four characters and the terminator.
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

int list(const Options& options) {
    CScript script;
    if (!loadScript(options, options.positional[1], script)) return 1;

    // Inverts the label map so each block index finds every label pointing at it; several labels
    // at one block print one per line.
    std::multimap<int32_t, const std::string*> labels;
    for (const auto& [name, index] : script.labels) labels.emplace(index, &name);
    // Digits of the block count, e.g. 120 blocks give 3, so indexes are right-aligned in one
    // column.
    const int width = static_cast<int>(std::to_string(script.blocks.size()).size());
    auto printLabels = [&](int32_t index) {
        const auto [from, to] = labels.equal_range(index);
        for (auto it = from; it != to; ++it) {
            std::cout << "*" << printable(*it->second, options.encoding) << "\n";
        }
    };
    for (std::size_t i = 0; i < script.blocks.size(); ++i) {
        printLabels(static_cast<int32_t>(i));
        const CScriptBlock& block = script.blocks[i];
        char prefix[48];
        // Each line reads "INDEX  (SOURCE LINE)  block text".
        std::snprintf(prefix, sizeof prefix, "%*zu  (%d)  ", width, i, block.line());
        std::cout << prefix << printable(block.toString(), options.encoding) << "\n";
    }
    // A label at index blocks.size() points past the last block, as a label at the very end of the
    // file does; it is printed after every block.
    printLabels(static_cast<int32_t>(script.blocks.size()));
    return 0;
}

int compile(const Options& options) {
    CScript script;
    if (!loadScript(options, options.positional[1], script)) return 1;
    const std::string ksb = writeKsb(script);
    // main has already made sure that positional[2] exists.
    std::ofstream out(options.positional[2], std::ios::binary | std::ios::trunc);
    out.write(ksb.data(), static_cast<std::streamsize>(ksb.size()));
    // Closing before the check makes a failure to open, write or flush all show in the stream
    // state tested next.
    out.close();
    if (!out) {
        std::cerr << "kadrell-ksb: cannot write " << options.positional[2] << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = answerHelpOrVersion(argc, argv, "kadrell-ksb", kUsage)) return *answered;
    Options options;
    if (!parseOptions(argc, argv, options) || options.positional.empty()) return usageError(kUsage);
    const std::string& command = options.positional[0];
    // compile needs exactly SCRIPT and OUTPUT and list exactly SCRIPT; any other count falls
    // through to usageError.
    if (command == "compile" && options.positional.size() == 3) return compile(options);
    if (command == "list" && options.positional.size() == 2) return list(options);
    return usageError(kUsage);
}
