// The English meanings the log adds after the engine's own messages.
#include <gtest/gtest.h>

#include <set>

#include "core/EngineMessages.h"

using namespace kadrell;

TEST(EngineMessages, MeaningFollowsEachMessageOfTheLine) {
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"main.iet(3): [lydel id=\"a\"] 指定されたレイヤーが見つかりません。",
         "main.iet(3): [lydel id=\"a\"] 指定されたレイヤーが見つかりません。 (no layer has this name)"},
        // The longer message is meant, not the shorter one inside it.
        {"a.iet(1): [anime] modeパラメータが不正です。",
         "a.iet(1): [anime] modeパラメータが不正です。 (the mode attribute is wrong)"},
        // Messages with a changing part.
        {"a.iet(2): [print] メッセージレイヤーがあふれました。(abc)",
         "a.iet(2): [print] メッセージレイヤーがあふれました。(abc) (the message layer is full)"},
        {"[Lua] setMagicPathの引数が不正です",
         "[Lua] setMagicPathの引数が不正です (wrong arguments to this Lua function)"},
        // A maker's own words and a tag line stay as they are.
        {"main.iet(4): plain words", "main.iet(4): plain words"},
        {"main.iet(5): [lyc id=\"bg\" file=\"bg.png\"]", "main.iet(5): [lyc id=\"bg\" file=\"bg.png\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(withEnglishMeanings(c.line), c.expected) << c.line;
}

TEST(EngineMessages, EachMessageOnceWithAMeaning) {
    std::set<std::string_view> texts;
    for (const EngineMessage& message : engineMessages()) {
        EXPECT_TRUE(texts.insert(message.text).second) << message.text;
        EXPECT_STRNE(message.english, "") << message.text;
    }
}
