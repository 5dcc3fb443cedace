/*
 * Pins down how CKadrellParser turns script text into blocks, labels and error messages. The parse
 * helper runs a parser over text with a chosen encoding and optional tag.ini, then collects the
 * blocks and errors. shown renders each block as its line number and tag text, so expectations are
 * plain string lists. Table-driven cases cover text runs, tags, cut-off input, labels, line tags,
 * preprocessor directives, Lua capture and automatic insertion. A small interpreter, run, follows
 * the jump indices the preprocessor writes, to check that if/elseif/else and loop chains execute
 * exactly one branch.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CIni.h"
#include "core/Encoding.h"
#include "script/CScriptParser.h"

using namespace kadrell;

namespace {

// Keeps blocks and errors apart so each can be compared on its own.
struct Parsed {
    CScript script;
    std::vector<std::string> errors;

    // Each block as "line [name key="value"…]".
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const CScriptBlock& block : script.blocks) {
            // The line is where the block began, so a tag spanning several lines shows its first
            // line.
            out.push_back(std::to_string(block.line()) + " " + block.toString());
        }
        return out;
    }
};

// The parser is driven as setText, then run, then its results are taken. A null tagIni leaves line
// tags that have arguments unresolved.
Parsed parse(const std::string& text, TextEncoding encoding = TextEncoding::Utf8,
             std::shared_ptr<const CIni> tagIni = nullptr) {
    CKadrellParser parser(encoding, std::move(tagIni));
    parser.setText(text);
    parser.run();
    Parsed parsed;
    parsed.errors = parser.errors();
    parsed.script = parser.takeScript();
    return parsed;
}

// Each section names a tag, and its numbered keys name the attributes for positional line-tag
// arguments, so with "0=file" and "1=time", "bg forest.png,500" becomes file and time.
std::shared_ptr<const CIni> tagIni(const std::string& text,
                                   TextEncoding encoding = TextEncoding::Utf8) {
    auto ini = std::make_shared<CIni>(encoding);
    ini->parse(text);
    return ini;
}

std::string sjis(const std::string& utf8) { return fromUtf8(utf8, TextEncoding::ShiftJis); }

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    std::string script;
    Lines blocks;
};

// Every table case must parse without errors and match its blocks exactly, so a stray or missing
// block fails under the case name shown in the trace.
void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parse(c.script);
        EXPECT_EQ(parsed.shown(), c.blocks);
        EXPECT_EQ(parsed.errors, Lines{});
    }
}

} // namespace

TEST(Parser, TextRunsSingleCharacterTagsAndComments) {
    expectCases({
        {"@ inside text", "Hello@world", {"1 [print data=\"Hello\"]", "1 [@]", "1 [print data=\"world\"]"}},
        {"escaped @", "Hello\\@world", {"1 [print data=\"Hello@world\"]"}},
        {"semicolon comment", "text ; note", {"1 [print data=\"text \"]"}},
        {"slash comment ends at the line", "a// c\nb", {"1 [print data=\"a\"]", "2 [print data=\"b\"]"}},
        {"block comment is cut out", "a/*x\ny*/b\nc",
         {"1 [print data=\"ab\"]", "3 [print data=\"c\"]"}},
        {"lone slash is text", "a/b", {"1 [print data=\"a/b\"]"}},
        {"escapes keep [, \\ and ;", "\\[x\\]\\\\\\;", {"1 [print data=\"[x]\\;\"]"}},
        {"escaped line feed stays in the text", "a\\\nb\nc",
         {"1 [print data=\"a\nb\"]", "3 [print data=\"c\"]"}},
        {"tabs and carriage returns are dropped", "\ta\tb\r\n\r\nc",
         {"1 [print data=\"ab\"]", "3 [print data=\"c\"]"}},
        {"leading spaces are dropped", "   Hello", {"1 [print data=\"Hello\"]"}},
        {"spaces then an escaped space keep that space", "   \\  Hi",
         {"1 [print data=\"  Hi\"]"}},
        {"only spaces make no block", "   \n  [t]", {"2 [t]"}},
        {"text ends at a tag", "A[t]B", {"1 [print data=\"A\"]", "1 [t]", "1 [print data=\"B\"]"}},
        {"the text ends at a zero byte", std::string("A\0[t]", 5), {"1 [print data=\"A\"]"}},
        {"a byte-order mark is not text", "\xEF\xBB\xBF*top\nA",
         {"2 [print data=\"A\"]"}},
    });
}

TEST(Parser, Tags) {
    // Attributes print sorted by key, with positional values numbered apart from named pairs: in
    // "[t a b=1 c]", a is 0 and c is 1. Names starting with the vertical-tab byte belong to the
    // preprocessor, so written ones are removed, and a tag with such a name is dropped whole.
    expectCases({
        {"quoted and positional values", "[jump file=\"a b.iet\" *x]",
         {"1 [jump 0=\"*x\" file=\"a b.iet\"]"}},
        {"a repeated key keeps the last value", "[tag a=1 a=2]", {"1 [tag a=\"2\"]"}},
        {"positional values are counted apart from pairs", "[t a b=1 c]",
         {"1 [t 0=\"a\" 1=\"c\" b=\"1\"]"}},
        {"a tag spanning lines", "[tag\n  a = 1 // one\n  b=\"x\ny\"\n /* c */ ]\nA",
         {"1 [tag a=\"1\" b=\"x\ny\"]", "6 [print data=\"A\"]"}},
        {"escapes in quoted values", "[t v=\"a\\\"b\\\\c]d;e\"]", {"1 [t v=\"a\"b\\c]d;e\"]"}},
        {"no escapes in plain values, so paths keep their separator", "[t file=bg\\sky.png]",
         {"1 [t file=\"bg\\sky.png\"]"}},
        {"comments end plain values", "[t a=b;c\n d=e]", {"1 [t a=\"b\" d=\"e\"]"}},
        {"an empty value", "[t a= ]", {"1 [t a=\"\"]"}},
        {"a pair without key is ignored", "[t =x]", {"1 [t]"}},
        {"empty tags are dropped", "[][ ][\n]A", {"2 [print data=\"A\"]"}},
        {"internal names cannot be written",
         "[\x0Bgoto \x0Bindex=0][t \x0Bindex=5 a=1]",
         {"1 [t a=\"1\"]"}},
    });
}

TEST(Parser, CutOffScriptsDropTheUnfinishedPart) {
    // Whatever follows the last complete element is discarded without an error. A lone lead byte
    // at the very end is the one exception: it is kept as text.
    expectCases({
        {"inside a tag name", "A[ta", {"1 [print data=\"A\"]"}},
        {"inside a key", "A[t k", {"1 [print data=\"A\"]"}},
        {"after =", "A[t k=", {"1 [print data=\"A\"]"}},
        {"inside a quote", "A[t k=\"x]\n", {"1 [print data=\"A\"]"}},
        {"after an escape in a quote", "A[t k=\"x\\", {"1 [print data=\"A\"]"}},
        {"inside a block comment", "A/*[t]", {"1 [print data=\"A\"]"}},
        {"an escape at the very end", "A\\", {"1 [print data=\"A\"]"}},
        {"a lead byte at the very end", "A\xE3", {"1 [print data=\"A\xE3\"]"}},
    });
}

TEST(Parser, LabelsAndLineStarts) {
    const Parsed parsed = parse("*start\r\nA\n*mid arg,x\n\t*twice\nB\n*twice\n\\*text\n*end");
    EXPECT_EQ(parsed.shown(),
              (Lines{"2 [print data=\"A\"]", "5 [print data=\"B\"]", "7 [print data=\"*text\"]"}));
    EXPECT_EQ(parsed.script.labels, (std::map<std::string, int32_t>{
                                        {"start", 0}, {"mid", 1}, {"twice", 2}, {"end", 3}}));
    EXPECT_EQ(parsed.errors, Lines{});

    // Only at a line start: mid-line "*" is text, and so is a letter-started line by default.
    EXPECT_EQ(parse("A*b\nHello world").shown(),
              (Lines{"1 [print data=\"A*b\"]", "2 [print data=\"Hello world\"]"}));
}

TEST(Parser, LineTags) {
    // bg takes file, then time, from its positional arguments. if maps its argument to exp, so an
    // "if" line tag still forms a conditional.
    const auto ini = tagIni("[bg]\n0=file\n1=time\n[if]\n0=exp\n");
    const std::string allow = "[&linetag allow=1]\n";

    const Parsed parsed = parse(allow + "bg forest.png,500\nr\n&x\n", TextEncoding::Utf8, ini);
    EXPECT_EQ(parsed.shown(), (Lines{"2 [bg file=\"forest.png\" time=\"500\"]", "3 [r]"}));
    // "&" starts a line tag too, and "&" names are preprocessor settings.
    EXPECT_EQ(parsed.errors, Lines{"(4): 未知のプリプロセッサ &x が見つかりました。無視されます。"});

    // Arguments: split at commas, escapes active, no comments, spaces kept after the first.
    EXPECT_EQ(parse(allow + "bg a\\,b;c, d\n", TextEncoding::Utf8, ini).shown(),
              (Lines{"2 [bg file=\"a,b;c\" time=\" d\"]"}));

    // A line tag goes through the preprocessor like a bracketed one.
    const Parsed conditional = parse(allow + "if f.a==1\n(A)\n[/if]", TextEncoding::Utf8, ini);
    // The if jumps to 2, the block count, because [/if] emits no block.
    EXPECT_EQ(conditional.shown(),
              (Lines{"2 [if \x0Bindex=\"2\" exp=\"f.a==1\"]", "3 [print data=\"(A)\"]"}));

    // With a prefix, only prefixed lines are line tags; "*" still makes labels.
    const Parsed prefixed =
        parse("[&linetag allow=1 prefix=#]\n#bg x\nbg y\n*l\n", TextEncoding::Utf8, ini);
    // "bg y" lacks the prefix and so is text, and label l gets index 2, after both blocks.
    EXPECT_EQ(prefixed.shown(), (Lines{"2 [bg file=\"x\"]", "3 [print data=\"bg y\"]"}));
    EXPECT_EQ(prefixed.script.labels.at("l"), 2);

    // allow=0 switches them off again.
    EXPECT_EQ(parse(allow + "[&linetag allow=0]\nbg x\n", TextEncoding::Utf8, ini).shown(),
              (Lines{"3 [print data=\"bg x\"]"}));

    // A line starting with the escape byte is text.
    EXPECT_EQ(parse(allow + "\\bg x\n", TextEncoding::Utf8, ini).shown(),
              (Lines{"2 [print data=\"bg x\"]"}));
}

TEST(Parser, LineTagErrors) {
    const std::string allow = "[&linetag allow=1]\n";
    // Without a tag.ini, a line tag with arguments is dropped with a message, but one without
    // arguments still becomes a tag.
    const Parsed noIni = parse(allow + "bg x\nr\n");
    EXPECT_EQ(noIni.shown(), (Lines{"3 [r]"})); // no arguments: no tag.ini needed
    EXPECT_EQ(noIni.errors, (Lines{"(2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見"
                                   "つからないため、無視されます。"}));

    const Parsed missing = parse(allow + "bg x,1,2\nzz x\n", TextEncoding::Utf8,
                                 tagIni("[bg]\n0=file\n1=time\n"));
    // Three arguments exceed the two names bg defines, and zz has no section, so both lines are
    // dropped with the same message.
    EXPECT_EQ(missing.shown(), Lines{});
    const std::string message = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの"
                                "設定が見つからないか、不足しているため、無視されます。";
    EXPECT_EQ(missing.errors, (Lines{"(2): " + message, "(3): " + message}));
}

namespace {

// Runs a parsed script's control flow as the executor does: if, elseif and loop jump to their
// "\vindex" when their condition is false, "\vgoto" always jumps. `[if v=N]` is true when N is
// `value`; `[loop times=N]` is true on its first N visits after it was last false.
std::string run(const CScript& script, int value) {
    // visits counts how often each loop block has passed since it last failed. The 1000-step cap
    // stops a wrong jump from looping forever.
    std::string out;
    std::map<std::size_t, int> visits;
    std::size_t i = 0;
    for (int steps = 0; i < script.blocks.size() && steps < 1000; ++steps) {
        const CScriptBlock& block = script.blocks[i];
        // Read only when jumping, since only jumping blocks carry the index.
        const auto target = [&] { return static_cast<std::size_t>(std::stoi(block.get(kJumpIndex))); };
        if (block.name() == kJumpTag) {
            i = target();
            continue;
        }
        if (block.name() == "if" || block.name() == "elseif" || block.name() == "loop") {
            // For "[loop times=3]", visits 1, 2 and 3 hold and visit 4 fails, which prints AAA
            // before leaving the loop.
            const bool holds = block.name() == "loop" ? ++visits[i] <= std::stoi(block.get("times"))
                                                      : block.get("v") == std::to_string(value);
            if (!holds) {
                // Clearing the count on failure lets an inner loop run its full times again on the
                // next outer pass.
                visits.erase(i);
                i = target();
                continue;
            }
        } else if (block.name() == "print") {
            out += block.get("data");
        }
        ++i;
    }
    return out;
}

} // namespace

TEST(Parser, ConditionalsAndLoopsRunOneBranch) {
    struct Flow {
        const char* script;
        std::vector<std::string> outputs; // for value 0, 1, 2
    };
    // Each script runs with value 0, 1 and 2. In the nested loop case, the outer loop passes twice
    // with two inner passes each, and value 1 adds C per pass, giving ABBCABBCD.
    const Flow flows[] = {
        {"[if v=0]A[elseif v=1]B[else]C[/if]D", {"AD", "BD", "CD"}},
        {"[if v=1]A[/if]D", {"D", "AD", "D"}},
        {"[if v=1]A[elseif v=2]B[/if]D", {"D", "AD", "BD"}},
        {"[if v=0]A[else]B[/if]D", {"AD", "BD", "BD"}},
        {"[if v=1]A[if v=1]B[else]C[/if]D[else]E[/if]F", {"EF", "ABDF", "EF"}},
        {"[loop times=3]A[/loop]B", {"AAAB", "AAAB", "AAAB"}},
        {"[loop times=2]A[loop times=2]B[/loop][if v=1]C[/if][/loop]D",
         {"ABBABBD", "ABBCABBCD", "ABBABBD"}},
        {"[if v=2]\n[loop times=2]\nA\n[/loop]\n[else]\nB\n[/if]\n", {"B", "B", "AA"}},
    };
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.script);
        const Parsed parsed = parse(flow.script);
        EXPECT_EQ(parsed.errors, Lines{});
        for (int value = 0; value < 3; ++value) {
            EXPECT_EQ(run(parsed.script, value), flow.outputs[static_cast<std::size_t>(value)])
                << "value " << value;
        }
    }
}

TEST(Parser, ConditionalStructure) {
    // The jumps the preprocessor writes, for the example chain.
    EXPECT_EQ(parse("[if estimate=0]A[elseif estimate=1]B[else]C[/if]").shown(),
              (Lines{"1 [if \x0Bindex=\"3\" estimate=\"0\"]", "1 [print data=\"A\"]",
                     "1 [\x0Bgoto \x0Bindex=\"7\"]", "1 [elseif \x0Bindex=\"6\" estimate=\"1\"]",
                     "1 [print data=\"B\"]", "1 [\x0Bgoto \x0Bindex=\"7\"]",
                     "1 [print data=\"C\"]"}));
    // The loop's target is just past its closing goto, and that goto returns to index 0 so the
    // loop condition is tested again.
    EXPECT_EQ(parse("[loop]\nA\n[/loop]").shown(),
              (Lines{"1 [loop \x0Bindex=\"3\"]", "2 [print data=\"A\"]",
                     "3 [\x0Bgoto \x0Bindex=\"0\"]"}));
    // Left open at the end of the file: no message, no target.
    const Parsed open = parse("[if v=1]A[loop]");
    EXPECT_EQ(open.shown(), (Lines{"1 [if v=\"1\"]", "1 [print data=\"A\"]", "1 [loop]"}));
    EXPECT_EQ(open.errors, Lines{});
}

TEST(Parser, PreprocessorErrorsAreQuotedExactlyWithTheirLine) {
    // Every message begins with its line in parentheses. A bad &scpsupport mode, including a
    // missing one, is reported once per occurrence.
    const struct {
        const char* script;
        Lines errors;
    } cases[] = {
        {"[elseif]", {"(1): elseif に対応する if が見つかりません。"}},
        {"[if]\n[else]\n[elseif]\n[/if]", {"(3): else の次に elseif がきています。"}},
        {"\n[else]", {"(2): else に対応する if が見つかりません。"}},
        {"[if][else][else][/if]", {"(1): else の次に else がきています。"}},
        {"[/if]", {"(1): /if に対応する if が見つかりません。"}},
        {"[/loop]", {"(1): /loop に対応する loop が見つかりません。"}},
        {"[&scpsupport mode=x]\n[&scpsupport]", {"(1): &scpsupport modeパラメータが不正です。",
                                                  "(2): &scpsupport modeパラメータが不正です。"}},
        {"[&foo]", {"(1): 未知のプリプロセッサ &foo が見つかりました。無視されます。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Parsed parsed = parse(c.script);
        EXPECT_EQ(parsed.errors, c.errors);
    }
    // A misplaced branch tag is not emitted; parsing goes on.
    EXPECT_EQ(parse("[else]A[/loop]B").shown(),
              (Lines{"1 [print data=\"A\"]", "1 [print data=\"B\"]"}));
}

TEST(Parser, MessagesAreInTheScriptEncoding) {
    // The unknown name stays as the script wrote it; the fixed text is converted around it.
    const Parsed parsed = parse(sjis("[&表]\n[/if]"), TextEncoding::ShiftJis);
    EXPECT_EQ(parsed.errors,
              (Lines{sjis("(1): 未知のプリプロセッサ &表 が見つかりました。無視されます。"),
                     sjis("(2): /if に対応する if が見つかりません。")}));
    // EUC-JP scripts get their messages in EUC-JP as well.
    const Parsed euc = parse("[/loop]", TextEncoding::EucJp);
    EXPECT_EQ(euc.errors,
              Lines{fromUtf8("(1): /loop に対応する loop が見つかりません。", TextEncoding::EucJp)});
}

TEST(Parser, ShiftJisTrailBytesAreNeverSyntax) {
    // Real characters whose second byte is an ASCII syntax byte. (';' cannot be one: trail
    // bytes start at 0x40.)
    ASSERT_EQ(sjis("ソ"), "\x83\x5C"); // '\'
    ASSERT_EQ(sjis("表"), "\x95\x5C"); // '\'
    ASSERT_EQ(sjis("ァ"), "\x83\x40"); // '@'
    ASSERT_EQ(sjis("ー"), "\x81\x5B"); // '['
    ASSERT_EQ(sjis("ゾ"), "\x83\x5D"); // ']'

    // The tag.ini lets the line-tag path be checked with trail bytes too.
    const auto ini = tagIni("[bg]\n0=file\n1=time\n");
    const std::string script = sjis(
        "*ラベルソ\n"
        "ソ表ァー[t a=ゾ b=\"表\" c=ソ]ゾ\n"
        "\\表ァ\n"
        "[&linetag allow=1]\n"
        "bg 表,ソ\n"
        "[lua]ー/lua]ソ[/lua]");
    // Each block tests one context: a label name, text, plain and quoted values, an escape before
    // a double-byte character, line-tag arguments and Lua capture. In each of them a trail byte
    // equal to '\', '@', '[' or ']' stays part of its character.
    const Parsed parsed = parse(script, TextEncoding::ShiftJis, ini);
    EXPECT_EQ(parsed.errors, Lines{});
    EXPECT_EQ(parsed.shown(),
              (Lines{sjis("2 [print data=\"ソ表ァー\"]"), sjis("2 [t a=\"ゾ\" b=\"表\" c=\"ソ\"]"),
                     sjis("2 [print data=\"ゾ\"]"), sjis("3 [print data=\"表ァ\"]"),
                     sjis("5 [bg file=\"表\" time=\"ソ\"]"), sjis("6 [lua script=\"ー/lua]ソ\"]")}));
    EXPECT_EQ(parsed.script.labels.count(sjis("ラベルソ")), 1u);

    // "ー" followed by "/lua]" hides the terminator: its first byte pairs with the "[".
    const Parsed hidden = parse("[lua]\x81[/lua]x[/lua]", TextEncoding::ShiftJis);
    EXPECT_EQ(hidden.shown(), Lines{"1 [lua script=\"\x81[/lua]x\"]"});
}

TEST(Parser, LuaCapture) {
    // Lua text is kept byte for byte, with comments, brackets, semicolons and backslashes
    // untouched. Without a closing [/lua], the lua block gets no script and the rest of the file
    // parses as usual.
    expectCases({
        {"raw text up to [/lua]", "[lua]\nx = 1 -- a;b // [c] \\n\n[/lua]A",
         {"1 [lua script=\"\nx = 1 -- a;b // [c] \\n\n\"]", "3 [print data=\"A\"]"}},
        {"without [/lua] nothing is captured", "[lua]\nA",
         {"1 [lua]", "2 [print data=\"A\"]"}},
    });
}

TEST(Parser, AutomaticInsertion) {
    // Insertions are parsed as script and placed where the target says: lineend after a text run
    // that ends a line, blankline on each empty line, and linehead before a run that starts a
    // line. scpsupport commands are keyed to a run's last character, with addsp as the fallback
    // when no char matches, and they come before the lineend insertion.
    expectCases({
        {"line end: only after a text run that ends the line",
         "[&autoinsert target=lineend command=\"[r]\"]\nA\nB[p]\nC@\nD",
         {"2 [print data=\"A\"]", "2 [r]", "3 [print data=\"B\"]", "3 [p]",
          "4 [print data=\"C\"]", "4 [@]", "5 [print data=\"D\"]"}},
        {"blank lines, with CRLF too",
         "[&autoinsert target=blankline command=\"[p]\"]\nA\n\nB\r\n\r\n\nC",
         {"2 [print data=\"A\"]", "3 [p]", "4 [print data=\"B\"]", "5 [p]", "6 [p]",
          "7 [print data=\"C\"]"}},
        {"line head: before a run that starts a line",
         "[&autoinsert target=linehead command=\"[indent]\"]\nA@B\n[t]C\n",
         {"2 [indent]", "2 [print data=\"A\"]", "2 [@]", "2 [print data=\"B\"]", "3 [t]",
          "3 [print data=\"C\"]"}},
        {"per character, then the fallback, then the line-end text",
         "[&scpsupport mode=add char=」 command=@]\n[&scpsupport mode=addsp command=w]\n"
         "[&autoinsert target=lineend command=\"[r]\"]\n「はい」\nいいえ。\n",
         {"4 [print data=\"「はい」\"]", "4 [@]", "4 [r]", "5 [print data=\"いいえ。\"]", "5 [w]",
          "5 [r]"}},
        {"texts add up; init clears them",
         "[&scpsupport mode=add char=a command=x]\n[&scpsupport mode=add char=a command=y]\n"
         "a\n[&scpsupport mode=init]\na\n",
         {"3 [print data=\"a\"]", "3 [x]", "3 [y]", "5 [print data=\"a\"]"}},
        {"an inserted text is not inserted into again",
         "[&autoinsert target=lineend command=\"Z\n\"]\nA\n",
         {"3 [print data=\"A\"]", "3 [print data=\"Z\"]"}},
        {"another target does nothing; an absent command empties",
         "[&autoinsert target=lineend command=\"[r]\"]\n[&autoinsert target=other command=\"[x]\"]\nA\n"
         "[&autoinsert target=lineend]\nB\n",
         {"3 [print data=\"A\"]", "3 [r]", "5 [print data=\"B\"]"}},
    });

    // The line's last character is a whole multibyte character.
    const Parsed parsed = parse(sjis("[&scpsupport mode=add char=」 command=@]\n「はい」\n"),
                                TextEncoding::ShiftJis);
    // "」" is two bytes in Shift_JIS, so the match must compare the whole last character, not just
    // its final byte.
    EXPECT_EQ(parsed.shown(), (Lines{sjis("2 [print data=\"「はい」\"]"), "2 [@]"}));
}

TEST(Parser, ParseInsertedTextIsRefusedInsideAnInsertion) {
    // Overrides two hooks so that parseInsertedText is called while another insertion is still
    // being parsed.
    struct Probe : CKadrellParser {
        Probe() : CKadrellParser(TextEncoding::Utf8, nullptr) {}
        std::vector<bool> refused;
        void onLineEnd(std::string_view) override {
            // Fires after the text "x". Parsing "[a]" reaches processTag for a, whose own call is
            // made inside this one.
            refused.push_back(parseInsertedText("[a]"));
        }
        void processTag(CScriptBlock&& tag) override {
            if (tag.name() == "a") refused.push_back(parseInsertedText("[b]"));
            CKadrellParser::processTag(std::move(tag));
        }
    } probe;
    probe.setText("x\n");
    probe.run();
    EXPECT_EQ(probe.refused, (std::vector<bool>{true, false})); // inner refused, outer done
    ASSERT_EQ(probe.blocks().size(), 2u);
    // Only the print block for "x" and the tag a remain, because b was never parsed.
    EXPECT_EQ(probe.blocks()[1].name(), "a");
}
