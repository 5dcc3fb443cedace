/*
 * Measures milliseconds from the moment the clock was built and sleeps for whole milliseconds.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace kadrell {

namespace {
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

CSteadyClock::CSteadyClock() : m_originNs(steadyNs()) {}

uint32_t CSteadyClock::nowMs() {
    // 2.5 ms after construction gives 2500000 / 1000000 = 2, plus 1, so 3; the cast drops
    // everything above 32 bits.
    return static_cast<uint32_t>(1 + (steadyNs() - m_originNs) / 1000000);
}

void CSteadyClock::sleepMs(uint32_t ms) {
    timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

} // namespace kadrell
