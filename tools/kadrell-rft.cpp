// kadrell-rft: renders an outline font at one size into a pre-rendered font file (.rft,
// version 3 with its header) that games load like any other face.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "text/CFreeTypeFace.h"
#include "text/CharCode.h"
#include "text/GlyphPainter.h"
#include "text/RftFormat.h"

using namespace kadrell;

#ifndef KADRELL_VERSION
#define KADRELL_VERSION "(development build)"
#endif

namespace {

// Printed alone for --help or -h, and after every command-line error so the user sees the right
// form.
const char* const kUsage = R"(usage: kadrell-rft FONT SIZE OUTPUT [options]

Renders the outline font FONT (TrueType or OpenType) at SIZE pixels (cell height, 1-255) into
the pre-rendered font OUTPUT. A game selects it by face name and size: name the file
"<face>_<size>.rft" and put it with the game's files or in its archive.

options:
  --chars SET[,SET...]  the characters to render (default: ascii). Each SET is
                          ascii       the printable ASCII characters
                          kana        JIS symbols, digits, Latin, kana, Greek, Cyrillic and
                                      the half-width katakana
                          jis-level1  kana plus the 2,965 kanji of JIS level 1
                          FILE        every character of a UTF-8 text file
  --charset sjis|utf-8  the code table: Shift_JIS (default) for games whose text is
                        Shift_JIS, UTF-8 for games written in UTF-8
  --color RRGGBB        store 32-bit colour glyphs in this colour (default: 8-bit coverage,
                        coloured by the game's text colour)
  --outline RRGGBB      bake a one-pixel outline of this colour into 32-bit glyphs (the
                        glyphs grow by 2 pixels; implies --color, white by default)
  --face N              the face inside a font collection (default 0)
  --help                this text
  --version             the program's version

The glyphs have the advances the engine gives the same font file at the same size, so text
laid out with the font file and with the .rft file breaks lines alike. Characters the font
lacks are left out.
)";

// Filled by parseArguments; a member keeps its default when its option is absent. colour selects
// 32-bit BGRA glyphs, and outline forces colour on as well.
struct Options {
    std::string fontPath;
    int size = 0;
    std::string output;
    // --chars replaces this default rather than adding to it, so "--chars kana" renders no ASCII
    // unless ascii is listed too.
    std::vector<std::string> sets{"ascii"};
    bool utf8Table = false;
    bool colour = false;
    uint32_t color = 0xFFFFFF;
    bool outline = false;
    uint32_t outlineColor = 0;
    int faceIndex = 0;
};

// Accepts exactly six hex digits, so the value always fits in 24 bits: "ff8000" gives 0xFF8000. On
// rejection the output colour is left unchanged.
bool parseColour(const std::string& text, uint32_t& colour) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    colour = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// Empty items are dropped: "ascii,,kana," yields {ascii, kana}, and "," yields nothing, which
// parseArguments reports as a missing set.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, separator);)
        if (!item.empty()) items.push_back(item);
    return items;
}

// Returns an error message, empty when the command line is good.
std::string parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument by advancing the loop index, so an option's value is
        // never also taken as a positional argument; it fails when the option is the last word.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--chars") {
            // The assignment inside the test both stores the sets and rejects a list that splits
            // to nothing.
            if (!value(text) || (options.sets = split(text, ',')).empty())
                return "--chars needs a set";
        } else if (arg == "--charset") {
            if (!value(text)) return "--charset needs sjis or utf-8";
            if (text == "utf-8" || text == "UTF-8" || text == "utf8")
                options.utf8Table = true;
            else if (text == "sjis" || text == "SJIS" || text == "shift_jis")
                options.utf8Table = false;
            else
                return "--charset is sjis or utf-8, not " + text;
        } else if (arg == "--color") {
            if (!value(text) || !parseColour(text, options.color)) return "--color needs RRGGBB";
            options.colour = true;
        } else if (arg == "--outline") {
            if (!value(text) || !parseColour(text, options.outlineColor))
                return "--outline needs RRGGBB";
            options.outline = options.colour = true;
        } else if (arg == "--face") {
            if (!value(text)) return "--face needs a number";
            options.faceIndex = readInteger(text);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
    }
    // Options may sit anywhere among FONT, SIZE and OUTPUT, but those three keep their order.
    if (positional.size() != 3) return "FONT, SIZE and OUTPUT are needed";
    options.fontPath = positional[0];
    options.size = readInteger(positional[1]);
    options.output = positional[2];
    if (options.size < 1 || options.size > 255) return "SIZE is 1 to 255";
    return {};
}

// Unicode characters of one set; an error message when it cannot be read.
std::string collect(const std::string& set, std::set<uint32_t>& characters) {
    if (set == "ascii") {
        for (uint32_t c = 0x21; c <= 0x7E; ++c)
            characters.insert(c);
        return {};
    }
    if (set == "kana" || set == "jis-level1") {
        // Walk the Shift_JIS cells of JIS rows 1-8 (and 16-47 for the level-1 kanji).
        CCharCodeConverter sjis(TextEncoding::ShiftJis);
        // Single bytes 0xA1-0xDF are the half-width katakana.
        for (uint16_t code = 0xA1; code <= 0xDF; ++code)
            characters.insert(sjis.toUtf16(code));
        // Each Shift_JIS lead byte covers two JIS rows, so 0x81-0x84 spans rows 1-8 and 0x81-0x98
        // reaches row 47.
        const uint16_t lastLead = set == "kana" ? 0x84 : 0x98;
        for (uint16_t lead = 0x81; lead <= lastLead; ++lead) {
            if (lead >= 0x85 && lead <= 0x87) continue; // rows 9-14 hold no JIS characters
            for (uint16_t trail = 0x40; trail <= 0xFC; ++trail) {
                // Row 15 (0x8840-0x889E) is empty; row 48 (from 0x989F) is level 2.
                if (trail == 0x7F || (lead == 0x88 && trail < 0x9F) ||
                    (lead == 0x98 && trail >= 0x9F))
                    continue;
                // Cells with no mapping give 0 and are skipped.
                if (const uint16_t unit = sjis.toUtf16(static_cast<uint16_t>(lead << 8 | trail)))
                    characters.insert(unit);
            }
        }
        return {};
    }
    std::ifstream in(set, std::ios::binary);
    if (!in) return "cannot read the character file " + set + " (sets are ascii, kana, jis-level1)";
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // Decodes one UTF-8 character per step. A character that needs two UTF-16 units, and anything
    // at or below space (including line breaks), is left out.
    for (size_t i = 0; i < text.size();) {
        const std::u16string units = toUtf16(
            text.substr(i, characterLengthAt(TextEncoding::Utf8, text, i)), TextEncoding::Utf8);
        i += characterLengthAt(TextEncoding::Utf8, text, i);
        if (units.size() == 1 && units[0] > 0x20) characters.insert(units[0]);
    }
    return {};
}

// The code of a Unicode character in the file's table; 0 when the table cannot hold it.
uint16_t codeFor(uint32_t unit, bool utf8Table) {
    if (utf8Table) return static_cast<uint16_t>(unit);
    std::u16string one(1, static_cast<char16_t>(unit));
    const std::string sjis = fromUtf16(one, TextEncoding::ShiftJis);
    if (sjis.empty() || toUtf16(sjis, TextEncoding::ShiftJis) != one) return 0;
    return nextCharCode(TextEncoding::ShiftJis, sjis);
}

std::vector<uint8_t> encodePng(const CSurface& surface) {
    char* buffer = nullptr;
    size_t size = 0;
    // The stream's buffer and size are only guaranteed current after fclose, which is why the copy
    // follows the close.
    std::FILE* file = open_memstream(&buffer, &size);
    if (!file) return {};
    const bool failed = CPng().save(surface, file);
    std::fclose(file);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    // save reports failure as true. On failure the partial bytes are discarded.
    return failed ? std::vector<uint8_t>{} : bytes;
}

// One glyph as the picture the engine reads back: advance x cell height, bitmap at its place.
std::vector<uint8_t> glyphPicture(const CFont::CGlyph& glyph, const Options& options) {
    CGlyphEffects effects;
    effects.color = options.color;
    effects.outline = options.outline;
    effects.outlineColor = options.outlineColor;
    const int width = glyph.advance + effects.growth(),
              height = glyph.cellHeight + effects.growth();
    CSurface picture;
    if (picture.create(width, height,
                       options.colour ? ISurface::kFormatBGRA : ISurface::kFormatGray8))
        return {};
    if (!options.colour) {
        for (int y = 0; glyph.bits && y < glyph.rows; ++y)
            std::memcpy(picture.getRow(glyph.top + y) + glyph.left, glyph.bits + y * glyph.pitch,
                        glyph.width);
    } else {
        std::vector<uint8_t> mask;
        paintGlyph(CGlyphCell(picture.getRow(0), picture.getPitch(), width, height), glyph, effects,
                   mask);
    }
    return encodePng(picture);
}

} // namespace

// Exit status is 0 on success, 2 for a bad command line, and 1 for unreadable input or an
// unwritable output.
int main(int argc, char** argv) {
    // --help anywhere on the line wins over every other argument; --version counts only as the
    // sole argument.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kadrell-rft " KADRELL_VERSION "\n";
        return 0;
    }
    Options options;
    if (const std::string error = parseArguments(argc, argv, options); !error.empty()) {
        std::cerr << "kadrell-rft: " << error << "\n\n" << kUsage;
        return 2;
    }
    // std::set keeps the characters ascending and unique across all requested sets.
    std::set<uint32_t> characters;
    for (const std::string& set : options.sets)
        if (const std::string error = collect(set, characters); !error.empty()) {
            std::cerr << "kadrell-rft: " << error << '\n';
            return 1;
        }

    CFreeTypeFace face;
    // Both calls report failure as nonzero, and either one gives the same message.
    if (face.openFile(options.fontPath, options.faceIndex) ||
        face.requestCellHeight(options.size)) {
        std::cerr << "kadrell-rft: " << options.fontPath << " is no font FreeType can open\n";
        return 1;
    }
    // Placed exactly as the engine places the glyphs of the font file itself.
    const int baseline = face.baseline();
    std::map<uint16_t, std::vector<uint8_t>> records;
    int missing = 0, unencodable = 0;
    for (const uint32_t unit : characters) {
        const uint16_t code = codeFor(unit, options.utf8Table);
        // Only a Shift_JIS table can reject a character here, which is why the summary calls these
        // "not in Shift_JIS".
        if (code == 0) {
            ++unencodable;
            continue;
        }
        // Every unit collected is at most 0xFFFF, so the cast keeps its value. Index 0 is
        // FreeType's missing-glyph slot.
        const unsigned index = face.glyphIndex(static_cast<uint16_t>(unit));
        CFont::CGlyph glyph;
        if (index == 0 || face.renderGlyph(index, baseline, options.size, {}, glyph)) {
            ++missing;
            continue;
        }
        // Keyed by table code, so the map hands the records to buildFile in code order.
        records[code] = glyphPicture(glyph, options);
    }

    const CFreeTypeFace::CLineMetrics lines = face.lineMetrics(baseline, options.size);
    // The outline grows each glyph by a pixel on every side, so the underline and strikeout
    // positions move down one pixel to stay aligned with the shifted glyph.
    const int shift = options.outline ? 1 : 0; // the outlined glyph sits one pixel in
    std::ostringstream header;
    header << "; made by kadrell-rft from " << options.fontPath << " at " << options.size
           << " pixels\n"
           << "[FONT]\n"
           << "CHARSET=" << (options.utf8Table ? "UTF-8" : "SJIS") << "\n"
           << "COLOR_32=" << (options.colour ? 1 : 0) << "\n"
           << "UNDERSCORE_SIZE=" << lines.underlineSize << "\n"
           << "UNDERSCORE_POSITION=" << lines.underlinePosition + shift << "\n"
           << "STRIKEOUT_SIZE=" << lines.strikeoutSize << "\n"
           << "STRIKEOUT_POSITION=" << lines.strikeoutPosition + shift << "\n";
    const std::string headerText = header.str();
    // The header travels as an ordinary record under its reserved code, which is why the glyph
    // count below subtracts one.
    records[rft::kHeaderCode] = std::vector<uint8_t>(headerText.begin(), headerText.end());

    // The magic and table kind must agree with CHARSET in the header, since both derive from the
    // same option.
    const std::vector<uint8_t> file = rft::buildFile(
        "rft3", options.utf8Table ? rft::Table::Rft3Utf8 : rft::Table::Rft3ShiftJis, records);
    // Truncation ensures a shorter build leaves no trailing bytes from an older file.
    std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream in a failed state, so this single check covers opening,
    // writing and flushing.
    if (!out.flush()) {
        std::cerr << "kadrell-rft: cannot write " << options.output << '\n';
        return 1;
    }
    // One less than the record count, excluding the header record.
    std::cout << options.output << ": " << records.size() - 1 << " glyphs";
    if (missing) std::cout << ", " << missing << " not in the font";
    if (unencodable) std::cout << ", " << unencodable << " not in Shift_JIS";
    std::cout << '\n';
    return 0;
}
