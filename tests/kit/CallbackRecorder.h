// Keeps the records a callback hands over on its own thread, oldest first, and lets the test
// wait for a count of them. With the recorder as the user pointer, Callback fits callbacks of
// the shape (T* pRecord, void* pUser), ValueCallback those of the shape (T value, void* pUser).
// Locks: `lock` guards `records`; read them under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace tessaro_test {

template <class T>
class CallbackRecorder {
  public:
    static void Callback(T* pRecord, void* pUser) {
        static_cast<CallbackRecorder*>(pUser)->Record(*pRecord);
    }

    static void ValueCallback(T value, void* pUser) {
        static_cast<CallbackRecorder*>(pUser)->Record(value);
    }

    void Record(const T& record) {
        std::lock_guard<std::mutex> guard(lock);
        records.push_back(record);
        cv.notify_all();
    }
    // True once at least nCount records came; false when the bound passed first.
    bool WaitFor(size_t nCount,
                 std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
        std::unique_lock<std::mutex> guard(lock);
        return cv.wait_for(guard, bound, [&] { return records.size() >= nCount; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return records.size();
    }

    // The newest record; a default one while there is none.
    T Last() {
        std::lock_guard<std::mutex> guard(lock);
        return records.empty() ? T{} : records.back();
    }

    std::mutex lock;
    std::condition_variable cv;
    std::vector<T> records;
};

}  // namespace tessaro_test
