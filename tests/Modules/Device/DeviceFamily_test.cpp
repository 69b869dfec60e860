/*
 * Checks what the concrete camera classes answer with no camera opened, so a change in one class
 * that breaks the common contract shows up here. One test drives five classes through the
 * CZtDevice interface and picks the expected status by class where they differ. The others look at
 * the stream-based classes, at binding a device record with Init, and at operations that a class
 * refuses. The tests build their devices directly, without a handle factory, so OnCreate and
 * OnDestroy are called by hand where they matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DebugDevice.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"
#include "Modules/Interface/GenTLInterface.h"

using namespace nsTessaro;

namespace {

// What every camera class answers before its transport has been opened.
TEST(DeviceFamily, CameraDefaultsBeforeOpen) {
    std::unique_ptr<CZtDevice> devices[] = {
        std::make_unique<CGigEDevice>(), std::make_unique<CU3VDevice>(),
        std::make_unique<CCamLDevice>(), std::make_unique<CGenTLDevice>(),
        std::make_unique<CDebugDevice>()};
    for (auto& pDevice : devices) {
        // The pointer is dereferenced so that typeid yields the dynamic class; a failure in the
        // shared loop then names the camera class it came from.
        SCOPED_TRACE(typeid(*pDevice).name());
        EXPECT_NE(pDevice->GetGenICam(), nullptr);
        // GetTlProxy returns a plain void pointer, so this holds only if it is the address of the
        // CTransportLayer object itself, not of an enclosing object with another base first.
        EXPECT_EQ(pDevice->GetTlProxy(), pDevice->GetPort());
        EXPECT_EQ(pDevice->OnCreate(), 0);
        EXPECT_EQ(pDevice->CloseDevice(), ZT_E_BAD_STATE);
        // The GigE camera configures its address with a temporary transport handle, which
        // cannot be made while no transport library is loaded; the GenTL camera asks its
        // producer, and an unbound one has none (an index out of range).
        const bool bGigE = dynamic_cast<CGigEDevice*>(pDevice.get()) != nullptr;
        const bool bGenTL = dynamic_cast<CGenTLDevice*>(pDevice.get()) != nullptr;
        EXPECT_EQ(pDevice->SetIpConfig(1), bGigE    ? ZT_E_NO_RESOURCE
                                           : bGenTL ? ZT_E_INVALID_PARAM
                                                    : ZT_E_NOT_SUPPORTED);
        // The Camera Link camera makes its serial line's handle for a baud rate; no library,
        // no handle.
        const bool bCamL = dynamic_cast<CCamLDevice*>(pDevice.get()) != nullptr;
        EXPECT_EQ(pDevice->SetDeviceBaudrate(115200), bGenTL ? ZT_E_INVALID_PARAM
                                                      : bCamL ? ZT_E_NO_RESOURCE
                                                              : ZT_E_NOT_SUPPORTED);
        EXPECT_EQ(pDevice->GetDeviceInfo(nullptr), ZT_E_INVALID_PARAM);
        // A null node list is no parameter error here: the call gets as far as the state check.
        // The null file name on the next line is refused as a parameter although the device is
        // closed as well.
        EXPECT_EQ(pDevice->FeatureSave("x.mfs", nullptr), ZT_E_BAD_STATE);
        EXPECT_EQ(pDevice->FeatureLoad(nullptr, nullptr), ZT_E_INVALID_PARAM);
        uint32_t length = 0;
        // Arguments are checked before the state. Without a place for the length the call is a
        // parameter error; with one, a null buffer of size 0 passes that check and the closed
        // device is reported.
        EXPECT_EQ(pDevice->GetGenICamXML(nullptr, 0, nullptr, false), ZT_E_INVALID_PARAM);
        EXPECT_EQ(pDevice->GetGenICamXML(nullptr, 0, &length, false), ZT_E_BAD_STATE);
        EXPECT_FALSE(pDevice->IsDeviceConnected());
        // The dialog flag can be set and read back on a device that was never opened.
        pDevice->SetParamsGUIOpen(true);
        EXPECT_TRUE(pDevice->IsParamsGUIOpen());
        EXPECT_EQ(pDevice->OnDestroy(), 0);
    }
}

TEST(DeviceFamily, StreamDevicesFixedAnswers) {
    CGigEDevice gige;
    CU3VDevice u3v;
    CGenTLDevice gentl;
    EXPECT_EQ(gige.GetTLayerType(), ZT_TLAYER_GIGE);
    EXPECT_EQ(u3v.GetTLayerType(), ZT_TLAYER_USB3);
    // The casts give the braced list one element type; three different pointer types would not
    // deduce.
    for (CStreamDevice* p : {static_cast<CStreamDevice*>(&gige), static_cast<CStreamDevice*>(&u3v),
                             static_cast<CStreamDevice*>(&gentl)}) {
        EXPECT_NE(p->GetStreamGrab(), nullptr);
        EXPECT_EQ(p->GetStreamGrab()->GetStreamIndex(), 0u);
        EXPECT_EQ(p->GetCtiIndex(), ZT_NO_CTI_INDEX);
        EXPECT_FALSE(p->IsCreatedByGenTL());
        CStreamGrab* pGrab = nullptr;
        // Stream 0 exists before opening, so index 1 is the first one out of range. A null output
        // pointer is refused even for the valid index.
        EXPECT_EQ(p->GetStreamHandle(1, &pGrab), ZT_E_INVALID_PARAM);
        EXPECT_EQ(p->GetStreamHandle(0, nullptr), ZT_E_INVALID_PARAM);
        EXPECT_EQ(p->GetStreamHandle(0, &pGrab), ZT_OK);
        EXPECT_EQ(pGrab, p->GetStreamGrab());
    }
    uint32_t count = 0;
    EXPECT_EQ(gige.GetStreamChannelNum(&count), ZT_E_BAD_STATE);  // known only once opened
    EXPECT_EQ(u3v.GetStreamChannelNum(&count), ZT_OK);
    EXPECT_EQ(count, 1u);
}

TEST(DeviceFamily, InitBindsTheRecordAndBuildsTheLogTag) {
    ZT_TS_DEVICE_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.nTLayerType = ZT_TLAYER_GIGE;
    std::strcpy(info.SpecialInfo.stGigEInfo.chModelName, "CAM-200");
    // The copy fills the serial field to its last byte and leaves no terminator, so the tag below
    // comes out right only if the reader stops at the field's length.
    std::memcpy(info.SpecialInfo.stGigEInfo.chSerialNumber, "0123456789ABCDEF", 16);  // full
    CGigEDevice gige;
    EXPECT_EQ(gige.Init(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(gige.Init(&info), ZT_OK);
    EXPECT_EQ(gige.GetDevID(), "CAM-200(0123456789ABCDEF)");
    // The GigE device asks the camera itself; without the transport there is no one to ask.
    ZT_TS_DEVICE_INFO copy;
    EXPECT_EQ(gige.GetDeviceInfo(&copy), ZT_E_NO_RESOURCE);

    CDebugDevice debug;
    // The same record is used twice with only the layer type changed, so the layer type alone
    // decides between refusal and success.
    info.nTLayerType = ZT_TLAYER_VIR_FG;
    EXPECT_EQ(debug.Init(&info), ZT_E_NOT_SUPPORTED);
    info.nTLayerType = ZT_TLAYER_GIGE;
    EXPECT_EQ(debug.Init(&info), ZT_OK);
}

TEST(DeviceFamily, OperationsTheClassesDoNotOffer) {
    CCamLDevice caml;
    CDebugDevice debug;
    EXPECT_EQ(caml.OpenDeviceForUpgrade(1, 0), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(debug.OpenDeviceForUpgrade(1, 0), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(caml.ForceIpEx(1, 2, 3), ZT_E_NOT_SUPPORTED);
    CU3VDevice u3v;
    EXPECT_EQ(u3v.ForceIpEx(1, 2, 3), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(u3v.SetTransmissionType(nullptr, 0), ZT_E_NOT_SUPPORTED);
}

}  // namespace
