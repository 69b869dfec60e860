// Point-cloud files as text: PLY (ASCII), CSV with an x,y,z header, Wavefront OBJ vertices.
// Sources: Coord3D ABC32f (x y z), AC32f (x, row, z), A32f (x, row, 0), C32f (column, row, z)
// and ABC16 (three unsigned 16-bit values).
#pragma once

#include <cstdint>
#include <string>

namespace pixmill {

// ZT_OK with the file text in out, or a status.
uint32_t FormatPointCloud(uint32_t nLibType, uint32_t nFileType, const uint8_t* pSrc,
                          uint64_t nSrcLen, uint32_t nPointsPerRow, uint32_t nRows,
                          std::string& out);

}  // namespace pixmill
