// What the camera sends: aravis's own ramp for the plain formats, and for the compressed ones
// (JPEG, VK) a still pattern encoded into the frame. The fill callback replaces aravis's ramp
// for every format, so plain frames are made by a second fake camera that only generates them
// (it keeps aravis's ramp): the registers are copied over and its fill runs on the frame.
#include "SimGigECamera.h"
#include "ZtSimGigECamera.h"

#include <VkCodec.h>
#include <arv.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

namespace simgige {
namespace {

constexpr uint32_t kPixelJpeg = 0x80180001u;
constexpr uint32_t kVkFlag = 0x80000000u;
constexpr int kJpegQuality = 95;
// The registers the ramp depends on (size, gain, exposure, pixel format): 0x100 up to 0x140.
constexpr uint32_t kRampRegisters = 0x100;
constexpr uint32_t kRampRegisterBytes = 0x40;

// The still pattern's base format of a compressed one; 0 when the camera does not send it.
uint32_t BaseFormat(uint32_t pixelFormat) {
    if (pixelFormat == kPixelJpeg)
        return ZTSIM_GEV_PIXEL_RGB8;
    if ((pixelFormat & kVkFlag) == 0)
        return 0;
    uint32_t plain = pixelFormat & ~kVkFlag;
    return ZTSIM_FillGigEStillPattern(plain, 1, 1, nullptr, 0) == ZT_E_BUFFER_TOO_SMALL ? plain : 0;
}

uint32_t BytesPerPixel(uint32_t plainFormat) {
    return ((plainFormat >> 16) & 0xFF) / 8;
}

bool EncodeJpeg(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
                std::vector<uint8_t>& out) {
    tjhandle tj = tjInitCompress();
    if (tj == nullptr)
        return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    bool ok = tjCompress2(tj, rgb.data(), int(w), 0, int(h), TJPF_RGB, &jpeg, &size, TJSAMP_420,
                          kJpegQuality, TJFLAG_ACCURATEDCT) == 0;
    if (ok)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

// A compressed frame: the still pattern of the base format, encoded. A code that does not
// fit the payload leaves the frame zero, which a decoder refuses. aravis checked the buffer
// against the payload before the fill (the buffer's received size is set after it).
void FillCompressed(Camera& cam, ArvBuffer* buffer, uint32_t pixelFormat, uint32_t base) {
    const size_t size = arv_fake_camera_get_payload(cam.pInner);
    auto* data = static_cast<uint8_t*>(const_cast<void*>(arv_buffer_get_data(buffer, nullptr)));
    if (data == nullptr)
        return;
    std::memset(data, 0, size);
    uint32_t w = uint32_t(arv_buffer_get_image_width(buffer));
    uint32_t h = uint32_t(arv_buffer_get_image_height(buffer));
    std::vector<uint8_t> plain(size_t(w) * h * BytesPerPixel(base));
    if (ZTSIM_FillGigEStillPattern(base, w, h, plain.data(), uint32_t(plain.size())) != ZT_OK)
        return;
    std::vector<uint8_t> code;
    bool ok = pixelFormat == kPixelJpeg
                  ? EncodeJpeg(plain, w, h, code)
                  : vkcodec::Encode(pixelFormat, w, h, plain.data(), uint32_t(plain.size()), code);
    if (ok && code.size() <= size)
        std::memcpy(data, code.data(), code.size());
}

// aravis's ramp on the frame, by the generator with the camera's registers. The frame keeps
// the camera's own id and times.
void FillPlain(Camera& cam, ArvBuffer* buffer) {
    uint8_t regs[kRampRegisterBytes];
    if (!arv_fake_camera_read_memory(cam.pInner, kRampRegisters, sizeof regs, regs) ||
        !arv_fake_camera_write_memory(cam.pGenerator, kRampRegisters, sizeof regs, regs))
        return;
    guint64 id = arv_buffer_get_frame_id(buffer);
    guint64 stamp = arv_buffer_get_timestamp(buffer);
    guint64 system = arv_buffer_get_system_timestamp(buffer);
    arv_fake_camera_fill_buffer(cam.pGenerator, buffer, nullptr);
    arv_buffer_set_frame_id(buffer, id);
    arv_buffer_set_timestamp(buffer, stamp);
    arv_buffer_set_system_timestamp(buffer, system);
}

void Fill(ArvBuffer* buffer, void* data, guint32, guint32, ArvPixelFormat pixelFormat) {
    if (buffer == nullptr || arv_buffer_get_payload_type(buffer) != ARV_BUFFER_PAYLOAD_TYPE_IMAGE)
        return;
    Camera& cam = *static_cast<Camera*>(data);
    uint32_t base = BaseFormat(uint32_t(pixelFormat));
    if (base != 0)
        FillCompressed(cam, buffer, uint32_t(pixelFormat), base);
    else
        FillPlain(cam, buffer);
}

uint8_t StillSample(uint32_t x, uint32_t y, uint32_t channel) {
    switch (channel) {
        case 0:
            return uint8_t(x * 4);
        case 1:
            return uint8_t(y * 5);
        default:
            return uint8_t((x + y) * 2);
    }
}

}  // namespace

uint32_t InstallFrameFill(Camera& cam) {
    cam.pGenerator = arv_fake_camera_new_full("SIMGEN", cam.strDescription.c_str());
    if (cam.pGenerator == nullptr)
        return ZT_E_NO_RESOURCE;
    arv_fake_camera_set_fill_pattern(cam.pInner, &Fill, &cam);
    return ZT_OK;
}

}  // namespace simgige

extern "C" uint32_t ZTSIM_FillGigEStillPattern(uint32_t pixelFormat, uint32_t width,
                                               uint32_t height, uint8_t* buffer, uint32_t size) {
    uint32_t channels = 0;
    switch (pixelFormat) {
        case ZTSIM_GEV_PIXEL_MONO8:
        case 0x01080008u:
        case 0x01080009u:
        case 0x0108000Au:
        case 0x0108000Bu:
        case ZTSIM_GEV_PIXEL_MONO16:
            channels = 1;
            break;
        case ZTSIM_GEV_PIXEL_RGB8:
            channels = 3;
            break;
        default:
            return ZT_E_INVALID_PARAM;
    }
    if (width == 0 || height == 0)
        return ZT_E_INVALID_PARAM;
    uint64_t need = uint64_t(width) * height * simgige::BytesPerPixel(pixelFormat);
    if (buffer == nullptr || size < need)
        return ZT_E_BUFFER_TOO_SMALL;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = size_t(y) * width + x;
            if (pixelFormat == ZTSIM_GEV_PIXEL_MONO16) {
                uint16_t v = uint16_t((x + 2 * y) * 97);
                buffer[2 * at] = uint8_t(v);
                buffer[2 * at + 1] = uint8_t(v >> 8);
            } else if (channels == 3) {
                for (uint32_t c = 0; c < 3; ++c)
                    buffer[3 * at + c] = simgige::StillSample(x, y, c);
            } else {
                buffer[at] = uint8_t(x + 2 * y);
            }
        }
    return ZT_OK;
}
