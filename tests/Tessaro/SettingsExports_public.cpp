// The process-wide settings, the parameter dialog, aligned buffers and the transport mask
// through the built library, with the real stand-ins (the dialog's included) beside it.
#include <gtest/gtest.h>

#include <Tessaro/Tessaro.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/TempDir.h"

using namespace tessaro_test;

namespace {

// The dialog stand-in, opened beside this program (where the library loads it from).
class DialogStandIn {
  public:
    // Takes the program's folder from its own executable path. readlink writes no terminator, so
    // the string is built from the returned length. For "/opt/t/settings" the last slash is at 6
    // and substr(0, 7) keeps "/opt/t/". If readlink fails the string is empty, rfind gives npos,
    // npos + 1 wraps to 0, and dlopen gets the bare file name.
    DialogStandIn() {
        char chExe[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", chExe, sizeof(chExe) - 1);
        std::string strDir = n > 0 ? std::string(chExe, static_cast<size_t>(n)) : std::string();
        strDir = strDir.substr(0, strDir.rfind('/') + 1);
        // The loader hands out one shared module for one file, so the state set and read through
        // this handle is the state the library's own dialog calls work on.
        m_hModule = dlopen((strDir + "libTessaroGUI.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~DialogStandIn() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    bool Ok() const { return m_hModule != nullptr; }
    void Reset() const { Entry<void()>("ZTSIM_GUI_Reset")(); }
    void SetResult(uint32_t nResult) const {
        Entry<void(uint32_t)>("ZTSIM_GUI_SetCamHandleResult")(nResult);
    }
    void* Shown() const { return Entry<void*()>("ZTSIM_GUI_GetShownHandle")(); }
    uint32_t Calls(const char* pEntry) const {
        return Entry<uint32_t(const char*)>("ZTSIM_GUI_GetCallCount")(pEntry);
    }

  private:
    // Fn is a plain function type, such as void(uint32_t). The callers above invoke the result at
    // once, so the name must be exported by the module and Fn must match its real signature, which
    // dlsym cannot check.
    template <typename Fn>
    Fn* Entry(const char* pName) const {
        return reinterpret_cast<Fn*>(dlsym(m_hModule, pName));
    }
    void* m_hModule = nullptr;
};

class SettingsExports : public ::testing::Test {
  protected:
    // The dialog module is already open here, as a member of the fixture. It is reset before each
    // test because the tests compare exact call totals, and counts of an earlier test would spoil
    // them.
    void SetUp() override {
        ASSERT_TRUE(dialog.Ok()) << dlerror();
        dialog.Reset();
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    }
    // The handle goes before the shut-down: ZT_TS_Finalize closes the handles that are left, and
    // destroying one after that returns ZT_E_HANDLE. hDevice stays null in tests that need no
    // camera.
    void TearDown() override {
        if (hDevice != nullptr) {
            EXPECT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
        }
        ZT_TS_Finalize();
    }
    // A handle on the first virtual GigE camera of the producer stand-in.
    void CreateVirtualCamera() {
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_VIR_GIGE, &list, nullptr, ZT_SORT_NONE), ZT_OK);
        ASSERT_GT(list.nDeviceNum, 0u);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]), ZT_OK);
    }

    DialogStandIn dialog;
    void* hDevice = nullptr;
};

}  // namespace

TEST_F(SettingsExports, AlignedBuffersAreAlignedWritableAndRefusedWhereTheyCannotBe) {
    struct Case {
        uint64_t nSize;
        uint32_t nAlignment;
        bool bGiven;
    };
    // A valid alignment is a power of two: 3 & 2 leaves 2 and 96 & 95 leaves 64, so both are
    // refused, and so is 0. In the last row UINT64_MAX - 8 plus 8 still fits 64 bits, so a check
    // for a wrapped sum of size and alignment alone would not refuse it.
    const Case cases[] = {
        {1000, 64, true},           {1, 1, true},     {4096, 4096, true}, {0, 64, false},
        {1000, 0, false},           {1000, 3, false}, {1000, 96, false},  {UINT64_MAX, 64, false},
        {UINT64_MAX - 8, 8, false},
    };
    for (const Case& c : cases) {
        void* p = ZT_TS_AllocAlignedBuffer(c.nSize, c.nAlignment);
        EXPECT_EQ(p != nullptr, c.bGiven) << c.nSize << " aligned " << c.nAlignment;
        // Refused rows end here. The row with alignment 0 must not reach the modulo below, which
        // would divide by zero.
        if (p == nullptr)
            continue;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.nAlignment, 0u) << c.nAlignment;
        std::memset(p, 0xA5, static_cast<size_t>(c.nSize));  // the sanitizer sees an overrun
        EXPECT_EQ(ZT_TS_FreeAlignedBuffer(p), ZT_OK);
    }
    // Unlike free(), a null pointer is an error here.
    EXPECT_EQ(ZT_TS_FreeAlignedBuffer(nullptr), ZT_E_INVALID_PARAM);
}

TEST_F(SettingsExports, TheTransportMaskAndTheLogSettings) {
    // 0xBFD is 1011 1111 1101 in binary, with bit 10 (0x400) clear. The second check therefore
    // follows from the first and gives the reason for that gap.
    EXPECT_EQ(ZT_TS_EnumerateTls(), 0xBFDu);
    EXPECT_EQ(ZT_TS_EnumerateTls() & 0x400u, 0u) << "the debug device is never enumerated";

    TempDir dir;
    // An existing regular file, so that a path which exists but is no folder is tried too.
    const std::string strFile = dir.Write("not-a-folder", "x");
    for (const char* pBad :
         {static_cast<const char*>(nullptr), "", "/nonexistent/tessaro-log", strFile.c_str()})
        EXPECT_EQ(ZT_TS_SetSDKLogPath(pBad), ZT_E_INVALID_PARAM) << (pBad ? pBad : "null");
    EXPECT_EQ(ZT_TS_SetSDKLogPath(dir.Path().c_str()), ZT_OK);
    for (uint32_t nLevel : {1u, 4u, 7u})
        EXPECT_EQ(ZT_TS_SetLogDebugLevel(nLevel), ZT_OK) << nLevel;
}

TEST_F(SettingsExports, TheDialogGetsTheHandleAndFollowsGrabbingAndClose) {
    CreateVirtualCamera();
    EXPECT_EQ(ZT_TS_OpenParamsGUI(nullptr), ZT_E_HANDLE);
    int nNeverRegistered = 0;
    // A readable address that was not handed out as a handle: a null check alone would let it
    // through.
    EXPECT_EQ(ZT_TS_OpenParamsGUI(&nNeverRegistered), ZT_E_HANDLE);

    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenParamsGUI(hDevice), ZT_OK);
    EXPECT_EQ(dialog.Shown(), hDevice);
    // While it is shown, grabbing state changes refresh it and the close closes it.
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    // One refresh for the start and one for the stop.
    EXPECT_EQ(dialog.Calls("UpdateGUI"), 2u);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(dialog.Calls("CloseGUI"), 1u);
}

TEST_F(SettingsExports, ADialogThatRefusesLeavesTheDeviceUnmarked) {
    CreateVirtualCamera();
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    constexpr uint32_t kRefused = 0x80000011u;
    // Set before the open, so that the dialog's own status must come back unchanged from
    // ZT_TS_OpenParamsGUI.
    dialog.SetResult(kRefused);
    EXPECT_EQ(ZT_TS_OpenParamsGUI(hDevice), kRefused);
    EXPECT_EQ(dialog.Shown(), nullptr);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    // The same start, stop and close as in the test above, where they give two refreshes and one
    // close. Zero of both shows that the refused dialog was not recorded as shown.
    EXPECT_EQ(dialog.Calls("UpdateGUI"), 0u);
    EXPECT_EQ(dialog.Calls("CloseGUI"), 0u);
}

TEST_F(SettingsExports, AHandleWithoutLogChecksItsArgumentsThenCreates) {
    ZT_TS_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    ASSERT_EQ(ZT_TS_EnumDevicesEx2(ZT_TLAYER_VIR_GIGE, &list, nullptr, ZT_SORT_NONE), ZT_OK);
    ASSERT_GT(list.nDeviceNum, 0u);
    // Each bad argument is paired with a good one, so the status tells which of the two was
    // refused.
    EXPECT_EQ(ZT_TS_CreateHandleWithoutLog(nullptr, list.pDeviceInfo[0]), ZT_E_HANDLE);
    void* h = nullptr;
    EXPECT_EQ(ZT_TS_CreateHandleWithoutLog(&h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(h, nullptr);
    // Stored in the fixture's hDevice, so TearDown destroys it and checks that too.
    ASSERT_EQ(ZT_TS_CreateHandleWithoutLog(&hDevice, list.pDeviceInfo[0]), ZT_OK);
    EXPECT_NE(hDevice, nullptr);
    // The log stays off; the library goes on working without it.
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
}
