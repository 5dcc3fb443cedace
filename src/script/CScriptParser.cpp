/*
 * Tokenizes script text into a list of CScriptBlock objects plus a label map, and CKadrellParser
 * adds the engine's dialect on top. setText() loads the buffer, and run() reserves space and calls
 * scan(), which dispatches on a 256-entry byte class table to textRun(), parseTag() or
 * lineCommand(). These hand finished tags to processTag() and processLineCommand(), whose
 * CKadrellParser versions resolve line tags through tag.ini, apply &-directives, capture [lua]
 * bodies and wire if/loop jumps. Its line hooks splice configured text in through
 * parseInsertedText(). Each syntax setter calls rebuildClasses() so the table matches the
 * settings, and takeScript() moves the result out.
 */
#include "script/CScriptParser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "data/file/CPackFile.h"

namespace kadrell {

using namespace messages;

namespace {

// True when the bytes at p begin with prefix without reading past end; an empty prefix always
// matches.
bool startsWith(const char* p, const char* end, std::string_view prefix) {
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Name of the index-th positional attribute; both branches give its decimal digits, e.g. 3 gives
// "3" and 12 gives "12".
std::string positionalName(int index) {
    return index < 10 ? std::string(1, static_cast<char>('0' + index)) : std::to_string(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scanner

CScriptParser::CScriptParser(TextEncoding encoding) : m_encoding(encoding) {
    // The table is filled before any text is scanned, from the syntax members as initialized.
    rebuildClasses();
}

void CScriptParser::setSingleCharacterTags(std::string_view bytes) {
    m_singleTags.assign(bytes);
    rebuildClasses();
}

void CScriptParser::setLineStartMarkers(std::string_view bytes) {
    m_markers.assign(bytes);
    rebuildClasses();
}

void CScriptParser::setTagBrackets(char open, char close) {
    m_tagOpen = open;
    m_tagClose = close;
    rebuildClasses();
}

void CScriptParser::setLineCommentOpeners(std::vector<std::string> openers) {
    // Empty openers are removed because rebuildClasses() reads each opener's first byte.
    std::erase_if(openers, [](const std::string& opener) { return opener.empty(); });
    m_lineComments = std::move(openers);
    rebuildClasses();
}

void CScriptParser::setBlockComment(std::string open, std::string close) {
    m_blockOpen = std::move(open);
    m_blockClose = std::move(close);
    rebuildClasses();
}

void CScriptParser::rebuildClasses() {
    // The table is rebuilt from scratch each time, so a byte dropped from a setting loses its
    // flags. kLead comes from the encoding, and a byte may carry several flags at once.
    for (int b = 0; b < 256; ++b) {
        m_class[b] = characterLength(m_encoding, static_cast<unsigned char>(b)) > 1 ? kLead : 0;
    }
    auto mark = [this](char byte, uint8_t flags) { m_class[static_cast<uint8_t>(byte)] |= flags; };
    // Text-stop bytes end a plain run in textRun(); word-stop bytes end names, keys and unquoted
    // values in readWord().
    for (char c : {'\n', '\t', '\r', m_escape, m_tagOpen}) mark(c, kTextStop);
    for (char c : {' ', '\n', '\t', '\r', m_tagClose}) mark(c, kWordStop);
    for (char c : m_singleTags) mark(c, kTextStop | kSingleTag);
    for (char c : m_markers) mark(c, kMarker);
    const uint8_t commentStart = kTextStop | kCommentStart | kWordStop;
    // Only the first byte is marked; whether a full opener follows is checked while scanning. The
    // byte also carries kWordStop, so readWord() must look at it.
    for (const std::string& opener : m_lineComments) mark(opener[0], commentStart);
    if (!m_blockOpen.empty()) mark(m_blockOpen[0], commentStart);
}

void CScriptParser::setText(std::string text) {
    // Everything from the first NUL byte on is ignored.
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    // A byte-order mark is not part of the script (editors add it to UTF-8 files).
    if (m_encoding == TextEncoding::Utf8 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    m_text = std::move(text);
    // A new buffer invalidates the remembered failed capture, which points into the old one.
    m_miss = {};
    m_p = m_text.data();
    m_end = m_p + m_text.size();
    m_line = 1;
    m_atLineStart = true;
}

void CScriptParser::run() {
    // Nearly every block starts at a tag, a single-character tag or a line; growing a large
    // vector of blocks afterwards would cost more than these counts.
    const auto count = [this](char c) {
        return static_cast<std::size_t>(std::count(m_p, m_end, c));
    };
    // Example: 100 line feeds, 50 opening brackets and 10 '@' give 160, and adding an eighth gives
    // 180. For 4000 bytes of text, min(180, 1000) + 16 reserves 196.
    std::size_t expected = count('\n') + count(m_tagOpen);
    for (char c : m_singleTags) expected += count(c);
    expected += expected / 8;
    // Text of nothing but brackets or line feeds makes few blocks: never reserve wildly.
    expected = std::min(expected, m_text.size() / 4) + 16;
    m_blocks.reserve(m_blocks.size() + expected);
    scan();
}

bool CScriptParser::parseInsertedText(std::string_view text) {
    // Returns true and does nothing when called while inserted text is already being scanned, so
    // hooks fired from inside inserted text cannot recurse.
    if (m_inserting) return true;
    if (text.empty()) return false;
    // A copy: the inserted text may change the very setting it came from.
    const std::string inserted(text.substr(0, text.find('\0')));
    const char* savedP = m_p;
    const char* savedEnd = m_end;
    const int32_t savedLine = m_line;
    const bool savedLineStart = m_atLineStart;
    // m_miss holds pointers into the text it was recorded for, so it is set aside and restored
    // along with the position.
    CaptureMiss savedMiss = std::exchange(m_miss, {}); // the inserted text has its own buffer
    m_inserting = true;
    m_p = inserted.data();
    m_end = m_p + inserted.size();
    // The inserted text does not begin at a line start, so its first characters cannot form a line
    // command. Its blocks take the line number current at the insertion, which is restored
    // afterwards.
    m_atLineStart = false;
    scan();
    m_inserting = false;
    m_p = savedP;
    m_end = savedEnd;
    m_line = savedLine;
    m_atLineStart = savedLineStart;
    m_miss = std::move(savedMiss);
    return false;
}

CScript CScriptParser::takeScript() {
    CScript script;
    script.blocks = std::move(m_blocks);
    script.labels = std::move(m_labels);
    // The moved-from containers are emptied explicitly so the parser can run again; m_errors is
    // left as it is.
    m_blocks.clear();
    m_labels.clear();
    return script;
}

void CScriptParser::addLabel(std::string name) {
    // A label points at the index the next block will get; a repeated name keeps the later
    // position.
    m_labels[std::move(name)] = static_cast<int32_t>(m_blocks.size());
}

void CScriptParser::addError(int32_t line, std::string_view message) {
    // The line goes in as "(12): "; the loader puts the file name in front.
    std::string text = "(" + std::to_string(line) + "): ";
    text += message;
    m_errors.push_back(std::move(text));
}

CScriptParser::Comment CScriptParser::commentKindAt(const char* p) const {
    for (const std::string& opener : m_lineComments) {
        if (startsWith(p, m_end, opener)) return Comment::Line;
    }
    if (!m_blockOpen.empty() && startsWith(p, m_end, m_blockOpen)) return Comment::Block;
    return Comment::None;
}

bool CScriptParser::skipComment() {
    switch (commentAt(m_p)) {
    case Comment::None: return false;
    case Comment::Line:
        while (m_p < m_end && *m_p != '\n') m_p += characterAt(m_p);
        return true;
    case Comment::Block:
        m_p += m_blockOpen.size();
        // An unclosed block comment runs to the end of the text.
        while (m_p < m_end) {
            if (startsWith(m_p, m_end, m_blockClose)) {
                m_p += m_blockClose.size();
                break;
            }
            // Line feeds inside a block comment still advance m_line, so later blocks keep correct
            // line numbers.
            if (*m_p == '\n') ++m_line;
            m_p += characterAt(m_p);
        }
        return true;
    }
    return false;
}

// Tabs and carriage returns are always skipped, spaces and line feeds only when asked, and
// comments in every case.
void CScriptParser::skipBlanks(bool spaces, bool lineFeeds) {
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == '\t' || c == '\r' || (spaces && c == ' ')) {
            ++m_p;
        } else if (lineFeeds && c == '\n') {
            ++m_p;
            ++m_line;
        } else if (!skipComment()) {
            return;
        }
    }
}

void CScriptParser::scan() {
    while (true) {
        // Spaces are kept here because textRun() decides how leading spaces are treated.
        skipBlanks(false, false);
        if (m_p >= m_end) return;
        const char c = *m_p;
        const uint8_t cls = m_class[static_cast<uint8_t>(c)];
        // Single-character tags are checked before the bracket and before text, so an "@" inside a
        // text line ends the text and becomes its own block.
        if (cls & kSingleTag) {
            m_blocks.emplace_back(std::string(1, c), m_line);
            ++m_p;
            m_atLineStart = false;
        } else if (c == m_tagOpen) {
            parseTag();
            m_atLineStart = false;
        } else if (c == '\n') {
            // A line feed seen while still at a line start ends an empty line. Lines holding only
            // tabs, carriage returns or comments count as empty too, since skipBlanks() passed
            // over them.
            if (m_atLineStart) onBlankLine();
            ++m_p;
            ++m_line;
            m_atLineStart = true;
        } else if (m_atLineStart && c != m_escape && (cls & kMarker)) {
            lineCommand(c);
            m_atLineStart = false;
        } else if (m_atLineStart && m_letterLineTags &&
                   ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '&')) {
            // Marker 0 tells lineCommand() that the name starts at the current letter or '&'.
            lineCommand(0);
            m_atLineStart = false;
        } else {
            textRun();
        }
    }
}

void CScriptParser::textRun() {
    // The line is taken before escaped line feeds can advance m_line, so a joined text block
    // carries the line it started on.
    const int32_t line = m_line;
    if (m_atLineStart) onLineHead();
    m_atLineStart = false;

    // Leading spaces are dropped, unless spaces lead to an escaped space: the text keeps that.
    const char* first = m_p;
    while (first < m_end && *first == ' ') ++first;
    // Example: three spaces, the escape byte, a space and "hi" give the text " hi". Three spaces
    // followed by "hi" give "hi".
    const bool keepEscapedSpace = m_end - first >= 2 && first[0] == m_escape && first[1] == ' ';
    if (keepEscapedSpace) m_p = first;

    std::string text;
    const char* last = m_p; // the last character taken, for the line-end insertion
    const char* lastEnd = m_p;
    while (m_p < m_end) {
        // Plain bytes and whole multibyte characters go in as one piece.
        const char* piece = m_p;
        while (m_p < m_end) {
            const uint8_t cls = m_class[static_cast<uint8_t>(*m_p)];
            // Class 0 means no flag at all: an ordinary single byte.
            if (cls == 0) {
                last = m_p++;
            } else if (cls & kLead) {
                last = m_p;
                // A lead byte carries its trail bytes along, so a trail byte that equals a stop
                // byte never ends the run.
                m_p += characterAt(m_p);
            } else {
                break;
            }
        }
        if (m_p != piece) {
            text.append(piece, m_p);
            lastEnd = m_p;
        }
        if (m_p == m_end) break;
        const char c = *m_p;
        // These end the text block but are left for scan(): the line feed for line handling, and
        // the bracket and single tags for their own blocks.
        if (c == '\n' || c == m_tagOpen || (m_class[static_cast<uint8_t>(c)] & kSingleTag)) break;
        if (c == m_escape) {
            // The escaped character goes in literally, and an escaped line feed joins the next
            // line into this block. An escape at the very end of the text is dropped.
            if (++m_p == m_end) break;
            if (*m_p == '\n') ++m_line;
            const std::size_t length = characterAt(m_p);
            text.append(m_p, length);
            last = m_p;
            m_p += length;
            lastEnd = m_p;
        } else if (c == '\t' || c == '\r') {
            // Tabs and carriage returns are dropped from text.
            ++m_p;
        } else if (commentAt(m_p) == Comment::Line && !text.empty() && text.back() != ' ') {
            // Right after a word ("Wait; what?", "http://") the opener was meant as text; after
            // a space it is a note at the end of the line.
            m_textCutLines.push_back(m_line);
            skipComment();
        } else if (!skipComment()) {
            text.push_back(c); // a comment's first byte that opens no comment
            last = m_p++;
            lastEnd = m_p;
        }
    }

    // For all-space text find_first_not_of gives npos, which min() turns into the full size, so
    // the text empties and no print block is made.
    if (!keepEscapedSpace) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    if (!text.empty()) m_blocks.emplace_back("print", line).set("data", std::move(text));

    // Only a run that stops at a line feed calls onLineEnd(). A line ending in a tag or '@'
    // reaches its line feed through scan() and gets no line-end insertion.
    if (m_p < m_end && *m_p == '\n') {
        // The view holds the last character taken, e.g. "!" for a line ending in "Hello!", or is
        // empty when no character was taken.
        onLineEnd(std::string_view(last, static_cast<std::size_t>(lastEnd - last)));
        ++m_p;
        ++m_line;
        m_atLineStart = true;
    }
}

std::string CScriptParser::readWord(bool stopAtEquals) {
    const char* start = m_p;
    while (m_p < m_end) {
        const uint8_t cls = m_class[static_cast<uint8_t>(*m_p)];
        if (cls & kLead) {
            m_p += characterAt(m_p);
            continue;
        }
        // A comment-start byte ends the word only where a whole opener follows, so "a/b" stays one
        // word while "a//x" stops before "//".
        if ((cls & kWordStop) && ((cls & kCommentStart) == 0 || commentKindAt(m_p) != Comment::None))
            break;
        // Keys stop at '=' so that "time=3" splits; values are read with stopAtEquals false and
        // may contain '='.
        if (stopAtEquals && *m_p == '=') break;
        ++m_p;
    }
    return std::string(start, m_p);
}

bool CScriptParser::readQuoted(std::string& value) {
    ++m_p; // the opening quote
    while (m_p < m_end) {
        const char* piece = m_p;
        // A quoted value may span lines; the quote and the escape byte are the only bytes treated
        // specially.
        while (m_p < m_end && *m_p != '"' && *m_p != m_escape) {
            if (*m_p == '\n') ++m_line;
            m_p += characterAt(m_p);
        }
        value.append(piece, m_p);
        // Returns false for an unclosed quote, which makes parseTag() drop the whole tag.
        if (m_p == m_end) return false;
        if (*m_p == '"') {
            ++m_p;
            return true;
        }
        if (++m_p == m_end) return false; // escape byte
        if (*m_p == '\n') ++m_line;
        // The escaped character, including a quote or the escape byte itself, is appended
        // literally.
        const std::size_t length = characterAt(m_p);
        value.append(m_p, length);
        m_p += length;
    }
    return false;
}

void CScriptParser::parseTag() {
    const int32_t line = m_line;
    ++m_p; // the opening bracket
    skipBlanks(true, false);
    // Example: "[wait 500 time=3]" yields the name "wait", the positional attribute "0" = "500"
    // and "time" = "3".
    std::string name = readWord(false);
    // Items are gathered first so that the block gets its attributes in one allocation.
    m_scratch.clear();
    int positional = 0;
    while (true) {
        // Attributes may continue over line feeds inside the brackets.
        skipBlanks(true, true);
        if (m_p == m_end) return; // cut off by the end of the text: dropped
        if (*m_p == m_tagClose) {
            ++m_p;
            break;
        }
        std::string key = readWord(true);
        skipBlanks(true, true);
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipBlanks(true, true);
            if (m_p == m_end) return;
            std::string value;
            if (*m_p == '"') {
                if (!readQuoted(value)) return;
            } else {
                value = readWord(false);
            }
            // Keys that are empty or start with kInternalNameByte are dropped, so script text
            // cannot set those attributes.
            if (!key.empty() && key[0] != kInternalNameByte) {
                m_scratch.emplace_back(std::move(key), std::move(value));
            }
        } else if (key.empty()) {
            ++m_p; // cannot happen with the stops above; never loop in place
        } else {
            // A bare word becomes a positional attribute, named by its order among the bare words.
            m_scratch.emplace_back(positionalName(positional++), std::move(key));
        }
    }
    // The tag has been consumed either way; an empty or internal name produces no block.
    if (name.empty() || name[0] == kInternalNameByte) return;
    CScriptBlock tag(std::move(name), line);
    // setAttributes() orders the gathered items, and for a repeated key the later value wins.
    tag.setAttributes(CScriptBlock::Attributes(std::make_move_iterator(m_scratch.begin()),
                                               std::make_move_iterator(m_scratch.end())));
    processTag(std::move(tag));
}

void CScriptParser::lineCommand(char marker) {
    const int32_t line = m_line;
    // The marker byte is not part of the name: "*start" gives the name "start".
    if (marker) ++m_p;
    const char* start = m_p;
    // A carriage return ends the name too, so that labels of CRLF files have no stray byte.
    while (m_p < m_end && *m_p != ' ' && *m_p != '\n' && *m_p != '\r') m_p += characterAt(m_p);
    std::string name(start, m_p);
    while (m_p < m_end && *m_p == ' ') ++m_p;

    std::vector<std::string> args;
    // With nothing after the name there are no arguments at all, rather than one empty argument.
    if (m_p < m_end && *m_p != '\n' && *m_p != '\r') {
        while (true) {
            std::string arg;
            // Commas split arguments, so "a,,b" gives three, the middle one empty. An escaped
            // comma or line feed stays inside the argument.
            while (m_p < m_end && *m_p != ',' && *m_p != '\n' && *m_p != '\r') {
                if (*m_p == m_escape) {
                    if (++m_p == m_end) break;
                    if (*m_p == '\n') ++m_line;
                }
                const std::size_t length = characterAt(m_p);
                arg.append(m_p, length);
                m_p += length;
            }
            args.push_back(std::move(arg));
            // The carriage return or line feed that ends the line is left for scan().
            if (m_p == m_end || *m_p != ',') break;
            ++m_p;
        }
    }
    processLineCommand(marker, std::move(name), std::move(args), line);
}

bool CScriptParser::captureUntil(std::string_view terminator, std::string& captured) {
    // Once a search has run to the end, later ones in the same text would too: without this a
    // script full of unclosed captures takes quadratic time.
    if (m_end == m_miss.end && m_p >= m_miss.from && terminator == m_miss.terminator) return false;
    int32_t lineFeeds = 0;
    for (const char* p = m_p; p < m_end;) {
        if (startsWith(p, m_end, terminator)) {
            // The text between the old position and the terminator is returned, and scanning
            // resumes after the terminator.
            captured.assign(m_p, p);
            m_p = p + terminator.size();
            m_line += lineFeeds;
            return true;
        }
        if (*p == '\n') ++lineFeeds;
        p += characterAt(p);
    }
    // Remembered as a miss from this position. A later search from here or further on, for the
    // same terminator in the same buffer, then fails at once.
    m_miss = {m_p, m_end, std::string(terminator)};
    return false;
}

// In the base parser each tag goes straight into the block list.
void CScriptParser::processTag(CScriptBlock&& tag) { emit(std::move(tag)); }

void CScriptParser::processLineCommand(char marker, std::string name,
                                       std::vector<std::string> args, int32_t line) {
    // '*' names a label for the next block. Other markers and letter-started lines become tags
    // with positional arguments.
    if (marker == '*') {
        addLabel(std::move(name));
        return;
    }
    if (name.empty() || name[0] == kInternalNameByte) return;
    CScriptBlock tag(std::move(name), line);
    for (std::size_t i = 0; i < args.size(); ++i) {
        tag.set(positionalName(static_cast<int>(i)), std::move(args[i]));
    }
    processTag(std::move(tag));
}

// ---------------------------------------------------------------------------------------------
// The engine's dialect

namespace {

// Parser messages, kept word for word: games and tools match on them.
constexpr std::string_view kNoTagIni =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
constexpr std::string_view kTagIniEntryMissing =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか"
    "、不足しているため、無視されます。";

} // namespace

// Every parser built this way reads tag.ini through the archive layer.
CKadrellParser::CKadrellParser(TextEncoding encoding)
    : CKadrellParser(encoding, loadTagIni(encoding)) {}

CKadrellParser::CKadrellParser(TextEncoding encoding, std::shared_ptr<const CIni> tagIni)
    : CScriptParser(encoding), m_tagIni(std::move(tagIni)) {
    setSingleCharacterTags("@");
    setLineStartMarkers("*");
    setTagBrackets('[', ']');
    setLineCommentOpeners({"//", ";"});
    setBlockComment("/*", "*/");
    // Letter-started line tags wait for [&linetag allow=1]: a line of plain text that begins
    // with a Latin letter stays text.
    setLetterLineTags(false);
}

std::shared_ptr<const CIni> CKadrellParser::loadTagIni(TextEncoding encoding) {
    CKadrellPackFile file;
    // Open() returns true on failure. Without tag.ini the parser has no line-tag definitions, and
    // line tags with arguments are reported.
    if (file.Open("tag.ini")) return nullptr;
    const std::vector<uint8_t> bytes = file.ReadAll();
    auto ini = std::make_shared<CIni>(encoding);
    ini->parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return ini;
}

// Messages are written in UTF-8 and converted, so each error is in the script's own encoding, like
// the names placed in them.
void CKadrellParser::error(int32_t line, std::string_view utf8Message) {
    addError(line, fromUtf8(utf8Message, encoding()));
}

void CKadrellParser::setJumpTarget(int32_t block, int32_t target) {
    // Stores the target block's index as the kJumpIndex attribute of the block at index `block`.
    mutableBlocks()[static_cast<std::size_t>(block)].set(kJumpIndex, std::to_string(target));
}

void CKadrellParser::processTag(CScriptBlock&& tag) { preprocess(std::move(tag)); }

void CKadrellParser::processLineCommand(char marker, std::string name,
                                        std::vector<std::string> args, int32_t line) {
    if (marker == '*') {
        addLabel(std::move(name));
        return;
    }
    // Arguments are named by tag.ini, so without it a line tag with arguments is dropped with an
    // error. A line tag without arguments still becomes a tag.
    if (!args.empty() && !m_tagIni) {
        error(line, kNoTagIni);
        return;
    }
    if (name.empty() || name[0] == kInternalNameByte) return;
    CScriptBlock tag(name, line);
    tag.reserveAttributes(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The key for argument i is what tag.ini gives for the tag's name and i. Example: if
        // tag.ini gives "who" for "chara" and 0, and "face" for 1, then "chara Alice,smile"
        // becomes chara who=Alice face=smile.
        std::string key = m_tagIni->getString(name, std::to_string(i));
        if (key.empty()) {
            // One missing entry drops the whole line tag, not just that argument.
            error(line, kTagIniEntryMissing);
            return;
        }
        // An argument whose tag.ini key starts with kInternalNameByte is dropped.
        if (key[0] != kInternalNameByte) tag.set(key, std::move(args[i]));
    }
    preprocess(std::move(tag));
}

void CKadrellParser::preprocess(CScriptBlock&& tag) {
    const std::string& name = tag.name();
    const int32_t line = tag.line();
    if (name.empty()) return;
    // Directives starting with '&' change parser settings and emit no block.
    if (name[0] == '&') {
        configure(tag);
    } else if (name == "if") {
        // Each open if records itself as the pending branch test and collects the jumps that end
        // its branches; nesting uses the m_ifs stack.
        m_ifs.push_back({nextIndex(), {}});
        emit(std::move(tag));
    } else if (name == "elseif" || name == "else") {
        const bool isElse = name == "else";
        if (m_ifs.empty()) {
            error(line, isElse ? kElseWithoutIf : kElseifWithoutIf);
            return;
        }
        OpenIf& open = m_ifs.back();
        if (open.pending < 0) {
            error(line, isElse ? kElseAfterElse : kElseifAfterElse);
            return;
        }
        // Each earlier branch ends with a jump block, and the pending test is pointed past it to
        // this branch. Example: for [if a] A [elseif b] B [else] C [/if] the blocks come out as
        // if, A, jump, elseif, B, jump, C. The if targets the elseif, the elseif targets C, and
        // both jumps target the block after C.
        open.jumps.push_back(nextIndex());
        emit(CScriptBlock(kJumpTag, line));
        setJumpTarget(open.pending, nextIndex());
        if (isElse) {
            // -1 marks that an else was seen, so a further elseif or else is an error.
            open.pending = -1;
        } else {
            open.pending = nextIndex();
            emit(std::move(tag));
        }
    } else if (name == "/if") {
        if (m_ifs.empty()) {
            error(line, kEndIfWithoutIf);
            return;
        }
        const OpenIf& open = m_ifs.back();
        // With no else, the last test jumps past the whole construct; /if itself emits no block.
        if (open.pending >= 0) setJumpTarget(open.pending, nextIndex());
        for (int32_t jump : open.jumps) setJumpTarget(jump, nextIndex());
        m_ifs.pop_back();
    } else if (name == "loop") {
        m_loops.push_back(nextIndex());
        emit(std::move(tag));
    } else if (name == "/loop") {
        if (m_loops.empty()) {
            error(line, kEndLoopWithoutLoop);
            return;
        }
        // The closing jump goes back to the loop block, and the loop block's own target becomes
        // the block after that jump, which is its exit.
        CScriptBlock jump(kJumpTag, line);
        jump.set(kJumpIndex, std::to_string(m_loops.back()));
        emit(std::move(jump));
        setJumpTarget(m_loops.back(), nextIndex());
        m_loops.pop_back();
    } else if (name == "lua") {
        std::string script;
        // The body up to "[/lua]" is taken raw, so it is not parsed as script. Without a
        // terminator the block has no script attribute, and scanning goes on after the tag.
        if (captureUntil("[/lua]", script)) tag.set("script", std::move(script));
        emit(std::move(tag));
    } else {
        emit(std::move(tag));
    }
}

void CKadrellParser::configure(const CScriptBlock& tag) {
    const std::string& name = tag.name();
    if (name == "&linetag") {
        const std::string& prefix = tag.get("prefix");
        // allow=0 returns to '*' labels only and drops added prefixes. A nonzero allow with no
        // prefix enables letter-started line tags.
        if (readInteger(tag.get("allow")) == 0) {
            setLineStartMarkers("*");
            setLetterLineTags(false);
        } else if (prefix.empty()) {
            setLineStartMarkers("*");
            setLetterLineTags(true);
        } else {
            // Only a one-byte character can be a marker: a lead byte would split a character.
            if (characterLength(encoding(), static_cast<uint8_t>(prefix[0])) == 1 &&
                lineStartMarkers().find(prefix[0]) == std::string::npos) {
                // Prefixes accumulate: each new one-byte prefix is added beside those already set.
                setLineStartMarkers(lineStartMarkers() + prefix[0]);
            }
            setLetterLineTags(false);
        }
    } else if (name == "&scpsupport") {
        const std::string& mode = tag.get("mode");
        if (mode == "init") {
            m_lineEndByCharacter.clear();
        } else if (mode == "add" || mode == "addsp") {
            const std::string& command = tag.get("command");
            // Insertions for the same last character accumulate: command "l" then "p" for char "!"
            // give "[l][p]". A command starting with '@' inserts just "@", and "addsp" is handled
            // like "add". An empty char stores the fallback that onLineEnd() uses.
            m_lineEndByCharacter[tag.get("char")] +=
                command.starts_with('@') ? std::string("@") : "[" + command + "]";
        } else {
            error(tag.line(), kBadScpMode);
        }
    } else if (name == "&autoinsert") {
        const std::string& target = tag.get("target");
        // Each target holds one text, replaced by the next directive for it; an unknown target is
        // ignored.
        if (target == "blankline") {
            m_blankLineText = tag.get("command");
        } else if (target == "linehead") {
            m_lineHeadText = tag.get("command");
        } else if (target == "lineend") {
            m_lineEndText = tag.get("command");
        }
    } else {
        // The unknown name is placed between the two converted message pieces.
        std::string message = fromUtf8(kUnknownDirectiveHead, encoding());
        message += name; // already in the script's encoding
        message += fromUtf8(kUnknownDirectiveTail, encoding());
        addError(tag.line(), message);
    }
}

// Configured text is scanned as if it stood at this point of the script; parseInsertedText()
// ignores an empty text.
void CKadrellParser::onBlankLine() { parseInsertedText(m_blankLineText); }

void CKadrellParser::onLineHead() { parseInsertedText(m_lineHeadText); }

void CKadrellParser::onLineEnd(std::string_view lastCharacter) {
    if (!m_lineEndByCharacter.empty()) {
        // The exact last character is looked up first, then the entry under the empty key. The
        // general line-end text follows in either case.
        auto it = m_lineEndByCharacter.find(lastCharacter);
        if (it == m_lineEndByCharacter.end()) it = m_lineEndByCharacter.find(std::string_view());
        if (it != m_lineEndByCharacter.end()) parseInsertedText(it->second);
    }
    parseInsertedText(m_lineEndText);
}

} // namespace kadrell
