// The fixed-feature table and the node-map side of its members. Every read goes through the
// value cache; the members log nothing and do not tell the stream about changes.
#include "Modules/GenICam/GenICamFixedFeatures.h"

#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Maps each member of EFixedFeature to one row of a constant table and carries out its reads and
// writes on the parser as that row says. A get is either a plain typed read or a special one,
// which may switch other features for the time of the read and then restore them. A set first
// prepares the companion features, which stay changed, and then makes the plain typed write. The
// image record is built from four such gets. Nothing here takes a lock or tests the state, so the
// caller has to do both first.
enum class EType : uint8_t { Int, Float, Enum, String, Command };

// How a getter reads.
enum class EGet : uint8_t {
    None,
    Plain,
    FrameRate,         // limits of AcquisitionFrameRate, value of ResultingFrameRate
    ExposureAutoMode,  // ExposureMode switched off around the read
    BalanceRatio,      // white balance auto off and selector on the channel around the read
    CurrentU32,        // only the current value, into a u32
};

// How a setter writes.
enum class ESet : uint8_t {
    None,
    Plain,
    EnumOffFirst,    // companion Enumeration := 0 (status ignored), then write
    BoolOnFirst,     // companion Boolean := true (status ignored), then write
    BoolOnRequired,  // companion Boolean := true (failure returned), then write
    BalanceRatio,    // BalanceWhiteAuto := 0, BalanceRatioSelector := channel, then write
    Execute,
};

// The two check fields are only copied out for the facade, while eGet and eSet steer the code in
// this file. A direction that a member lacks has None in both its check and its method; keep the
// two in step when a row is changed.
struct Row {
    EFixedFeature eFeature;
    const char* pNode;
    EType eType;
    EFixedCheck eGetCheck;
    EGet eGet;
    EFixedCheck eSetCheck;
    ESet eSet;
    // Must be set for EnumOffFirst, BoolOnFirst and BoolOnRequired, which pass it to the parser
    // without a test; null in the other rows.
    const char* pCompanion;  // companion feature of the setter
    // Written as the value of BalanceRatioSelector: 0 for red, 1 for green, 2 for blue. Other rows
    // carry an unused 0.
    uint32_t nSelector;      // colour channel of the balance ratios
};

using C = EFixedCheck;
using F = EFixedFeature;

// clang-format off
constexpr Row kRows[] = {
    {F::Width,                  "Width",                      EType::Int,     C::NoNullTest, EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::Height,                 "Height",                     EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AOIoffsetX,             "OffsetX",                    EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AOIoffsetY,             "OffsetY",                    EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AutoExposureTimeLower,  "AutoExposureTimeLowerLimit", EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AutoExposureTimeUpper,  "AutoExposureTimeUpperLimit", EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::Brightness,             "Brightness",                 EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::FrameRate,              "AcquisitionFrameRate",       EType::Float,   C::Plain,      EGet::FrameRate,        C::Plain,       ESet::BoolOnRequired, "AcquisitionFrameRateEnable", 0},
    {F::Gain,                   "Gain",                       EType::Float,   C::Plain,      EGet::Plain,            C::Plain,       ESet::EnumOffFirst,   "GainAuto", 0},
    {F::ExposureTime,           "ExposureTime",               EType::Float,   C::Plain,      EGet::Plain,            C::Plain,       ESet::EnumOffFirst,   "ExposureAuto", 0},
    {F::PixelFormat,            "PixelFormat",                EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AcquisitionMode,        "AcquisitionMode",            EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::GainMode,               "GainAuto",                   EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::ExposureAutoMode,       "ExposureAuto",               EType::Enum,    C::Plain,      EGet::ExposureAutoMode, C::Plain,       ESet::EnumOffFirst,   "ExposureMode", 0},
    {F::TriggerMode,            "TriggerMode",                EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::TriggerDelay,           "TriggerDelay",               EType::Float,   C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::TriggerSource,          "TriggerSource",              EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::TriggerSoftwareExecute, "TriggerSoftware",            EType::Command, C::None,       EGet::None,             C::Plain,       ESet::Execute,        nullptr, 0},
    {F::GammaSelector,          "GammaSelector",              EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::Gamma,                  "Gamma",                      EType::Float,   C::Plain,      EGet::Plain,            C::Plain,       ESet::BoolOnFirst,    "GammaEnable", 0},
    {F::Sharpness,              "Sharpness",                  EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::BoolOnFirst,    "SharpnessEnable", 0},
    {F::Hue,                    "Hue",                        EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::BoolOnFirst,    "HueEnable", 0},
    {F::Saturation,             "Saturation",                 EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::BoolOnFirst,    "SaturationEnable", 0},
    {F::BalanceWhiteAuto,       "BalanceWhiteAuto",           EType::Enum,    C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::BalanceRatioRed,        "BalanceRatio",               EType::Int,     C::Plain,      EGet::BalanceRatio,     C::Plain,       ESet::BalanceRatio,   nullptr, 0},
    {F::BalanceRatioGreen,      "BalanceRatio",               EType::Int,     C::Plain,      EGet::BalanceRatio,     C::Plain,       ESet::BalanceRatio,   nullptr, 1},
    {F::BalanceRatioBlue,       "BalanceRatio",               EType::Int,     C::Plain,      EGet::BalanceRatio,     C::Plain,       ESet::BalanceRatio,   nullptr, 2},
    {F::DeviceUserID,           "DeviceUserID",               EType::String,  C::Plain,      EGet::Plain,            C::NullText,    ESet::Plain,          nullptr, 0},
    {F::BurstFrameCount,        "AcquisitionBurstFrameCount", EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::AcquisitionLineRate,    "AcquisitionLineRate",        EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::HeartBeatTimeout,       "GevHeartbeatTimeout",        EType::Int,     C::Plain,      EGet::Plain,            C::Plain,       ESet::Plain,          nullptr, 0},
    {F::BoardDeviceType,        "BoardDeviceType",            EType::Int,     C::Plain,      EGet::Plain,            C::None,        ESet::None,           nullptr, 0},
    {F::GevSCPSPacketSize,      "GevSCPSPacketSize",          EType::Int,     C::GigE,       EGet::Plain,            C::NotGrabbing, ESet::Plain,          nullptr, 0},
    {F::GevSCPD,                "GevSCPD",                    EType::Int,     C::GigE,       EGet::Plain,            C::OwnerOnly,   ESet::Plain,          nullptr, 0},
    {F::GevSCDA,                "GevSCDA",                    EType::Int,     C::GigE,       EGet::CurrentU32,       C::None,        ESet::None,           nullptr, 0},
    {F::GevSCSP,                "GevSCSP",                    EType::Int,     C::GigE,       EGet::CurrentU32,       C::None,        ESet::None,           nullptr, 0},
};
// clang-format on

constexpr bool RowsInOrder() {
    // Walks the table at compile time with i as the expected enum value: the row at index 3 must
    // be AOIoffsetY, whose value is 3. A swapped or doubled row fails inside the loop, and the
    // final comparison catches rows missing at the end.
    uint32_t i = 0;
    for (const Row& row : kRows)
        if (static_cast<uint32_t>(row.eFeature) != i++)
            return false;
    return i == static_cast<uint32_t>(F::Count);
}
static_assert(RowsInOrder(), "one row per member, in the order of EFixedFeature");

// Indexes the table directly by enum value, which is correct only because of the assertion above.
// Count and larger values give null.
const Row* RowOf(EFixedFeature eFeature) {
    const uint32_t i = static_cast<uint32_t>(eFeature);
    return i < static_cast<uint32_t>(F::Count) ? &kRows[i] : nullptr;
}

// The row's type decides what pRecord is cast to. The compiler cannot check a void pointer, so the
// caller must pass the record type that belongs to the member. Null is not tested here and reaches
// the parser.
uint32_t PlainRead(CZtXmlParse& parse, const Row& row, void* pRecord) {
    switch (row.eType) {
        case EType::Int:
            return parse.GetIntValue(row.pNode, static_cast<ZT_TS_INT_VALUE*>(pRecord), false);
        case EType::Float:
            return parse.GetFloatValue(row.pNode, static_cast<ZT_TS_FLOAT_VALUE*>(pRecord), false);
        case EType::Enum:
            return parse.GetEnumValue(row.pNode, static_cast<ZT_TS_ENUM_VALUE*>(pRecord), false);
        case EType::String:
            return parse.GetStringValue(row.pNode, static_cast<ZT_TS_STRING_VALUE*>(pRecord),
                                        false);
        case EType::Command:
            break;
    }
    return ZT_E_NOT_SUPPORTED;
}

// The row's type picks the one field of the value that is used; a command uses none of them.
uint32_t PlainWrite(CZtXmlParse& parse, const Row& row, const FixedValue& value) {
    switch (row.eType) {
        case EType::Int:
            // The unsigned 32-bit value is widened, so 0xFFFFFFFF is written as 4294967295, not as
            // -1; negative integers cannot be set this way.
            return parse.SetIntValue(row.pNode, static_cast<int64_t>(value.nValue));
        case EType::Float:
            return parse.SetFloatValue(row.pNode, value.fValue);
        case EType::Enum:
            return parse.SetEnumValue(row.pNode, value.nValue);
        case EType::String:
            return parse.SetStringValue(row.pNode, value.pText);
        case EType::Command:
            return parse.SetCommandValue(row.pNode);
    }
    return ZT_E_NOT_SUPPORTED;
}

// Reads BalanceRatio on one channel. Whatever it switched (the auto mode, the selector) is
// switched back on every path; the first failure is the result.
uint32_t ReadBalanceRatio(CZtXmlParse& parse, uint32_t nChannel, ZT_TS_INT_VALUE* pValue) {
    ZT_TS_ENUM_VALUE autoMode{};
    uint32_t nRet = parse.GetEnumValue("BalanceWhiteAuto", &autoMode, false);
    if (nRet != ZT_OK)
        return nRet;
    // Any non-zero mode counts as on, and the exact value is kept: a mode of 2 is switched to 0
    // and later written back as 2.
    const bool bAutoSwitched = autoMode.nValue != 0;
    if (bAutoSwitched) {
        nRet = parse.SetEnumValue("BalanceWhiteAuto", 0);
        // The switch was refused, so there is nothing to restore and a direct return is fine. Past
        // this point failures must fall through to the restore at the end.
        if (nRet != ZT_OK)
            return nRet;
    }

    ZT_TS_ENUM_VALUE selector{};
    nRet = parse.GetEnumValue("BalanceRatioSelector", &selector, false);
    if (nRet == ZT_OK) {
        // The selector is written only when it is on another channel. To read channel 1 with the
        // selector on 0, it writes 1, reads BalanceRatio and writes 0 back; with the selector
        // already on 1, the read alone is enough.
        if (selector.nValue != nChannel) {
            nRet = parse.SetEnumValue("BalanceRatioSelector", nChannel);
            if (nRet == ZT_OK) {
                nRet = parse.GetIntValue("BalanceRatio", pValue, false);
                // Written back even when the read failed; the status of this write counts only if
                // the read succeeded, so it cannot hide the first failure.
                const uint32_t nBack = parse.SetEnumValue("BalanceRatioSelector", selector.nValue);
                if (nRet == ZT_OK)
                    nRet = nBack;
            }
        } else {
            nRet = parse.GetIntValue("BalanceRatio", pValue, false);
        }
    }

    // Also reached when the selector could not be read or written. The selector is restored before
    // the auto mode, the reverse of the order in which they were switched.
    if (bAutoSwitched) {
        const uint32_t nBack = parse.SetEnumValue("BalanceWhiteAuto", autoMode.nValue);
        if (nRet == ZT_OK)
            nRet = nBack;
    }
    return nRet;
}

// Reads ExposureAuto with ExposureMode off, and puts ExposureMode back on every path.
uint32_t ReadExposureAutoMode(CZtXmlParse& parse, ZT_TS_ENUM_VALUE* pValue) {
    ZT_TS_ENUM_VALUE mode{};
    uint32_t nRet = parse.GetEnumValue("ExposureMode", &mode, false);
    if (nRet != ZT_OK)
        return nRet;
    // Already off, so one read is enough and nothing has to be put back.
    if (mode.nValue == 0)
        return parse.GetEnumValue("ExposureAuto", pValue, false);
    nRet = parse.SetEnumValue("ExposureMode", 0);
    if (nRet != ZT_OK)
        return nRet;
    // ExposureMode is now off on the device, so there must be no return between this read and the
    // write-back. If both fail, the read's code is returned.
    nRet = parse.GetEnumValue("ExposureAuto", pValue, false);
    const uint32_t nBack = parse.SetEnumValue("ExposureMode", mode.nValue);
    return nRet == ZT_OK ? nBack : nRet;
}

// Merges two nodes into one record. If AcquisitionFrameRate reports limits of 1 and 60 and
// ResultingFrameRate a value of 24.5, the record gets 1, 60 and 24.5. The null test is needed
// because this function writes to the record itself instead of passing it to the parser.
uint32_t ReadFrameRate(CZtXmlParse& parse, ZT_TS_FLOAT_VALUE* pValue) {
    if (pValue == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_TS_FLOAT_VALUE limits{};
    uint32_t nRet = parse.GetFloatValue("AcquisitionFrameRate", &limits, false);
    if (nRet != ZT_OK)
        return nRet;
    // Stored before the second read, so if that read fails the record has new limits beside its
    // old value.
    pValue->fMaxValue = limits.fMaxValue;
    pValue->fMinValue = limits.fMinValue;
    ZT_TS_FLOAT_VALUE resulting{};
    nRet = parse.GetFloatValue("ResultingFrameRate", &resulting, false);
    if (nRet != ZT_OK)
        return nRet;
    pValue->fValue = resulting.fValue;
    return ZT_OK;
}

}  // namespace

// Built from the table once, on the first call; C++ makes the initialisation of a local static
// thread-safe. The returned pointer stays valid while the program runs, and callers must test it
// for null.
const FixedFeatureInfo* FixedFeatureOf(EFixedFeature eFeature) {
    static const auto kInfos = [] {
        // The array is wrapped in a struct because a lambda cannot return a bare array by value.
        struct Infos {
            FixedFeatureInfo a[static_cast<uint32_t>(F::Count)];
        } infos{};
        for (const Row& row : kRows)
            infos.a[static_cast<uint32_t>(row.eFeature)] = {row.pNode, row.eGetCheck,
                                                            row.eSetCheck};
        return infos;
    }();
    const uint32_t i = static_cast<uint32_t>(eFeature);
    return i < static_cast<uint32_t>(F::Count) ? &kInfos.a[i] : nullptr;
}

uint32_t FixedFeatureGet(CZtXmlParse& parse, EFixedFeature eFeature, void* pRecord) {
    const Row* pRow = RowOf(eFeature);
    if (pRow == nullptr || pRow->eGet == EGet::None)
        return ZT_E_NOT_SUPPORTED;
    switch (pRow->eGet) {
        case EGet::Plain:
            return PlainRead(parse, *pRow, pRecord);
        case EGet::FrameRate:
            return ReadFrameRate(parse, static_cast<ZT_TS_FLOAT_VALUE*>(pRecord));
        case EGet::ExposureAutoMode:
            return ReadExposureAutoMode(parse, static_cast<ZT_TS_ENUM_VALUE*>(pRecord));
        case EGet::BalanceRatio:
            return ReadBalanceRatio(parse, pRow->nSelector, static_cast<ZT_TS_INT_VALUE*>(pRecord));
        // The caller passes a single uint32_t, so the full integer record is read into a local and
        // only its current value is copied out. On failure the caller's number is left untouched.
        case EGet::CurrentU32: {
            if (pRecord == nullptr)
                return ZT_E_INVALID_PARAM;
            ZT_TS_INT_VALUE value{};
            const uint32_t nRet = parse.GetIntValue(pRow->pNode, &value, false);
            if (nRet == ZT_OK)
                *static_cast<uint32_t*>(pRecord) = value.nValue;
            return nRet;
        }
        case EGet::None:
            break;
    }
    return ZT_E_NOT_SUPPORTED;
}

// Prepares the device and then makes the typed write. Setting FrameRate, for example, turns
// AcquisitionFrameRateEnable on and then writes the rate. Nothing is put back afterwards, not even
// when a later step fails.
uint32_t FixedFeatureSet(CZtXmlParse& parse, EFixedFeature eFeature, const FixedValue& value) {
    const Row* pRow = RowOf(eFeature);
    if (pRow == nullptr || pRow->eSet == ESet::None)
        return ZT_E_NOT_SUPPORTED;
    switch (pRow->eSet) {
        case ESet::EnumOffFirst:
            // With the status ignored, a device that refuses the GainAuto write still gets its
            // Gain write, and the caller sees only the result of the latter.
            parse.SetEnumValue(pRow->pCompanion, 0);
            break;
        case ESet::BoolOnFirst:
            parse.SetBooleanValue(pRow->pCompanion, true);
            break;
        case ESet::BoolOnRequired: {
            const uint32_t nRet = parse.SetBooleanValue(pRow->pCompanion, true);
            if (nRet != ZT_OK)
                return nRet;
            break;
        }
        case ESet::BalanceRatio: {
            // The selector has to be set before the ratio, because BalanceRatio stands for the
            // channel selected at that moment. For blue the writes are BalanceWhiteAuto 0,
            // BalanceRatioSelector 2, then BalanceRatio. Unlike the read, this leaves the auto
            // mode off and the selector on the channel.
            uint32_t nRet = parse.SetEnumValue("BalanceWhiteAuto", 0);
            if (nRet != ZT_OK)
                return nRet;
            nRet = parse.SetEnumValue("BalanceRatioSelector", pRow->nSelector);
            if (nRet != ZT_OK)
                return nRet;
            break;
        }
        // Execute needs no preparation: the row's Command type makes PlainWrite run the command.
        case ESet::None:
        case ESet::Plain:
        case ESet::Execute:
            break;
    }
    return PlainWrite(parse, *pRow, value);
}

// Makes four gets in a fixed order and copies each result at once. A failure therefore leaves a
// partly filled record: if the frame rate cannot be read, width and height are already new while
// the rate and the pixel formats are untouched.
uint32_t FixedImageInfo(CZtXmlParse& parse, ZT_TS_IMAGE_BASIC_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_TS_INT_VALUE width{};
    uint32_t nRet = FixedFeatureGet(parse, F::Width, &width);
    if (nRet != ZT_OK)
        return nRet;
    pInfo->nWidthValue = static_cast<uint16_t>(width.nValue);
    pInfo->nWidthMin = static_cast<uint16_t>(width.nMinValue);
    pInfo->nWidthMax = width.nMaxValue & 0xFFFFu;
    pInfo->nWidthInc = width.nIncrement;

    ZT_TS_INT_VALUE height{};
    nRet = FixedFeatureGet(parse, F::Height, &height);
    if (nRet != ZT_OK)
        return nRet;
    pInfo->nHeightValue = height.nValue;
    pInfo->nHeightMin = height.nMinValue;
    pInfo->nHeightMax = height.nMaxValue;
    pInfo->nHeightInc = height.nIncrement;

    ZT_TS_FLOAT_VALUE rate{};
    // Goes through the special frame-rate read, so the value is the resulting rate while the
    // limits are those of the adjustable one.
    nRet = FixedFeatureGet(parse, F::FrameRate, &rate);
    if (nRet != ZT_OK)
        return nRet;
    pInfo->fFrameRateValue = rate.fValue;
    pInfo->fFrameRateMin = rate.fMinValue;
    pInfo->fFrameRateMax = rate.fMaxValue;

    ZT_TS_ENUM_VALUE pixel{};
    nRet = FixedFeatureGet(parse, F::PixelFormat, &pixel);
    if (nRet != ZT_OK)
        return nRet;
    pInfo->enPixelType = pixel.nValue;
    // The cap applies to both the reported count and the copy, so the two agree and formats beyond
    // ZT_MAX_PIXEL_FORMAT_NUM are dropped without an error.
    const uint32_t nCount =
        pixel.nEntryNum < ZT_MAX_PIXEL_FORMAT_NUM ? pixel.nEntryNum : ZT_MAX_PIXEL_FORMAT_NUM;
    pInfo->nSupportedPixelFmtNum = nCount;
    // The length is counted in uint32_t units, so both lists must keep four-byte elements.
    std::memcpy(pInfo->enPixelList, pixel.nEntryValues, nCount * sizeof(uint32_t));
    return ZT_OK;
}

}  // namespace nsTessaro
