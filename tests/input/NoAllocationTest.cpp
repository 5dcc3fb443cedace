// The per-frame update and the queries run every frame for every role: they must not allocate.
// This program replaces the global allocation functions to count calls while a frame runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "input/CKadrellInput.h"
#include "input/CKadrellKeyConfig.h"
#include "input/CScriptedInputDevice.h"

namespace {
// Set only around the measured frames, so setup, gtest bookkeeping and the final check are never
// counted.
std::atomic<bool> g_counting{false};
// Atomic, so an allocation made on any thread inside the window is counted without a data race.
std::atomic<int> g_allocations{0};

// Shared by the scalar and array forms of operator new. A zero-size request becomes a one-byte
// malloc so a distinct non-null pointer comes back, and a failed malloc throws std::bad_alloc as
// the standard operator new must.
void* allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// Each delete form frees with std::free to match the malloc in allocate. The sized forms ignore
// the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace kadrell;

TEST(NoAllocation, UpdateQueriesRolesAndInjection) {
    CScriptedInputDevice device;
    CKadrellInput input(device);
    CKadrellKeyConfig config(input);
    device.setKeyDown(key::Enter, true);
    device.setKeyDown(256 + 2, true);
    // Whatever the first frame sets up happens here, before counting starts.
    input.update(0); // warm up outside the counted window

    g_counting = true;
    uint32_t now = 16;
    // 100 frames 16 ms apart, the first at 16 ms after the warm-up at 0.
    for (int i = 0; i < 100; ++i, now += 16) {
        input.pulseKey(key::FlickUp);
        // The left button alternates down and up each frame, and the wheel cycles -1, 0, 1 (i = 0,
        // 1, 2 gives i % 3 - 1 = -1, 0, 1), so both the press and the release paths run inside the
        // window.
        input.injectKey(key::LeftButton, i % 2 == 0);
        input.wheelTurned(i % 3 - 1);
        input.update(now);
        for (int role = 0; role < CKadrellKeyConfig::kRoleCount; ++role)
            config.isRolePressed(role);
        config.isControlSkipHeld();
        for (int code = 0; code < kKeyCodeCount; ++code) {
            input.isPush(code);
            input.isDecide(code);
        }
        input.getMousePoint();
        input.isMouseInRect(TRect<float>(0, 0, 100, 100));
        input.overrideKey(CKadrellInput::kAllKeys, 40);
    }
    g_counting = false;
    // Read only after counting is off, so the check itself cannot change the count.
    EXPECT_EQ(g_allocations.load(), 0);
}
