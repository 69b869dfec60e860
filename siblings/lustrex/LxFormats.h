// The frame formats libLustrex.so takes and how each is uploaded as a GL texture.
#pragma once

#include <GL/gl.h>
#include <stdint.h>

namespace lx {

// Format values of LX_Init. RGB16 and BGR16 have a value each, so that neither is shown with
// red and blue swapped.
constexpr uint32_t kFormatMono8 = 0x40000;
constexpr uint32_t kFormatRGB8 = 0x2000;
constexpr uint32_t kFormatRGB16 = 0x2001;
constexpr uint32_t kFormatBGR8 = 0x2002;
constexpr uint32_t kFormatBGR16 = 0x2003;

struct TextureFormat {
    GLint nInternal;
    GLenum nFormat;
    GLenum nType;
    uint32_t nBytesPerPixel;
};

bool TextureFormatOf(uint32_t nValue, TextureFormat* pFormat);

}  // namespace lx
