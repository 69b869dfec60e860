// The fixed-feature family: older calls that each read or write one well-known feature
// without naming its node. One table (GenICamFixedFeatures.cpp) says, per member, which node
// and type it reaches, which checks the facade makes and which companion features it
// switches around the access.
#pragma once

#include <cstdint>

#include "Tessaro/ZtImageInfo.h"

namespace nsTessaro {

class CZtXmlParse;

enum class EFixedFeature : uint32_t {
    Width,
    Height,
    AOIoffsetX,
    AOIoffsetY,
    AutoExposureTimeLower,
    AutoExposureTimeUpper,
    Brightness,
    FrameRate,
    Gain,
    ExposureTime,
    PixelFormat,
    AcquisitionMode,
    GainMode,
    ExposureAutoMode,
    TriggerMode,
    TriggerDelay,
    TriggerSource,
    TriggerSoftwareExecute,
    GammaSelector,
    Gamma,
    Sharpness,
    Hue,
    Saturation,
    BalanceWhiteAuto,
    BalanceRatioRed,
    BalanceRatioGreen,
    BalanceRatioBlue,
    DeviceUserID,
    BurstFrameCount,
    AcquisitionLineRate,
    HeartBeatTimeout,
    BoardDeviceType,
    GevSCPSPacketSize,
    GevSCPD,
    GevSCDA,
    GevSCSP,
    Count
};

// The value a setter takes: u32 for Integer and Enumeration members, float for Float ones,
// text for the String one; commands take none.
struct FixedValue {
    uint32_t nValue = 0;
    float fValue = 0.0f;
    const char* pText = nullptr;
};

// What the facade checks before it reaches the node map, in this order.
enum class EFixedCheck : uint8_t {
    None,         // no such direction
    Plain,        // [null record] then no owner or not open
    NoNullTest,   // no owner or not open; a null record fails in the node map
    GigE,         // null record, then no owner (answers from a loaded description when closed)
    NullText,     // null text, then no owner or not open
    NotGrabbing,  // no owner, not open, or grabbing
    OwnerOnly,    // no owner
};

struct FixedFeatureInfo {
    const char* pName;  // node name (for the log and tests)
    EFixedCheck eGetCheck;
    EFixedCheck eSetCheck;
};

// The table row of a member; null for Count and out-of-range values.
const FixedFeatureInfo* FixedFeatureOf(EFixedFeature eFeature);

// Node-map side of the family: no lock, no state test. A getter's record type follows the
// member's node type (ZT_TS_INT_VALUE, ZT_TS_FLOAT_VALUE, ZT_TS_ENUM_VALUE,
// ZT_TS_STRING_VALUE; a u32 for GevSCDA and GevSCSP). Reads go through the value cache.
uint32_t FixedFeatureGet(CZtXmlParse& parse, EFixedFeature eFeature, void* pRecord);
uint32_t FixedFeatureSet(CZtXmlParse& parse, EFixedFeature eFeature, const FixedValue& value);
// Width, Height, frame rate and pixel formats into one record; each failure ends the fill.
uint32_t FixedImageInfo(CZtXmlParse& parse, ZT_TS_IMAGE_BASIC_INFO* pInfo);

}  // namespace nsTessaro
