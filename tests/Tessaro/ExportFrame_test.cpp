// The frame of the handle exports: checks in their order, the class lookup, the stream-handle
// fallback, and the release of the handle on every way out (a handle left entered would make
// its destruction wait forever: the test would hang here).
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "Modules/Base/ProbeObjects.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtGlobalApi.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class ExportFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<CProbeObject>(&hProbe), ZT_OK);
    }
    void TearDown() override {
        if (hProbe != nullptr) {
            EXPECT_EQ(GetDeviceHandleFactory()->DestroyHandle(hProbe), ZT_OK);
        }
        ZT_TS_Finalize();
    }
    void* hProbe = nullptr;
    int nCalls = 0;
    int nValue = 0;
};

TEST_F(ExportFrameTest, ChecksComeInOrderBeforeTheLookup) {
    void* const hUnknown = &nValue;  // never registered
    auto count = [this](CProbeObject*) {
        ++nCalls;
        return ZT_OK;
    };
    const struct {
        const char* pName;
        void* hHandle;
        const void* pRequired;
        uint32_t nExpected;
    } cases[] = {
        {"null handle, null pointer", nullptr, nullptr, ZT_E_HANDLE},
        {"null pointer, unknown handle", hUnknown, nullptr, ZT_E_INVALID_PARAM},
        {"unknown handle", hUnknown, &nValue, ZT_E_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithHandle<CProbeObject>(c.hHandle, {&nValue, c.pRequired}, count), c.nExpected)
            << c.pName;
    }
    EXPECT_EQ(nCalls, 0);
    // A handle of another class is refused and left again.
    EXPECT_EQ(
        WithHandle<CProbeSubObject>(hProbe, [this](CProbeSubObject*) { return ++nCalls, ZT_OK; }),
        ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(nCalls, 0);
}

TEST_F(ExportFrameTest, TheOperationsStatusComesBackUnchanged) {
    CProbeObject* pSeen = nullptr;
    EXPECT_EQ(WithHandle<CProbeObject>(hProbe, {&nValue},
                                       [&](CProbeObject* p) {
                                           pSeen = p;
                                           return 0x80001234u;
                                       }),
              0x80001234u);
    EXPECT_EQ(static_cast<CHandleObject*>(pSeen), static_cast<CHandleObject*>(hProbe));
}

TEST_F(ExportFrameTest, TheHandleIsReleasedOnEveryWayOut) {
    EXPECT_EQ(WithHandle<CProbeObject>(hProbe, [](CProbeObject*) { return ZT_E_BAD_STATE; }),
              ZT_E_BAD_STATE);
    EXPECT_EQ(WithHandle<CProbeObject>(
                  hProbe, [](CProbeObject*) -> uint32_t { throw std::runtime_error("x"); }),
              ZT_E_UNKNOWN);
    EXPECT_EQ(
        WithHandle<CProbeObject>(hProbe, [](CProbeObject*) -> uint32_t { throw std::bad_alloc(); }),
        ZT_E_NO_RESOURCE);
    EXPECT_EQ(WithHandle<CProbeSubObject>(hProbe, [](CProbeSubObject*) { return ZT_OK; }),
              ZT_E_NOT_SUPPORTED);
    // Returns only once no call holds the handle any more.
    EXPECT_EQ(GetDeviceHandleFactory()->DestroyHandle(hProbe), ZT_OK);
    EXPECT_EQ(WithHandle<CProbeObject>(hProbe, [](CProbeObject*) { return ZT_OK; }), ZT_E_HANDLE);
    hProbe = nullptr;
}

TEST_F(ExportFrameTest, StreamHandlesWhereTheExportAcceptsThem) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = ZT_TLAYER_FG_CXP;  // binds without being enumerated (offline)
    void* hDevice = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, &record), ZT_OK);
    CStreamGrab* pGrab = nullptr;
    ASSERT_EQ(WithHandle<CGenTLDevice>(
                  hDevice, [&](CGenTLDevice* p) { return pGrab = p->GetStreamGrab(), ZT_OK; }),
              ZT_OK);
    ASSERT_NE(pGrab, nullptr);

    int nDevice = 0;
    CStreamGrab* pStreamSeen = nullptr;
    auto onDevice = [&](CGenTLDevice*) { return ++nDevice, 0x11u; };
    auto onStream = [&](CStreamGrab* p) { return pStreamSeen = p, 0x22u; };
    EXPECT_EQ(WithHandleOrStream<CGenTLDevice>(hDevice, {}, onDevice, onStream), 0x11u);
    EXPECT_EQ(WithHandleOrStream<CGenTLDevice>(pGrab, {}, onDevice, onStream), 0x22u);
    EXPECT_EQ(pStreamSeen, pGrab);
    EXPECT_EQ(nDevice, 1);
    // A device of another class is no stream either; a stream handle is no device handle.
    auto onGigE = [](CGigEDevice*) { return ZT_OK; };
    EXPECT_EQ(WithHandleOrStream<CGigEDevice>(hDevice, {}, onGigE, onStream), ZT_E_HANDLE);
    EXPECT_EQ(WithHandle<CGenTLDevice>(pGrab, onDevice), ZT_E_HANDLE);
    EXPECT_EQ(WithHandleOrStream<CGenTLDevice>(pGrab, {nullptr}, onDevice, onStream),
              ZT_E_INVALID_PARAM);
    // Both registries were left again: the stream unregisters on destruction and waits for
    // calls in flight on it.
    EXPECT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    EXPECT_EQ(WithHandleOrStream<CGenTLDevice>(pGrab, {}, onDevice, onStream), ZT_E_HANDLE);
}

TEST_F(ExportFrameTest, CreationForUnservedLayerTypesLeavesNoEntry) {
    const size_t nEntries = GetDeviceHandleFactory()->GetEntryCount();
    for (uint32_t nType : {0u, ZT_TLAYER_ENUM_ID_MASK}) {
        ZT_TS_DEVICE_INFO record{};
        record.nTLayerType = nType;
        void* h = &nValue;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, &record), ZT_E_INVALID_PARAM);
        EXPECT_EQ(h, &nValue);
    }
    EXPECT_EQ(GetDeviceHandleFactory()->GetEntryCount(), nEntries);
}

}  // namespace
