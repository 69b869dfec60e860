// Overlay shapes in coordinates relative to the frame (0 to 1 on both axes, x to the right, y
// down), checked when a draw entry is called and drawn by the library after the draw callback.
#pragma once

#include <stdint.h>

#include <vector>

namespace rkit {

// Components in the order red, green, blue, alpha (coverage), each in [0, 1].
struct Colour {
    float fRed, fGreen, fBlue, fAlpha;
};

struct Shape {
    enum class Kind { kPolyline, kEllipse } kind = Kind::kPolyline;
    std::vector<float> points;  // x, y pairs; for an ellipse its centre
    bool bClosed = false;
    float fRadiusX = 0, fRadiusY = 0;
    Colour colour{};
    uint32_t nLineWidth = 1;
};

// Checks of the entries' arguments; false for anything out of range or not finite.
bool ReadColour(const float* pColour, Colour* pOut);

// The rectangle's four values are x min, x max, y min, y max.
bool MakeRect(const float* pRect, const Colour& colour, uint32_t nLineWidth, Shape* pShape);
bool MakeEllipse(const float* pCenter, float fRadiusX, float fRadiusY, const Colour& colour,
                 uint32_t nLineWidth, Shape* pShape);
// pPoints: nCount pointers to x, y pairs.
bool MakeLines(const void* pPoints, uint32_t nCount, bool bClosed, const Colour& colour,
               uint32_t nLineWidth, Shape* pShape);

}  // namespace rkit
