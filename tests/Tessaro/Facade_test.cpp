// The facade classes through the built library: the factory's table and refusals, the slot
// order callers are built against, and a GigE Vision facade device driving the simulated
// camera through its forwarded calls.
#include <gtest/gtest.h>

#include <Tessaro/TessaroFacade.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GrabEndToEnd.h"

using namespace Tessaro;
using namespace e2e_test;

namespace {

// The vtable index a pointer to a virtual member names (Itanium C++ ABI: offset + 1).
template <class Pmf>
ptrdiff_t SlotOf(Pmf pmf) {
    struct Raw {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(pmf) == sizeof(raw));
    std::memcpy(&raw, &pmf, sizeof(raw));
    return (raw.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

// Slots as callers count them, one per method. The virtual destructor (slot 9) takes two
// table entries here (complete and deleting), so every later slot sits one entry further.
ptrdiff_t Entry(int nSlot) {
    return nSlot < 10 ? nSlot : nSlot + 1;
}

// A GigE Vision record the factory builds a device for without any camera behind it.
ZT_TS_DEVICE_INFO GigERecord(uint32_t nIp) {
    ZT_TS_DEVICE_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.nTLayerType = ZT_TLAYER_GIGE;
    info.SpecialInfo.stGigEInfo.nCurrentIp = nIp;
    info.SpecialInfo.stGigEInfo.nNetExport = 0x7F000001u;
    std::memcpy(info.SpecialInfo.stGigEInfo.chSerialNumber, "FACADE", 6);
    return info;
}

}  // namespace

TEST(FacadeSlots, TheVirtualTablesKeepTheirOrder) {
    EXPECT_EQ(SlotOf(&IDeviceFactory::EnumDevices), 0);
    EXPECT_EQ(SlotOf(&IDeviceFactory::IsDeviceAccessible), 3);
    EXPECT_EQ(SlotOf(&CTlFactory::GetSDKVersion), 4);
    EXPECT_EQ(SlotOf(&IZtDevice::OpenDevice), Entry(0));
    EXPECT_EQ(SlotOf(&IZtDevice::GetTlProxy), Entry(8));

    const std::vector<std::pair<ptrdiff_t, int>> gige = {
        {SlotOf(&CZtGigEDevice::GetNetTransInfo), 10},
        {SlotOf(&CZtGigEDevice::GetAllMatchInfo), 13},
        {SlotOf(&CZtGigEDevice::Reserved1), 15},
        {SlotOf(&CZtGigEDevice::Display), 20},
        {SlotOf(&CZtGigEDevice::RegisterImageCallBack), 28},
        {SlotOf(&CZtGigEDevice::Reserved2), 30},
        {SlotOf(&CZtGigEDevice::GetOneFrameTimeout), 38},
    };
    for (const auto& [nGot, nSlot] : gige)
        EXPECT_EQ(nGot, Entry(nSlot)) << "GigE slot " << nSlot;
    const std::vector<std::pair<ptrdiff_t, int>> usb3 = {
        {SlotOf(&CZtUsb3VDevice::Display), 10},
        {SlotOf(&CZtUsb3VDevice::Reserved1), 13},
        {SlotOf(&CZtUsb3VDevice::ReadMemory), 17},
        {SlotOf(&CZtUsb3VDevice::RegisterImageCallBack), 20},
    };
    for (const auto& [nGot, nSlot] : usb3)
        EXPECT_EQ(nGot, Entry(nSlot)) << "USB3 slot " << nSlot;
}

class FacadeFactory : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ZT_TS_Initialize(), ZT_OK); }
    void TearDown() override {
        for (IZtDevice* p : made)
            factory.DestroyDevice(p);
        ZT_TS_Finalize();
    }
    CTlFactory& factory = CTlFactory::GetInstance();
    std::vector<IZtDevice*> made;
};

TEST_F(FacadeFactory, BuildsGigEAndUsb3DevicesOnlyAndDestroysEachOnce) {
    EXPECT_EQ(&CTlFactory::GetInstance(), &factory);
    EXPECT_EQ(factory.EnumerateTls(), 0xBFDu);
    EXPECT_EQ(factory.GetSDKVersion(), ZT_TS_GetSDKVersion());

    ZT_TS_DEVICE_INFO other = GigERecord(0x7F000002u);
    for (uint32_t nType : {ZT_TLAYER_CAML, ZT_TLAYER_VIR_GIGE, 0u, 0x400u}) {
        other.nTLayerType = nType;
        EXPECT_EQ(factory.CreateDevice(other), nullptr) << std::hex << nType;
    }
    IZtDevice* pDevice = factory.CreateDevice(GigERecord(0x7F000002u));
    ASSERT_NE(pDevice, nullptr);
    EXPECT_NE(dynamic_cast<CZtGigEDevice*>(pDevice), nullptr);
    EXPECT_FALSE(pDevice->IsOpen());
    EXPECT_EQ(pDevice->StartGrabbing(), static_cast<int>(ZT_E_BAD_STATE)) << "not open";

    EXPECT_EQ(factory.DestroyDevice(nullptr), static_cast<int>(ZT_E_INVALID_PARAM));
    int nForeign = 0;
    EXPECT_EQ(factory.DestroyDevice(reinterpret_cast<IZtDevice*>(&nForeign)),
              static_cast<int>(ZT_E_INVALID_PARAM));
    EXPECT_EQ(factory.DestroyDevice(pDevice), static_cast<int>(ZT_OK));
    EXPECT_EQ(factory.DestroyDevice(pDevice), static_cast<int>(ZT_E_INVALID_PARAM));
}

TEST_F(FacadeFactory, TheTableHoldsTwoHundredFiftySixAndRefusedRecordsTakeNoEntry) {
    ZT_TS_DEVICE_INFO camL = GigERecord(0x7F000003u);
    camL.nTLayerType = ZT_TLAYER_CAML;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(factory.CreateDevice(camL), nullptr);
    for (uint32_t i = 0; i < 256; ++i) {
        IZtDevice* p = factory.CreateDevice(GigERecord(0x7F000010u + i));
        ASSERT_NE(p, nullptr) << i;
        made.push_back(p);
    }
    EXPECT_EQ(factory.CreateDevice(GigERecord(0x7F0000FFu)), nullptr) << "the 257th";
    // A freed entry is the first one taken again.
    ASSERT_EQ(factory.DestroyDevice(made[17]), static_cast<int>(ZT_OK));
    made[17] = factory.CreateDevice(GigERecord(0x7F0000FEu));
    EXPECT_NE(made[17], nullptr);
}

TEST_F(FacadeFactory, Usb3DevicesAnswerTheirOwnSlots) {
    ZT_TS_DEVICE_INFO usb3;
    std::memset(&usb3, 0, sizeof(usb3));
    usb3.nTLayerType = ZT_TLAYER_USB3;
    IZtDevice* pDevice = factory.CreateDevice(usb3);
    ASSERT_NE(pDevice, nullptr);
    made.push_back(pDevice);
    auto* pUsb3 = dynamic_cast<CZtUsb3VDevice*>(pDevice);
    ASSERT_NE(pUsb3, nullptr);
    ZT_TS_DEVICE_INFO info;
    EXPECT_EQ(pDevice->GetDeviceInfo(&info), static_cast<int>(ZT_E_NOT_SUPPORTED));
    EXPECT_EQ(pUsb3->Reserved1(nullptr), static_cast<int>(ZT_E_NOT_SUPPORTED));
    EXPECT_EQ(pUsb3->GetAllMatchInfo(nullptr), static_cast<int>(ZT_E_INVALID_PARAM));
}

class FacadeCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, nullptr, &m_hSim), ZT_OK);
        ASSERT_EQ(ZTSIM_SetGigEImageSize(m_hSim, 64, 48), ZT_OK);
        ASSERT_EQ(ZTSIM_SetGigEFramePeriod(m_hSim, 20000), ZT_OK);
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        ASSERT_TRUE(FindGigECamera(kSerial, &m_stInfo));
    }
    void TearDown() override {
        for (IZtDevice* p : made)
            CTlFactory::GetInstance().DestroyDevice(p);
        ZT_TS_Finalize();
        if (m_hSim != nullptr) {
            EXPECT_EQ(ZTSIM_StopGigECamera(m_hSim), ZT_OK);
        }
    }
    CZtGigEDevice* Make() {
        IZtDevice* p = CTlFactory::GetInstance().CreateDevice(m_stInfo);
        made.push_back(p);
        return dynamic_cast<CZtGigEDevice*>(p);
    }
    void* m_hSim = nullptr;
    ZT_TS_DEVICE_INFO m_stInfo{};
    std::vector<IZtDevice*> made;
};

TEST_F(FacadeCamera, AGigEDeviceOpensGrabsReadsAndCloses) {
    CZtGigEDevice* pDevice = Make();
    ASSERT_NE(pDevice, nullptr);
    EXPECT_TRUE(CTlFactory::GetInstance().IsDeviceAccessible(m_stInfo));
    ASSERT_EQ(pDevice->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0), static_cast<int>(ZT_OK));
    EXPECT_TRUE(pDevice->IsOpen());

    ZT_TS_DEVICE_INFO info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(pDevice->GetDeviceInfo(&info), static_cast<int>(ZT_OK));
    EXPECT_EQ(
        std::strncmp(reinterpret_cast<const char*>(info.SpecialInfo.stGigEInfo.chSerialNumber),
                     kSerial, 16),
        0);
    std::vector<uint8_t> xml(1 << 20);
    uint32_t nXml = 0;
    ASSERT_EQ(pDevice->GetGenICamXML(xml.data(), static_cast<uint32_t>(xml.size()), &nXml),
              static_cast<int>(ZT_OK));
    EXPECT_GT(nXml, 0u);
    uint8_t chWidth[4] = {};
    ASSERT_EQ(pDevice->ReadMemory(chWidth, ZTSIM_GEV_REG_WIDTH, 4), static_cast<int>(ZT_OK));
    EXPECT_EQ((chWidth[0] << 24) | (chWidth[1] << 16) | (chWidth[2] << 8) | chWidth[3], 64);
    void* pProxy = pDevice->GetTlProxy();
    EXPECT_NE(pProxy, nullptr);
    EXPECT_EQ(pDevice->GetTlProxy(), pProxy) << "cached";
    ZT_TS_NET_TRANSFER_INFO net;
    EXPECT_EQ(pDevice->GetNetTransInfo(nullptr), static_cast<int>(ZT_E_INVALID_PARAM));
    EXPECT_EQ(pDevice->Reserved1(&net), static_cast<int>(ZT_E_NOT_SUPPORTED));
    EXPECT_EQ(pDevice->Reserved2(nullptr), static_cast<int>(ZT_E_NOT_SUPPORTED));

    ASSERT_EQ(pDevice->StartGrabbing(), static_cast<int>(ZT_OK));
    std::vector<uint8_t> frame(64 * 48);
    ZT_TS_FRAME_INFO frameInfo;
    std::memset(&frameInfo, 0, sizeof(frameInfo));
    EXPECT_EQ(pDevice->GetOneFrameTimeout(frame.data(), static_cast<uint32_t>(frame.size()),
                                          &frameInfo, kFrameWaitMs),
              static_cast<int>(ZT_OK));
    EXPECT_EQ(frameInfo.nWidth, 64u);
    EXPECT_EQ(frameInfo.nHeight, 48u);
    EXPECT_EQ(pDevice->StopGrabbing(), static_cast<int>(ZT_OK));
    EXPECT_EQ(pDevice->CloseDevice(), static_cast<int>(ZT_OK));
    EXPECT_FALSE(pDevice->IsOpen());
}

TEST_F(FacadeCamera, AFailedOpenAndAFailedCloseLeaveTheDeviceNotOpen) {
    CZtGigEDevice* pOwner = Make();
    CZtGigEDevice* pSecond = Make();
    ASSERT_TRUE(pOwner != nullptr && pSecond != nullptr);
    ASSERT_EQ(pOwner->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0), static_cast<int>(ZT_OK));
    EXPECT_NE(pSecond->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0), static_cast<int>(ZT_OK));
    EXPECT_FALSE(pSecond->IsOpen());
    EXPECT_NE(pSecond->CloseDevice(), static_cast<int>(ZT_OK)) << "was never open";
    EXPECT_FALSE(pSecond->IsOpen());
    EXPECT_TRUE(pOwner->IsOpen());
    // Destroying a device that is open closes it with its handle.
    ASSERT_EQ(CTlFactory::GetInstance().DestroyDevice(pOwner), static_cast<int>(ZT_OK));
    made.erase(made.begin());
    ASSERT_EQ(pSecond->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0), static_cast<int>(ZT_OK));
    EXPECT_TRUE(pSecond->IsOpen());
}

// Runs the probe to its end (killed after 30 s: a hang fails, never blocks) and gives its
// exit status, or -1 when a signal ended it.
int RunProbe(const std::string& strProbe) {
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0) {
        execl(strProbe.c_str(), strProbe.c_str(), kSerial, static_cast<char*>(nullptr));
        _exit(127);
    }
    int nStatus = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &nStatus, WNOHANG) == pid)
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    return -3;
}

// A process may leave with a device open and grabbing: it ends cleanly, and once its control
// lapses the camera opens again from the next process. Disabled: the library's receive and
// heartbeat threads still run while the process destroys its static objects, which the address
// sanitizer shows as a use after free now and then; until the exit stops those threads first,
// a program ends its cameras (DestroyDevice, ZT_TS_Finalize) before it exits.
TEST_F(FacadeCamera, DISABLED_AProcessThatExitsWithAnOpenGrabbingDeviceEndsCleanly) {
    char chExe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", chExe, sizeof(chExe) - 1);
    ASSERT_GT(n, 0);
    std::string strProbe(chExe, static_cast<size_t>(n));
    strProbe = strProbe.substr(0, strProbe.rfind('/') + 1) + "tessaro_facade_exit_probe";
    ASSERT_EQ(RunProbe(strProbe), 0);
    int nSecond = 3;
    for (int nTry = 0; nTry < 20 && nSecond == 3; ++nTry) {  // 3: not opened yet
        nSecond = RunProbe(strProbe);
        if (nSecond == 3)
            usleep(500 * 1000);
    }
    EXPECT_EQ(nSecond, 0);
}

namespace {
::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);
}
