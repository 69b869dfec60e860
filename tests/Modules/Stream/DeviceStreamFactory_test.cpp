// The factory picks the stream class by layer type; each class answers what it does not offer
// as its transport fixes.
#include <gtest/gtest.h>

#include <memory>

#include "Modules/Stream/DeviceStreamFactory.h"
#include "Modules/Stream/GenTLStream.h"
#include "Modules/Stream/GigEStream.h"
#include "Modules/Stream/U3VStream.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace {

using namespace nsTessaro;

// Checks which stream class CreateDeviceStream returns for a layer type, and what a fresh stream
// answers while the transport library is absent. KindOf turns the returned interface pointer into
// an enum value by its runtime type, so a table of types can be compared in one loop. The later
// tests call the interface directly and tell three refusals apart: not supported, bad state for a
// missing handle, and not loaded once a call gets as far as the library. The not-loaded results
// hold only where that library cannot be used.
enum class Kind { GigE, U3V, GenTL, None };

// The first matching cast wins. None covers two outcomes, a null pointer and a stream of some
// other class, so a None row in the table accepts either.
Kind KindOf(IDeviceStream* p) {
    if (p == nullptr)
        return Kind::None;
    if (dynamic_cast<CGigEStream*>(p) != nullptr)
        return Kind::GigE;
    if (dynamic_cast<CU3VStream*>(p) != nullptr)
        return Kind::U3V;
    if (dynamic_cast<CGenTLStream*>(p) != nullptr)
        return Kind::GenTL;
    return Kind::None;
}

TEST(DeviceStreamFactory, ChoosesTheStreamClassByLayerType) {
    const struct {
        // The type must be matched as a whole value, not bit by bit: the last row joins two
        // supported types and still has to give None.
        uint32_t nType;
        Kind eKind;
    } cases[] = {
        {ZT_TLAYER_GIGE, Kind::GigE},
        {ZT_TLAYER_USB3, Kind::U3V},
        {ZT_TLAYER_VIR_GIGE, Kind::GenTL},
        {ZT_TLAYER_VIR_USB3, Kind::GenTL},
        {ZT_TLAYER_FG_GIGE, Kind::GenTL},
        {ZT_TLAYER_FG_CAML, Kind::GenTL},
        {ZT_TLAYER_FG_CXP, Kind::GenTL},
        {ZT_TLAYER_FG_XOF, Kind::GenTL},
        {ZT_TLAYER_VIR_FG, Kind::GenTL},
        {ZT_TLAYER_CAML, Kind::None},
        {ZT_TLAYER_DEBUG, Kind::None},
        {0, Kind::None},
        {0x1000, Kind::None},
        {ZT_TLAYER_GIGE | ZT_TLAYER_USB3, Kind::None},
    };
    for (const auto& c : cases) {
        DeviceStreamArgs stArgs;
        stArgs.nTLayerType = c.nType;
        stArgs.strLogTag = "Model(SN1)";
        std::unique_ptr<IDeviceStream> pStream = CreateDeviceStream(stArgs);
        EXPECT_EQ(KindOf(pStream.get()), c.eKind) << std::hex << c.nType;
    }
}

TEST(DeviceStreamFactory, PassesItsArgumentsToTheStream) {
    DeviceStreamArgs stArgs{ZT_TLAYER_GIGE, "Cam(A1)", 2, -1};
    auto pGigE = CreateDeviceStream(stArgs);
    auto* pG = dynamic_cast<CGigEStream*>(pGigE.get());
    // The cast yields null for any other class, so the test must stop here before pG is used.
    ASSERT_NE(pG, nullptr);
    EXPECT_EQ(pG->GetChannel(), 2u);
    EXPECT_EQ(pG->GetLogTag(), "Cam(A1)");

    // The third value is read back as the channel of one class, the fourth as the producer index
    // of the other, so each half gives the one it reads a distinctive number: 2 above, 3 here.
    stArgs = {ZT_TLAYER_FG_CXP, "DevId7", 0, 3};
    auto pGenTL = CreateDeviceStream(stArgs);
    auto* pT = dynamic_cast<CGenTLStream*>(pGenTL.get());
    ASSERT_NE(pT, nullptr);
    EXPECT_EQ(pT->GetProducerIndex(), 3);
    EXPECT_EQ(pT->GetTLayerType(), ZT_TLAYER_FG_CXP);
    EXPECT_EQ(pT->GetLogTag(), "DevId7");
}

TEST(DeviceStreamDefaults, GenTLStreamHasNoLibraryQueueSettings) {
    auto p = CreateDeviceStream({ZT_TLAYER_FG_GIGE, "d", 0, 0});
    ASSERT_NE(p, nullptr);
    int nHandle = 0;
    EXPECT_EQ(p->SetDevHandle(&nHandle), ZT_OK);
    // A marker value: the refused getter must leave the caller's variable alone, so 77 has to
    // survive the call.
    uint32_t nStrategy = 77;
    EXPECT_EQ(p->SetGrabStrategy(1), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(p->GetGrabStrategy(&nStrategy), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(nStrategy, 77u);
    EXPECT_EQ(p->SetOutputQueueSize(4), ZT_E_NOT_SUPPORTED);
    // Unlike the queue settings, these calls answer OK, so a caller needs no special case for this
    // class.
    EXPECT_EQ(p->SetFastQuit(1), ZT_OK);
    EXPECT_EQ(p->SetAcquisitionState(0), ZT_OK);
    EXPECT_EQ(p->UpdateStreamPayloadTimeout(640, 0.0f), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(p->Close(), ZT_OK);
}

TEST(DeviceStreamDefaults, GigEStreamRefusesWithoutHandleWhereItChecksOne) {
    auto p = CreateDeviceStream({ZT_TLAYER_GIGE, "g", 1, -1});
    ASSERT_NE(p, nullptr);
    DeviceKeyParams stParams{};
    uint64_t nPayload = 0;
    uint32_t nAlign = 0;
    uint8_t buffer[8];
    // These four calls stop at the handle check. The same StartAcquisition call after the loop,
    // with a handle set, gets further and fails for another reason.
    EXPECT_EQ(p->StartAcquisition(&stParams), ZT_E_BAD_STATE);
    EXPECT_EQ(p->GetPayloadSize(&stParams, &nPayload, &nAlign), ZT_E_BAD_STATE);
    EXPECT_EQ(p->RegisterBuffer(buffer, sizeof(buffer), 5), ZT_E_BAD_STATE);
    EXPECT_EQ(p->UnRegisterBuffer(buffer), ZT_E_BAD_STATE);
    // Not offered by this transport, with or without a handle.
    for (int nRound = 0; nRound < 2; ++nRound) {
        EXPECT_EQ(p->GetTransferInfo(nullptr), ZT_E_NOT_SUPPORTED);
        EXPECT_EQ(p->UpdateStreamPayloadTimeout(0, 1000.0f), ZT_E_NOT_SUPPORTED);
        EXPECT_EQ(p->SetAcquisitionState(1), ZT_OK);
        int nHandle = 0;
        // Set last in the round, so round 0 makes the calls above without a handle and round 1
        // repeats them with one.
        EXPECT_EQ(p->SetDevHandle(&nHandle), ZT_OK);
    }
    EXPECT_EQ(p->StartAcquisition(&stParams), ZT_E_NOT_LOADED)
        << "past the handle check, to the absent library";
    EXPECT_EQ(p->Close(), ZT_OK);
}

TEST(DeviceStreamDefaults, U3VStreamNeedsItsHandleForAllButStopAndState) {
    auto p = CreateDeviceStream({ZT_TLAYER_USB3, "u", 0, -1});
    ASSERT_NE(p, nullptr);
    uint32_t nValue = 0;
    EXPECT_EQ(p->SetImageNodeNum(4, false), ZT_E_BAD_STATE);
    EXPECT_EQ(p->SetGrabStrategy(0), ZT_E_BAD_STATE);
    EXPECT_EQ(p->GetValidImageNum(&nValue), ZT_E_BAD_STATE);
    EXPECT_EQ(p->SetFastQuit(1), ZT_E_BAD_STATE);
    // The GigE stream answers this call with not supported; here the missing handle is what stops
    // it.
    EXPECT_EQ(p->UpdateStreamPayloadTimeout(0, 0.0f), ZT_E_BAD_STATE);
    EXPECT_EQ(p->RegisterStreamExceptionCallBack(nullptr, "SN"), ZT_E_BAD_STATE);
    // These two reach the library without a handle check: here the absent library answers.
    EXPECT_EQ(p->SetAcquisitionState(0), ZT_E_NOT_LOADED) << "no handle check";
    EXPECT_EQ(p->StopAcquisition(), ZT_E_NOT_LOADED) << "no handle check";
}

}  // namespace
