// The object interface in use: the factory lists the GigE Vision cameras, makes a device for
// the simulated camera it starts on 127.0.0.1, opens it, reads a register and the description,
// grabs a few frames and destroys the device.
// Usage: tessaro_facade_grab [frame count]
#include <Tessaro/TessaroFacade.h>
#include <ZtSimGigECamera.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// main starts the simulated camera under this serial number and FindCamera looks for the same one,
// so other GigE cameras on the network are passed over.
constexpr const char* kSerial = "SIMGEV02";
constexpr uint32_t kFrameTimeoutMs = 2000;

// Enumerates up to three times, since one round may fail or come back without the camera. The
// result is an entry of the caller's list, not a copy, and nullptr means that no round found it.
const ZT_TS_DEVICE_INFO* FindCamera(Tessaro::CTlFactory& factory, ZT_TS_DEVICE_INFO_LIST& list) {
    for (int nRound = 0; nRound < 3; ++nRound) {
        std::memset(&list, 0, sizeof(list));
        if (factory.EnumDevices(ZT_TLAYER_GIGE, list) != static_cast<int>(ZT_OK))
            continue;
        for (uint32_t i = 0; i < list.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
            const char* pSerial = reinterpret_cast<const char*>(
                list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.chSerialNumber);
            // kSerial has 8 characters, so a comparison over 16 reaches its terminator and accepts
            // the exact serial number, not a longer one that begins with it.
            if (std::strncmp(pSerial, kSerial, 16) == 0)
                return list.pDeviceInfo[i];
        }
    }
    return nullptr;
}

int Grab(Tessaro::CTlFactory& factory, const ZT_TS_DEVICE_INFO& info, uint32_t nFrames) {
    Tessaro::IZtDevice* pDevice = factory.CreateDevice(info);
    // The cast gives nullptr both for a null pDevice and for a device of another class, so one
    // test covers the two cases.
    auto* pGigE = dynamic_cast<Tessaro::CZtGigEDevice*>(pDevice);
    if (pGigE == nullptr) {
        std::fprintf(stderr, "no device was made for the camera\n");
        return 1;
    }
    int nRet = pGigE->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0);
    if (nRet != static_cast<int>(ZT_OK)) {
        std::fprintf(stderr, "open failed: status 0x%08x\n", static_cast<unsigned>(nRet));
        factory.DestroyDevice(pDevice);
        return 1;
    }
    uint8_t chWidth[4] = {};
    // The register arrives with its highest byte first and is put together by hand, whatever the
    // host's byte order: the bytes 00 00 02 80 give 2 * 256 + 128 = 640.
    if (pGigE->ReadMemory(chWidth, ZTSIM_GEV_REG_WIDTH, 4) == static_cast<int>(ZT_OK))
        std::printf("width register: %u\n", (unsigned(chWidth[0]) << 24) |
                                                (unsigned(chWidth[1]) << 16) |
                                                (unsigned(chWidth[2]) << 8) | chWidth[3]);
    // Room for a description of 1 MiB (1048576 bytes). If the call fails, the line is left out and
    // grabbing goes on.
    std::vector<uint8_t> xml(1u << 20);
    uint32_t nXml = 0;
    if (pGigE->GetGenICamXML(xml.data(), static_cast<uint32_t>(xml.size()), &nXml) ==
        static_cast<int>(ZT_OK))
        std::printf("description: %u bytes\n", nXml);
    nRet = pGigE->StartGrabbing();
    uint32_t nGot = 0;
    // One 16 MiB buffer is used again for each frame, so a frame's data lasts until the next call
    // overwrites it.
    std::vector<uint8_t> frame(16u << 20);
    // nRet holds the result of StartGrabbing, so a failed start skips the loop. A frame that does
    // not arrive uses up its turn without ending the loop: with 5 frames asked for and none
    // coming, the waits add up to about 10 seconds.
    for (uint32_t i = 0; nRet == static_cast<int>(ZT_OK) && i < nFrames; ++i) {
        ZT_TS_FRAME_INFO frameInfo;
        std::memset(&frameInfo, 0, sizeof(frameInfo));
        if (pGigE->GetOneFrameTimeout(frame.data(), static_cast<uint32_t>(frame.size()), &frameInfo,
                                      kFrameTimeoutMs) == static_cast<int>(ZT_OK)) {
            ++nGot;
            std::printf("frame %u: %ux%u\n", frameInfo.nFrameNum, frameInfo.nWidth,
                        frameInfo.nHeight);
        }
    }
    pGigE->StopGrabbing();
    pGigE->CloseDevice();
    factory.DestroyDevice(pDevice);
    std::printf("%u of %u frames\n", nGot, nFrames);
    // One missed frame is enough for exit code 1.
    return nGot == nFrames ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t nFrames =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 5;
    void* hSimulated = nullptr;
    // The camera has to be running before FindCamera enumerates, or there is nothing to find.
    const uint32_t nStatus = ZTSIM_StartGigECamera(kSerial, nullptr, &hSimulated);
    if (nStatus != ZT_OK) {
        std::fprintf(stderr, "the simulated camera did not start: status 0x%08x\n", nStatus);
        return 1;
    }
    Tessaro::CTlFactory& factory = Tessaro::CTlFactory::GetInstance();
    std::printf("library version 0x%08x, transports 0x%x\n", factory.GetSDKVersion(),
                factory.EnumerateTls());
    ZT_TS_DEVICE_INFO_LIST list;
    const ZT_TS_DEVICE_INFO* pInfo = FindCamera(factory, list);
    int nExit = 1;
    if (pInfo == nullptr)
        std::fprintf(stderr, "the simulated camera was not found\n");
    else
        nExit = Grab(factory, *pInfo, nFrames);
    ZT_TS_Finalize();
    // Stopped after the library has shut down, so the camera is still there while the library
    // finishes with it.
    ZTSIM_StopGigECamera(hSimulated);
    return nExit;
}
