#pragma once
// The game pad as every host reads it, and the one conversion of that reading to the 64 pad
// key codes 256-319, so that all hosts agree on which code a stick or hat direction is.
#include <array>
#include <cstdint>

#include "input/KeyCodes.h"

namespace kadrell {

inline constexpr uint32_t kPadHatCentred = 0xFFFF;

struct RawPadState {
    // Axes scaled to -1000...1000.
    int32_t x = 0, y = 0, z = 0;
    int32_t rotationX = 0, rotationY = 0, rotationZ = 0;
    std::array<int32_t, 2> sliders{};
    // Point-of-view hats in hundredths of a degree clockwise from up; 0xFFFF in the low 16
    // bits means centred.
    std::array<uint32_t, 4> hats{kPadHatCentred, kPadHatCentred, kPadHatCentred, kPadHatCentred};
    // A button is pressed when the top bit of its byte is set.
    std::array<uint8_t, 32> buttons{};
};

// Index i is key code 256 + i.
using PadKeys = std::array<bool, kPadKeyCount>;

PadKeys padKeysFromState(const RawPadState& state);

} // namespace kadrell
