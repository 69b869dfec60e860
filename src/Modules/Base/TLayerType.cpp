// Effective transport types of device records and the library's own producer files.
#include <string.h>

#include <string>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"

namespace nsTessaro {

// Refines the recorded type by the device's origin: a GigE record whose nOrigin is
// ZT_ORIGIN_VIRTUAL comes back as ZT_TLAYER_VIR_GIGE, not ZT_TLAYER_GIGE. A SpecialInfo member is
// read only under the type it belongs to. Types without an origin distinction pass through
// unchanged, unknown ones included, and null gives 0.
uint32_t GetDeviceTLayerType(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr)
        return 0;
    switch (pInfo->nTLayerType) {
        case ZT_TLAYER_GIGE:
            switch (pInfo->SpecialInfo.stGigEInfo.nOrigin) {
                case ZT_ORIGIN_VIRTUAL:
                    return ZT_TLAYER_VIR_GIGE;
                case ZT_ORIGIN_FRAME_GRABBER:
                    return ZT_TLAYER_FG_GIGE;
                default:
                    return ZT_TLAYER_GIGE;
            }
        case ZT_TLAYER_USB3:
            return pInfo->SpecialInfo.stUsb3VInfo.nOrigin == ZT_ORIGIN_VIRTUAL ? ZT_TLAYER_VIR_USB3
                                                                               : ZT_TLAYER_USB3;
        default:
            return pInfo->nTLayerType;
    }
}

// Expects an effective type, as GetDeviceTLayerType returns it. A raw ZT_TLAYER_GIGE taken
// straight from a virtual or frame grabber record would answer false, because plain GigE and USB3
// are not in the list.
bool IsGenTLTLayerType(uint32_t nType) {
    switch (nType) {
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_VIR_USB3:
        case ZT_TLAYER_FG_GIGE:
        case ZT_TLAYER_FG_CAML:
        case ZT_TLAYER_FG_CXP:
        case ZT_TLAYER_FG_XOF:
        case ZT_TLAYER_VIR_FG:
            return true;
        default:
            return false;
    }
}

// Looks the name up by exact, case-sensitive match, so "XOF" does not find "XoF". Null and unknown
// names both give 0.
uint32_t TLayerTypeFromName(const ZT_GENTL_DEV_INFO* pInfo) {
    if (pInfo == nullptr)
        return 0;
    // The four VIRTL names share one type, so the table cannot be inverted: from ZT_TLAYER_VIR_FG
    // alone the name is lost, which is why TLayerTypeToName takes it from the record.
    static const struct {
        const char* pName;
        uint32_t nType;
    } kNames[] = {
        {"GEV", ZT_TLAYER_FG_GIGE},     {"CL", ZT_TLAYER_FG_CAML},
        {"CXP", ZT_TLAYER_FG_CXP},      {"U3V", ZT_TLAYER_USB3},
        {"XoF", ZT_TLAYER_FG_XOF},      {"VIRGEV", ZT_TLAYER_VIR_GIGE},
        {"VIRU3V", ZT_TLAYER_VIR_USB3}, {"VIRTLCL", ZT_TLAYER_VIR_FG},
        {"VIRTLGEV", ZT_TLAYER_VIR_FG}, {"VIRTLCXP", ZT_TLAYER_VIR_FG},
        {"VIRTLXoF", ZT_TLAYER_VIR_FG},
    };
    // The field may fill its whole width without a terminator, so it is viewed by width before
    // being compared.
    const std::string_view name = FieldView(pInfo->chTLType);
    for (const auto& entry : kNames)
        if (name == entry.pName)
            return entry.nType;
    return 0;
}

// Works on the effective type, so a GigE record of virtual origin is named "VIRGEV". Types without
// a case, plain GigE and USB3 among them, leave the text empty, although TLayerTypeFromName does
// accept "U3V".
void TLayerTypeToName(std::string& strOut, const ZT_TS_DEVICE_INFO* pInfo) {
    strOut.clear();
    if (pInfo == nullptr)
        return;
    switch (GetDeviceTLayerType(pInfo)) {
        case ZT_TLAYER_VIR_GIGE:
            strOut = "VIRGEV";
            break;
        case ZT_TLAYER_VIR_USB3:
            strOut = "VIRU3V";
            break;
        case ZT_TLAYER_FG_GIGE:
            strOut = "GEV";
            break;
        case ZT_TLAYER_FG_CAML:
            strOut = "CL";
            break;
        case ZT_TLAYER_FG_CXP:
            strOut = "CXP";
            break;
        case ZT_TLAYER_FG_XOF:
            strOut = "XoF";
            break;
        case ZT_TLAYER_VIR_FG:
            // One type stands for several names here, so the record's own text is passed on,
            // bounded by the field's width.
            strOut = FieldView(pInfo->SpecialInfo.stFGInfo.chTLType);
            break;
        default:
            break;
    }
}

namespace {

// The lookups and IsInternalProducer share these names, so a changed file name takes effect in
// both.
const char kProducerVir[] = "libZtProducerVIR.so";
const char kProducerWQ[] = "libZtWQProducer.so";
const char kProducerGEV[] = "ZtFGProducerGEV.cti";
const char kProducerCML[] = "ZtFGProducerCML.cti";
const char kProducerCXP[] = "ZtFGProducerCXP.cti";
const char kProducerXoF[] = "ZtFGProducerXoF.cti";

// An empty name stays empty, so an unknown type does not turn into the bare directory path. The
// two parts are joined without a separator, so the directory text has to end with its own.
std::string WithModuleDirectory(const std::string& strName) {
    if (strName.empty())
        return std::string();
    std::string dir;
    GetModuleDirectory(dir);
    return dir + strName;
}

}  // namespace

std::string GetFGProducerFileName(uint32_t nBoardType) {
    switch (nBoardType) {
        case ZT_IFTYPE_GIGE:
            return kProducerGEV;
        case ZT_IFTYPE_CAML:
            return kProducerCML;
        case ZT_IFTYPE_CXP:
            return kProducerCXP;
        case ZT_IFTYPE_XOF:
            return kProducerXoF;
        case ZT_IFTYPE_VIRTUAL:
            return kProducerVir;
        case ZT_IFTYPE_WQ:
            return kProducerWQ;
        default:
            return std::string();
    }
}

// All three virtual types are served by one producer. Types without a producer file, plain GigE
// and USB3 included, give an empty name.
std::string GetTLProducerFileName(uint32_t nTLayerType) {
    switch (nTLayerType) {
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_VIR_USB3:
        case ZT_TLAYER_VIR_FG:
            return kProducerVir;
        case ZT_TLAYER_FG_GIGE:
            return kProducerGEV;
        case ZT_TLAYER_FG_CAML:
            return kProducerCML;
        case ZT_TLAYER_FG_CXP:
            return kProducerCXP;
        case ZT_TLAYER_FG_XOF:
            return kProducerXoF;
        default:
            return std::string();
    }
}

std::string GetFGProducerFilePath(uint32_t nBoardType) {
    return WithModuleDirectory(GetFGProducerFileName(nBoardType));
}

std::string GetTLProducerFilePath(uint32_t nTLayerType) {
    return WithModuleDirectory(GetTLProducerFileName(nTLayerType));
}

// Compares bare file names, case-sensitively; a name with a directory in front does not match.
bool IsInternalProducer(const char* pFileName) {
    if (pFileName == nullptr)
        return false;
    // The board producer of the WQ cards is not one of the library's own.
    for (const char* pName : {kProducerVir, kProducerGEV, kProducerCML, kProducerCXP, kProducerXoF})
        if (strcmp(pFileName, pName) == 0)
            return true;
    return false;
}

}  // namespace nsTessaro
