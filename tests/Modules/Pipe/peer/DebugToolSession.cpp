#include "DebugToolSession.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Modules/Pipe/PipeClient.h"
#include "Modules/ShareMemory/DebugRegistry.h"
#include "Tessaro/ZtDebugModeApi.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGlobalApi.h"

using namespace nsTessaro;

namespace tessaro_test {

namespace {

// Bootstrap and camera registers of the simulated camera.
constexpr uint32_t kRegSerialNumber = 0x00D8;
constexpr uint32_t kRegWidth = 0x0100;
constexpr uint32_t kRegGain = 0x0110;
constexpr uint32_t kGainWritten = 7;
constexpr int kListedAttempts = 200;  // of 50 ms: the owner looks for debug tools every 100 ms
constexpr int kOpenAttempts = 5;      // each waits up to the client's time-out

std::string Failed(const char* pStep, uint32_t nStatus) {
    char sz[96];
    snprintf(sz, sizeof(sz), "error %s %#x", pStep, nStatus);
    return sz;
}

uint32_t BigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::string RunDebugToolSession(const char* pSerial, const char* pOwner) {
    uint32_t nRet = ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_ON);
    if (nRet != ZT_OK)
        return Failed("mode", nRet);
    CDebugRegistry registry;
    bool bListed = false;
    for (int i = 0; i < kListedAttempts && !bListed; ++i) {
        bListed = registry.ClaimCamera(pSerial);
        if (!bListed)
            usleep(50000);
    }
    if (!bListed)
        return Failed("listed", ZT_E_NO_DATA);
    CPipeClient client;
    if ((nRet = client.Init(pOwner)) != ZT_OK)
        return Failed("init", nRet);
    for (int i = 0; i < kOpenAttempts && (nRet = client.PIPE_Open()) != ZT_OK; ++i)
        usleep(50000);
    if (nRet != ZT_OK)
        return Failed("open", nRet);

    char szSerial[17] = {};
    if ((nRet = client.PIPE_ReadMem(szSerial, kRegSerialNumber, 16)) != ZT_OK)
        return Failed("serial", nRet);
    uint8_t word[4] = {};
    if ((nRet = client.PIPE_ReadMem(word, kRegWidth, 4)) != ZT_OK)
        return Failed("width", nRet);
    const uint32_t nWidth = BigEndian(word);
    const uint8_t gain[4] = {0, 0, 0, kGainWritten};
    if ((nRet = client.PIPE_WriteMem(gain, kRegGain, 4)) != ZT_OK)
        return Failed("write", nRet);
    memset(word, 0, sizeof(word));
    if ((nRet = client.PIPE_ReadMem(word, kRegGain, 4)) != ZT_OK)
        return Failed("readback", nRet);
    const uint32_t nGain = BigEndian(word);

    static char s_xml[0x300000];
    uint32_t nXml = 0;
    if ((nRet = client.PIPE_GetGenICamXML(s_xml, sizeof(s_xml), &nXml, 2)) != ZT_OK)
        return Failed("xml", nRet);
    const bool bDescription = strstr(std::string(s_xml, nXml).c_str(), "<RegisterDescription");
    uint32_t nDebugXml = 0;
    if ((nRet = client.PIPE_GetGenICamXML(s_xml, sizeof(s_xml), &nDebugXml, 1)) != ZT_OK)
        return Failed("debugxml", nRet);
    const uint32_t nEventOn = client.PIPE_RegisterAllEventCallback(true);
    const uint32_t nEventOff = client.PIPE_RegisterAllEventCallback(false);
    const uint32_t nNamedOff = client.PIPE_RegisterEventCallback("ExposureEnd", false);
    client.PIPE_Close();
    registry.ReleaseCamera(pSerial);

    char sz[512];
    snprintf(sz, sizeof(sz),
             "serial=%s width=%u gain=%u xml=%u description=%d debugxml=%u eventon=%#x "
             "eventoff=%#x namedoff=%#x",
             szSerial, nWidth, nGain, nXml, bDescription ? 1 : 0, nDebugXml, nEventOn, nEventOff,
             nNamedOff);
    return sz;
}

void EndDebugToolSession() {
    ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF);
    ZT_TS_Finalize();
}

}  // namespace tessaro_test
