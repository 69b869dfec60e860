// A Camera Link camera for the export tests: the simulated camera on the far end of a real
// pseudo-terminal, its port chosen for discovery, and a handle for it from the camera list.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CamLPorts.h"
#include "CamLResponder.h"
#include "Tessaro/Tessaro.h"
#include "siblings/caml/CamLPortChoice.h"

namespace tessaro_test {

using ztsim::BootstrapConfig;
using ztsim::CamLPortList;
using ztsim::CamLResponder;

constexpr const char* kBurstFeature = "AcquisitionBurstFrameCount";

// The stand-in as the library loaded it: the same path gives the same instance.
inline uint32_t StandInHandleCount() {
    void* h = dlopen(TESSARO_LIB_DIR "/libZtCamLVision.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return 0xFFFFFFFFu;
    auto* pCount = reinterpret_cast<uint32_t (*)()>(dlsym(h, "ZTSIM_CAML_GetHandleCount"));
    const uint32_t n = pCount != nullptr ? pCount() : 0xFFFFFFFFu;
    dlclose(h);
    return n;
}

class CamLCameraTest : public ::testing::Test {
  protected:
    explicit CamLCameraTest(BootstrapConfig config = CamLResponder::SerialConfig())
        : far(nullptr, config) {}
    void SetUp() override {
        ASSERT_TRUE(far.start()) << "no pseudo-terminal";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_CAML_SERIAL_PORT_LIST ports = PortList({far.slavePath()});
        ASSERT_EQ(ZT_CAML_SetEnumSerialPorts(&ports), ZT_OK);
    }
    void TearDown() override {
        if (hDevice != nullptr) {
            EXPECT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
        }
        far.stop();
        ZT_TS_Finalize();
    }

    // The camera on the pseudo-terminal, from the library's camera list.
    const ZT_TS_DEVICE_INFO* Record() {
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevices(ZT_TLAYER_CAML, &list) != ZT_OK)
            return nullptr;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i)
            if (list.pDeviceInfo[i]->nTLayerType == ZT_TLAYER_CAML)
                return list.pDeviceInfo[i];
        return nullptr;
    }
    void Create() {
        const ZT_TS_DEVICE_INFO* pInfo = Record();
        ASSERT_NE(pInfo, nullptr);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
    }
    void CreateAndOpen() {
        ASSERT_NO_FATAL_FAILURE(Create());
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    }
    uint32_t ReadBurst(int64_t* pValue) {
        ZT_TS_INT_VALUE_EX value;
        std::memset(&value, 0, sizeof(value));
        const uint32_t nRet = ZT_TS_GetIntValueEx(hDevice, kBurstFeature, &value);
        *pValue = value.nValue;
        return nRet;
    }

    CamLResponder far;
    ZT_TS_DEVICE_INFO_LIST list;
    void* hDevice = nullptr;
};
}  // namespace tessaro_test
