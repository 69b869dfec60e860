// The overlay shapes drawn with GL over the frame, in the window's pixels.
#pragma once

#include "Shapes.h"

namespace lx {

// Relative coordinate f lands on pixel round(f * (size - 1)), as in the GDI library. The
// projection maps window pixels with y down; nWidth x nHeight is the drawn area.
void BeginOverlay(int nWidth, int nHeight);
void DrawShape(const rkit::Shape& shape, int nWidth, int nHeight);

}  // namespace lx
