// A device stream whose transport always takes the exception trampoline; the test plays the
// transport and raises records on whatever thread it likes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

class LoopbackStream : public nsTessaro::IDeviceStream {
  public:
    explicit LoopbackStream(uint32_t nChannel = 0) : m_nChannel(nChannel) {}
    uint32_t RegisterStreamExceptionCallBack(
        std::shared_ptr<nsTessaro::CExceptionDispatch> pDispatch,
        const std::string& strSerial) override {
        if (m_bRefuse)
            return ZT_E_NOT_SUPPORTED;
        KeepExceptionTarget(std::move(pDispatch), strSerial, m_nChannel);
        return ZT_OK;
    }
    // A transport record: the code first, then words the dispatcher does not read.
    void Raise(uint32_t nCode) {
        uint32_t record[4] = {nCode, 0xDEAD, 0xBEEF, 0};
        ExceptionTrampoline(record, this);
    }
    bool m_bRefuse = false;

  private:
    uint32_t m_nChannel;
};

}  // namespace tessaro_test
