/*
 * Maps a frame format value to the GL formats, component type and pixel size that an upload takes.
 */
#include "LxFormats.h"

namespace lx {

bool TextureFormatOf(uint32_t nValue, TextureFormat* pFormat) {
    switch (nValue) {
        case kFormatMono8:
            *pFormat = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1};
            return true;
        case kFormatRGB8:
            *pFormat = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
            return true;
        case kFormatBGR8:
            *pFormat = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3};
            return true;
        case kFormatRGB16:
            *pFormat = {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 6};
            return true;
        case kFormatBGR16:
            *pFormat = {GL_RGB16, GL_BGR, GL_UNSIGNED_SHORT, 6};
            return true;
        // *pFormat stays unwritten here, so the caller must test the result before using it.
        default:
            return false;
    }
}

}  // namespace lx
