// The overlay shapes drawn in software into the image that is about to be shown.
#pragma once

#include "Shapes.h"
#include "ZtrPixels.h"

namespace ztr {

// Relative coordinate f lands on pixel round(f * (size - 1)).
void DrawShape(const rkit::Shape& shape, const PixelPlane& target);

}  // namespace ztr
