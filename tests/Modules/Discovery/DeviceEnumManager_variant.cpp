// The enumeration manager against fake transports and producers: merge order, failures,
// filter, sort, the legacy form, interfaces and caller-named producers.
#include <arpa/inet.h>

#include <vector>

#include "FakeLib.h"
#include "kit/ScriptedFakes.h"
#include "Modules/Base/Common.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

uint32_t Ip(const char* pText) {
    return ntohl(inet_addr(pText));
}

// Each test scripts the fakes, runs the manager and reads the result back through Serials(). SetUp
// empties the fakes first, so a test sets up just the devices and failures it needs.
class EnumManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A producer added as a member has to be added here too, or its interfaces and devices are
        // not cleared before a test.
        for (const FakeProducer* p : {&fgGev, &fgCml, &fgCxp, &fgXof, &vir, &wq, &custom})
            p->Clear();
        SetGigE({});
        SetU3V({});
        SetCamL({});
        // Zero is the success status. Tests that script a failure do not restore it themselves, so
        // the three transport libraries are reset here.
        gige.Call<void>("ZTTEST_SetEnumResult", 0u);
        u3v.Call<void>("ZTTEST_SetEnumResult", 0u);
        caml.Call<void>("ZTTEST_SetEnumResult", 0u);
    }
    // TearDown runs before the fixture's members are destroyed, so the manager and the fakes still
    // exist while the GenTL side is shut down.
    void TearDown() override { GetGenTLManager()->DeInit(true); }
    // nReported lets the library claim a count that differs from the entries it was given. The
    // default 0xFFFFFFFF stands for "as many as v holds", so that one value cannot itself be
    // reported.
    void SetGigE(const std::vector<ZT_GEV_ENUM_DEVICE_INFO>& v, uint32_t nReported = 0xFFFFFFFF) {
        gige.Call<void>("ZTTEST_SetDevices", v.data(), static_cast<uint32_t>(v.size()),
                        nReported == 0xFFFFFFFF ? static_cast<uint32_t>(v.size()) : nReported);
    }
    void SetU3V(const std::vector<ZT_U3V_LIB_DEVICE_INFO>& v) {
        u3v.Call<void>("ZTTEST_SetDevices", v.data(), static_cast<uint32_t>(v.size()),
                       static_cast<uint32_t>(v.size()));
    }
    void SetCamL(const std::vector<ZT_CAML_LIB_DEVICE_INFO>& v) {
        caml.Call<void>("ZTTEST_SetDevices", v.data(), static_cast<uint32_t>(v.size()),
                        static_cast<uint32_t>(v.size()));
    }
    // Reduces a list to serial numbers so that a test can compare content and order in one step.
    // The layer type decides which SpecialInfo member is read: virtual and frame-grabber GigE
    // records use the GigE layout, virtual USB3 the USB3 one, and types without a case of their
    // own are read as stFGInfo. FIELD is used because a serial number may fill its field without a
    // terminator.
    static std::vector<std::string> Serials(const ZT_TS_DEVICE_INFO_LIST& list) {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
            const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
            switch (p->nTLayerType) {
                case ZT_TLAYER_GIGE:
                case ZT_TLAYER_VIR_GIGE:
                case ZT_TLAYER_FG_GIGE:
                    v.push_back(FIELD(p->SpecialInfo.stGigEInfo.chSerialNumber));
                    break;
                case ZT_TLAYER_USB3:
                case ZT_TLAYER_VIR_USB3:
                    v.push_back(FIELD(p->SpecialInfo.stUsb3VInfo.chSerialNumber));
                    break;
                case ZT_TLAYER_CAML:
                    v.push_back(FIELD(p->SpecialInfo.stCamLInfo.chSerialNumber));
                    break;
                default:
                    v.push_back(FIELD(p->SpecialInfo.stFGInfo.chSerialNumber));
                    break;
            }
        }
        return v;
    }

    ScriptedLib gige{"libZTGigEVisionSDK.so"};
    ScriptedLib u3v{"libZtUsb3vTL.so"};
    ScriptedLib caml{"libZtCamLVision.so"};
    FakeProducer fgGev{"ZtFGProducerGEV.cti"};
    FakeProducer fgCml{"ZtFGProducerCML.cti"};
    FakeProducer fgCxp{"ZtFGProducerCXP.cti"};
    FakeProducer fgXof{"ZtFGProducerXoF.cti"};
    FakeProducer vir{"libZtProducerVIR.so"};
    FakeProducer wq{"libZtWQProducer.so"};
    FakeProducer custom{"Custom.cti"};
    // Declared after the fakes, so it is destroyed before them.
    CDeviceEnumManager manager;
    // Starts zeroed, with a count of 0 and null record pointers.
    ZT_TS_DEVICE_INFO_LIST list{};
};

// One device per source shows where each source lands in the merged list. The single virtual
// producer feeds three separate places, because its cameras are split by TL type: VIRGEV follows
// native GigE, VIRU3V follows native USB3 and VIRTLCL comes last.
TEST_F(EnumManagerTest, EveryTransportMergesInTheFixedOrder) {
    SetGigE({MakeGigE("g1", Ip("10.0.0.5"))});
    SetU3V({MakeU3V("u1")});
    SetCamL({MakeCamL("c1")});
    vir.AddInterface("VIF0", "VIRGEV");
    vir.AddDevice("VIF0", MakeProducerDevice("vg", "VIRGEV", "vg1"));
    vir.AddInterface("VIF1", "VIRU3V");
    vir.AddDevice("VIF1", MakeProducerDevice("vu", "VIRU3V", "vu1"));
    vir.AddInterface("VIF2", "VIRTLCL");
    vir.AddDevice("VIF2", MakeProducerDevice("vf", "VIRTLCL", "vf1"));
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", MakeProducerDevice("fg", "GEV", "fgg1", "Vendor", Ip("192.168.1.3")));
    fgCxp.AddInterface("CXP0", "CXP");
    fgCxp.AddDevice("CXP0", MakeProducerDevice("fx", "CXP", "cxp1"));
    fgCml.AddInterface("CML0", "CL");
    fgCml.AddDevice("CML0", MakeProducerDevice("fc", "CL", "cml1"));
    fgXof.AddInterface("XOF0", "XoF");
    fgXof.AddDevice("XOF0", MakeProducerDevice("fo", "XoF", "xof1"));

    // 0xFFD has every bit from 0x1 to 0x800 set except 0x2. It includes 0x400, which selects
    // nothing when used alone but does no harm beside other bits. kNoSort keeps the merge order
    // visible.
    ASSERT_EQ(manager.EnumDevicesEx2(0xFFD, &list, nullptr, kNoSort), ZT_OK);
    // GigE, virtual GigE, USB3, virtual USB3, Camera Link, boards 1, 8, 4, 16, virtual FG.
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"g1", "vg1", "u1", "vu1", "c1", "fgg1",
                                                       "cxp1", "cml1", "xof1", "vf1"}));
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i)
        types.push_back(list.pDeviceInfo[i]->nTLayerType);
    EXPECT_EQ(types,
              (std::vector<uint32_t>{0x1, 0x10, 0x4, 0x20, 0x8, 0x40, 0x100, 0x80, 0x200, 0x800}));

    // The converted records carry their origins and the producer's fields.
    const ZT_TS_DEVICE_INFO* pVirGigE = list.pDeviceInfo[1];
    EXPECT_EQ(pVirGigE->SpecialInfo.stGigEInfo.nOrigin, ZT_ORIGIN_VIRTUAL);
    EXPECT_EQ(GetDeviceTLayerType(pVirGigE), ZT_TLAYER_VIR_GIGE);
    const ZT_TS_DEVICE_INFO* pFGGigE = list.pDeviceInfo[5];
    EXPECT_EQ(pFGGigE->SpecialInfo.stGigEInfo.nOrigin, ZT_ORIGIN_FRAME_GRABBER);
    EXPECT_EQ(pFGGigE->SpecialInfo.stGigEInfo.nCurrentIp, Ip("192.168.1.3"));
    EXPECT_EQ(pFGGigE->nDevTypeInfo, 0x77u);
    EXPECT_EQ(list.pDeviceInfo[3]->SpecialInfo.stUsb3VInfo.nOrigin, ZT_ORIGIN_VIRTUAL);
    EXPECT_EQ(FIELD(list.pDeviceInfo[3]->SpecialInfo.stUsb3VInfo.chFamilyName), "FakeFamily");
    const ZT_FG_DEVICE_INFO& virFG = list.pDeviceInfo[9]->SpecialInfo.stFGInfo;
    EXPECT_EQ(virFG.nOrigin, ZT_ORIGIN_VIRTUAL);
    EXPECT_EQ(FIELD(virFG.chTLType), "VIRTLCL");
    EXPECT_EQ(FIELD(virFG.chInterfaceID), "VIF2");
    EXPECT_EQ(FIELD(list.pDeviceInfo[6]->SpecialInfo.stFGInfo.chDeviceID), "fx");
    EXPECT_EQ(FIELD(list.pDeviceInfo[6]->SpecialInfo.stFGInfo.chTLType), "");
    // Slots past the count have to be null up to the end of the array, so no pointer without a
    // valid record is left behind.
    for (uint32_t i = list.nDeviceNum; i < ZT_MAX_DEVICE_NUM; ++i)
        ASSERT_EQ(list.pDeviceInfo[i], nullptr);
}

// Mask 0x5 selects GigE (0x1) and USB3 (0x4). One success is enough for ZT_OK, so a caller does
// not learn from the status that the GigE run failed.
TEST_F(EnumManagerTest, AFailedTransportIsHiddenByAnotherThatSucceeds) {
    gige.Call<void>("ZTTEST_SetEnumResult", 0x80000206u);
    SetU3V({MakeU3V("u1"), MakeU3V("u2")});
    ASSERT_EQ(manager.EnumDevicesEx2(0x5, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"u1", "u2"}));

    // Both failing: the status collected last (USB3) and an empty list.
    u3v.Call<void>("ZTTEST_SetEnumResult", 0x80000203u);
    // GigE still fails with 0x80000206 from the first half, yet USB3's code is returned because it
    // is collected later. The list held u1 and u2 before this call, so the checks below also show
    // that old entries are removed on failure.
    ASSERT_EQ(manager.EnumDevicesEx2(0x5, &list, nullptr, kNoSort), 0x80000203u);
    EXPECT_EQ(list.nDeviceNum, 0u);
    EXPECT_EQ(list.pDeviceInfo[0], nullptr);
}

// An unsupported mask is refused before the list is touched, unlike a failed run, which empties
// it.
TEST_F(EnumManagerTest, MasksThatSelectNothingLeaveTheListAlone) {
    for (uint32_t nMask : {0x2u, 0x400u, 0u}) {
        // 7 is a marker: it would change if the call reset or filled the list.
        list.nDeviceNum = 7;
        EXPECT_EQ(manager.EnumDevicesEx2(nMask, &list, nullptr, kNoSort), ZT_E_NOT_SUPPORTED)
            << nMask;
        EXPECT_EQ(list.nDeviceNum, 7u);
    }
    EXPECT_EQ(manager.EnumDevicesEx2(0x1, nullptr, nullptr, kNoSort), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.EnumDevices(0x1, nullptr, nullptr, kNoSort), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.EnumIDDevices(nullptr), ZT_E_INVALID_PARAM);
}

// Together with another layer bit the ID mask is ignored, so g1 does not appear in the first
// result although the GigE library has it. EnumIDDevices is the call that lists it.
TEST_F(EnumManagerTest, TheIdMaskWorksOnlyAlone) {
    SetGigE({MakeGigE("g1", 1)});
    SetU3V({MakeU3V("u1")});
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_ENUM_ID_MASK | 0x4, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"u1"}));
    ASSERT_EQ(manager.EnumIDDevices(&list), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"g1"}));
    // The library is asked with the ID mask itself as the layer. The plain run that follows must
    // ask with 1 again, which shows that the mask does not stick to the enumerator.
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "layer"), ZT_TLAYER_ENUM_ID_MASK);
    ASSERT_EQ(manager.EnumDevicesEx2(0x1, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(gige.Call<uint32_t>("ZTTEST_Get", "layer"), 1u);
}

// EnumDevices treats a native bit as a whole family: 0x1 also brings in virtual GigE (0x10) and
// frame-grabber GigE (0x40), and 0x4 also brings in virtual USB3 (0x20). EnumDevicesEx2 lists just
// the layers named in the mask.
TEST_F(EnumManagerTest, LegacyFormWidensTheMaskAndReportsNativeCodes) {
    SetGigE({MakeGigE("g1", 1)});
    SetU3V({MakeU3V("u1")});
    vir.AddInterface("VIF0", "VIRGEV");
    vir.AddDevice("VIF0", MakeProducerDevice("vg", "VIRGEV", "vg1"));
    vir.AddInterface("VIF1", "VIRU3V");
    vir.AddDevice("VIF1", MakeProducerDevice("vu", "VIRU3V", "vu1"));
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", MakeProducerDevice("fg", "GEV", "fgg1"));

    ASSERT_EQ(manager.EnumDevices(0x1, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(Serials(list), (std::vector<std::string>{"g1", "vg1", "fgg1"}));
    std::vector<uint32_t> effective;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        // In the legacy form nTLayerType holds the native code for the whole family. Code that
        // must tell the sources apart has to call GetDeviceTLayerType, which still yields 0x1,
        // 0x10 and 0x40 for these three records.
        EXPECT_EQ(list.pDeviceInfo[i]->nTLayerType, ZT_TLAYER_GIGE);
        effective.push_back(GetDeviceTLayerType(list.pDeviceInfo[i]));
    }
    EXPECT_EQ(effective, (std::vector<uint32_t>{0x1, 0x10, 0x40}));

    ASSERT_EQ(manager.EnumDevices(0x4, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(Serials(list), (std::vector<std::string>{"u1", "vu1"}));
    EXPECT_EQ(list.pDeviceInfo[1]->nTLayerType, ZT_TLAYER_USB3);
    EXPECT_EQ(GetDeviceTLayerType(list.pDeviceInfo[1]), ZT_TLAYER_VIR_USB3);
}

// The filter applies to native and frame-grabber records alike. It is case-sensitive and matches
// whole names: "Acme" drops g2, whose maker is "acme", and "Acm" matches nothing.
TEST_F(EnumManagerTest, ManufacturerFilterComparesExactly) {
    SetGigE({MakeGigE("g1", 1, 1, "Acme"), MakeGigE("g2", 2, 1, "acme")});
    SetU3V({MakeU3V("u1", "Acme")});
    SetCamL({MakeCamL("c1", "Acme")});
    fgCxp.AddInterface("CXP0", "CXP");
    fgCxp.AddDevice("CXP0", MakeProducerDevice("fx", "CXP", "cxp1", "Acme"));
    struct Case {
        const char* pFilter;
        std::vector<std::string> expected;
    } cases[] = {
        {"Acme", {"g1", "u1", "c1", "cxp1"}},
        {"", {"g1", "g2", "u1", "c1", "cxp1"}},
        {"Nobody", {}},
        {"Acm", {}},
    };
    for (const Case& c : cases) {
        // 0x10D is GigE 0x1, USB3 0x4, Camera Link 0x8 and the CXP board 0x100. A filter that
        // matches no camera still returns ZT_OK, with an empty list.
        ASSERT_EQ(manager.EnumDevicesEx2(0x10D, &list, c.pFilter, kNoSort), ZT_OK) << c.pFilter;
        EXPECT_EQ(Serials(list), c.expected) << c.pFilter;
    }
}

// The five cameras merge as B, the 16-character serial, A, the 15-character serial, C. Mode 0
// orders by serial number, 1 by user-defined name, 2 by rising and 3 by falling IP address. The
// 15-character serial is a prefix of the 16-character one, so the comparison has to stop at the
// field's end and put the shorter first.
TEST_F(EnumManagerTest, SortModes) {
    // g3 has a 16-character serial number: no terminator in its field.
    SetGigE({MakeGigE("B", Ip("192.168.1.20"), 1, "V", "A"),
             MakeGigE("ABCDEFGHIJKLMNOP", Ip("192.168.1.9"), 1, "V", ""),
             MakeGigE("A", Ip("192.168.1.200"), 1, "V", "")});
    SetU3V({MakeU3V("ABCDEFGHIJKLMNO", "V", "")});
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", MakeProducerDevice("fg", "GEV", "C", "V", Ip("192.168.1.3")));
    // Modes 2 and 3 compare addresses as numbers: .3 (C), .9, .20 (B), .200 (A). As text, .20 and
    // .200 would come before .3. The USB3 camera has no address and stays last in both directions,
    // so mode 3 is not simply mode 2 reversed. Mode 7 is not a known mode and leaves the merged
    // order.
    struct Case {
        uint32_t nMode;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"A", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "B", "C"}},
        // Unnamed first, in merged order; then "A" (g "B").
        {1, {"ABCDEFGHIJKLMNOP", "A", "ABCDEFGHIJKLMNO", "C", "B"}},
        {2, {"C", "ABCDEFGHIJKLMNOP", "B", "A", "ABCDEFGHIJKLMNO"}},
        {3, {"A", "B", "ABCDEFGHIJKLMNOP", "C", "ABCDEFGHIJKLMNO"}},
        {7, {"B", "ABCDEFGHIJKLMNOP", "A", "ABCDEFGHIJKLMNO", "C"}},
    };
    for (const Case& c : cases) {
        // Each case enumerates afresh, so the sort starts from the merged order and not from the
        // result of the case before.
        ASSERT_EQ(manager.EnumDevicesEx2(0x45, &list, nullptr, c.nMode), ZT_OK);
        EXPECT_EQ(Serials(list), c.expected) << "mode " << c.nMode;
    }
}

// The list holds pointers to records that the manager keeps and reuses. A caller who needs a
// record beyond the next enumeration has to copy the record itself.
TEST_F(EnumManagerTest, ASecondEnumerationRewritesTheRecordsInPlace) {
    SetGigE({MakeGigE("first", 1), MakeGigE("second", 2)});
    ASSERT_EQ(manager.EnumDevicesEx2(0x1, &list, nullptr, kNoSort), ZT_OK);
    // Copies the count and the pointers, not the records, so old sees whatever the next run
    // writes.
    ZT_TS_DEVICE_INFO_LIST old = list;
    SetGigE({MakeGigE("third", 3)});
    ZT_TS_DEVICE_INFO_LIST again{};
    ASSERT_EQ(manager.EnumDevicesEx2(0x1, &again, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(again.nDeviceNum, 1u);
    EXPECT_EQ(again.pDeviceInfo[0], old.pDeviceInfo[0]);
    // Slot 0 was overwritten by the second run. Slot 1 was not needed for a single camera, so it
    // still holds "second" although no current list refers to it.
    EXPECT_EQ(FIELD(old.pDeviceInfo[0]->SpecialInfo.stGigEInfo.chSerialNumber), "third");
    EXPECT_EQ(FIELD(old.pDeviceInfo[1]->SpecialInfo.stGigEInfo.chSerialNumber), "second");
}

// The 300 GigE cameras fill the list, so g256 and later are dropped and u1 finds no room. The call
// still returns ZT_OK, so the status does not tell a caller that cameras were left out.
TEST_F(EnumManagerTest, TheMergedListHoldsAtMost256Records) {
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(MakeGigE(("g" + std::to_string(i)).c_str(), i));
    SetGigE(many, 300);
    SetU3V({MakeU3V("u1")});
    ASSERT_EQ(manager.EnumDevicesEx2(0x5, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 256u);
    EXPECT_EQ(FIELD(list.pDeviceInfo[255]->SpecialInfo.stGigEInfo.chSerialNumber), "g255");
}

// The interface mask has its own bits: 0x1 is the GEV board, 0x4 the CML board and 0x20 the
// virtual interfaces, so 0x25 selects these three. In a device mask 0x1 means native GigE instead.
// Of the seven interfaces, VIRGEV and the unknown type are left out.
TEST_F(EnumManagerTest, InterfaceListing) {
    fgGev.AddInterface("GEV0", "GEV", "GigE board");
    fgCml.AddInterface("CML0", "CL");
    fgCml.AddInterface("CML1", "CL");
    vir.AddInterface("VIF0", "VIRGEV");
    vir.AddInterface("VIF1", "VIRTLGEV");
    vir.AddInterface("VIF2", "VIRTLCL");
    vir.AddInterface("VIF3", "NOTKNOWN");
    ZT_INTERFACE_INFO_LIST ifList{};
    ASSERT_EQ(manager.EnumFGInterfaces(0x25, &ifList), ZT_OK);
    ASSERT_EQ(ifList.nInterfaceNum, 5u);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < ifList.nInterfaceNum; ++i)
        ids.push_back(FIELD(ifList.pInterfaceInfos[i]->chInterfaceID));
    // Board 1, board 4, then the virtual frame-grabber interfaces (GigE ones included).
    EXPECT_EQ(ids, (std::vector<std::string>{"GEV0", "CML0", "CML1", "VIF1", "VIF2"}));
    const ZT_INTERFACE_INFO& gev = *ifList.pInterfaceInfos[0];
    EXPECT_EQ(gev.nTLayerType, ZT_IFTYPE_GIGE);
    // Three numbers packed into one: 2 << 8 is 0x200, 1 << 3 is 0x08, and 3 fills the low three
    // bits, giving 0x20B.
    EXPECT_EQ(gev.nPCIEInfo, (2u << 8) | (1u << 3) | 3u);
    EXPECT_EQ(FIELD(gev.chDisplayName), "GigE board");
    EXPECT_EQ(FIELD(gev.chSerialNumber), "IFSN-GEV0");
    // Index 3 is VIF1. Its TL type is VIRTLGEV, yet it is reported as virtual and not as GigE.
    EXPECT_EQ(ifList.pInterfaceInfos[3]->nTLayerType, ZT_IFTYPE_VIRTUAL);

    // 0x80 is valid in a device mask but selects no interface source.
    EXPECT_EQ(manager.EnumFGInterfaces(0x80, &ifList), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(manager.EnumFGInterfaces(0x1, nullptr), ZT_E_INVALID_PARAM);
}

// Two tables of TL types are at work. The device layer 0x10 takes VIRGEV and VIRTLGEV, and 0x800
// takes VIRTLCL. The interface listing takes VIRTLGEV and VIRTLCL. VIF1 therefore counts as a
// frame-grabber interface while its camera is listed as virtual GigE, and the type SOMETHING
// appears in neither.
TEST_F(EnumManagerTest, VirtualTLTypesDecideWhichEnumeratorListsACamera) {
    vir.AddInterface("VIF0", "VIRGEV");
    vir.AddDevice("VIF0", MakeProducerDevice("a", "VIRGEV", "a"));
    vir.AddInterface("VIF1", "VIRTLGEV");
    vir.AddDevice("VIF1", MakeProducerDevice("b", "VIRTLGEV", "b"));
    vir.AddInterface("VIF2", "VIRTLCL");
    vir.AddDevice("VIF2", MakeProducerDevice("c", "VIRTLCL", "c"));
    vir.AddInterface("VIF3", "SOMETHING");
    vir.AddDevice("VIF3", MakeProducerDevice("d", "SOMETHING", "d"));
    ASSERT_EQ(manager.EnumDevicesEx2(0x10, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"a", "b"}));
    ZT_INTERFACE_INFO_LIST ifList{};
    ASSERT_EQ(manager.EnumFGInterfaces(0x20, &ifList), ZT_OK);
    ASSERT_EQ(ifList.nInterfaceNum, 2u);
    EXPECT_EQ(FIELD(ifList.pInterfaceInfos[0]->chInterfaceID), "VIF1");
    EXPECT_EQ(FIELD(ifList.pInterfaceInfos[1]->chInterfaceID), "VIF2");
    // The interface listing widens only its own table.
    ASSERT_EQ(manager.EnumDevicesEx2(0x10, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"a", "b"}));
    // Camera b must stay out of this result even though its interface was listed above.
    ASSERT_EQ(manager.EnumDevicesEx2(0x800, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"c"}));
}

TEST_F(EnumManagerTest, InterfaceListingFailsOnlyWhenNothingWasListed) {
    // Board 1 lists nothing, board 4 fails: the failure is seen.
    fgCml.Call<void>("ZTTEST_SetUpdateResult", -1010);
    ZT_INTERFACE_INFO_LIST ifList{};
    EXPECT_EQ(manager.EnumFGInterfaces(0x5, &ifList), MapGenTLError(-1010));
    fgGev.AddInterface("GEV0", "GEV");
    fgCml.Call<void>("ZTTEST_SetUpdateResult", -1010);
    // The one interface from board 1 outweighs the failure of board 4, the same rule that merged
    // device lists follow.
    EXPECT_EQ(manager.EnumFGInterfaces(0x5, &ifList), ZT_OK);
    EXPECT_EQ(ifList.nInterfaceNum, 1u);
}

// The ID may be just a part of the interface's full ID: "board-0" and "CXP-board" both find
// CXP-board-0. No enumeration is needed beforehand, because a lookup that finds nothing cached
// refreshes the listing itself.
TEST_F(EnumManagerTest, InterfaceByIdUsesTheCachedListingFirst) {
    fgCxp.AddInterface("CXP-board-0", "CXP");
    ZT_INTERFACE_INFO info{};
    ASSERT_EQ(manager.GetInterfaceInfoByID("board-0", &info), ZT_OK);
    EXPECT_EQ(FIELD(info.chInterfaceID), "CXP-board-0");
    // Taken after the first lookup, which had to refresh. The second lookup must leave this count
    // unchanged, or it did not use the cache.
    uint32_t nRefreshes = fgCxp.Count("TLUpdateInterfaceList");
    ASSERT_EQ(manager.GetInterfaceInfoByID("CXP-board", &info), ZT_OK);
    EXPECT_EQ(fgCxp.Count("TLUpdateInterfaceList"), nRefreshes);
    EXPECT_EQ(manager.GetInterfaceInfoByID("absent", &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.GetInterfaceInfoByID("", &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.GetInterfaceInfoByID(nullptr, &info), ZT_E_INVALID_PARAM);
}

// The last argument of AddInterface makes reading the devices of CML1 fail. On a frame grabber
// that interface is skipped and the cameras of the others are kept.
TEST_F(EnumManagerTest, FrameGrabberInterfaceWhoseDevicesCannotBeReadIsOnlyLogged) {
    fgCml.AddInterface("CML0", "CL");
    fgCml.AddDevice("CML0", MakeProducerDevice("d0", "CL", "s0"));
    fgCml.AddInterface("CML1", "CL", "Board", 0, true);
    ASSERT_EQ(manager.EnumDevicesEx2(0x80, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"s0"}));

    // The same on the virtual producer fails the virtual run.
    vir.AddInterface("VIF0", "VIRGEV");
    vir.AddDevice("VIF0", MakeProducerDevice("v0", "VIRGEV", "vs0"));
    vir.AddInterface("VIF1", "VIRGEV", "Board", 0, true);
    // The readable camera v0 is lost along with VIF1. Mask 0x10 selects no other source, so no
    // success elsewhere can hide the failure.
    EXPECT_EQ(manager.EnumDevicesEx2(0x10, &list, nullptr, kNoSort), MapGenTLError(-1010));
    EXPECT_EQ(list.nDeviceNum, 0u);
}

// The fourth argument, 1, marks GEV0 as a net-protocol interface. The frame-grabber run skips it
// and reports success with no devices.
TEST_F(EnumManagerTest, NetProtocolBoardInterfacesAreListedOnlyByCallerNamedEnumeration) {
    fgGev.AddInterface("GEV0", "GEV", "Board", 1);
    fgGev.AddDevice("GEV0", MakeProducerDevice("d0", "GEV", "s0"));
    ASSERT_EQ(manager.EnumDevicesEx2(0x40, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 0u);

    ZT_GENTL_IF_INFO_LIST ifList{};
    // The same producer, now opened by its path, lists the interface and its camera without that
    // filter.
    ASSERT_EQ(manager.EnumInterfacesByGenTL(&ifList, fgGev.Path().c_str()), ZT_OK);
    ASSERT_EQ(ifList.nInterfaceNum, 1u);
    ZT_GENTL_DEV_INFO_LIST devList{};
    ASSERT_EQ(manager.EnumDevicesByGenTL(ifList.pIFInfo[0], &devList), ZT_OK);
    ASSERT_EQ(devList.nDeviceNum, 1u);
    EXPECT_EQ(FIELD(devList.pDeviceInfo[0]->chSerialNumber), "s0");
}

// Listing goes in two steps: interfaces by producer path, then devices by one of the interface
// records returned. nCtiIndex in the record links it to the producer it came from.
TEST_F(EnumManagerTest, CallerNamedProducer) {
    custom.AddInterface("IF0", "U3V", "Custom board");
    custom.AddDevice("IF0", MakeProducerDevice("dev0", "U3V", "cs0"));
    custom.AddInterface("IF1", "GEV");
    ZT_GENTL_IF_INFO_LIST ifList{};
    ASSERT_EQ(manager.EnumInterfacesByGenTL(&ifList, custom.Path().c_str()), ZT_OK);
    ASSERT_EQ(ifList.nInterfaceNum, 2u);
    const ZT_GENTL_IF_INFO& first = *ifList.pIFInfo[0];
    EXPECT_EQ(FIELD(first.chInterfaceID), "IF0");
    EXPECT_EQ(FIELD(first.chTLType), "U3V");
    EXPECT_EQ(FIELD(first.chDisplayName), "Custom board");
    ZT_GENTL_DEV_INFO_LIST devList{};
    ASSERT_EQ(manager.EnumDevicesByGenTL(&first, &devList), ZT_OK);
    ASSERT_EQ(devList.nDeviceNum, 1u);
    EXPECT_EQ(FIELD(devList.pDeviceInfo[0]->chDeviceID), "dev0");
    EXPECT_EQ(FIELD(devList.pDeviceInfo[0]->chInterfaceID), "IF0");
    EXPECT_EQ(devList.pDeviceInfo[0]->nCtiIndex, first.nCtiIndex);

    // The same path again reuses the enumerator and its records.
    ZT_GENTL_IF_INFO_LIST again{};
    ASSERT_EQ(manager.EnumInterfacesByGenTL(&again, custom.Path().c_str()), ZT_OK);
    // Equal pointers show that the records were reused, which also keeps first, a reference into
    // them, valid.
    EXPECT_EQ(again.pIFInfo[0], ifList.pIFInfo[0]);

    // A copy that differs from a valid record just in its index, so the refusal below can come
    // from nothing else.
    ZT_GENTL_IF_INFO unknown = first;
    unknown.nCtiIndex = 77;
    EXPECT_EQ(manager.EnumDevicesByGenTL(&unknown, &devList), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.EnumInterfacesByGenTL(nullptr, custom.Path().c_str()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(manager.EnumInterfacesByGenTL(&ifList, nullptr), ZT_E_INVALID_PARAM);
}

// A producer that cannot be loaded is reported to the caller as an error and not as an empty
// success.
TEST_F(EnumManagerTest, AProducerThatCannotLoadFailsItsListing) {
    ZT_GENTL_IF_INFO_LIST ifList{};
    std::string strMissing = ModuleDir() + "NoSuchProducer.cti";
    EXPECT_EQ(manager.EnumInterfacesByGenTL(&ifList, strMissing.c_str()), ZT_E_NOT_LOADED);
    EXPECT_EQ(ifList.nInterfaceNum, 0u);
}

// Texts from a producer are cut to leave room for a terminator: 15 characters of serial number and
// user name, 31 of manufacturer name and 47 of manufacturer info. The last two are both filled
// from the vendor text. Native GigE records differ, as their serial number may use all 16
// characters.
TEST_F(EnumManagerTest, ProducerTextsAreCutToTheirFields) {
    FakeProducerDevice d = MakeProducerDevice("d0", "GEV", "");
    // 64 characters, no terminator in the producer's answer.
    memset(d.chSerial, 'S', sizeof(d.chSerial));
    memset(d.chVendor, 'V', sizeof(d.chVendor));
    memset(d.chUserName, 'U', sizeof(d.chUserName));
    fgGev.AddInterface("GEV0", "GEV");
    fgGev.AddDevice("GEV0", d);
    ASSERT_EQ(manager.EnumDevicesEx2(0x40, &list, nullptr, kNoSort), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    // Hides the fixture's gige library for the rest of the test.
    const ZT_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[0]->SpecialInfo.stGigEInfo;
    // std::string reads up to a terminator, so this form, unlike FIELD, depends on the text having
    // been ended inside its field.
    EXPECT_EQ(std::string(gige.chSerialNumber), std::string(15, 'S'));
    EXPECT_EQ(std::string(gige.chUserDefinedName), std::string(15, 'U'));
    EXPECT_EQ(std::string(gige.chManufacturerName), std::string(31, 'V'));
    EXPECT_EQ(std::string(gige.chManufacturerSpecificInfo), std::string(47, 'V'));
    EXPECT_EQ(gige.nOrigin, ZT_ORIGIN_FRAME_GRABBER);
}

}  // namespace
