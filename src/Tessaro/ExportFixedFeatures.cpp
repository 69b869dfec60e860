// The fixed-feature family: one feature per export, on the CGenICam of a device or GenTL
// interface handle, which names the node and makes the companion writes.
#include "Tessaro/ExportNodeMap.h"
#include "Tessaro/ZtFixedFeatureApi.h"

using namespace nsTessaro;

// A getter with its record and a setter with its value, each reaching the CGenICam method
// of its own name.
#define ZT_FIXED_FEATURE(Prefix, Name, Record, Value)                                    \
    ZT_API uint32_t Prefix##Get##Name(void* hHandle, Record* pstValue) {                 \
        return OnNodeMap(hHandle, {pstValue},                                            \
                         [=](CGenICam* p) { return p->Get##Name(pstValue); });           \
    }                                                                                    \
    ZT_API uint32_t Prefix##Set##Name(void* hHandle, Value value) {                      \
        return OnNodeMap(hHandle, {}, [=](CGenICam* p) { return p->Set##Name(value); }); \
    }

// Each line here expands into a pair of C exports, a getter that fills a typed record and a setter
// that takes a plain value, and both run through OnNodeMap on the caller's handle.
// ZT_FIXED_FEATURE(ZT_TS_, Width, ...) yields ZT_TS_GetWidth and ZT_TS_SetWidth, which call
// GetWidth and SetWidth on the CGenICam. The pasted name must therefore match a method pair there,
// and the record and value types must suit it. Features that don't fit this shape, such as
// strings, commands and read-only registers, are written out by hand after the #undef.
ZT_FIXED_FEATURE(ZT_TS_, Width, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, Height, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AOIoffsetX, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AOIoffsetY, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AutoExposureTimeLower, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AutoExposureTimeUpper, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, Brightness, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, FrameRate, ZT_TS_FLOAT_VALUE, float)
ZT_FIXED_FEATURE(ZT_TS_, Gain, ZT_TS_FLOAT_VALUE, float)
ZT_FIXED_FEATURE(ZT_TS_, ExposureTime, ZT_TS_FLOAT_VALUE, float)
ZT_FIXED_FEATURE(ZT_TS_, PixelFormat, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AcquisitionMode, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, GainMode, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, ExposureAutoMode, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, TriggerMode, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, TriggerDelay, ZT_TS_FLOAT_VALUE, float)
ZT_FIXED_FEATURE(ZT_TS_, TriggerSource, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, GammaSelector, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, Gamma, ZT_TS_FLOAT_VALUE, float)
ZT_FIXED_FEATURE(ZT_TS_, Sharpness, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, Hue, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, Saturation, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, BalanceWhiteAuto, ZT_TS_ENUM_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, BalanceRatioRed, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, BalanceRatioGreen, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, BalanceRatioBlue, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, BurstFrameCount, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, AcquisitionLineRate, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_TS_, HeartBeatTimeout, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_GIGE_, GevSCPSPacketSize, ZT_TS_INT_VALUE, uint32_t)
ZT_FIXED_FEATURE(ZT_GIGE_, GevSCPD, ZT_TS_INT_VALUE, uint32_t)

#undef ZT_FIXED_FEATURE

ZT_API uint32_t ZT_TS_GetDeviceUserID(void* hHandle, ZT_TS_STRING_VALUE* pstValue) {
    // Written by hand because the matching setter takes a C string, which needs a null check that
    // the macro's setter doesn't make.
    return OnNodeMap(hHandle, {pstValue},
                     [=](CGenICam* p) { return p->GetDeviceUserID(pstValue); });
}

// The string is listed as a required pointer, unlike the numeric values of the generated setters,
// which are passed with an empty list.
ZT_API uint32_t ZT_TS_SetDeviceUserID(void* hHandle, const char* strValue) {
    return OnNodeMap(hHandle, {strValue},
                     [=](CGenICam* p) { return p->SetDeviceUserID(strValue); });
}

// A command has neither record nor value, so the lambda captures nothing and the pointer list is
// empty.
ZT_API uint32_t ZT_TS_TriggerSoftwareExecute(void* hHandle) {
    return OnNodeMap(hHandle, {}, [](CGenICam* p) { return p->TriggerSoftwareExecute(); });
}

// Fills a whole record in one call; the method on the CGenICam decides which nodes are read.
ZT_API uint32_t ZT_TS_GetImageInfo(void* hHandle, ZT_TS_IMAGE_BASIC_INFO* pstInfo) {
    return OnNodeMap(hHandle, {pstInfo}, [=](CGenICam* p) { return p->GetImageInfo(pstInfo); });
}

// Answers the same for every handle, null included, and leaves pnAbility unwritten, so a caller
// must not read it afterwards.
ZT_API uint32_t ZT_TS_GetFrameSpecInfoAbility(void* /*hHandle*/, uint32_t* /*pnAbility*/) {
    return ZT_E_NOT_SUPPORTED;
}

// Neither argument is looked at, so the answer says nothing about whether the handle is valid.
ZT_API uint32_t ZT_TS_SetFrameSpecInfoAbility(void* /*hHandle*/, uint32_t /*nAbility*/) {
    return ZT_E_NOT_SUPPORTED;
}

// The node map keeps the current value only; it lands in the record's value field.
ZT_API uint32_t ZT_GIGE_GetGevSCDA(void* hHandle, ZT_TS_INT_VALUE* pstValue) {
    // The address of nValue is formed inside the lambda, so that it is taken only after pstValue
    // has been handed over as a required pointer. The other fields of the record aren't passed on
    // and keep what the caller had in them.
    return OnNodeMap(hHandle, {pstValue},
                     [=](CGenICam* p) { return p->GetGevSCDA(&pstValue->nValue); });
}

// Works as ZT_GIGE_GetGevSCDA does: only nValue is offered to the node map, so the caller should
// not rely on the record's other fields.
ZT_API uint32_t ZT_GIGE_GetGevSCSP(void* hHandle, ZT_TS_INT_VALUE* pstValue) {
    return OnNodeMap(hHandle, {pstValue},
                     [=](CGenICam* p) { return p->GetGevSCSP(&pstValue->nValue); });
}

// Readable through this family, not writable: one entry point under both names.
ZT_API uint32_t ZT_GIGE_SetGevSCDA(void* hHandle, uint32_t /*nValue*/) {
    // The handle still goes through OnNodeMap instead of being answered at once, so the refusal
    // comes from the lambda only when it is run on a node map.
    return OnNodeMap(hHandle, {}, [](CGenICam*) { return ZT_E_NOT_SUPPORTED; });
}
// The alias gives the same code a second symbol, so both functions must keep the same parameters
// and return type. Its string is a link-level name: the target has to be defined in this source
// file with C linkage, and renaming it means changing the string too.
extern "C" ZT_API uint32_t ZT_GIGE_SetGevSCSP(void* hHandle, uint32_t nValue)
    __attribute__((alias("ZT_GIGE_SetGevSCDA")));
