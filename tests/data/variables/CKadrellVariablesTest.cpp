/*
 * Tests the store scripts use, CKadrellVariables, on top of the plain CVariables store. It covers
 * which name scopes survive ResetGameVariables and Erase(""), when the globals-changed flag goes
 * up, how writing an equal value keeps the stored form, how pushed frames shadow reads but not
 * writes, and how texts over the size limit are refused. Each fixture store gets the default quote
 * character first, so expressions passed to Evaluate can hold quoted text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "data/variables/CKadrellVariables.h"

using namespace kadrell;

namespace {

class Store : public ::testing::Test {
protected:
    void SetUp() override { vars.AddQuoteCharacter(); }
    // Find returns null for an absent name and does not create it, so this check leaves the store
    // unchanged.
    bool has(const char* name) const { return vars.Find(name) != nullptr; }
    CKadrellVariables vars;
};

} // namespace

// The cases show that a scope is a letter followed by a dot. Erase("") keeps only "s." names and
// the reset keeps "s." and "g." names, while bare "s", "g" and the lookalikes "sx.y" and "gx.y" go
// like any other name.
TEST_F(Store, ScopesDecideWhatEraseAndResetRemove) {
    const struct {
        const char* name;
        bool keptByEraseAll;
        bool keptByReset;
    } cases[] = {
        {"s.status", true, true},  {"g.flag", false, true}, {"t.tmp", false, false},
        {"f.x", false, false},     {"plain", false, false}, {"s", false, false},
        {"sx.y", false, false},    {"g", false, false},     {"gx.y", false, false},
    };
    for (const auto& c : cases) vars.SetInt(c.name, 1);
    vars.ResetGameVariables();
    for (const auto& c : cases) EXPECT_EQ(has(c.name), c.keptByReset) << c.name;

    // Every name is set again because the reset has already removed most of them.
    for (const auto& c : cases) vars.SetInt(c.name, 1);
    vars.Erase("");
    for (const auto& c : cases) EXPECT_EQ(has(c.name), c.keptByEraseAll) << c.name;
}

TEST_F(Store, GlobalsFlagFollowsRealChangesOnly) {
    vars.SetInt("g.flag", 1);
    vars.SetString("g.name", "05");
    vars.SetInt("f.x", 1);
    // Creating "g." variables raised the flag. Each case below clears it first, so only its own
    // change can raise it again.
    EXPECT_TRUE(vars.GlobalsChanged());

    const struct {
        const char* what;
        void (*change)(CKadrellVariables&);
        bool flagged;
    } cases[] = {
        {"same int", [](CKadrellVariables& v) { v.SetInt("g.flag", 1); }, false},
        {"same int as text", [](CKadrellVariables& v) { v.SetString("g.flag", "1"); }, false},
        {"numerically same text", [](CKadrellVariables& v) { v.SetInt("g.name", 5); }, false},
        {"same text", [](CKadrellVariables& v) { v.SetString("g.name", "05"); }, false},
        {"other scope", [](CKadrellVariables& v) { v.SetInt("f.x", 2); }, false},
        {"reset", [](CKadrellVariables& v) { v.ResetGameVariables(); }, false},
        {"erase other", [](CKadrellVariables& v) { v.Erase("f.x"); }, false},
        {"erase missing global", [](CKadrellVariables& v) { v.Erase("g.none"); }, false},
        {"new value", [](CKadrellVariables& v) { v.SetInt("g.flag", 2); }, true},
        {"new text", [](CKadrellVariables& v) { v.SetString("g.name", "5"); }, true},
        {"new variable", [](CKadrellVariables& v) { v.SetInt("g.other", 0); }, true},
        {"defined by mention", [](CKadrellVariables& v) { v.Evaluate("g.mentioned + 1"); }, true},
        {"erased", [](CKadrellVariables& v) { v.Erase("g.flag"); }, true},
        {"erased by prefix", [](CKadrellVariables& v) { v.Erase("g"); }, true},
        {"erase all", [](CKadrellVariables& v) { v.Erase(""); }, true},
    };
    // Every case starts from the same three variables, so a "same value" case really writes a
    // value equal to the stored one.
    for (const auto& c : cases) {
        vars.SetInt("g.flag", 1);
        vars.SetString("g.name", "05");
        vars.SetInt("f.x", 1);
        vars.SetGlobalsChanged(false);
        c.change(vars);
        EXPECT_EQ(vars.GlobalsChanged(), c.flagged) << c.what;
    }
}

TEST_F(Store, SettingTheSameValueKeepsItsForm) {
    vars.SetString("f.text", "05");
    // Equality is judged as a number here: 5 matches the text "05", so the write is skipped and
    // the text form stays.
    vars.SetInt("f.text", 5); // equal as a number: stays the text "05"
    EXPECT_EQ(vars.GetString("f.text"), "05");
    EXPECT_TRUE(vars.Find("f.text")->IsString());

    vars.SetInt("f.num", 5);
    // The text "5" equals the int 5, so the int form stays. "05" differs as text, so the next
    // write stores a string, and "f.num == 5" gives 0 because a text side compares as text.
    vars.SetString("f.num", "5");
    EXPECT_FALSE(vars.Find("f.num")->IsString());
    vars.SetString("f.num", "05");
    EXPECT_TRUE(vars.Find("f.num")->IsString());
    EXPECT_EQ(vars.Evaluate("f.num == 5"), "0");
}

TEST_F(Store, TopFrameShadowsTheStoreForReadsOnly) {
    EXPECT_EQ(vars.TopFrame(), nullptr);
    // With no frames PopFrame does nothing, and TopFrame stays null.
    vars.PopFrame(); // no frames: nothing happens

    vars.SetInt("f.a", 2);
    vars.PushFrame();
    vars.TopFrame()->SetInt("f.a", 1);
    EXPECT_EQ(vars.GetInt("f.a"), 1);
    EXPECT_EQ(vars.Evaluate("f.a + 10"), "11");

    vars.SetInt("f.a", 5); // goes to the store, under the frame's value
    EXPECT_EQ(vars.GetInt("f.a"), 1);
    vars.PopFrame();
    EXPECT_EQ(vars.GetInt("f.a"), 5);

    // "Unchanged" is judged against the store's own value, not the frame's.
    vars.PushFrame();
    vars.TopFrame()->SetInt("f.a", 1);
    // The store still holds 5, so this write is not skipped even though reads see the frame's 1.
    // After the pop the store reads 1.
    vars.SetInt("f.a", 1);
    vars.PopFrame();
    EXPECT_EQ(vars.GetInt("f.a"), 1);
    vars.SetInt("f.a", 5);

    // Only the top frame is read, never the ones below it.
    vars.PushFrame();
    vars.TopFrame()->SetString("f.deep", "below");
    vars.PushFrame();
    EXPECT_EQ(vars.FrameCount(), 2u);
    // The variable lives in the lower frame, and only the top frame shadows the store, so it is
    // not found at all.
    EXPECT_EQ(vars.Find("f.deep"), nullptr);
    EXPECT_EQ(vars.GetString("f.a"), "5");

    // Names the evaluator defines land in the store, not in a frame.
    EXPECT_EQ(vars.Evaluate("f.fresh"), "0");
    EXPECT_EQ(vars.TopFrame()->Find("f.fresh"), nullptr);
    vars.PopFrame();
    EXPECT_EQ(vars.GetString("f.deep"), "below");
    vars.PopFrame();
    // The frame owned "f.deep", so popping it removes the name entirely.
    EXPECT_EQ(vars.Find("f.deep"), nullptr);
    EXPECT_EQ(vars.GetInt("f.fresh"), 0);
    EXPECT_NE(vars.Find("f.fresh"), nullptr);
}

TEST_F(Store, ListingAndErasingIgnoreFrames) {
    vars.SetInt("s.volume", 1000);
    vars.SetString("f.name", "kadrell");
    vars.SetString("f.list.0", "x");
    vars.PushFrame();
    vars.TopFrame()->SetInt("f.local", 1);
    vars.TopFrame()->SetInt("f.list.1", 1);

    std::map<std::string, std::string> listed;
    vars.ListVariables(listed);
    // Only store variables are listed. Values set in the pushed frame are not.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{
                          {"f.list.0", "x"}, {"f.name", "kadrell"}, {"s.volume", "1000"}}));

    // "f.list" itself is absent, so its children go, but only those in the store: the frame's
    // "f.list.1" stays.
    vars.Erase("f.list");
    EXPECT_EQ(vars.Find("f.list.0"), nullptr);
    EXPECT_NE(vars.TopFrame()->Find("f.list.1"), nullptr);
    vars.Erase("");
    EXPECT_NE(vars.TopFrame()->Find("f.local"), nullptr);
    EXPECT_EQ(vars.GetInt("s.volume"), 1000);
}

TEST_F(Store, TextsLongerThanTheLimitAreRefusedAndChangeNothing) {
    const std::string longest(CVariables::kMaxTextBytes, 'x');
    const std::string tooLong(CVariables::kMaxTextBytes + 1, 'x');
    CVariables plain;
    // SetString returns false when the text is stored and true when it is refused. A text of
    // exactly kMaxTextBytes is accepted.
    EXPECT_FALSE(plain.SetString("f.a", longest));
    EXPECT_TRUE(plain.SetString("f.a", tooLong));
    EXPECT_EQ(plain.GetString("f.a").size(), longest.size());
    EXPECT_TRUE(plain.SetString("f.new", tooLong));
    EXPECT_EQ(plain.Find("f.new"), nullptr);

    EXPECT_FALSE(vars.SetString("g.a", "short"));
    vars.SetGlobalsChanged(false);
    // A refused write keeps the old value and does not raise the globals flag, and a refused new
    // name is never created.
    EXPECT_TRUE(vars.SetString("g.a", tooLong));
    EXPECT_EQ(vars.GetString("g.a"), "short");
    EXPECT_FALSE(vars.GlobalsChanged());
    EXPECT_TRUE(vars.SetString("f.new", tooLong));
    EXPECT_FALSE(has("f.new"));
    EXPECT_FALSE(vars.SetString("f.new", longest));
    EXPECT_EQ(vars.GetString("f.new").size(), longest.size());
}
