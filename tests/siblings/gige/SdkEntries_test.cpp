// The transport library without a camera: every entry exported, handles checked before use,
// arguments refused with a status, FORCEIP built from the entry's arguments.
#include "SdkLibrary.h"

#include <cstring>

using gige_test::SdkLibrary;

namespace {

// GoogleTest builds a new fixture object for each test, so each one loads the library through its
// own SdkLibrary and starts with no handle of its own.
class SdkEntries : public ::testing::Test {
  protected:
    SdkLibrary lib;
    // A fatal failure in SetUp keeps the test body from running, so no test calls through entry
    // pointers of a library that did not load.
    void SetUp() override { ASSERT_TRUE(lib.Loaded()) << dlerror(); }
};

}  // namespace

TEST_F(SdkEntries, EveryEntryOfTheTableIsExported) {
    EXPECT_EQ(lib.count, 104);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(lib.missing.empty()) << lib.missing.front();
    // The library refuses transport libraries older than 0x03050001.
    EXPECT_GE(lib.ZT_GEV_GetSDKVersion(), 0x03050001u);
    // The comparison above is unsigned, so a value such as 0x80000001 would pass it; the top bit
    // has to be checked on its own.
    EXPECT_EQ(lib.ZT_GEV_GetSDKVersion() & 0x80000000u, 0u);
}

TEST_F(SdkEntries, BogusAndDestroyedHandlesGiveAStatus) {
    int notAHandle = 0;
    // The address of a live int: readable memory, yet never handed out by ZT_GEV_CreateHandle, so
    // the library has to tell it apart without a crash to help.
    void* bogus = &notAHandle;
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, "model(serial)"), ZT_OK);
    ASSERT_NE(h, nullptr);
    // The pointer value in h is kept on purpose for the loop below, where it stands for a handle
    // that was valid once.
    ASSERT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    void* net = lib.ZT_GEV_CreateNetObject();
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(lib.ZT_GEV_DestroyNetObject(net), ZT_OK);

    // Real storage stands behind the output pointers used below, so the handle is what the calls
    // are expected to refuse.
    uint8_t buf[512] = {};
    uint32_t u = 0;
    uint64_t u64 = 0;
    bool b = false;
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001);
    ZT_GEV_STREAM_PARAM sp{};
    ZT_GEV_TRANSFER_STATISTICS ts{};
    ZT_GEV_ENUM_DEVICE_INFO di{};
    ZT_GEV_FRAME_INFO fr{};
    gevsdk::ActionCommandInfo ai{};
    gevsdk::ActionResultRecord ar{};
    // The cast gives the third element the type void*; a bare nullptr has a type of its own and
    // the braced list would not deduce.
    for (void* bad : {bogus, h, static_cast<void*>(nullptr)}) {
        SCOPED_TRACE(bad == h ? "destroyed" : bad ? "bogus" : "null");
        // A braced list is evaluated from left to right, so the index printed on a failure is the
        // position of the call: 0 is ZT_GEV_DestroyHandle, 25 is ZT_GEV_DestroyNetObject. A new
        // call in the middle shifts the numbers after it.
        const uint32_t statuses[] = {
            lib.ZT_GEV_DestroyHandle(bad),
            lib.ZT_GEV_ConnectDevice(bad, &ci, 3, 0),
            lib.ZT_GEV_DisConnectDevice(bad),
            lib.ZT_GEV_ReadReg(bad, buf, 0, 4),
            lib.ZT_GEV_WriteMem(bad, buf, 0x3000, 8),
            lib.ZT_GEV_GetGenICamXML(bad, buf, sizeof buf, &u),
            lib.ZT_GEV_SetGvcpTimeout(bad, 100),
            lib.ZT_GEV_GetRetryGvcpTimes(bad, &u),
            lib.ZT_GEV_RegisterExceptionCallBack(bad, nullptr, nullptr),
            lib.ZT_GEV_RegisterAllEventCallBack(bad, nullptr, nullptr, nullptr),
            lib.ZT_GEV_ForceIp(bad, 1, 2, 3, 4, 5, 6, 7),
            lib.ZT_GEV_SetIpConfig(bad, 1, &ci),
            lib.ZT_GEV_LocalUpgrade(bad, "/dev/null"),
            lib.ZT_GEV_StartAcquisitionEx(bad, 0, &sp),
            lib.ZT_GEV_StartAcquisition(bad, &sp),
            lib.ZT_GEV_GetImageBufferEx(bad, 0, buf, &fr, 10),
            lib.ZT_GEV_FreeImageBufferEx(bad, 0, buf),
            lib.ZT_GEV_GetNetTransInfoEx(bad, 0, &ts),
            lib.ZT_GEV_GetPayloadSizeEx(bad, 0, &sp, &u64, &u),
            lib.ZT_GEV_SetGrabStrategyEx(bad, 0, 1),
            lib.ZT_GEV_GetMulticastStatusEx(bad, 0, &u, &u, &b),
            lib.ZT_GEV_GetOneFrameTimeout(bad, buf, sizeof buf, &fr, 10),
            lib.ZT_GEV_EnumDevice(bad, &u, &di, 1, 0, 1),
            lib.ZT_GEV_GetDeviceInfo(bad, 0x7F000001, &di),
            lib.ZT_GEV_IssueActionCommand(bad, &ai, &ar),
            lib.ZT_GEV_DestroyNetObject(bad),
        };
        for (size_t i = 0; i < std::size(statuses); ++i)
            EXPECT_EQ(statuses[i], ZT_E_HANDLE) << "call " << i;
        // These three entries do not answer with a status, so a bad handle shows as false, as 0,
        // and as a packet size below 1, which leaves room for zero or a negative value.
        EXPECT_FALSE(lib.ZT_GEV_IsDeviceConnected(bad));
        EXPECT_EQ(lib.ZT_GEV_IsDriverWorking(bad), 0u);
        EXPECT_LT(lib.ZT_GEV_GetOptimalPacketSizeEx(bad, 0, 9000, 4, 576), 1);
    }
}

TEST_F(SdkEntries, ArgumentsAndStatesAreCheckedBeforeTheNetwork) {
    EXPECT_EQ(lib.ZT_GEV_CreateHandle(nullptr, 0, nullptr), ZT_E_INVALID_PARAM);
    void* h = nullptr;
    // A null name is accepted here, unlike the null output pointer above. The handle stays
    // unconnected for the whole test, which is what the "idle" cases rely on.
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 1, nullptr), ZT_OK);
    uint32_t v = 0;
    // The status is a finished result, not a call to make later: the entry has already run by the
    // time a Case exists.
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t expected;
    };
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001);
    ZT_GEV_CONNECT_INFO noIp = gige_test::ConnectInfo(0, 0x7F000001);
    ZT_GEV_STREAM_PARAM sp{};
    uint8_t buf[8] = {};
    // The calls run in list order while the array is built, so the accepted settings take effect
    // in that order. Arguments are judged before the state: on this idle handle a register read of
    // length 4 gives ZT_E_BAD_STATE, but length 5 gives ZT_E_INVALID_PARAM. The memory read fails
    // on its range, since 0xFFFFFFFC + 8 = 0x100000004 lies beyond 32 bits.
    const Case cases[] = {
        {"gvcp timeout 0", lib.ZT_GEV_SetGvcpTimeout(h, 0), ZT_E_INVALID_PARAM},
        {"gvcp timeout 10001", lib.ZT_GEV_SetGvcpTimeout(h, 10001), ZT_E_INVALID_PARAM},
        {"gvcp timeout 10000", lib.ZT_GEV_SetGvcpTimeout(h, 10000), ZT_OK},
        {"gvcp timeout 150", lib.ZT_GEV_SetGvcpTimeout(h, 150), ZT_OK},
        {"retries 101", lib.ZT_GEV_SetRetryGvcpTimes(h, 101), ZT_E_INVALID_PARAM},
        {"retries 2", lib.ZT_GEV_SetRetryGvcpTimes(h, 2), ZT_OK},
        {"null out", lib.ZT_GEV_GetGvcpTimeout(h, nullptr), ZT_E_INVALID_PARAM},
        {"control port 0", lib.ZT_GEV_SetControlPort(h, 0), ZT_E_INVALID_PARAM},
        {"drive mode 2", lib.ZT_GEV_SetAcquisitionDriveMode(h, 2), ZT_E_INVALID_PARAM},
        {"connect null", lib.ZT_GEV_ConnectDevice(h, nullptr, 3, 0), ZT_E_INVALID_PARAM},
        {"access mode 0", lib.ZT_GEV_ConnectDevice(h, &ci, 0, 0), ZT_E_INVALID_PARAM},
        {"access mode 8", lib.ZT_GEV_ConnectDevice(h, &ci, 8, 0), ZT_E_INVALID_PARAM},
        {"no address", lib.ZT_GEV_ConnectDevice(h, &noIp, 3, 0), ZT_E_INVALID_PARAM},
        {"disconnect idle", lib.ZT_GEV_DisConnectDevice(h), ZT_E_BAD_STATE},
        {"read idle", lib.ZT_GEV_ReadReg(h, buf, 0, 4), ZT_E_BAD_STATE},
        {"read length 5", lib.ZT_GEV_ReadReg(h, buf, 0, 5), ZT_E_INVALID_PARAM},
        {"read mem past 4 GiB", lib.ZT_GEV_ReadMem(h, buf, 0xFFFFFFFCull, 8), ZT_E_INVALID_PARAM},
        {"xml idle", lib.ZT_GEV_GetGenICamXML(h, buf, sizeof buf, &v), ZT_E_BAD_STATE},
        {"channels idle", lib.ZT_GEV_GetStreamChannels(h, &v), ZT_E_BAD_STATE},
        {"start idle", lib.ZT_GEV_StartAcquisitionEx(h, 0, &sp), ZT_E_BAD_STATE},
        {"start null", lib.ZT_GEV_StartAcquisitionEx(h, 0, nullptr), ZT_E_INVALID_PARAM},
        {"strategy idle", lib.ZT_GEV_SetGrabStrategyEx(h, 0, 1), ZT_E_BAD_STATE},
        {"stream exception idle",
         lib.ZT_GEV_RegisterStreamExceptionCallBack(h, 0, nullptr, nullptr), ZT_E_BAD_STATE},
        {"upgrade null", lib.ZT_GEV_LocalUpgrade(h, nullptr), ZT_E_INVALID_PARAM},
        {"ip config type 8", lib.ZT_GEV_SetIpConfig(h, 8, &ci), ZT_E_INVALID_PARAM},
        {"enum timeout 0", lib.ZT_GEV_SetEnumDevTimeout(0), ZT_E_INVALID_PARAM},
        {"accessible mode 9", lib.ZT_GEV_IsDeviceAccessible(0x7F000001, 0x7F000001, 9),
         ZT_E_INVALID_PARAM},
        {"multicast null",
         lib.ZT_GEV_GetMulticastStatus(0x7F000001, 0x7F000001, nullptr, &v, nullptr),
         ZT_E_INVALID_PARAM},
        {"log path null", lib.ZT_GEV_SetGigELogPath(nullptr), ZT_E_INVALID_PARAM},
        {"java half", lib.ZT_GEV_JavaAttachDetach(buf, nullptr, nullptr), ZT_E_INVALID_PARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    // The last accepted values must be the ones stored: 10000 was replaced by 150, and the refused
    // 101 retries were followed by 2. Reordering the cases above changes what is expected here.
    ASSERT_EQ(lib.ZT_GEV_GetGvcpTimeout(h, &v), ZT_OK);
    EXPECT_EQ(v, 150u);
    ASSERT_EQ(lib.ZT_GEV_GetRetryGvcpTimes(h, &v), ZT_OK);
    EXPECT_EQ(v, 2u);
    EXPECT_FALSE(lib.ZT_GEV_IsDeviceConnected(h));
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);

    void* net = lib.ZT_GEV_CreateNetObject();
    ZT_GEV_ENUM_DEVICE_INFO di{};
    gevsdk::ActionCommandInfo ai{};
    gevsdk::ActionResultRecord ar{};
    // The result array has its full size and is attached to the record, so a refusal further down
    // cannot be blamed on missing room for acknowledges.
    std::vector<gevsdk::ActionResultEntry> entries(gevsdk::kActionResultMax);
    ar.pResults = entries.data();
    ai.bAckRequired = 1;
    // Each of these four calls departs in one argument from the form (&v, &di, 1, 0, 1): a null
    // count, a capacity of 0, then a 2 in each of the last two places.
    EXPECT_EQ(lib.ZT_GEV_EnumDevice(net, nullptr, &di, 1, 0, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_EnumDevice(net, &v, &di, 0, 0, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_EnumDevice(net, &v, &di, 1, 2, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_EnumDevice(net, &v, &di, 1, 0, 2), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_IssueActionCommand(net, &ai, &ar), ZT_E_INVALID_PARAM);  // no address
    // Each text breaks the dotted form in its own way: a leading zero, three parts, a part above
    // 255, a trailing space, five parts, letters.
    for (const char* text :
         {"192.168.01.10", "1.2.3", "256.1.1.1", "1.2.3.4 ", "1.2.3.4.5", "a.b.c.d"}) {
        ai.pBroadcastAddress = text;
        EXPECT_EQ(lib.ZT_GEV_IssueActionCommand(net, &ai, &ar), ZT_E_INVALID_PARAM) << text;
    }
    // The first 15 characters alone form a valid address, so a parser that cut the text there
    // would wrongly accept it.
    ai.pBroadcastAddress = "255.255.255.255555555";  // longer than any address: not read past
    EXPECT_EQ(lib.ZT_GEV_IssueActionCommand(net, &ai, &ar), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_DestroyNetObject(net), ZT_OK);
}

TEST_F(SdkEntries, ForceIpCarriesTheEntrysArguments) {
    // A peer on a port of its own: the handle's control port tells the entry where to ask.
    gige_test::GvcpPeer peer(0, [](uint16_t cmd, const std::vector<uint8_t>&) {
        // The handler answers FORCEIP with status 0; -1 leaves other commands without an
        // acknowledge.
        return cmd == gevproto::kForceIpCmd ? 0 : -1;
    });
    ASSERT_TRUE(peer.Ok());
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, "m(s)"), ZT_OK);
    // Without this the entry would not reach the peer, which listens on a port chosen when it was
    // opened.
    ASSERT_EQ(lib.ZT_GEV_SetControlPort(h, peer.Port()), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_ForceIp(h, 0x0011, 0x22334455, 0xC0A80A05, 0xFFFFFF00, 0xC0A80A01,
                                 0x7F000001, 0x7F000001),
              ZT_OK);
    auto sent = peer.Payloads(gevproto::kForceIpCmd);
    // The first command is acknowledged, so no retry may follow; a second payload would mean the
    // answer was not recognised.
    ASSERT_EQ(sent.size(), 1u);
    // The last field starts at offset 52 and is 4 bytes long, which gives 56. The size is asserted
    // first because the reads below go up to that end.
    ASSERT_EQ(sent[0].size(), 56u);
    EXPECT_EQ(gevproto::Rd16(sent[0].data() + 2), 0x0011);
    EXPECT_EQ(gevproto::Rd32(sent[0].data() + 4), 0x22334455u);
    EXPECT_EQ(gevproto::Rd32(sent[0].data() + 20), 0xC0A80A05u);
    EXPECT_EQ(gevproto::Rd32(sent[0].data() + 36), 0xFFFFFF00u);
    EXPECT_EQ(gevproto::Rd32(sent[0].data() + 52), 0xC0A80A01u);
    // Nobody with that address: the engine's time-out, not success.
    ASSERT_EQ(lib.ZT_GEV_SetGvcpTimeout(h, 100), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetControlPort(h, 9), ZT_OK);  // the discard port: nobody answers
    // The short time-out set above bounds the wait for each attempt, as no acknowledge will end it
    // early.
    EXPECT_EQ(lib.ZT_GEV_ForceIp(h, 0x0011, 0x22334455, 0xC0A80A05, 0xFFFFFF00, 0, 0x7F000001,
                                 0x7F000001),
              ZT_E_COMM);
    // A failed FORCEIP leaves the handle usable: it can still be destroyed normally.
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}
