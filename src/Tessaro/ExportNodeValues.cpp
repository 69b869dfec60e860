// Typed feature values by name on a device or GenTL interface handle, through its CGenICam.
#include "Tessaro/ExportNodeMap.h"
#include "Tessaro/ZtNodeApi.h"

using namespace nsTessaro;

namespace {
// Reads and writes typed features by name on the CGenICam behind a handle. Each export lists the
// pointers it cannot do without, and OnNodeMap then finds the object and runs one CGenICam method,
// whose status becomes the result. Values are converted here just where the export's type differs
// from the one passed on, as for 32-bit integers and booleans. This flag goes to the two
// enumeration getters and the float getter; the integer, boolean and string getters are called
// without one.
constexpr bool kIgnoreCache = false;  // the getters keep the node map's cache rules
}  // namespace

ZT_API uint32_t ZT_TS_GetIntValue(void* hHandle, const char* strKey, ZT_TS_INT_VALUE* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue},
                     [=](CGenICam* p) { return p->GetIntValue(strKey, pstValue); });
}

ZT_API uint32_t ZT_TS_SetIntValue(void* hHandle, const char* strKey, uint32_t nValue) {
    // A caller that passes -1 through the unsigned parameter therefore sets 4294967295. Negative
    // values need ZT_TS_SetIntValueEx.
    const int64_t nWide = int64_t{nValue};  // zero extension: 0xFFFFFFFF stays positive
    return OnNodeMap(hHandle, {strKey}, [=](CGenICam* p) { return p->SetIntValue(strKey, nWide); });
}

ZT_API uint32_t ZT_TS_GetIntValueEx(void* hHandle, const char* strKey,
                                    ZT_TS_INT_VALUE_EX* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue},
                     [=](CGenICam* p) { return p->GetIntValueEx(strKey, pstValue); });
}

ZT_API uint32_t ZT_TS_SetIntValueEx(void* hHandle, const char* strKey, int64_t nValue) {
    // Ends in the same CGenICam method as the 32-bit setter but passes the value unchanged, so -1
    // stays -1 and numbers above 4294967295 are possible.
    return OnNodeMap(hHandle, {strKey},
                     [=](CGenICam* p) { return p->SetIntValue(strKey, nValue); });
}

ZT_API uint32_t ZT_TS_GetEnumValue(void* hHandle, const char* strKey, ZT_TS_ENUM_VALUE* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue},
                     [=](CGenICam* p) { return p->GetEnumValue(strKey, pstValue, kIgnoreCache); });
}

ZT_API uint32_t ZT_TS_GetEnumValueEx(void* hHandle, const char* strKey,
                                     ZT_TS_ENUM_VALUE_EX* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue}, [=](CGenICam* p) {
        return p->GetEnumValueEx(strKey, pstValue, kIgnoreCache);
    });
}

ZT_API uint32_t ZT_TS_SetEnumValue(void* hHandle, const char* strKey, uint32_t nValue) {
    // The number is passed on as given; whether it belongs to an entry of the feature is left to
    // CGenICam.
    return OnNodeMap(hHandle, {strKey},
                     [=](CGenICam* p) { return p->SetEnumValue(strKey, nValue); });
}

ZT_API uint32_t ZT_TS_GetEnumEntrySymbolic(void* hHandle, const char* strKey,
                                           ZT_TS_ENUM_ENTRY* pstEntry) {
    return OnNodeMap(hHandle, {strKey, pstEntry},
                     [=](CGenICam* p) { return p->GetEnumEntrySymbolic(strKey, pstEntry); });
}

ZT_API uint32_t ZT_TS_SetEnumValueByString(void* hHandle, const char* strKey,
                                           const char* strValue) {
    // Both strings are required. An empty strValue is still a valid pointer, so it passes this
    // check and is judged by SetEnumValueByString.
    return OnNodeMap(hHandle, {strKey, strValue},
                     [=](CGenICam* p) { return p->SetEnumValueByString(strKey, strValue); });
}

ZT_API uint32_t ZT_TS_GetFloatValue(void* hHandle, const char* strKey,
                                    ZT_TS_FLOAT_VALUE* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue},
                     [=](CGenICam* p) { return p->GetFloatValue(strKey, pstValue, kIgnoreCache); });
}

ZT_API uint32_t ZT_TS_SetFloatValue(void* hHandle, const char* strKey, float fValue) {
    // The value arrives in single precision: 0.1 is already about 0.1000000015 here, so compare a
    // value read back with a tolerance.
    return OnNodeMap(hHandle, {strKey},
                     [=](CGenICam* p) { return p->SetFloatValue(strKey, fValue); });
}

// The result is stored through a bool pointer, while the setter takes a uint8_t. The target must
// be a real bool, because the bytes of a wider integer would not all be written.
ZT_API uint32_t ZT_TS_GetBoolValue(void* hHandle, const char* strKey, bool* pbValue) {
    return OnNodeMap(hHandle, {strKey, pbValue},
                     [=](CGenICam* p) { return p->GetBoolValue(strKey, pbValue); });
}

ZT_API uint32_t ZT_TS_SetBoolValue(void* hHandle, const char* strKey, uint8_t bValue) {
    // Any non-zero byte counts as true, so 2 and 255 set the feature just as 1 does.
    return OnNodeMap(hHandle, {strKey},
                     [=](CGenICam* p) { return p->SetBoolValue(strKey, bValue != 0); });
}

ZT_API uint32_t ZT_TS_GetStringValue(void* hHandle, const char* strKey,
                                     ZT_TS_STRING_VALUE* pstValue) {
    return OnNodeMap(hHandle, {strKey, pstValue},
                     [=](CGenICam* p) { return p->GetStringValue(strKey, pstValue); });
}

ZT_API uint32_t ZT_TS_SetStringValue(void* hHandle, const char* strKey, const char* strValue) {
    // Null is refused, but an empty string is passed on, so a caller that wants empty text must
    // pass "" and not a null pointer.
    return OnNodeMap(hHandle, {strKey, strValue},
                     [=](CGenICam* p) { return p->SetStringValue(strKey, strValue); });
}

ZT_API uint32_t ZT_TS_SetCommandValue(void* hHandle, const char* strKey) {
    // A command has no value, so the key is all that is needed. The status is that of
    // SetCommandValue; this export does not wait or poll for the command to finish.
    return OnNodeMap(hHandle, {strKey}, [=](CGenICam* p) { return p->SetCommandValue(strKey); });
}

ZT_API uint32_t ZT_TS_InvalidateNodes(void* hHandle) {
    // Without a key the call concerns the node map as a whole, not a single feature.
    return OnNodeMap(hHandle, {}, [](CGenICam* p) { return p->InvalidateNodes(); });
}
