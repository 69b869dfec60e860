// What a test's event callbacks saw, and a bounded poll, shared by the event tests of every
// transport.
#pragma once

#include <Tessaro/Tessaro.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace events_test {

// Polls until the condition holds or the limit passes.
template <class Fn>
bool WaitUntil(Fn condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What one callback saw: the records, in order.
struct EventSink {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ZT_TS_EVENT_INFO> records;
    std::vector<void*> envs;

    void Add(const ZT_TS_EVENT_INFO* pInfo, void* pEnv) {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(*pInfo);
        envs.push_back(pEnv);
        cv.notify_all();
    }
    static void OnEvent(ZT_TS_EVENT_INFO* pInfo, void* pUser) {
        static_cast<EventSink*>(pUser)->Add(pInfo, nullptr);
    }
    static void OnEventJava(ZT_TS_EVENT_INFO* pInfo, void* pEnv, void* pUser) {
        static_cast<EventSink*>(pUser)->Add(pInfo, pEnv);
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return records.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return records.size();
    }
    std::vector<uint16_t> Ids() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint16_t> ids;
        for (const auto& r : records)
            ids.push_back(r.nEventID);
        return ids;
    }
};

}  // namespace events_test
