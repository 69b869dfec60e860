/*
 * Draws one shape into a 32-bit pixel plane by blending its colour over the pixels already there.
 * DrawShape builds a Painter for the colour and pen width, then breaks the shape into straight
 * segments in pixel coordinates. Those pass through Line, Dot and Blend, and Blend alone touches
 * memory and clips, so the steps above it may run past the edges.
 */
#include "ZtrOverlay.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

namespace ztr {
namespace {

using rkit::Colour;
using rkit::Shape;

// Scaling by nSize - 1 keeps 1.0 on the last pixel: with 101 pixels, 0.5 gives 50 and 1.0 gives
// 100. nSize must not be 0, or the subtraction wraps.
int ToPixel(float f, uint32_t nSize) {
    return static_cast<int>(lroundf(f * static_cast<float>(nSize - 1)));
}

class Painter {
  public:
    Painter(const PixelPlane& target, const Colour& c, uint32_t nLineWidth)
        : m_t(target), m_nWidth(nLineWidth) {
        // Alpha runs to 256, not 255, so that full coverage replaces the old value exactly after
        // Mix shifts by 8. At alpha 0.5 the weight is 128, and 200 over 100 gives (12800 + 25600)
        // >> 8 = 150.
        m_nAlpha = static_cast<uint32_t>(lroundf(c.fAlpha * 256.0f));
        m_nRed = static_cast<uint32_t>(lroundf(c.fRed * 255.0f));
        m_nGreen = static_cast<uint32_t>(lroundf(c.fGreen * 255.0f));
        m_nBlue = static_cast<uint32_t>(lroundf(c.fBlue * 255.0f));
    }

    // A line of the pen's width: one pixel, or the pixel and its right and lower neighbours.
    void Dot(int x, int y) {
        for (uint32_t dy = 0; dy < m_nWidth; ++dy)
            for (uint32_t dx = 0; dx < m_nWidth; ++dx)
                Blend(x + static_cast<int>(dx), y + static_cast<int>(dy));
    }

    // Bresenham's line in integers for all directions, with dy held negative. From (0,0) to (4,2)
    // it dots (0,0), (1,1), (2,1), (3,2) and (4,2).
    void Line(int x0, int y0, int x1, int y1) {
        int dx = abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        int dy = -abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Dot(x0, y0);
            // Tested after the dot, so a segment of zero length still leaves a mark.
            if (x0 == x1 && y0 == y1)
                break;
            // Both tests use the error from before either step, which lets x and y advance
            // together on a diagonal.
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

  private:
    uint32_t Mix(uint32_t nOld, uint32_t nNew) const {
        return (nOld * (256 - m_nAlpha) + nNew * m_nAlpha) >> 8;
    }

    void Blend(int x, int y) {
        // A two-pixel pen on the last column or row reaches one pixel outside, and an ellipse may
        // extend beyond the frame.
        if (x < 0 || y < 0 || x >= static_cast<int>(m_t.nWidth) ||
            y >= static_cast<int>(m_t.nHeight))
            return;
        uint32_t& p = m_t.pPixels[static_cast<size_t>(y) * m_t.nStride + static_cast<size_t>(x)];
        const PixelLayout& l = m_t.layout;
        uint32_t r = Mix((p >> l.nRedShift) & 0xFF, m_nRed);
        uint32_t g = Mix((p >> l.nGreenShift) & 0xFF, m_nGreen);
        uint32_t b = Mix((p >> l.nBlueShift) & 0xFF, m_nBlue);
        p = (r << l.nRedShift) | (g << l.nGreenShift) | (b << l.nBlueShift);
    }

    const PixelPlane& m_t;
    uint32_t m_nWidth;
    uint32_t m_nAlpha, m_nRed, m_nGreen, m_nBlue;
};

void DrawPolyline(const Shape& s, const PixelPlane& t, Painter& painter) {
    size_t nPoints = s.points.size() / 2;
    // A closed shape of 4 points has 4 segments, the last returning to point 0 through the modulo
    // below; an open one has 3. There must be at least one point, as the unsigned subtraction
    // would wrap.
    size_t nSegments = s.bClosed ? nPoints : nPoints - 1;
    for (size_t i = 0; i < nSegments; ++i) {
        size_t j = (i + 1) % nPoints;
        painter.Line(ToPixel(s.points[2 * i], t.nWidth), ToPixel(s.points[2 * i + 1], t.nHeight),
                     ToPixel(s.points[2 * j], t.nWidth), ToPixel(s.points[2 * j + 1], t.nHeight));
    }
}

// Chords short enough that neighbouring points touch.
void DrawEllipse(const Shape& s, const PixelPlane& t, Painter& painter) {
    float cx = s.points[0] * static_cast<float>(t.nWidth - 1),
          cy = s.points[1] * static_cast<float>(t.nHeight - 1);
    float rx = s.fRadiusX * static_cast<float>(t.nWidth - 1),
          ry = s.fRadiusY * static_cast<float>(t.nHeight - 1);
    // About one step per pixel of the larger radius's circumference: a radius of 50 gives 315
    // steps. The minimum of 8 keeps the division below valid when both radii are 0.
    int nSteps =
        std::max(8, static_cast<int>(ceilf(2.0f * static_cast<float>(M_PI) * std::max(rx, ry))));
    int px = static_cast<int>(lroundf(cx + rx)), py = static_cast<int>(lroundf(cy));
    // Starts from the point at angle 0 and runs through i == nSteps, a full turn, so the last
    // chord closes the outline.
    for (int i = 1; i <= nSteps; ++i) {
        float a =
            2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(nSteps);
        int x = static_cast<int>(lroundf(cx + rx * cosf(a))),
            y = static_cast<int>(lroundf(cy + ry * sinf(a)));
        painter.Line(px, py, x, y);
        px = x;
        py = y;
    }
}

}  // namespace

void DrawShape(const Shape& shape, const PixelPlane& target) {
    // ToPixel and DrawEllipse subtract 1 from these unsigned sizes.
    if (target.nWidth == 0 || target.nHeight == 0)
        return;
    Painter painter(target, shape.colour, shape.nLineWidth);
    if (shape.kind == Shape::Kind::kEllipse)
        DrawEllipse(shape, target, painter);
    else
        DrawPolyline(shape, target, painter);
}

}  // namespace ztr
