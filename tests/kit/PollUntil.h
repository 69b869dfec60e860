// Polls a condition until it holds or the bound passes: for states another thread reaches
// without telling the test (a log line written, a file rotated, a flag set).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tessaro_test {

constexpr std::chrono::milliseconds kPollBound{10000};

// True as soon as the condition holds; false when it still does not after the bound.
inline bool PollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = kPollBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tessaro_test
