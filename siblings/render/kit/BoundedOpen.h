// XOpenDisplay bounded in time: Xlib has no limit of its own for the connection set-up, and a
// server under load now and then leaves a client unanswered.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace rkit {

// The connection, or null when none came within the limit (the attempt's thread is left to
// finish and closes a connection that comes late) or no thread could be made.
inline Display* OpenDisplayWithin(std::chrono::milliseconds limit) {
    struct Attempt {
        std::mutex lock;
        std::condition_variable done;
        bool bFinished = false;
        bool bAbandoned = false;
        Display* pDisplay = nullptr;
    };
    auto pAttempt = std::make_shared<Attempt>();
    try {
        std::thread([pAttempt] {
            Display* p = XOpenDisplay(nullptr);
            std::lock_guard<std::mutex> guard(pAttempt->lock);
            if (pAttempt->bAbandoned) {
                if (p != nullptr)
                    XCloseDisplay(p);
                return;
            }
            pAttempt->pDisplay = p;
            pAttempt->bFinished = true;
            pAttempt->done.notify_all();
        }).detach();
    } catch (...) {
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(pAttempt->lock);
    if (!pAttempt->done.wait_for(guard, limit, [&] { return pAttempt->bFinished; })) {
        pAttempt->bAbandoned = true;
        return nullptr;
    }
    return pAttempt->pDisplay;
}

}  // namespace rkit
