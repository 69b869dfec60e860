// Merging, filtering by manufacturer and sorting of the device lists that discovery hands out.
#include <string.h>

#include <algorithm>
#include <string_view>

#include "Modules/Base/TextField.h"
#include "Modules/Discovery/DeviceEnumManager.h"

namespace nsTessaro {

namespace {

// Virtual GigE cameras and GigE cameras behind a frame grabber count here too, because the readers
// below take all three layer types from stGigEInfo. A layer type added here also joins the IP
// ordering in SortDeviceList.
bool IsGigEPart(uint32_t nTLayerType) {
    return nTLayerType == ZT_TLAYER_GIGE || nTLayerType == ZT_TLAYER_VIR_GIGE ||
           nTLayerType == ZT_TLAYER_FG_GIGE;
}
bool IsU3VPart(uint32_t nTLayerType) {
    return nTLayerType == ZT_TLAYER_USB3 || nTLayerType == ZT_TLAYER_VIR_USB3;
}

// The layer type picks which part of SpecialInfo is read, and a wrong pick would read another
// layout's bytes as text. Any type not tested here falls through to the frame-grabber part, whose
// matching field is called chVendorName. The view points into the record, so it must not outlive
// it or be kept across a refresh of that record.
std::string_view ManufacturerOf(const ZT_TS_DEVICE_INFO& info) {
    const auto& part = info.SpecialInfo;
    if (IsGigEPart(info.nTLayerType))
        return FieldView(part.stGigEInfo.chManufacturerName,
                         sizeof(part.stGigEInfo.chManufacturerName));
    if (IsU3VPart(info.nTLayerType))
        return FieldView(part.stUsb3VInfo.chManufacturerName,
                         sizeof(part.stUsb3VInfo.chManufacturerName));
    if (info.nTLayerType == ZT_TLAYER_CAML)
        return FieldView(part.stCamLInfo.chManufacturerName,
                         sizeof(part.stCamLInfo.chManufacturerName));
    return FieldView(part.stFGInfo.chVendorName, sizeof(part.stFGInfo.chVendorName));
}

// Follows the same selection as ManufacturerOf, so the two must be changed together when a layer
// type gains its own part.
std::string_view SerialNumberOf(const ZT_TS_DEVICE_INFO& info) {
    const auto& part = info.SpecialInfo;
    if (IsGigEPart(info.nTLayerType))
        return FieldView(part.stGigEInfo.chSerialNumber, sizeof(part.stGigEInfo.chSerialNumber));
    if (IsU3VPart(info.nTLayerType))
        return FieldView(part.stUsb3VInfo.chSerialNumber, sizeof(part.stUsb3VInfo.chSerialNumber));
    if (info.nTLayerType == ZT_TLAYER_CAML)
        return FieldView(part.stCamLInfo.chSerialNumber, sizeof(part.stCamLInfo.chSerialNumber));
    return FieldView(part.stFGInfo.chSerialNumber, sizeof(part.stFGInfo.chSerialNumber));
}

std::string_view UserNameOf(const ZT_TS_DEVICE_INFO& info) {
    const auto& part = info.SpecialInfo;
    if (IsGigEPart(info.nTLayerType))
        return FieldView(part.stGigEInfo.chUserDefinedName,
                         sizeof(part.stGigEInfo.chUserDefinedName));
    if (IsU3VPart(info.nTLayerType))
        return FieldView(part.stUsb3VInfo.chUserDefinedName,
                         sizeof(part.stUsb3VInfo.chUserDefinedName));
    // This branch supplies no user name for Camera Link; the empty view puts such devices ahead of
    // every named one in sort mode 1.
    if (info.nTLayerType == ZT_TLAYER_CAML)
        return std::string_view();
    return FieldView(part.stFGInfo.chUserDefinedName, sizeof(part.stFGInfo.chUserDefinedName));
}

// Byte-wise order of unsigned bytes; a prefix sorts first.
bool TextLess(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    // An empty view may carry a null data pointer, so memcmp is skipped when there is nothing to
    // compare. For "cam" and "cam2", n is 3 and nCmp is 0, so the sizes decide: 3 < 4 makes "cam"
    // the lesser.
    int nCmp = n == 0 ? 0 : memcmp(a.data(), b.data(), n);
    return nCmp != 0 ? nCmp < 0 : a.size() < b.size();
}

}  // namespace

// Copies pointers only, so both lists refer to the same records afterwards. The caller must have
// set pDst->nDeviceNum, since appending starts there; entries that no longer fit are dropped
// silently.
void AppendDeviceList(const ZT_TS_DEVICE_INFO_LIST& src, ZT_TS_DEVICE_INFO_LIST* pDst) {
    for (uint32_t i = 0;
         i < src.nDeviceNum && i < ZT_MAX_DEVICE_NUM && pDst->nDeviceNum < ZT_MAX_DEVICE_NUM; ++i)
        pDst->pDeviceInfo[pDst->nDeviceNum++] = src.pDeviceInfo[i];
}

// Works like AppendDeviceList: pointers are shared, the destination's count must be valid on
// entry, and the surplus is dropped.
void AppendInterfaceList(const ZT_INTERFACE_INFO_LIST& src, ZT_INTERFACE_INFO_LIST* pDst) {
    for (uint32_t i = 0; i < src.nInterfaceNum && i < ZT_MAX_INTERFACE_NUM &&
                         pDst->nInterfaceNum < ZT_MAX_INTERFACE_NUM;
         ++i)
        pDst->pInterfaceInfos[pDst->nInterfaceNum++] = src.pInterfaceInfos[i];
}

// Rewrites the list in place, keeping the order of the entries that match. The comparison is exact
// and case-sensitive over the whole field, so "Acme" does not match "Acme Ltd". A null filter
// leaves the list untouched.
void FilterByManufacturer(const char* pManufacturer, ZT_TS_DEVICE_INFO_LIST* pList) {
    if (pManufacturer == nullptr || pList == nullptr)
        return;
    ZT_TS_DEVICE_INFO_LIST copy;
    memcpy(&copy, pList, sizeof(copy));
    // Clearing after the snapshot restarts the count at zero for the refill below and leaves null
    // pointers behind the last kept entry.
    memset(pList, 0, sizeof(*pList));
    const std::string_view filter(pManufacturer);
    for (uint32_t i = 0; i < copy.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        const ZT_TS_DEVICE_INFO* pInfo = copy.pDeviceInfo[i];
        if (pInfo == nullptr)
            continue;
        // With an empty filter both sides are empty and compare equal, so every non-null entry is
        // kept whatever its manufacturer.
        std::string_view field = filter.empty() ? std::string_view() : ManufacturerOf(*pInfo);
        if (field == filter)
            pList->pDeviceInfo[pList->nDeviceNum++] = copy.pDeviceInfo[i];
    }
}

// Mode 0 sorts by serial number, 1 by user name, 2 by ascending IP and 3 by descending IP; a
// higher mode leaves the order as it was. Only the pointers move, not the records.
void SortDeviceList(uint32_t nMode, ZT_TS_DEVICE_INFO_LIST* pList) {
    if (pList == nullptr || nMode > 3)
        return;
    uint32_t nCount = std::min<uint32_t>(pList->nDeviceNum, ZT_MAX_DEVICE_NUM);
    ZT_TS_DEVICE_INFO** pBegin = pList->pDeviceInfo;
    ZT_TS_DEVICE_INFO** pEnd = pList->pDeviceInfo + nCount;
    // Null entries never occur in a merged list; they would sort last.
    auto byIp = [nMode](const ZT_TS_DEVICE_INFO* a, const ZT_TS_DEVICE_INFO* b) {
        bool bA = a != nullptr && IsGigEPart(a->nTLayerType);
        bool bB = b != nullptr && IsGigEPart(b->nTLayerType);
        // GigE devices go ahead of all others in both IP modes. Two entries that are both not GigE
        // compare as equal, so the stable sort keeps their incoming order.
        if (bA != bB)
            return bA;
        if (!bA)
            return false;
        uint32_t nA = a->SpecialInfo.stGigEInfo.nCurrentIp;
        uint32_t nB = b->SpecialInfo.stGigEInfo.nCurrentIp;
        // Both directions use a strict comparison, as the sort requires: equal addresses must
        // yield false either way. With 0xC0A80105 and 0xC0A8010A, mode 2 puts the first ahead and
        // mode 3 the second.
        return nMode == 2 ? nA < nB : nA > nB;
    };
    switch (nMode) {
        case 0:
            std::stable_sort(pBegin, pEnd,
                             [](const ZT_TS_DEVICE_INFO* a, const ZT_TS_DEVICE_INFO* b) {
                                 // True only for a real entry against a null one; two nulls give
                                 // false, which keeps the ordering valid for the sort.
                                 if (a == nullptr || b == nullptr)
                                     return a != nullptr;
                                 return TextLess(SerialNumberOf(*a), SerialNumberOf(*b));
                             });
            break;
        case 1:
            std::stable_sort(pBegin, pEnd,
                             [](const ZT_TS_DEVICE_INFO* a, const ZT_TS_DEVICE_INFO* b) {
                                 if (a == nullptr || b == nullptr)
                                     return a != nullptr;
                                 return TextLess(UserNameOf(*a), UserNameOf(*b));
                             });
            break;
        // The check at the top has already refused modes above 3, so only 2 and 3 arrive here.
        default:
            std::stable_sort(pBegin, pEnd, byIp);
            break;
    }
}

}  // namespace nsTessaro
