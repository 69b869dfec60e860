/*
 * Loads tuning values from an ini file into one shared set of plain fields and switches on the
 * process features that two of them ask for. A load takes the path to a table that ties each key
 * to its field, then goes key by key through a parser that writes a field only when the file holds
 * text for it. Values from an earlier load therefore survive a later one that lacks the key. The
 * features are applied after the reading, so they follow the values just read.
 */
#include "Modules/Base/CommonParameters.h"

#include <float.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/CrashDump.h"
#include "Modules/Base/TimerResolution.h"
#include "platform/ZtIniFile.h"

namespace nsTessaro {

namespace {

constexpr char kConfigFileName[] = "CommonParameters.ini";

// atof in the C locale: the host's locale must not change how "0.45" reads.
double ParseDouble(const char* pText) {
    // Created once, on the first call, and kept for the life of the process. In a locale with a
    // decimal comma, plain strtod would stop at the dot of "0.45" and return 0.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0))
        return strtod(pText, nullptr);
    return strtod_l(pText, nullptr, cLocale);
}

// Converting a finite double beyond the range of float is undefined behaviour, so such values
// become an infinity of the same sign: 1e39 gives INFINITY and -1e39 gives -INFINITY.
float NarrowToFloat(double v) {
    if (isnan(v))
        return static_cast<float>(v);
    if (v > FLT_MAX)
        return INFINITY;
    if (v < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(v);
}

struct KeySpec {
    const char* pSection;
    const char* pKey;
    uint32_t nType;
};

}  // namespace

CCommonParameters& CCommonParameters::GetInstance() {
    static CCommonParameters instance;
    return instance;
}

std::string CCommonParameters::GetConfigFilePath() {
    std::string dir;
    GetModuleDirectory(dir);
    return dir + kConfigFileName;
}

ZT_STATUS CCommonParameters::LoadConfigFile() {
    return LoadConfigFile(GetConfigFilePath().c_str());
}

ZT_STATUS CCommonParameters::LoadConfigFile(const char* pPath) {
    if (pPath != nullptr && access(pPath, F_OK) == 0)
        ReadAllValues(pPath);
    // Runs even when there was no file to read, and then acts on the flags already held.
    ApplyCommonSettings();
    return ZT_OK;
}

ZT_STATUS CCommonParameters::ReadIniValue(const CIniFile& ini, const char* pSection,
                                          const char* pKey, uint32_t nType, int32_t* pInt,
                                          float* pFloat) {
    // Checked before the key is looked up, so an unknown type fails even when the key is absent.
    if (nType != VALUE_INT && nType != VALUE_FLOAT)
        return ZT_E_NOT_SUPPORTED;
    char text[260];
    ini.GetString(pSection, pKey, "", text, sizeof(text));
    if (text[0] == '\0')
        return ZT_OK;
    if (nType == VALUE_INT) {
        if (pInt != nullptr)
            *pInt = ZtAtoi(text);
    } else {
        if (pFloat != nullptr)
            *pFloat = NarrowToFloat(ParseDouble(text));
    }
    return ZT_OK;
}

ZT_STATUS CCommonParameters::ReadAllValues(const char* pPath) {
    CIniFile ini;
    if (pPath == nullptr || !ini.Load(pPath))
        return ZT_OK;
    // Each row must fill the pointer that matches its type and leave the other null: ReadIniValue
    // skips a null target without reporting it, so a mismatched row would lose its value silently.
    const struct {
        KeySpec spec;
        int32_t* pInt;
        float* pFloat;
    } keys[] = {
        {{"COMMON", "ImageNodeNum", VALUE_INT}, &m_common.nImageNodeNum, nullptr},
        {{"COMMON", "SetTimeFlag", VALUE_INT}, &m_common.nSetTimeFlag, nullptr},
        {{"COMMON", "MiniDumpFlag", VALUE_INT}, &m_common.nMiniDumpFlag, nullptr},
        {{"GIGE", "GvcpTimeout", VALUE_INT}, &m_gige.nGvcpTimeout, nullptr},
        {{"GIGE", "GvspTimeout", VALUE_INT}, &m_gige.nGvspTimeout, nullptr},
        {{"GIGE", "RetryGvcpTimes", VALUE_INT}, &m_gige.nRetryGvcpTimes, nullptr},
        {{"GIGE", "MaxResendPercent", VALUE_INT}, &m_gige.nMaxResendPercent, nullptr},
        {{"GIGE", "ResendTimeout", VALUE_INT}, &m_gige.nResendTimeout, nullptr},
        {{"GIGE", "ResendMaxRetryTimes", VALUE_INT}, &m_gige.nResendMaxRetryTimes, nullptr},
        {{"GIGE", "ResendTimeInterval", VALUE_INT}, &m_gige.nResendTimeInterval, nullptr},
        {{"GIGE", "AcquisitionDriveMode", VALUE_INT}, &m_gige.nAcquisitionDriveMode, nullptr},
        {{"U3V", "TransferSize", VALUE_INT}, &m_u3v.nTransferSize, nullptr},
        {{"U3V", "TransferWays", VALUE_INT}, &m_u3v.nTransferWays, nullptr},
        {{"U3V", "EventBufferNum", VALUE_INT}, &m_u3v.nEventBufferNum, nullptr},
        {{"U3V", "StreamPayloadTimeout", VALUE_INT}, &m_u3v.nStreamPayloadTimeout, nullptr},
        {{"U3V", "SIControlRegTimeout", VALUE_INT}, &m_u3v.nSIControlRegTimeout, nullptr},
        {{"U3V", "SyncTimeout", VALUE_INT}, &m_u3v.nSyncTimeout, nullptr},
        {{"CAML", "DeviceBaudrate", VALUE_INT}, &m_camL.nDeviceBaudrate, nullptr},
        {{"CAML", "GenCPTimeout", VALUE_INT}, &m_camL.nGenCPTimeout, nullptr},
        {{"IMG_PROCESSING", "BayerCvtQuality", VALUE_INT},
         &m_imgProcessing.nBayerCvtQuality,
         nullptr},
        {{"IMG_PROCESSING", "BayerGammaValue", VALUE_FLOAT},
         nullptr,
         &m_imgProcessing.fBayerGammaValue},
        {{"IMG_PROCESSING", "BayerCvtThreadNum", VALUE_INT},
         &m_imgProcessing.nBayerCvtThreadNum,
         nullptr},
    };
    for (const auto& k : keys)
        ReadIniValue(ini, k.spec.pSection, k.spec.pKey, k.spec.nType, k.pInt, k.pFloat);
    return ZT_OK;
}

// A zero flag does nothing here: reloading with 0 does not undo what an earlier load switched on.
void CCommonParameters::ApplyCommonSettings() {
    if (m_common.nMiniDumpFlag != 0)
        InstallCrashDumpHandler();
    if (m_common.nSetTimeFlag != 0)
        RaiseTimerResolution();
}

}  // namespace nsTessaro
