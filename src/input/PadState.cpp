#include "input/PadState.h"

namespace kadrell {

namespace {
// A stick must be pushed past half way before its direction counts.
constexpr int32_t kAxisThreshold = 499;

void axis(PadKeys& keys, int negativeIndex, int positiveIndex, int32_t value) {
    keys[negativeIndex] = value < -kAxisThreshold;
    keys[positiveIndex] = value > kAxisThreshold;
}
} // namespace

PadKeys padKeysFromState(const RawPadState& state) {
    PadKeys keys{};
    for (int b = 0; b < 32; ++b)
        keys[b] = (state.buttons[b] & 0x80) != 0;

    // Codes 288-303: left/up before right/down, in the order scripts know them.
    axis(keys, 32, 34, state.x);
    axis(keys, 33, 35, state.y);
    axis(keys, 36, 37, state.z);
    axis(keys, 38, 40, state.rotationX);
    axis(keys, 39, 41, state.rotationY);
    axis(keys, 42, 43, state.rotationZ);
    axis(keys, 44, 45, state.sliders[0]);
    axis(keys, 46, 47, state.sliders[1]);

    for (int h = 0; h < 4; ++h) {
        const uint32_t v = state.hats[h];
        if ((v & 0xFFFF) == kPadHatCentred) continue;
        const int base = 48 + 4 * h;
        keys[base + 0] = v >= 22500 && v < 31500; // left
        keys[base + 1] = v < 4500 || v >= 31500;  // up
        keys[base + 2] = v >= 4500 && v < 13500;  // right
        keys[base + 3] = v >= 13500 && v < 22500; // down
    }
    return keys;
}

} // namespace kadrell
