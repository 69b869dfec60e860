// A register port straight onto aravis's in-process fake camera (no network): its own
// description, as another maker writes one. Include only in tests that link aravis.
#pragma once

#include <arv.h>

#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

class ArvFakeCameraPort : public nsTessaro::CTransportLayer {
  public:
    explicit ArvFakeCameraPort(ArvFakeCamera* camera) : m_camera(camera) {}
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        return arv_fake_camera_read_memory(m_camera, guint32(address), guint32(length), buffer)
                   ? ZT_OK
                   : ZT_E_COMM;
    }
    uint32_t WriteMem(const void* buffer, int64_t address, int64_t length) override {
        return arv_fake_camera_write_memory(m_camera, guint32(address), guint32(length), buffer)
                   ? ZT_OK
                   : ZT_E_COMM;
    }

  private:
    ArvFakeCamera* m_camera;
};

}  // namespace tessaro_test
