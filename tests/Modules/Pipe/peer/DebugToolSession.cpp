/*
 * Plays a debug tool that attaches to a camera owned by another process and reports what it saw as
 * one line of text. A session turns debug mode on, waits until it can claim the camera, connects
 * over the pipe, then reads and writes registers and fetches both descriptions. A failed required
 * step ends the session with a line starting with "error", while statuses an owner may
 * legitimately refuse are put into the normal result. EndDebugToolSession belongs after it, to
 * leave debug mode and shut the library down.
 */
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

// Where each transport's stand-in shows the simulated camera's serial number, its width and
// a big-endian register the tool writes (the gain; the brightness behind the other maps).
struct RegisterMap {
    const char* pTransport;
    uint32_t nSerialNumber;
    uint32_t nWidth;
    uint32_t nGain;
};
// The transport name selects the row. Three transports share one set of addresses and only the
// first has its own.
constexpr RegisterMap kMaps[] = {
    {"gige", 0x00D8, 0x0100, 0x0110},
    {"u3v", 0x10080, 0x11010, 0x1210C},
    {"gentl", 0x10080, 0x11010, 0x1210C},
    {"caml", 0x10080, 0x11010, 0x1210C},
};
constexpr uint32_t kGainWritten = 7;
// Together that is a limit of about ten seconds.
constexpr int kListedAttempts = 200;  // of 50 ms: the owner looks for debug tools every 100 ms
constexpr int kOpenAttempts = 5;      // each waits up to the client's time-out

std::string Failed(const char* pStep, uint32_t nStatus) {
    char sz[96];
    snprintf(sz, sizeof(sz), "error %s %#x", pStep, nStatus);
    return sz;
}

// The bytes are widened to unsigned before shifting, because a top byte of 0x80 or more would
// otherwise reach the sign bit of an int. The bytes 00 00 00 07 give 7.
uint32_t BigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::string RunDebugToolSession(const char* pSerial, const char* pOwner, const char* pTransport) {
    const RegisterMap* pMap = nullptr;
    for (const RegisterMap& map : kMaps) {
        if (strcmp(map.pTransport, pTransport) == 0)
            pMap = &map;
    }
    if (pMap == nullptr)
        return Failed("transport", ZT_E_INVALID_PARAM);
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
    // The attempt count is tested before the call, so after five failures nRet still holds the
    // status of the last one.
    for (int i = 0; i < kOpenAttempts && (nRet = client.PIPE_Open()) != ZT_OK; ++i)
        usleep(50000);
    if (nRet != ZT_OK)
        return Failed("open", nRet);

    // One byte more than is read, so a serial number that fills all 16 is still terminated when
    // printed.
    char szSerial[17] = {};
    if ((nRet = client.PIPE_ReadMem(szSerial, pMap->nSerialNumber, 16)) != ZT_OK)
        return Failed("serial", nRet);
    uint8_t word[4] = {};
    if ((nRet = client.PIPE_ReadMem(word, pMap->nWidth, 4)) != ZT_OK)
        return Failed("width", nRet);
    const uint32_t nWidth = BigEndian(word);
    const uint8_t gain[4] = {0, 0, 0, kGainWritten};
    if ((nRet = client.PIPE_WriteMem(gain, pMap->nGain, 4)) != ZT_OK)
        return Failed("write", nRet);
    // The buffer still holds the width, and clearing it keeps that value from being taken for the
    // gain read back.
    memset(word, 0, sizeof(word));
    if ((nRet = client.PIPE_ReadMem(word, pMap->nGain, 4)) != ZT_OK)
        return Failed("readback", nRet);
    const uint32_t nGain = BigEndian(word);

    // The loaded description is a request an owner may refuse: its status is reported.
    static char s_xml[0x300000];
    uint32_t nXml = 0;
    const uint32_t nXmlRet = client.PIPE_GetGenICamXML(s_xml, sizeof(s_xml), &nXml, 2);
    // After a refusal the count is forced to 0, so the search below sees an empty text and the
    // result line reports xml=0.
    if (nXmlRet != ZT_OK)
        nXml = 0;
    // The string is built from the reported length, so the search does not depend on a terminator
    // in the buffer.
    const bool bDescription = strstr(std::string(s_xml, nXml).c_str(), "<RegisterDescription");
    uint32_t nDebugXml = 0;
    // Removes the first description, which contains the same tag and could otherwise be mistaken
    // for the second.
    memset(s_xml, 0, sizeof(s_xml));
    if ((nRet = client.PIPE_GetGenICamXML(s_xml, sizeof(s_xml), &nDebugXml, 1)) != ZT_OK)
        return Failed("debugxml", nRet);
    const bool bDebugDescription =
        strstr(std::string(s_xml, nDebugXml).c_str(), "<RegisterDescription");
    // The three event statuses are reported and not judged here, so the reader of the line decides
    // which results are right.
    const uint32_t nEventOn = client.PIPE_RegisterAllEventCallback(true);
    const uint32_t nEventOff = client.PIPE_RegisterAllEventCallback(false);
    const uint32_t nNamedOff = client.PIPE_RegisterEventCallback("ExposureEnd", false);
    // The connection is closed before the claim is given up, so the camera is not released while
    // this tool still uses its pipe.
    client.PIPE_Close();
    registry.ReleaseCamera(pSerial);

    char sz[512];
    snprintf(sz, sizeof(sz),
             "serial=%s width=%u gain=%u xml=%u xmlret=%#x description=%d debugxml=%u "
             "debugdescription=%d eventon=%#x eventoff=%#x namedoff=%#x",
             szSerial, nWidth, nGain, nXml, nXmlRet, bDescription ? 1 : 0, nDebugXml,
             bDebugDescription ? 1 : 0, nEventOn, nEventOff, nNamedOff);
    return sz;
}

void EndDebugToolSession() {
    ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF);
    ZT_TS_Finalize();
}

}  // namespace tessaro_test
