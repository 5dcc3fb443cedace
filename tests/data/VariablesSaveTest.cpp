/*
 * Tests saving `CKadrellVariables` as object field 30 of a `CSerializer` stream, both raw and not,
 * and loading it into a variables object that already holds values. The checks show which
 * variables the load keeps, drops or turns into text, and that it leaves the globals-changed flag
 * alone. A second test covers the prefix list and `RestoreVariables`.
 */
#include <gtest/gtest.h>

#include "data/serial/CSerializer.h"
#include "data/variables/CKadrellVariables.h"

using namespace kadrell;

namespace {

CMemory saved(const CKadrellVariables& vars, bool raw) {
    CSerializer out = CSerializer::writer(raw);
    // A byte before the object keeps the object's block from starting at offset 0, where it would
    // share the root table's key.
    out.putByte(1, 0);
    out.putObject(30, vars);
    return out.finish();
}

} // namespace

TEST(VariablesSave, GameVariablesAndFramesComeBackAsText) {
    for (bool raw : {false, true}) {
        CKadrellVariables vars;
        vars.AddQuoteCharacter('"');
        vars.SetInt("f.a", 1);
        vars.SetString("name", "Ann");
        vars.SetInt("g.kept", 5);
        vars.SetInt("s.kept", 6);
        vars.SetInt("t.gone", 7);
        vars.PushFrame();
        vars.TopFrame()->SetInt("local", 3);
        vars.PushFrame();
        vars.TopFrame()->SetString("inner", "x");

        // The target already holds values: g.other survives the load, while stale and t.stale are
        // removed.
        CKadrellVariables loaded;
        loaded.SetInt("g.other", 1);
        loaded.SetInt("stale", 1);
        loaded.SetInt("t.stale", 1);
        loaded.SetGlobalsChanged(false);
        CSerializer in = CSerializer::reader(saved(vars, raw), raw);
        uint8_t first = 1;
        in.getByte(1, first);
        ASSERT_TRUE(in.getObject(30, loaded));

        EXPECT_EQ(loaded.QuoteCharacters(), "\"");
        ASSERT_NE(loaded.Find("f.a"), nullptr);
        EXPECT_TRUE(loaded.Find("f.a")->IsString()); // text, so 1 == f.a compares as text
        EXPECT_EQ(loaded.GetString("name"), "Ann");
        EXPECT_EQ(loaded.Find("stale"), nullptr);
        EXPECT_EQ(loaded.Find("t.stale"), nullptr);
        EXPECT_EQ(loaded.Find("g.kept"), nullptr); // globals live in saveg.dat, not the slot
        EXPECT_EQ(loaded.GetInt("g.other"), 1);
        // Variables with the s. prefix are not restored from the slot either.
        EXPECT_EQ(loaded.Find("s.kept"), nullptr);
        // Loading leaves the flag as it was set before, false.
        EXPECT_FALSE(loaded.GlobalsChanged());
        ASSERT_EQ(loaded.FrameCount(), 2u);
        // Frame values come back as text too: the int 3 reads as "3".
        EXPECT_EQ(loaded.Frame(0).GetString("local"), "3");
        EXPECT_EQ(loaded.GetString("inner"), "x"); // the top frame answers first
    }
}

TEST(VariablesSave, PrefixListsAndRestoreKeepTheGlobalsFlag) {
    CKadrellVariables vars;
    vars.SetInt("g.a", 1);
    vars.SetInt("g.b", 2);
    vars.SetInt("gx", 3);
    vars.SetInt("s.c", 4);
    // Only names starting with exactly "g." match: gx and s.c are left out, and values are given
    // as text.
    const auto globals = vars.VariablesWithPrefix("g.");
    EXPECT_EQ(globals, (std::map<std::string, std::string>{{"g.a", "1"}, {"g.b", "2"}}));

    CKadrellVariables restored;
    // Restoring does not mark the globals as changed, and each value is stored as a string.
    restored.RestoreVariables(globals);
    EXPECT_FALSE(restored.GlobalsChanged());
    EXPECT_TRUE(restored.Find("g.a")->IsString());
}
