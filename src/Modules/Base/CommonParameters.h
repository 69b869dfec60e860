// Settings of CommonParameters.ini beside the library, read at every SDK start-up. A missing
// file or key leaves every value at what it was (initially its not-set value).
#pragma once

#include <stdint.h>

#include <string>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

struct IniCommonParams {
    int32_t nImageNodeNum = 0;
    int32_t nSetTimeFlag = 0;
    int32_t nMiniDumpFlag = 0;
};

struct IniGigEParams {
    int32_t nGvcpTimeout = 0;
    int32_t nGvspTimeout = 0;
    int32_t nRetryGvcpTimes = 0;
    int32_t nMaxResendPercent = 0;
    int32_t nResendTimeout = 0;
    int32_t nResendMaxRetryTimes = 0;
    int32_t nResendTimeInterval = 0;
    int32_t nAcquisitionDriveMode = 0;
};

struct IniU3VParams {
    int32_t nTransferSize = 0;
    int32_t nTransferWays = 0;
    int32_t nEventBufferNum = 0;
    int32_t nStreamPayloadTimeout = 0;
    int32_t nSIControlRegTimeout = 0;
    int32_t nSyncTimeout = 0;
};

struct IniCamLParams {
    int32_t nDeviceBaudrate = 0;
    int32_t nGenCPTimeout = 0;
};

struct IniImgProcessingParams {
    int32_t nBayerCvtQuality = -1;
    float fBayerGammaValue = -1.0f;
    int32_t nBayerCvtThreadNum = -1;
};

class CIniFile;

class CCommonParameters {
  public:
    // Value types of ReadIniValue.
    static constexpr uint32_t VALUE_INT = 1;
    static constexpr uint32_t VALUE_FLOAT = 2;

    static CCommonParameters& GetInstance();
    CCommonParameters() = default;
    CCommonParameters(const CCommonParameters&) = delete;
    CCommonParameters& operator=(const CCommonParameters&) = delete;

    // Reads the file beside the library, then applies the COMMON flags. Always ZT_OK.
    ZT_STATUS LoadConfigFile();
    // The same with the file given.
    ZT_STATUS LoadConfigFile(const char* pPath);
    // Where LoadConfigFile() looks: the module directory followed by "CommonParameters.ini",
    // or the bare name when the module is not found.
    static std::string GetConfigFilePath();

    // One key: an empty or missing value keeps the field; text that is not a number gives 0.
    // ZT_E_NOT_SUPPORTED for an unknown type.
    ZT_STATUS ReadIniValue(const CIniFile& ini, const char* pSection, const char* pKey,
                           uint32_t nType, int32_t* pInt, float* pFloat);
    ZT_STATUS ReadAllValues(const char* pPath);
    // Installs the crash-dump handler and raises the timer resolution as the flags say.
    void ApplyCommonSettings();

    const IniCommonParams& GetCommonParams() const { return m_common; }
    const IniGigEParams& GetGigEParams() const { return m_gige; }
    const IniU3VParams& GetU3VParams() const { return m_u3v; }
    const IniCamLParams& GetCamLParams() const { return m_camL; }
    const IniImgProcessingParams& GetImgProcessingParams() const { return m_imgProcessing; }

  private:
    IniCommonParams m_common;
    IniGigEParams m_gige;
    IniU3VParams m_u3v;
    IniCamLParams m_camL;
    IniImgProcessingParams m_imgProcessing;
};

}  // namespace nsTessaro
