/*
 * Tests the plain store CVariables. Reading never creates entries. Erase removes an existing name
 * alone, or every name under that name plus ".". ForEachSorted walks names in byte order. A long
 * random run against std::map checks lookup, count, listing and the stability of entry pointers
 * across growth.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/variables/CVariables.h"

using namespace kadrell;

namespace {

// Collects names in the order ForEachSorted visits them.
std::vector<std::string> names(const CVariables& store) {
    std::vector<std::string> out;
    store.ForEachSorted([&out](const std::string& name, const CVariant&) { out.push_back(name); });
    return out;
}

} // namespace

TEST(CVariables, ReadingAbsentVariablesDoesNotCreateThem) {
    CVariables store;
    EXPECT_EQ(store.Find("f.x"), nullptr);
    EXPECT_EQ(store.GetInt("f.x"), 0);
    EXPECT_EQ(store.GetString("f.x"), "");
    EXPECT_EQ(store.Count(), 0u);

    // A false return means the write was stored. The text "0x20" stays a string but reads as the
    // int 32.
    EXPECT_FALSE(store.SetString("f.x", "0x20"));
    EXPECT_FALSE(store.SetInt("f.y", -3));
    EXPECT_EQ(store.GetInt("f.x"), 32);
    EXPECT_EQ(store.GetString("f.y"), "-3");
    ASSERT_NE(store.Find("f.x"), nullptr);
    EXPECT_TRUE(store.Find("f.x")->IsString());
    EXPECT_EQ(store.Find("F.X"), nullptr); // names are exact bytes
}

TEST(CVariables, EraseFallsBackToChildrenOnlyWhenTheNameIsAbsent) {
    CVariables store;
    for (const char* name : {"f.list", "f.list.0", "f.list.x", "f.listing", "f.list2", "f.lis"})
        store.SetInt(name, 1);

    store.Erase("f.list"); // exists: only itself goes
    EXPECT_EQ(names(store), (std::vector<std::string>{"f.lis", "f.list.0", "f.list.x", "f.list2",
                                                      "f.listing"}));
    // The children are only names starting with "f.list.". "f.listing" and "f.list2" lack the dot
    // and "f.lis" is shorter, so all three stay.
    store.Erase("f.list"); // absent now: its children go, lookalike names stay
    EXPECT_EQ(names(store), (std::vector<std::string>{"f.lis", "f.list2", "f.listing"}));
    store.Erase("f.nothing");
    EXPECT_EQ(store.Count(), 3u);
    store.Erase("");
    EXPECT_EQ(store.Count(), 0u);
}

TEST(CVariables, WalksInByteOrder) {
    CVariables store;
    // "F" (0x46) sorts before every lowercase name, and the UTF-8 lead byte 0xE3 sorts last when
    // compared as unsigned.
    for (const char* name : {"g.b", "f.b", "\xE3\x81\x82", "f.a", "F", "f.a.1"}) store.SetInt(name, 0);
    EXPECT_EQ(names(store),
              (std::vector<std::string>{"F", "f.a", "f.a.1", "f.b", "g.b", "\xE3\x81\x82"}));
}

// The store is an open-addressing table; check it against a plain ordered map through a long
// random run of the operations scripts use, with names that share prefixes the way scripts'
// names do.
TEST(CVariables, AgreesWithAPlainMapOverRandomUse) {
    CVariables store;
    std::map<std::string, std::string> model;
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Names and texts are built by appending: GCC 12 at -O3 wrongly flags "literal" +
    // std::string&& as an overlapping copy (-Wrestrict, its bug 105651).
    auto randomName = [&] {
        // Names have two roots and up to two parts drawn from 40 numbers, so the same names and
        // parents come up often and Erase's child fallback gets exercised.
        std::string name = pick(2) ? "f.list" : "g.v";
        for (int depth = pick(3); depth > 0; --depth) {
            name += '.';
            name += std::to_string(pick(40));
        }
        return name;
    };

    store.SetInt("f.kept", 7);
    // randomName never yields "f.kept" or one of its parents, so this entry is never erased and
    // its address can be compared at the end.
    const CVariant* kept = store.Find("f.kept"); // must stay valid through every growth
    model["f.kept"] = "7";

    for (int step = 0; step < 60000; ++step) {
        const std::string name = randomName();
        switch (pick(10)) {
        case 0: {
            store.Erase(name);
            // The model mirrors Erase: it drops the exact name, or if that is absent, the sorted
            // range starting at name plus ".".
            if (model.erase(name) == 0) {
                const std::string prefix = name + ".";
                for (auto it = model.lower_bound(prefix);
                     it != model.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
                    it = model.erase(it);
            }
            break;
        }
        case 1:
        case 2:
        case 3: {
            std::string text = "s";
            text += std::to_string(step);
            store.SetString(name, text);
            model[name] = text;
            break;
        }
        default:
            store.SetInt(name, step);
            model[name] = std::to_string(step);
            break;
        }
        // A fresh random probe after each step checks lookups of names that may or may not exist.
        const std::string probe = randomName();
        const CVariant* found = store.Find(probe);
        const auto expected = model.find(probe);
        ASSERT_EQ(found != nullptr, expected != model.end()) << probe << " at step " << step;
        if (found) {
            ASSERT_EQ(found->GetString(), expected->second) << probe;
        }
        ASSERT_EQ(store.Count(), model.size()) << "at step " << step;
    }

    std::map<std::string, std::string> listed;
    store.ForEachSorted([&listed](const std::string& n, const CVariant& v) { listed[n] = v.GetString(); });
    EXPECT_EQ(listed, model);
    EXPECT_EQ(kept, store.Find("f.kept"));
    EXPECT_EQ(kept->GetInt(), 7);
}
