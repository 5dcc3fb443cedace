/*
 * Outcome holds either a failure with the socket's errorLocation, or the final status with the
 * body and length received. drive sends one request, then each step pumps while request bytes are
 * still pending and receives otherwise. It stops when the response is complete, a call fails or
 * twenty seconds pass.
 */
#pragma once
// Drives one request of a CHttpSocket to its end as the engine's frame does: polling, never
// blocking, with real time passing between steps.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "net/CHttpSocket.h"

namespace kadrell::test {

struct Outcome {
    bool failed = false;
    int location = 0;
    int status = 0;
    std::string body;
    int64_t length = 0;
};

inline Outcome drive(CHttpSocket& socket, const std::string& target,
                     std::optional<std::string_view> body = std::nullopt) {
    Outcome outcome;
    socket.SetNonBlocking();
    // Request returns true on failure, so a request that could not even be sent is reported before
    // any polling.
    if (socket.Request(target, body)) {
        outcome.failed = true;
        outcome.location = socket.errorLocation();
        return outcome;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        bool complete = false;
        // Sending comes first: no response is read while PendingBytes is above zero.
        const bool failed = socket.PendingBytes() > 0 ? socket.Pump()
                                                      : socket.ReceiveResponse(outcome.body, outcome.length, complete);
        if (failed) {
            outcome.failed = true;
            outcome.location = socket.errorLocation();
            return outcome;
        }
        if (complete) {
            outcome.status = socket.statusCode();
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // On the time limit the test is failed and the outcome comes back with failed false and status
    // 0.
    ADD_FAILURE() << "the request neither completed nor failed";
    return outcome;
}

} // namespace kadrell::test
