// aravis's fake GigE Vision camera on the loopback interface, as a peer for the engine.
#pragma once

#include <arv.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace gige_test {

inline constexpr uint32_t kLoopback = 0x7F000001;

class FakeCamera {
  public:
    explicit FakeCamera(const char* serial = "GEV0001") {
        // The camera takes the fixed GVCP port of 127.0.0.1: cameras of other test processes
        // (another build's suite too) wait their turn on a lock file.
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
        m_lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX);
        m_cam = arv_gv_fake_camera_new_full("lo", serial, nullptr);
    }
    ~FakeCamera() {
        if (m_cam)
            g_object_unref(m_cam);
        if (m_lock >= 0)
            ::close(m_lock);  // releases the lock
    }
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Stops answering but keeps the port's lock: no camera of another test process can take
    // the port and answer in its place.
    void Silence() {
        if (m_cam)
            g_object_unref(m_cam);
        m_cam = nullptr;
    }
    bool Running() const { return m_cam && arv_gv_fake_camera_is_running(m_cam); }
    ArvFakeCamera* Inner() const { return arv_gv_fake_camera_get_fake_camera(m_cam); }
    uint32_t Reg(uint32_t address) const {
        guint32 v = 0;
        arv_fake_camera_read_register(Inner(), address, &v);
        return v;
    }
    void SetReg(uint32_t address, uint32_t value) const {
        arv_fake_camera_write_register(Inner(), address, value);
    }

  private:
    ArvGvFakeCamera* m_cam = nullptr;
    int m_lock = -1;
};

}  // namespace gige_test
