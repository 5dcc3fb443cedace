#pragma once
// Text scripts: the scanner (CScriptParser) and the engine's dialect (CKadrellParser) with its
// preprocessor for if/loop, line tags from tag.ini and automatic text insertion.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CIni.h"
#include "core/Encoding.h"
#include "script/CScript.h"
#include "script/CScriptBlock.h"

namespace kadrell {

// Names beginning with this byte are made only by the preprocessor; scripts cannot write them.
inline constexpr char kInternalNameByte = '\x0B';
inline constexpr const char* kJumpTag = "\x0Bgoto";
inline constexpr const char* kJumpIndex = "\x0Bindex";

class CScriptParser {
public:
    explicit CScriptParser(TextEncoding encoding);
    virtual ~CScriptParser() = default;
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    // The text ends at its first zero byte, as the engine has always read scripts.
    void setText(std::string text);
    // Parses the text set last; blocks, labels and errors are appended to what is there.
    void run();
    // Parses `text` at the current place, as if it stood in the script there. True (refused)
    // while an inserted text is already being parsed.
    bool parseInsertedText(std::string_view text);

    const std::vector<CScriptBlock>& blocks() const { return m_blocks; }
    const std::map<std::string, int32_t>& labels() const { return m_labels; }
    // Each "(" line "): " message, in the parser's encoding.
    const std::vector<std::string>& errors() const { return m_errors; }
    // Lines where a line comment opener right after a word ended the text ("Wait; what?"),
    // for the linter: the engine shows only the part before it.
    const std::vector<int32_t>& textCutLines() const { return m_textCutLines; }
    CScript takeScript();

    TextEncoding encoding() const { return m_encoding; }
    int32_t line() const { return m_line; }

protected:
    // Character classes; the engine's dialect sets them in its constructor.
    void setSingleCharacterTags(std::string_view bytes);
    void setLineStartMarkers(std::string_view bytes);
    const std::string& lineStartMarkers() const { return m_markers; }
    void setTagBrackets(char open, char close);
    void setLineCommentOpeners(std::vector<std::string> openers);
    void setBlockComment(std::string open, std::string close);
    void setLetterLineTags(bool on) { m_letterLineTags = on; }

    // A complete bracketed tag; the default emits it.
    virtual void processTag(CScriptBlock&& tag);
    // A line that starts with a marker (0 for a letter-started line tag); the default makes
    // "*" lines labels and emits other lines as tags with positional values.
    virtual void processLineCommand(char marker, std::string name, std::vector<std::string> args,
                                    int32_t line);
    virtual void onBlankLine() {}
    virtual void onLineHead() {}
    // After a text run that ended at a line feed; `lastCharacter` is a whole character.
    virtual void onLineEnd(std::string_view /*lastCharacter*/) {}

    std::vector<CScriptBlock>& mutableBlocks() { return m_blocks; }
    void emit(CScriptBlock&& block) { m_blocks.push_back(std::move(block)); }
    void addLabel(std::string name);
    // Records "(" line "): " + message; `message` is already in the parser's encoding.
    void addError(int32_t line, std::string_view message);
    // Takes the raw text up to `terminator` (characters skipped whole, no comments or
    // escapes) and resumes after it. False, consuming nothing, when there is no terminator.
    bool captureUntil(std::string_view terminator, std::string& captured);

private:
    enum : uint8_t {
        kLead = 1,         // first byte of a multibyte character
        kTextStop = 2,     // a text run has to look at this byte
        kCommentStart = 4, // first byte of a comment opener
        kSingleTag = 8,
        kMarker = 16,
        kWordStop = 32,    // ends a tag name, key or unquoted value (or may: comments)
    };
    enum class Comment { None, Line, Block };

    void rebuildClasses();
    // Length of the character at p, clipped to the end of the text.
    std::size_t characterAt(const char* p) const {
        if (!(m_class[static_cast<uint8_t>(*p)] & kLead)) return 1;
        const std::size_t length = characterLength(m_encoding, static_cast<uint8_t>(*p));
        const auto left = static_cast<std::size_t>(m_end - p);
        return length < left ? length : left;
    }
    Comment commentAt(const char* p) const {
        if (!(m_class[static_cast<uint8_t>(*p)] & kCommentStart)) return Comment::None;
        return commentKindAt(p);
    }
    Comment commentKindAt(const char* p) const;
    bool skipComment();
    void skipBlanks(bool spaces, bool lineFeeds);

    void scan();
    void textRun();
    void parseTag();
    bool readQuoted(std::string& value);
    std::string readWord(bool stopAtEquals);
    void lineCommand(char marker);

    TextEncoding m_encoding;
    char m_escape = '\\';
    char m_tagOpen = '[';
    char m_tagClose = ']';
    std::string m_singleTags;
    std::string m_markers;
    std::vector<std::string> m_lineComments;
    std::string m_blockOpen, m_blockClose;
    bool m_letterLineTags = false;
    uint8_t m_class[256] = {};

    std::string m_text;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    int32_t m_line = 1;
    bool m_atLineStart = true; // only line feeds read since the last other character
    bool m_inserting = false;

    std::vector<CScriptBlock> m_blocks;
    std::map<std::string, int32_t> m_labels;
    std::vector<std::string> m_errors;
    std::vector<int32_t> m_textCutLines;
    CScriptBlock::Attributes m_scratch; // a tag's attributes while it is read
    // Where a capture found no terminator up to the end of the text it searched.
    struct CaptureMiss {
        const char* from = nullptr;
        const char* end = nullptr;
        std::string terminator;
    } m_miss;
};

class CKadrellParser : public CScriptParser {
public:
    // Reads tag.ini through the archive layer.
    explicit CKadrellParser(TextEncoding encoding = engineEncoding());
    // With a given line-tag configuration; null means there is no tag.ini.
    CKadrellParser(TextEncoding encoding, std::shared_ptr<const CIni> tagIni);

    static std::shared_ptr<const CIni> loadTagIni(TextEncoding encoding);

protected:
    void processTag(CScriptBlock&& tag) override;
    void processLineCommand(char marker, std::string name, std::vector<std::string> args,
                            int32_t line) override;
    void onBlankLine() override;
    void onLineHead() override;
    void onLineEnd(std::string_view lastCharacter) override;

private:
    struct OpenIf {
        int32_t pending;            // the if/elseif whose jump target is open; -1 after else
        std::vector<int32_t> jumps; // the "\vgoto" blocks ending each branch
    };

    void preprocess(CScriptBlock&& tag);
    void configure(const CScriptBlock& tag);
    void error(int32_t line, std::string_view utf8Message);
    void setJumpTarget(int32_t block, int32_t target);
    int32_t nextIndex() const { return static_cast<int32_t>(blocks().size()); }

    std::shared_ptr<const CIni> m_tagIni;
    std::vector<OpenIf> m_ifs;
    std::vector<int32_t> m_loops;

    std::string m_blankLineText, m_lineHeadText, m_lineEndText;
    std::map<std::string, std::string, std::less<>> m_lineEndByCharacter; // "" is the fallback
};

} // namespace kadrell
