#pragma once
// Binds the tags of the subsystems (variables, files, input) to the engine's registry.
#include <cstdint>
#include <ctime>
#include <optional>

namespace kadrell {

class CKadrell;

// The date scripts see instead of the host's: `start` at frame-clock time `startClock`,
// advancing with the frame clock.
struct VirtualDate {
    std::time_t start = 0;
    uint32_t startClock = 0;
};

void bindSubsystemTags(CKadrell& engine, std::optional<VirtualDate> date = std::nullopt);

} // namespace kadrell
