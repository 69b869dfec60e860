// Events of a handle: the library's registrations (one record per event id, the last
// registration wins) and the thread that takes events off the event endpoint and calls them.
#pragma once

#include "Modules/LoadLibrary/SiblingCallbacks.h"
#include "U3vBus.h"
#include "U3vRecords.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ztsim {

// Thread hooks of a Java host, handed in by ZT_U3V_JavaAttachDetach.
struct JavaHooks {
    void* (*attach)(void*) = nullptr;
    void (*detach)(void*) = nullptr;
    void* context = nullptr;
};
void SetJavaHooks(const JavaHooks& hooks);
JavaHooks GetJavaHooks();

class U3vEvents {
  public:
    U3vEvents() = default;
    ~U3vEvents();
    U3vEvents(const U3vEvents&) = delete;
    U3vEvents& operator=(const U3vEvents&) = delete;

    void bind(std::shared_ptr<SimU3vCamera> camera);
    void unbind();

    // A null name registers (or with null callbacks cancels) every event of the list.
    uint32_t registerCallback(const char* name, ZT_SIB_EVENT_CB cb, ZT_SIB_EVENT_JAVA_CB javaCb,
                              void* user, const void* selectorList);
    uint32_t setBufferNum(uint32_t count);
    uint64_t delivered() const { return m_nDelivered.load(); }

  private:
    struct Record {
        std::string name;
        uint16_t id = 0;
        ZT_SIB_EVENT_CB cb = nullptr;
        ZT_SIB_EVENT_JAVA_CB javaCb = nullptr;
        void* user = nullptr;
    };
    void loop();
    void enableEndpoint(bool on);

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::shared_ptr<SimU3vCamera> m_pCamera;
    std::map<uint16_t, Record> m_records;
    std::thread m_thread;
    bool m_bStop = false;
    uint32_t m_nBufferNum = 16;
    std::atomic<uint64_t> m_nDelivered{0};
};

}  // namespace ztsim
