// The built USB3 Vision stand-in, loaded the way the library loads it, with every entry
// resolved by name into a pointer of the table's own type.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <SimCam.h>
#include <SimBootstrap.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "Modules/LoadLibrary/U3VEntries.h"
#include "ZtSimU3V.h"
#include "kit/CallbackRecorder.h"
#include "kit/PollUntil.h"

namespace u3vtest {

// Declares a member pointer for one table row, null until resolved, with the row's return type and
// parameter list.
#define U3VT_POINTER(name, ret, params, ...) ret(*name) params = nullptr;
// Turns the row's name into the symbol to look up and casts to the member's declared type, so a
// changed signature in the table needs no edit here.
#define U3VT_RESOLVE(name, ...) name = reinterpret_cast<decltype(name)>(Sym(#name));

class U3vLib {
  public:
    // Does not throw: when the library can't be opened, the pointers stay null, so a test must
    // check ok() before its first call.
    U3vLib() {
        m_h = dlopen(TESSARO_LIB_DIR "/libZtUsb3vTL.so", RTLD_NOW | RTLD_LOCAL);
        if (m_h == nullptr)
            return;
        ZT_U3V_ENTRY_TABLE(U3VT_RESOLVE, U3VT_RESOLVE, U3VT_RESOLVE, U3VT_RESOLVE)
        Reset = reinterpret_cast<decltype(Reset)>(Sym("ZTSIM_U3V_Reset"));
        AddCamera = reinterpret_cast<decltype(AddCamera)>(Sym("ZTSIM_U3V_AddCamera"));
        GetCamera = reinterpret_cast<decltype(GetCamera)>(Sym("ZTSIM_U3V_GetCamera"));
        Unplug = reinterpret_cast<decltype(Unplug)>(Sym("ZTSIM_U3V_Unplug"));
        Replug = reinterpret_cast<decltype(Replug)>(Sym("ZTSIM_U3V_Replug"));
        CorruptStream = reinterpret_cast<decltype(CorruptStream)>(Sym("ZTSIM_U3V_CorruptStream"));
        SetImageContent =
            reinterpret_cast<decltype(SetImageContent)>(Sym("ZTSIM_U3V_SetImageContent"));
        GetHandleCount =
            reinterpret_cast<decltype(GetHandleCount)>(Sym("ZTSIM_U3V_GetHandleCount"));
    }
    // The entry pointers are dead after this, so handles have to be destroyed while the object
    // still lives.
    ~U3vLib() {
        if (m_h != nullptr)
            dlclose(m_h);
    }
    bool ok() const { return m_h != nullptr && m_bAll; }

    ZT_U3V_ENTRY_TABLE(U3VT_POINTER, U3VT_POINTER, U3VT_POINTER, U3VT_POINTER)
    void (*Reset)() = nullptr;
    uint32_t (*AddCamera)(const ZTSIM_U3V_CAMERA_CONFIG*, uint32_t*) = nullptr;
    void* (*GetCamera)(uint32_t) = nullptr;
    uint32_t (*Unplug)(uint32_t, uint32_t) = nullptr;
    uint32_t (*Replug)(uint32_t) = nullptr;
    uint32_t (*CorruptStream)(uint32_t, uint32_t) = nullptr;
    uint32_t (*SetImageContent)(uint32_t, uint32_t) = nullptr;
    uint32_t (*GetHandleCount)() = nullptr;

    simcam::Camera* camera(uint32_t index) {
        return static_cast<simcam::Camera*>(GetCamera(index));
    }

  private:
    // The flag is sticky: one missing name keeps it false even if the later ones resolve, and ok()
    // then reports it.
    void* Sym(const char* name) {
        void* p = dlsym(m_h, name);
        m_bAll = m_bAll && p != nullptr;
        return p;
    }
    void* m_h = nullptr;
    bool m_bAll = true;
};

// An empty bus with one camera added by the test, a handle connected to it.
class U3vFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Leaves before Reset(), whose pointer is null when the library failed to open.
        ASSERT_TRUE(lib.ok()) << dlerror();
        lib.Reset();
    }
    // A test that destroys the handle itself must set hHandle to null, or it would be destroyed a
    // second time here.
    void TearDown() override {
        if (hHandle != nullptr)
            lib.ZT_U3V_DestroyHandle(hHandle);
    }
    uint32_t addCamera(uint32_t manifest = ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN,
                       const char* serial = "") {
        ZTSIM_U3V_CAMERA_CONFIG config{};
        // Copies at most one byte less than the field into a zeroed structure, so a long serial
        // number is cut and still terminated.
        std::strncpy(config.chSerialNumber, serial, sizeof(config.chSerialNumber) - 1);
        config.nManifestMode = manifest;
        uint32_t index = 0;
        EXPECT_EQ(lib.AddCamera(&config, &index), ZT_OK);
        return index;
    }
    ZT_U3V_LIB_DEVICE_INFO record(uint32_t position) {
        ZT_U3V_DEVICE_LIST list;
        EXPECT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
        EXPECT_LT(position, list.nDeviceNum);
        return list.stDevices[position];
    }
    // The position counts in the list of cameras found on the bus, which can differ from the index
    // of AddCamera once one is unplugged. The handle is stored before the connection is tried, so
    // TearDown() frees it after a failure too.
    void connect(uint32_t position = 0) {
        ASSERT_EQ(lib.ZT_U3V_CreateHandle(&hHandle, 0, "SimCam(test)"), ZT_OK);
        ZT_U3V_LIB_DEVICE_INFO info = record(position);
        ASSERT_EQ(lib.ZT_U3V_ConnectDevice(hHandle, &info), ZT_OK);
    }
    // For the little-endian bootstrap registers; the value means something only when the returned
    // status is ZT_OK.
    uint32_t read32(uint64_t address, uint32_t* value) {
        uint8_t raw[4];
        uint32_t s = lib.ZT_U3V_ReadMem(hHandle, raw, address, 4);
        *value = ztsim::LoadLe32(raw);
        return s;
    }
    uint32_t write32(uint64_t address, uint32_t value) {
        uint8_t raw[4];
        ztsim::StoreLe32(raw, value);
        return lib.ZT_U3V_WriteMem(hHandle, raw, address, 4);
    }
    // simcam's feature registers are big-endian.
    uint32_t writeFeature(const char* feature, uint32_t value) {
        uint64_t address = 0;
        uint32_t length = 0;
        EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
        // Highest byte first: 320 is 0x00000140 and goes out as 00 00 01 40. Four bytes are
        // written whatever length was reported, so this suits 32-bit features.
        uint8_t raw[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                          uint8_t(value)};
        return lib.ZT_U3V_WriteMem(hHandle, raw, address, 4);
    }

    U3vLib lib;
    void* hHandle = nullptr;
};

using tessaro_test::PollUntil;

}  // namespace u3vtest
