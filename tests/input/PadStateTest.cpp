/*
 * Table-driven test of padKeysFromState. Each case fills a default RawPadState through its set
 * function, converts it, and compares the codes that read down with the expected set. downCodes
 * turns the PadKeys array into absolute codes by adding kPadKeyFirst to each index, so the table
 * is written in absolute codes that start at 256. The case name becomes the gtest parameter name
 * and, through PrintTo, is what a failure prints.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "input/PadState.h"

using namespace kadrell;

namespace {

struct PadCase {
    std::string name;
    // Changes only the fields the case is about, leaving the rest of the state at its default.
    std::function<void(RawPadState&)> set;
    std::set<int> codes; // key codes 256-319 that read down
};

// Found by argument-dependent lookup, so gtest prints the case name instead of the raw bytes of a
// struct holding a std::function.
void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.name;
}

// Example: with buttons[31] down, index 31 becomes 256 + 31 = 287.
std::set<int> downCodes(const PadKeys& keys) {
    std::set<int> codes;
    for (int i = 0; i < kPadKeyCount; ++i)
        if (keys[i]) codes.insert(kPadKeyFirst + i);
    return codes;
}

class PadConversion : public testing::TestWithParam<PadCase> {};

} // namespace

TEST_P(PadConversion, DownCodes) {
    // The Idle case expects nothing down, so a default-built state must read as all released.
    RawPadState state;
    GetParam().set(state);
    EXPECT_EQ(downCodes(padKeysFromState(state)), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PadConversion,
    testing::Values(
        PadCase{"Idle", [](RawPadState&) {}, {}},
        PadCase{"ButtonsUseTheirTopBit",
                [](RawPadState& s) {
                    s.buttons[0] = 0x80;
                    // 0x7F lacks the top bit, so button 5 stays up, while 0xFF at index 31 reads
                    // down as 287.
                    s.buttons[5] = 0x7F;
                    s.buttons[31] = 0xFF;
                },
                {256, 287}},
        // Axis directions count strictly beyond +-499.
        PadCase{"AxesAtTheThreshold",
                [](RawPadState& s) {
                    // The table maps negative then positive directions: x 288/290, y 289/291, z
                    // 292/293, rotation X 294/296, rotation Y 295/297, rotation Z 298/299. Here
                    // only z at -1000 and rotation Z at 1000 pass the threshold.
                    s.x = -499;
                    s.y = 499;
                    s.z = -1000;
                    s.rotationZ = 1000;
                },
                {292, 299}},
        PadCase{"StickLeftUp", [](RawPadState& s) { s.x = -500, s.y = -500; }, {288, 289}},
        PadCase{"StickRightDown", [](RawPadState& s) { s.x = 500, s.y = 500; }, {290, 291}},
        PadCase{"ZAxisPositive", [](RawPadState& s) { s.z = 500; }, {293}},
        PadCase{"RotationsNegative",
                [](RawPadState& s) { s.rotationX = s.rotationY = s.rotationZ = -500; },
                {294, 295, 298}},
        PadCase{"RotationsPositive",
                [](RawPadState& s) { s.rotationX = s.rotationY = s.rotationZ = 500; },
                {296, 297, 299}},
        PadCase{"Sliders",
                [](RawPadState& s) {
                    // Each slider has a negative code then a positive one: slider 0 uses 300/301
                    // and slider 1 uses 302/303.
                    s.sliders[0] = -500;
                    s.sliders[1] = 500;
                },
                {300, 303}},
        PadCase{"SlidersOtherWay",
                [](RawPadState& s) {
                    s.sliders[0] = 500;
                    s.sliders[1] = -500;
                },
                {301, 302}},
        // Hat h direction d is code 304 + 4h + d: left, up, right, down.
        PadCase{"HatUpAtZero", [](RawPadState& s) { s.hats[0] = 0; }, {305}},
        PadCase{"HatUpUpperBoundary", [](RawPadState& s) { s.hats[0] = 4499; }, {305}},
        PadCase{"HatRightFrom4500", [](RawPadState& s) { s.hats[0] = 4500; }, {306}},
        PadCase{"HatRightTo13499", [](RawPadState& s) { s.hats[1] = 13499; }, {310}},
        PadCase{"HatDownFrom13500", [](RawPadState& s) { s.hats[1] = 13500; }, {311}},
        PadCase{"HatDownTo22499", [](RawPadState& s) { s.hats[2] = 22499; }, {315}},
        PadCase{"HatLeftFrom22500", [](RawPadState& s) { s.hats[2] = 22500; }, {312}},
        PadCase{"HatLeftTo31499", [](RawPadState& s) { s.hats[3] = 31499; }, {316}},
        PadCase{"HatUpFrom31500", [](RawPadState& s) { s.hats[3] = 31500; }, {317}},
        PadCase{"HatCentredByItsLowWord",
                [](RawPadState& s) {
                    // Hat values fall in 9000-wide bands: up below 4500 or from 31500, right from
                    // 4500, down from 13500, left from 22500. These three hats all have the low 16
                    // bits set, so each reads centred whatever its high bits.
                    s.hats[0] = 0xFFFF;
                    s.hats[1] = 0x1FFFF;
                    s.hats[2] = 0xFFFFFFFF;
                },
                {}},
        PadCase{"EverythingAtOnce",
                [](RawPadState& s) {
                    // Button 1 gives 257 and x at 1000 gives 290. Hat 3 at 27000 lies in the left
                    // band, giving 304 + 4*3 + 0 = 316.
                    s.buttons[1] = 0x80;
                    s.x = 1000;
                    s.hats[3] = 27000;
                },
                {257, 290, 316}}),
    [](const testing::TestParamInfo<PadCase>& info) { return info.param.name; });
