// The simulated camera reached through the built transport library, as the library reaches a
// GigE Vision camera: discovery kept on loopback, a control connection, and a register port
// for the GenICam layer over the library's register and memory entries.
#pragma once

#include <cstring>

#include "SimGigEHelpers.h"
#include "SdkLibrary.h"

#include "Modules/GenICam/TransportLayer.h"

#include <gtest/gtest.h>

#include <string>

namespace simgige_test {

// Short accesses take the register entries (reads deliver a number, writes take the bytes as
// the device holds them), longer ones the memory entries.
class StandInPort : public nsTessaro::CTransportLayer {
  public:
    StandInPort(gige_test::SdkLibrary& lib, void* h) : m_lib(lib), m_h(h) {}
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (nLength <= 4) {
            // The register entry delivers a number whose most significant byte came first.
            uint32_t nValue = 0;
            const uint32_t nRet =
                m_lib.ZT_GEV_ReadReg(m_h, &nValue, uint64_t(nAddress), uint64_t(nLength));
            if (nRet != ZT_OK)
                return nRet;
            nValue = __builtin_bswap32(nValue);
            std::memcpy(pBuffer, &nValue, size_t(nLength));
            return ZT_OK;
        }
        return m_lib.ZT_GEV_ReadMem(m_h, pBuffer, uint64_t(nAddress), uint64_t(nLength));
    }
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (nLength <= 4)
            return m_lib.ZT_GEV_WriteReg(m_h, pBuffer, uint64_t(nAddress), uint64_t(nLength));
        return m_lib.ZT_GEV_WriteMem(m_h, pBuffer, uint64_t(nAddress), uint64_t(nLength));
    }

  private:
    gige_test::SdkLibrary& m_lib;
    void* m_h;
};

class SimGigEStandIn : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "SIMS01";
    gige_test::SdkLibrary lib;
    void* cam = nullptr;
    void* h = nullptr;

    void SetUp() override {
        ASSERT_TRUE(lib.Loaded());
        ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, nullptr, &cam), ZT_OK);
        ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, "Sim(SIMS01)"), ZT_OK);
        ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(ZTSIM_GEV_CAMERA_IP, ZTSIM_GEV_CAMERA_IP);
        ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    }
    void TearDown() override {
        if (h) {
            EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
        }
        if (cam) {
            EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
        }
    }
    uint32_t Reg(uint32_t address) {
        uint32_t v = 0;
        EXPECT_EQ(ZTSIM_ReadGigERegister(cam, address, &v), ZT_OK);
        return v;
    }
    std::string Description() {
        uint32_t len = 0;
        if (lib.ZT_GEV_GetGenICamXML(h, nullptr, 0, &len) != ZT_E_BUFFER_TOO_SMALL)
            return std::string();
        std::string text(len, '\0');
        if (lib.ZT_GEV_GetGenICamXML(h, text.data(), len, &len) != ZT_OK)
            return std::string();
        return text;
    }
};

}  // namespace simgige_test
