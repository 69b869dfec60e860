// Custom entries of the library's own producers: firmware upgrade, upgrade progress and
// integer configuration (the Camera Link baud rate).
#include "ProducerModules.h"

#include <fstream>
#include <sys/stat.h>

using namespace ztprod;

namespace {

constexpr uint32_t kConfigBaudRate = 1;
constexpr uint64_t kMaxUpgradeFile = 64ull << 20;
constexpr GC_ERROR kFileError = -90005;

// The camera behind a device or remote port handle.
std::shared_ptr<CameraEntry> CameraOf(const std::shared_ptr<Object>& o) {
    // FindHandle gives null for an unknown handle, so callers can pass its result straight in. The
    // kind is checked before each cast because the casts themselves check nothing.
    if (!o)
        return nullptr;
    if (o->kind == Kind::Device)
        return static_cast<DeviceModule&>(*o).entry;
    if (o->kind == Kind::RemotePort)
        return static_cast<RemotePort&>(*o).entry;
    return nullptr;
}

// Reads an upgrade file: a readable regular file of at most kMaxUpgradeFile bytes.
GC_ERROR ReadUpgradeFile(const char* path, std::vector<uint8_t>* out) {
    // Checked before opening, since opening a pipe, for instance, could block. Empty files are
    // refused too, and the sign test comes before the cast to unsigned.
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > kMaxUpgradeFile)
        return kFileError;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kFileError;
    out->assign(static_cast<size_t>(st.st_size), 0);
    // If the file shrank after its size was taken, the read comes up short and fails; bytes added
    // since then are ignored.
    if (!in.read(reinterpret_cast<char*>(out->data()), st.st_size))
        return kFileError;
    return GC_ERR_SUCCESS;
}

}  // namespace

ZTP_EXPORT GC_ERROR GCLoadUpgradeFile(void* hModule, const char* pFilePath) {
    ZTP_ENTER("GCLoadUpgradeFile");
    std::shared_ptr<Object> o = FindHandle(hModule);
    std::shared_ptr<CameraEntry> cam = CameraOf(o);
    if (!cam && !(o && o->kind == Kind::Interface))
        return GC_ERR_INVALID_HANDLE;
    if (pFilePath == nullptr || *pFilePath == '\0')
        return GC_ERR_INVALID_PARAMETER;
    std::vector<uint8_t> data;
    // The file is read without the state lock, so slow storage does not hold up other entries. A
    // failure here leaves the progress as it was.
    if (GC_ERROR e = ReadUpgradeFile(pFilePath, &data))
        return e;
    if (cam) {
        {
            // The inner block releases the lock before the camera is called. If the camera refuses
            // the image, the progress stays at 0.
            StateGuard g(StateLock());
            cam->upgradeProgress = 0;
        }
        // The image becomes the camera's firmware file.
        const uint32_t st = cam->cam->setFileContents("Firmware", data);
        if (st != ZT_OK)
            return FromStatus(st);  // too large: ZT_E_OVERFLOW
        StateGuard g(StateLock());
        cam->upgradeProgress = 100;
        return GC_ERR_SUCCESS;
    }
    StateGuard g(StateLock());
    InterfaceEntry& ifc = *static_cast<InterfaceModule&>(*o).entry;
    ifc.upgradeProgress = 100;
    // For an interface the contents are not kept; only the size shows in the version: 2500 bytes
    // give "1.0.500".
    ifc.firmwareVersion = "1.0." + std::to_string(data.size() % 1000);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR GCGetUpgradeProcess(void* hModule, uint32_t* pProgress) {
    ZTP_ENTER("GCGetUpgradeProcess");
    // Held from the lookup to the read, so the progress cannot change in between through the other
    // entries here.
    StateGuard g(StateLock());
    std::shared_ptr<Object> o = FindHandle(hModule);
    std::shared_ptr<CameraEntry> cam = CameraOf(o);
    if (!cam && !(o && o->kind == Kind::Interface))
        return GC_ERR_INVALID_HANDLE;
    if (pProgress == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    *pProgress =
        cam ? cam->upgradeProgress : static_cast<InterfaceModule&>(*o).entry->upgradeProgress;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR GCSetConfigIntValue(void* hModule, uint32_t nConfigID, int64_t nValue) {
    ZTP_ENTER("GCSetConfigIntValue");
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraOf(FindHandle(hModule));
    if (!cam)
        return GC_ERR_INVALID_HANDLE;
    if (nConfigID != kConfigBaudRate)
        return GC_ERR_INVALID_ID;
    if (cam->tlType != "CL" && cam->tlType != "VIRTLCL")
        return GC_ERR_NOT_IMPLEMENTED;
    // The Camera Link serial rate codes: 9600 to 921600 baud as bits 0 to 7, or 0x40000000.
    const bool bit = nValue > 0 && nValue <= 128 && (nValue & (nValue - 1)) == 0;
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 96 &
    // 95 is 64 and is refused. Zero and negative values fail the range test.
    if (!bit && nValue != 0x40000000)
        return GC_ERR_INVALID_PARAMETER;
    cam->baudRate = nValue;
    return GC_ERR_SUCCESS;
}
