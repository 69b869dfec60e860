/*
 * Delivers a camera's events to registered callbacks on a thread that lives from bind to unbind.
 * Registrations are kept by event id apart from the binding, so they can be made before a camera
 * is bound and carry over to the next one. Registering and cancelling also switch the camera's
 * event-enable register. One mutex guards the camera, the records and the stop flag, and it is
 * released while the thread pops an event or runs a callback.
 */
#include "U3vEvents.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace ztsim {

using namespace std::chrono_literals;

namespace {
std::mutex g_javaLock;
JavaHooks g_java;
}  // namespace

void SetJavaHooks(const JavaHooks& hooks) {
    std::lock_guard<std::mutex> guard(g_javaLock);
    g_java = hooks;
}

// Returns a copy. A delivery thread takes it once at its start, so hooks set later reach only
// threads started afterwards.
JavaHooks GetJavaHooks() {
    std::lock_guard<std::mutex> guard(g_javaLock);
    return g_java;
}

U3vEvents::~U3vEvents() {
    unbind();
}

void U3vEvents::bind(std::shared_ptr<SimU3vCamera> camera) {
    unbind();
    std::lock_guard<std::mutex> guard(m_lock);
    m_pCamera = std::move(camera);
    m_bStop = false;
    m_thread = std::thread([this] { loop(); });
    // Registrations made while no camera was bound could not set the enable register, so it is set
    // here.
    if (!m_records.empty()) {
        uint8_t one[4] = {1, 0, 0, 0};
        m_pCamera->device->write(boot::kEirm + boot::kEiControl, one, 4);
    }
}

void U3vEvents::unbind() {
    std::unique_lock<std::mutex> lk(m_lock);
    m_bStop = true;
    m_cv.notify_all();
    // Moved out under the lock but joined without it, because the loop needs m_lock to see the
    // stop flag and would otherwise deadlock. The join also waits for a running callback to
    // return.
    std::thread t = std::move(m_thread);
    lk.unlock();
    if (t.joinable())
        t.join();
    lk.lock();
    m_pCamera.reset();
}

void U3vEvents::enableEndpoint(bool on) {
    if (m_pCamera == nullptr)
        return;
    uint8_t v[4] = {uint8_t(on ? 1 : 0), 0, 0, 0};
    m_pCamera->device->write(boot::kEirm + boot::kEiControl, v, 4);
}

uint32_t U3vEvents::registerCallback(const char* name, ZT_SIB_EVENT_CB cb,
                                     ZT_SIB_EVENT_JAVA_CB javaCb, void* user,
                                     const void* selectorList) {
    if (selectorList == nullptr)
        return ZT_E_INVALID_PARAM;
    // The caller's list, read within its bounds.
    const auto* list = static_cast<const EventSelectorList*>(selectorList);
    uint32_t count = list->nCount > 256 ? 256 : list->nCount;
    struct Entry {
        std::string name;
        uint16_t id;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const EventSelectorEntry& e = list->entries[i];
        entries.push_back({std::string(e.chName, strnlen(e.chName, sizeof(e.chName))), e.nEventID});
    }
    bool set = cb != nullptr || javaCb != nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto apply = [&](const Entry& e) {
        if (set)
            m_records[e.id] = Record{e.name, e.id, cb, javaCb, user};
        else
            m_records.erase(e.id);
    };
    if (name == nullptr) {
        for (const Entry& e : entries)
            apply(e);
    } else {
        // The name only picks the entry whose id becomes the key. The first match counts, and an
        // unknown name changes nothing.
        const Entry* found = nullptr;
        for (const Entry& e : entries)
            if (e.name == name) {
                found = &e;
                break;
            }
        if (found == nullptr)
            return ZT_E_INVALID_PARAM;
        apply(*found);
    }
    enableEndpoint(!m_records.empty());
    m_cv.notify_all();
    return ZT_OK;
}

uint32_t U3vEvents::setBufferNum(uint32_t count) {
    if (count == 0 || count > 1024)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    m_nBufferNum = count;
    return ZT_OK;
}

void U3vEvents::loop() {
    JavaHooks java = GetJavaHooks();
    void* env = java.attach != nullptr ? java.attach(java.context) : nullptr;
    std::shared_ptr<SimU3vCamera> cam;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        cam = m_pCamera;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m_lock);
            // A direct write to the enable register does not signal m_cv, so the 50 ms limit makes
            // the thread look again. Stop and registration changes wake it at once.
            m_cv.wait_for(lk, 50ms, [&] {
                return m_bStop || (!m_records.empty() && cam->device->eventsEnabled());
            });
            if (m_bStop)
                break;
            if (m_records.empty() || !cam->device->eventsEnabled())
                continue;
        }
        if (cam->device->unplugged()) {
            std::unique_lock<std::mutex> lk(m_lock);
            m_cv.wait_for(lk, 50ms, [&] { return m_bStop; });
            continue;
        }
        simcam::Event ev;
        uint32_t s = cam->device->camera().popEvent(ev, 50);
        if (s != ZT_OK) {
            // No data is the normal quiet case and polls again directly. Other errors pause up to
            // 50 ms, so a failing camera does not keep the thread spinning.
            if (s != ZT_E_NO_DATA) {
                std::unique_lock<std::mutex> lk(m_lock);
                m_cv.wait_for(lk, 50ms, [&] { return m_bStop; });
            }
            continue;
        }
        Record rec;
        {
            // Looked up after the pop, since the registration may have been cancelled meanwhile;
            // such an event is dropped. The copy lets the callback run without m_lock, so it can
            // itself register or cancel.
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_records.find(ev.id);
            if (it == m_records.end())
                continue;
            rec = it->second;
        }
        EventInfo info;
        // Zeroing first terminates the name, which is cut one byte short of its field, and clears
        // the data bytes a short event leaves unfilled.
        std::memset(&info, 0, sizeof(info));
        std::memcpy(info.chEventName, rec.name.data(),
                    std::min<size_t>(rec.name.size(), sizeof(info.chEventName) - 1));
        info.nEventID = ev.id;
        info.nFrameIdHigh = uint32_t(ev.frameId >> 32);
        info.nFrameIdLow = uint32_t(ev.frameId);
        info.nTimestampHigh = uint32_t(ev.timestampNs >> 32);
        info.nTimestampLow = uint32_t(ev.timestampNs);
        if (!ev.data.empty())
            std::memcpy(info.data, ev.data.data(), std::min(ev.data.size(), sizeof(info.data)));
        if (rec.cb != nullptr)
            rec.cb(&info, rec.user);
        else if (rec.javaCb != nullptr)
            rec.javaCb(&info, env, rec.user);
        ++m_nDelivered;
    }
    if (java.attach != nullptr && java.detach != nullptr)
        java.detach(java.context);
}

}  // namespace ztsim
