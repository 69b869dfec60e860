// Image encoders: BMP written here, JPEG through libjpeg-turbo, PNG through libpng, TIFF
// through libtiff. Each returns ZT_OK or a status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Raster.h"

namespace pixmill {

uint32_t EncodeBmp(const Raster& r, std::vector<uint8_t>& out);
// quality 1..100
uint32_t EncodeJpeg(const Raster& r, int nQuality, std::vector<uint8_t>& out);
uint32_t WritePng(const Raster& r, FILE* file);
uint32_t WriteTiff(const Raster& r, const char* pPath);

}  // namespace pixmill
