// The GenTL manager against fake producers: load counts, interface and device refresh, open
// counters, lookups, unloading and clean-up.
#include <vector>

#include "FakeLib.h"
#include "kit/ScriptedFakes.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Drives the shared GenTL manager against two scripted producers: one listed through frame-grabber
// enumeration, one through a path the caller names. A test scripts interfaces and devices,
// enumerates to learn the producer index, then opens, closes or unloads with that index and checks
// result codes, the manager's records and the producer's own call counts. The two fake open
// objects are registered with the manager and count the closes it asks of them. Since the manager
// outlives each test, the fixture clears the scripts before a test and cleans the manager up after
// it.
struct FakeOpenDevice : IGenTLOpenDevice {
    FakeOpenDevice(uint32_t nCti, std::string strIf)
        : nCtiIndex(nCti), strInterfaceID(std::move(strIf)) {}
    uint32_t GetCtiIndex() override { return nCtiIndex; }
    std::string GetDevID() override { return "dev"; }
    std::string GetInterfaceID() override { return strInterfaceID; }
    uint32_t CloseDevice() override {
        ++nCloses;
        return ZT_OK;
    }
    uint32_t nCtiIndex;
    std::string strInterfaceID;
    // No test calls CloseDevice itself, so this is the number of closes the manager asked for.
    int nCloses = 0;
};

// The flag is handed back by IsOpenedByGenTL, so one test can register both kinds on one producer.
// CloseInterface re-enters the manager, which must therefore accept GenTLInterfaceClosed while it
// is still inside its own call to this object.
struct FakeOpenInterface : IGenTLOpenInterface {
    FakeOpenInterface(uint32_t nCti, bool bGenTL) : nCtiIndex(nCti), bByGenTL(bGenTL) {}
    uint32_t GetCtiIndex() override { return nCtiIndex; }
    bool IsOpenedByGenTL() override { return bByGenTL; }
    std::string GetInterfaceID() override { return "IF0"; }
    uint32_t CloseInterface() override {
        ++nCloses;
        // The real object takes itself off the list on the same thread.
        GetGenTLManager()->GenTLInterfaceClosed(this);
        return ZT_OK;
    }
    uint32_t nCtiIndex;
    bool bByGenTL;
    int nCloses = 0;
};

class GenTLManagerTest : public ::testing::Test {
  protected:
    // The tests compare absolute call counts, such as one TLOpenInterface, so scripts and counters
    // have to start from nothing.
    void SetUp() override {
        fg.Clear();
        custom.Clear();
    }
    // Without this, load counts and records would pass from one test to the next, and checks such
    // as a count of exactly 1 would depend on test order.
    void TearDown() override { mgr->DeInit(true); }

    // Tests pass the same list again without clearing it and expect exactly the current
    // interfaces, so the call has to replace the content, not append to it.
    uint32_t ListFG(GenTLInterfaceList& list) {
        return mgr->EnumInterfacesFG(ZT_IFTYPE_CAML, fg.Path().c_str(), list);
    }
    static std::vector<std::string> Ids(const GenTLInterfaceList& list) {
        std::vector<std::string> v;
        for (const auto& r : list)
            v.push_back(FIELD(r.chInterfaceID));
        return v;
    }
    static std::vector<std::string> Serials(const GenTLDeviceList& list) {
        std::vector<std::string> v;
        for (const auto& r : list)
            v.push_back(FIELD(r.chSerialNumber));
        return v;
    }

    // The process-wide instance, not owned by the fixture.
    CGenTLManager* mgr = GetGenTLManager();
    // The manager counts its two load paths apart: this producer is listed through
    // EnumInterfacesFG, and in one test through EnumInterfacesGenTL as well, while the other is
    // listed only through EnumInterfacesGenTL.
    FakeProducer fg{"ZtFGProducerCML.cti"};
    FakeProducer custom{"Custom.cti"};
};

TEST_F(GenTLManagerTest, InterfaceRefreshReadsDetailsOnlyWhenTheProducerReportsAChange) {
    fg.AddInterface("IF0", "CL");
    fg.AddInterface("IF1", "CL");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    ASSERT_EQ(Ids(list), (std::vector<std::string>{"IF0", "IF1"}));
    EXPECT_EQ(list[0].nInterfaceType, ZT_IFTYPE_CAML);
    EXPECT_EQ(FIELD(list[0].chModelName), "Model-IF0");
    EXPECT_EQ(FIELD(list[0].chManufacturer), "FakeMaker");
    // Taken after the first listing, so the comparison below measures the second listing alone.
    // Reading both interfaces in full again would raise it by more than 1.
    uint32_t nInfo = fg.Count("TLGetInterfaceInfo");

    ASSERT_EQ(ListFG(list), ZT_OK);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"IF0", "IF1"}));
    // Only the first interface's display name is asked again.
    EXPECT_EQ(fg.Count("TLGetInterfaceInfo"), nInfo + 1);

    // A vanished interface is no longer handed out, but its record stays.
    fg.Call<void>("ZTTEST_SetInterfaceVisible", "IF1", 0u);
    ASSERT_EQ(ListFG(list), ZT_OK);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"IF0"}));
    GENTL_INTERFACE_INFO_INTER record{};
    EXPECT_TRUE(mgr->GetInterfaceRecord(list[0].nCtiIndex, "IF1", &record));
}

TEST_F(GenTLManagerTest, OneVendorsProducersAreReadInFullEveryTime) {
    // The third argument is what sets this apart from the test above, so it is what turns off the
    // reuse of details already read.
    fg.AddInterface("IF0", "CL", "Euresys frame grabber");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    uint32_t nFirst = fg.Count("TLGetInterfaceInfo");
    ASSERT_EQ(ListFG(list), ZT_OK);
    // The second listing must cost at least as many reads as the first: with 5 reads at first, the
    // total has to exceed 9. Had the first listing read nothing, the unsigned bound would wrap to
    // its maximum and the check would fail.
    EXPECT_GT(fg.Count("TLGetInterfaceInfo"), 2 * nFirst - 1);
}

TEST_F(GenTLManagerTest, LoadCountsAndUnloading) {
    fg.AddInterface("IF0", "CL");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    // The same file through the other path. Both counts are then found under the index from the
    // first listing, so it is one loaded producer with two holders, not two copies.
    ASSERT_EQ(mgr->EnumInterfacesGenTL(fg.Path().c_str(), list), ZT_OK);
    uint32_t nByEnum = 0, nByGenTL = 0;
    ASSERT_TRUE(mgr->GetLoadCounts(nIndex, &nByEnum, &nByGenTL));
    EXPECT_EQ(nByEnum, 1u);
    EXPECT_EQ(nByGenTL, 1u);

    // Frame-grabber discovery still counts it: it stays loaded.
    EXPECT_EQ(mgr->UnloadGenTLLibrary(fg.Path().c_str()), ZT_OK);
    ASSERT_TRUE(mgr->GetLoadCounts(nIndex, &nByEnum, &nByGenTL));
    EXPECT_EQ(nByGenTL, 0u);

    // A caller-named producer alone is unloaded and forgotten.
    custom.AddInterface("C0", "GEV");
    ASSERT_EQ(mgr->EnumInterfacesGenTL(custom.Path().c_str(), list), ZT_OK);
    const uint32_t nCustom = list[0].nCtiIndex;
    GenTLDeviceList devices;
    // Listing devices opens C0 inside the producer, which gives the unload something to close: the
    // producer's open interfaces go from 1 to 0.
    ASSERT_EQ(mgr->EnumDevices(true, nCustom, "C0", devices), ZT_OK);
    EXPECT_EQ(custom.Call<uint32_t>("ZTTEST_OpenInterfaces"), 1u);
    EXPECT_EQ(mgr->UnloadGenTLLibrary(custom.Path().c_str()), ZT_OK);
    EXPECT_FALSE(mgr->GetLoadCounts(nCustom, nullptr, nullptr));
    EXPECT_EQ(custom.Call<uint32_t>("ZTTEST_OpenInterfaces"), 0u);
    uint32_t nFound = 0;
    // The library's path table has to drop the entry as well, not just the manager's records.
    EXPECT_EQ(CGenTLLibrary::GetInstance()->GetCtiIndexByCtiPath(custom.Path().c_str(), &nFound),
              ZT_E_INVALID_PARAM);

    // A path that was never loaded is a bad parameter, unlike a loaded producer that is still in
    // use, which gives ZT_E_NOT_READY.
    std::string strNever = ModuleDir() + "Custom2.cti";
    EXPECT_EQ(mgr->UnloadGenTLLibrary(strNever.c_str()), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLManagerTest, UnloadRefusesWhileADeviceOrAnInterfaceObjectIsOpen) {
    custom.AddInterface("IF0", "GEV");
    GenTLInterfaceList list;
    ASSERT_EQ(mgr->EnumInterfacesGenTL(custom.Path().c_str(), list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    FakeOpenDevice device(nIndex, "IF0");
    // Both sit on the same producer and differ only in the flag, so each kind can be released
    // alone and shown to block the unload by itself.
    FakeOpenInterface byGenTL(nIndex, true), byOpen(nIndex, false);
    ASSERT_EQ(mgr->GenTLDeviceOpened(&device), ZT_OK);
    ASSERT_EQ(mgr->GenTLDeviceOpened(&device), ZT_OK);
    ASSERT_EQ(mgr->GenTLInterfaceOpend(&byGenTL), ZT_OK);
    ASSERT_EQ(mgr->GenTLInterfaceOpend(&byOpen), ZT_OK);
    EXPECT_EQ(mgr->UnloadGenTLLibrary(custom.Path().c_str()), ZT_E_NOT_READY);

    ASSERT_EQ(mgr->GenTLDeviceClosed(&device), ZT_OK);
    // Registered twice, closed twice: both closes must answer ZT_OK, and no device entry may be
    // left afterwards, or the last unload below would be refused.
    EXPECT_EQ(mgr->GenTLDeviceClosed(&device), ZT_OK);
    // Each interface object, of either kind, keeps the producer loaded; none is closed for it.
    EXPECT_EQ(mgr->UnloadGenTLLibrary(custom.Path().c_str()), ZT_E_NOT_READY);
    ASSERT_EQ(mgr->GenTLInterfaceClosed(&byGenTL), ZT_OK);
    // Only byOpen is left now, so it alone must be enough to refuse the unload.
    EXPECT_EQ(mgr->UnloadGenTLLibrary(custom.Path().c_str()), ZT_E_NOT_READY);
    ASSERT_EQ(mgr->GenTLInterfaceClosed(&byOpen), ZT_OK);
    EXPECT_EQ(mgr->UnloadGenTLLibrary(custom.Path().c_str()), ZT_OK);
    EXPECT_EQ(byGenTL.nCloses, 0);
    EXPECT_EQ(byOpen.nCloses, 0);
    EXPECT_EQ(mgr->GenTLDeviceOpened(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(mgr->GenTLInterfaceClosed(nullptr), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLManagerTest, OpenCountersKeepAnInterfaceOpenWhileAnyoneHoldsIt) {
    fg.AddInterface("IF0", "CL");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(false, nIndex, "IF0", devices), ZT_OK);  // opened by enumeration
    IF_HANDLE hInterface = nullptr;
    // The interface is already open from the enumeration, so the manager hands out the existing
    // handle and TLOpenInterface stays at 1.
    ASSERT_EQ(mgr->OpenInterface(false, nIndex, "IF0", &hInterface), ZT_OK);
    EXPECT_NE(hInterface, nullptr);
    EXPECT_EQ(fg.Count("TLOpenInterface"), 1u);
    // Closes without opens never take a counter below zero.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mgr->CloseInterface(false, nIndex, "IF0", false), ZT_OK);
    EXPECT_EQ(fg.Count("IFClose"), 0u);
    EXPECT_EQ(fg.Call<uint32_t>("ZTTEST_OpenInterfaces"), 1u);

    // The failing call receives the variable that holds the live handle. The comparison with
    // hFound further down relies on a failed open leaving it as it was.
    EXPECT_EQ(mgr->OpenInterface(false, nIndex, "NOPE", &hInterface), ZT_E_UNKNOWN);
    EXPECT_EQ(mgr->CloseInterface(false, nIndex, "NOPE", false), ZT_E_UNKNOWN);
    EXPECT_EQ(mgr->OpenInterface(false, nIndex, "IF0", nullptr), ZT_E_INVALID_PARAM);

    // Starts at 99 rather than 0, so an output that was never written cannot pass for index 0.
    uint32_t nFoundIndex = 99;
    IF_HANDLE hFound = nullptr;
    ASSERT_EQ(mgr->GetCtiIndexByInterfaceID("IF0", &nFoundIndex, &hFound), ZT_OK);
    EXPECT_EQ(nFoundIndex, nIndex);
    EXPECT_EQ(hFound, hInterface);
    // The lookup by ID alone reports an unknown interface as a bad parameter, while open and close
    // report it as ZT_E_UNKNOWN. Callers can tell these codes apart, so keep them different.
    EXPECT_EQ(mgr->GetCtiIndexByInterfaceID("NOPE", &nFoundIndex, &hFound), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLManagerTest, CloseInterfaceClosesTheOpenDevicesOnIt) {
    fg.AddInterface("IF0", "CL");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    IF_HANDLE hInterface = nullptr;
    ASSERT_EQ(mgr->OpenInterface(false, nIndex, "IF0", &hInterface), ZT_OK);
    // Both devices name the same producer and differ only in the interface ID, so matching on the
    // producer index alone would close the wrong one too.
    FakeOpenDevice onIt(nIndex, "IF0"), elsewhere(nIndex, "IF9");
    // Nothing here takes the devices off the manager's list again, and they are gone before
    // TearDown runs. That works because DeInit empties the list without calling the objects.
    mgr->GenTLDeviceOpened(&onIt);
    mgr->GenTLDeviceOpened(&elsewhere);
    // The last argument is true here and false in the counter test. With a single open and no
    // enumeration hold, this close reaches the producer.
    ASSERT_EQ(mgr->CloseInterface(false, nIndex, "IF0", true), ZT_OK);
    EXPECT_EQ(onIt.nCloses, 1);
    EXPECT_EQ(elsewhere.nCloses, 0);
    EXPECT_EQ(fg.Count("IFClose"), 1u);
}

TEST_F(GenTLManagerTest, InterfaceExtraInformation) {
    custom.AddInterface("IF0", "GEV");
    GenTLInterfaceList list;
    ASSERT_EQ(mgr->EnumInterfacesGenTL(custom.Path().c_str(), list), ZT_OK);
    ZT_GENTL_IF_INFO info{};
    snprintf(info.chInterfaceID, sizeof(info.chInterfaceID), "IF0");
    info.nCtiIndex = list[0].nCtiIndex;
    uint8_t buffer[64] = {};
    // Too small on purpose: the call must fail and write the needed size, 64, back. The next call
    // then passes that value unchanged, and it matches the buffer exactly.
    uint32_t nSize = 10;
    EXPECT_EQ(mgr->GetInterfaceExtralInfo(&info, 1, buffer, &nSize), ZT_E_OVERFLOW);
    EXPECT_EQ(nSize, 64u);
    ASSERT_EQ(mgr->GetInterfaceExtralInfo(&info, 1, buffer, &nSize), ZT_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "Model-IF0");
    // Information type 0 fits in four bytes, so a size of 4 is enough where type 1 needed 64.
    nSize = 4;
    ASSERT_EQ(mgr->GetInterfaceExtralInfo(&info, 0, buffer, &nSize), ZT_OK);
    uint32_t nPacked = 0;
    memcpy(&nPacked, buffer, 4);
    // 512 + 8 + 3 = 523, or 0x20B: three fields packed into one number, checked together so that a
    // shifted field shows up.
    EXPECT_EQ(nPacked, (2u << 8) | (1u << 3) | 3u);
    EXPECT_EQ(mgr->GetInterfaceExtralInfo(&info, 6, buffer, &nSize), ZT_E_INVALID_PARAM);
    // The producer is loaded but has no such interface, so the lookup by ID has to fail even
    // though index and type are valid.
    snprintf(info.chInterfaceID, sizeof(info.chInterfaceID), "IF1");
    EXPECT_EQ(mgr->GetInterfaceExtralInfo(&info, 1, buffer, &nSize), ZT_E_INVALID_PARAM);
    EXPECT_EQ(mgr->GetInterfaceExtralInfo(nullptr, 1, buffer, &nSize), ZT_E_INVALID_PARAM);
    // Producer indices from callers beyond the producer table are refused before any lookup.
    info.nCtiIndex = 5000;
    EXPECT_EQ(mgr->GetInterfaceExtralInfo(&info, 1, buffer, &nSize), ZT_E_INVALID_PARAM);
    DEV_HANDLE hDevice = nullptr;
    // The largest index also catches a bounds check that adds one first, since 0xFFFFFFFF + 1
    // wraps to 0 in 32 bits.
    EXPECT_EQ(mgr->OpenDevice(0xFFFFFFFF, "d0", 1, &hDevice), ZT_E_INVALID_PARAM);
    GenTLDeviceList devices;
    EXPECT_EQ(mgr->EnumDevices(true, 0xFFFFFFFF, "IF0", devices), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLManagerTest, DeviceRefreshAndLayerTypes) {
    fg.AddInterface("IF0", "CL");
    FakeProducerDevice d0 = MakeProducerDevice("d0", "CL", "s0");
    FakeProducerDevice bad = MakeProducerDevice("d1", "CL", "s1");
    // The device is still listed, because its ID comes with the listing; only the fields read by
    // information commands are missing.
    bad.bFailInfo = 1;
    fg.AddDevice("IF0", d0);
    fg.AddDevice("IF0", bad);
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(false, nIndex, "IF0", devices), ZT_OK);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(Serials(devices),
              (std::vector<std::string>{"s0", ""}));  // failing commands leave fields empty
    EXPECT_EQ(FIELD(devices[1].chDeviceID), "d1");
    EXPECT_EQ(devices[0].nTLayerType, ZT_TLAYER_FG_CAML);  // the board type decides
    EXPECT_EQ(devices[0].nDevTypeInfo, 0x77u);
    EXPECT_EQ(FIELD(devices[0].chInterfaceID), "IF0");
    // The baseline for the next listing: an unchanged producer must not raise it.
    uint32_t nInfo = fg.Count("IFGetDeviceInfo");

    // No change: the same records, no information commands.
    devices.clear();
    ASSERT_EQ(mgr->EnumDevices(false, nIndex, "IF0", devices), ZT_OK);
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_EQ(fg.Count("IFGetDeviceInfo"), nInfo);

    EXPECT_EQ(mgr->EnumDevices(false, nIndex, "NOPE", devices), ZT_E_INVALID_PARAM);
    // This overload takes a made-up handle instead of an ID. An unknown handle gives
    // ZT_E_BAD_STATE, whether the producer index is loaded or, as with 77, is not.
    EXPECT_EQ(mgr->EnumDevices(nIndex, reinterpret_cast<IF_HANDLE>(0x999), devices),
              ZT_E_BAD_STATE);
    EXPECT_EQ(mgr->EnumDevices(77u, reinterpret_cast<IF_HANDLE>(0x999), devices), ZT_E_BAD_STATE);
}

// A non-zero board type wins over the transport name: board 4 with "GEV" gives 0x80, while board 0
// with "GEV" falls back to the name and gives 0x40. Names are compared with case, so "XoF" gives
// 0x200 and "xof" gives 0, the result for a name without a rule.
TEST_F(GenTLManagerTest, LayerTypeRule) {
    struct Case {
        uint32_t nBoard;
        const char* pTLType;
        uint32_t nExpected;
    } cases[] = {
        {1, "CL", 0x40},       {4, "GEV", 0x80},       {8, "", 0x100},         {16, "", 0x200},
        {64, "CXP", 0x100},    {0, "VIRGEV", 0x10},    {0, "VIRTLGEV", 0x10},  {0, "VIRU3V", 0x20},
        {0, "VIRTLCL", 0x800}, {0, "VIRTLCXP", 0x800}, {0, "VIRTLXoF", 0x800}, {0, "GEV", 0x40},
        {0, "CL", 0x80},       {0, "XoF", 0x200},      {0, "xof", 0},          {0, "U3V", 0},
    };
    for (const Case& c : cases) {
        // Zeroed anew for each case, so no name or type is left over from the one before.
        GENTL_INTERFACE_INFO_INTER r{};
        r.nInterfaceType = c.nBoard;
        snprintf(r.chTLType, sizeof(r.chTLType), "%s", c.pTLType);
        EXPECT_EQ(GetTLayerTypeOfInterface(r), c.nExpected) << c.nBoard << " " << c.pTLType;
    }
}

TEST_F(GenTLManagerTest, AnUnpluggedCameraHeldOpenIsStillClosable) {
    custom.AddInterface("IF0", "GEV");
    custom.AddDevice("IF0", MakeProducerDevice("d0", "GEV", "s0", "V", 0xC0A80102));
    GenTLInterfaceList list;
    ASSERT_EQ(mgr->EnumInterfacesGenTL(custom.Path().c_str(), list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(true, nIndex, "IF0", devices), ZT_OK);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].nTLayerType, ZT_TLAYER_FG_GIGE);  // by name: no board type
    // The same number comes out as was scripted, so the address is passed on without a byte swap.
    EXPECT_EQ(devices[0].SpecialInfo.stGigEInfo.nCurrentIp, 0xC0A80102u);

    DEV_HANDLE hDevice = nullptr;
    ASSERT_EQ(mgr->OpenDevice(nIndex, "d0", 1, &hDevice), ZT_OK);
    EXPECT_NE(hDevice, nullptr);
    // hDevice is reused here and compared with the record later, so a failed open must not
    // overwrite it.
    EXPECT_EQ(mgr->OpenDevice(nIndex, "nope", 1, &hDevice), ZT_E_UNKNOWN);

    // d0 vanishes while its handle is still open and d9 takes its place. The listing must show
    // only s9, yet the record of s0 has to stay, because CloseDevice finds the handle through it.
    custom.Call<void>("ZTTEST_RemoveDevices", "IF0");
    custom.AddDevice("IF0", MakeProducerDevice("d9", "GEV", "s9"));
    devices.clear();
    ASSERT_EQ(mgr->EnumDevices(true, nIndex, "IF0", devices), ZT_OK);
    EXPECT_EQ(Serials(devices), (std::vector<std::string>{"s9"}));
    GENTL_DEVICE_INFO_INTER record{};
    ASSERT_EQ(mgr->GetDeviceInfoBySerialNumber("s0", 0, 0, &record), ZT_OK);
    EXPECT_EQ(record.hDevice, hDevice);

    ASSERT_EQ(mgr->CloseDevice(nIndex, "d0"), ZT_OK);
    EXPECT_EQ(custom.Count("DevClose"), 1u);
    // A further device makes the producer report a change. Without one, the manager would reuse
    // its records and not get to drop d0, which is closed now and no longer listed.
    custom.AddDevice("IF0", MakeProducerDevice("d8", "GEV", "s8"));
    devices.clear();
    ASSERT_EQ(mgr->EnumDevices(true, nIndex, "IF0", devices), ZT_OK);
    EXPECT_EQ(mgr->GetDeviceInfoBySerialNumber("s0", 0, 0, &record), ZT_E_INVALID_PARAM);
    // With its record gone, d0 cannot be closed again, and the producer is not asked.
    EXPECT_EQ(mgr->CloseDevice(nIndex, "d0"), ZT_E_UNKNOWN);
}

TEST_F(GenTLManagerTest, TwoInterfacesListingOneCameraShareItsRecord) {
    custom.AddInterface("IF0", "GEV");
    custom.AddInterface("IF1", "GEV");
    custom.AddDevice("IF0", MakeProducerDevice("same", "GEV", "s0"));
    custom.AddDevice("IF1", MakeProducerDevice("same", "GEV", "s0"));
    GenTLInterfaceList list;
    ASSERT_EQ(mgr->EnumInterfacesGenTL(custom.Path().c_str(), list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(true, nIndex, "IF0", devices), ZT_OK);
    // The producer index and device ID are the same as in the call before, so the shared record is
    // updated and now names IF1. The lookups below return the interface listed last.
    ASSERT_EQ(mgr->EnumDevices(true, nIndex, "IF1", devices), ZT_OK);
    GENTL_DEVICE_INFO_INTER record{};
    ASSERT_EQ(mgr->GetDeviceInfoByID("IF1", "same", &record), ZT_OK);
    EXPECT_EQ(FIELD(record.chInterfaceID), "IF1");

    std::string strDevice, strInterface;
    uint32_t nFound = 0;
    IF_HANDLE hFound = nullptr;
    ASSERT_EQ(mgr->FindDeviceBySerialNumber("s0", 0, 0, &nFound, strDevice, strInterface, &hFound),
              ZT_OK);
    EXPECT_EQ(nFound, nIndex);
    EXPECT_EQ(strDevice, "same");
    EXPECT_EQ(strInterface, "IF1");
    ZT_GENTL_DEV_INFO byGenTL{};
    snprintf(byGenTL.chDeviceID, sizeof(byGenTL.chDeviceID), "same");
    // The interface ID is left unset: device ID and producer index are enough to find the record.
    byGenTL.nCtiIndex = nIndex;
    EXPECT_EQ(mgr->GetDeviceInfoByGenTLInfo(&byGenTL, &record), ZT_OK);
    EXPECT_EQ(mgr->GetDeviceInfoBySerialNumber(nullptr, 0, 0, &record), ZT_E_INVALID_PARAM);
    EXPECT_EQ(mgr->GetDeviceInfoByID("IF1", nullptr, &record), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLManagerTest, AFailedRefreshUnloadsTheProducerAndForgetsItsRecords) {
    fg.AddInterface("IF0", "CL");
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(false, nIndex, "IF0", devices), ZT_OK);

    // Makes the producer's next update fail with a raw GenTL code, which the caller must receive
    // mapped to the library's own code.
    fg.Call<void>("ZTTEST_SetUpdateResult", -1011);
    EXPECT_EQ(ListFG(list), MapGenTLError(-1011));
    // The list still held IF0 from the first call; a failed refresh must not leave old entries in
    // it.
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(mgr->GetLoadCounts(nIndex, nullptr, nullptr));
    GENTL_INTERFACE_INFO_INTER record{};
    EXPECT_FALSE(mgr->GetInterfaceRecord(nIndex, "IF0", &record));

    // Loaded again, refreshed from scratch, interface reopened on its new handle.
    fg.Call<void>("ZTTEST_SetUpdateResult", 0);
    ASSERT_EQ(ListFG(list), ZT_OK);
    ASSERT_EQ(list.size(), 1u);
    // The index is taken from the new list, because the producer was loaded again and need not
    // have kept its old one.
    ASSERT_EQ(mgr->EnumDevices(false, list[0].nCtiIndex, "IF0", devices), ZT_OK);
    // One open before the failure and one after it. A count of 1 would mean that the handle from
    // before the unload was used again.
    EXPECT_EQ(fg.Count("TLOpenInterface"), 2u);
}

TEST_F(GenTLManagerTest, CleanUpClosesEverythingAndCanStartAgain) {
    fg.AddInterface("IF0", "CL");
    fg.AddDevice("IF0", MakeProducerDevice("d0", "CL", "s0"));
    GenTLInterfaceList list;
    ASSERT_EQ(ListFG(list), ZT_OK);
    const uint32_t nIndex = list[0].nCtiIndex;
    GenTLDeviceList devices;
    ASSERT_EQ(mgr->EnumDevices(false, nIndex, "IF0", devices), ZT_OK);
    DEV_HANDLE hDevice = nullptr;
    ASSERT_EQ(mgr->OpenDevice(nIndex, "d0", 1, &hDevice), ZT_OK);
    FakeOpenDevice device(nIndex, "IF0");
    // Registers an object beside the real open device, to show that cleaning up closes the
    // producer's handles but leaves registered objects to their owners.
    mgr->GenTLDeviceOpened(&device);

    // One device and one interface are open in the producer, the interface through enumeration,
    // and each must be closed exactly once.
    ASSERT_EQ(mgr->DeInit(true), ZT_OK);
    EXPECT_EQ(fg.Count("DevClose"), 1u);
    EXPECT_EQ(fg.Count("IFClose"), 1u);
    EXPECT_FALSE(mgr->GetLoadCounts(nIndex, nullptr, nullptr));
    EXPECT_EQ(device.nCloses, 0);  // the open lists are emptied without touching the objects
    // Listing again needs no separate start call: the manager loads the producer on demand after a
    // clean-up.
    ASSERT_EQ(ListFG(list), ZT_OK);
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
