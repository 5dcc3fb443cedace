/*
 * Uses the process-wide settings store: absent keys read as empty defaults, a read of the wrong
 * kind throws TypeMismatch, a write of another kind replaces the value, and destroy() drops the
 * instance so the next instance() starts empty.
 */
#include <gtest/gtest.h>

#include "core/CDynamicVariables.h"

using namespace kadrell;

TEST(Settings, TypedValuesDefaultsAndReplacement) {
    CDynamicVariables& settings = CDynamicVariables::instance();
    EXPECT_FALSE(settings.getBool("absent"));
    EXPECT_EQ(settings.getInt("absent"), 0);
    EXPECT_EQ(settings.getString("absent"), "");
    EXPECT_TRUE(settings.getMap("absent").empty());

    settings.setInt("k", 5);
    EXPECT_EQ(settings.getInt("k"), 5);
    EXPECT_THROW(settings.getString("k"), CDynamicVariables::TypeMismatch);
    settings.setString("k", "text"); // another kind replaces the value
    EXPECT_EQ(settings.getString("k"), "text");
    settings.setMap("m", {{"a", "1"}});
    EXPECT_EQ(settings.getMap("m").at("a"), "1");

    CDynamicVariables::destroy();
    EXPECT_EQ(CDynamicVariables::instance().getString("k"), "");
}
