// Opens the GigE camera of the serial number given through the facade, starts grabbing and
// leaves the process with the device still open and grabbing.
// Exit status: 0 after a clean exit, 2 when the camera was not found, 3 when it did not open.
#include <Tessaro/TessaroFacade.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2)
        return 64;
    Tessaro::CTlFactory& factory = Tessaro::CTlFactory::GetInstance();
    for (int nRound = 0; nRound < 3; ++nRound) {
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        if (factory.EnumDevices(ZT_TLAYER_GIGE, list) != 0)
            continue;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
            const ZT_TS_DEVICE_INFO& info = *list.pDeviceInfo[i];
            if (std::strncmp(
                    reinterpret_cast<const char*>(info.SpecialInfo.stGigEInfo.chSerialNumber),
                    argv[1], 16) != 0)
                continue;
            Tessaro::IZtDevice* pDevice = factory.CreateDevice(info);
            if (pDevice == nullptr || pDevice->OpenDevice(ZT_ACCESS_EXCLUSIVE, 0) != 0 ||
                pDevice->StartGrabbing() != 0)
                return 3;
            std::exit(0);
        }
    }
    return 2;
}
