/*
 * Checks raw float arguments and turns them into Colour and Shape values with coordinates in [0,
 * 1]. Rectangles and line strips both become polylines, while an ellipse keeps its centre and
 * radii. The makers store the colour unchecked, so it should come from ReadColour. Checks finish
 * before the output is written, so a refused call leaves it as it was.
 */
#include "Shapes.h"

namespace rkit {
namespace {

// Also keeps 2 * nCount in MakeLines far from overflow: at most 8192 floats.
constexpr uint32_t kMaxPoints = 4096;

bool IsUnit(float f) {
    return f >= 0.0f && f <= 1.0f;
}  // false for NaN too
bool IsLineWidth(uint32_t n) {
    return n == 1 || n == 2;
}

}  // namespace

bool ReadColour(const float* pColour, Colour* pOut) {
    if (pColour == nullptr)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!IsUnit(pColour[i]))
            return false;
    *pOut = Colour{pColour[0], pColour[1], pColour[2], pColour[3]};
    return true;
}

bool MakeRect(const float* pRect, const Colour& colour, uint32_t nLineWidth, Shape* pShape) {
    if (pRect == nullptr || !IsLineWidth(nLineWidth))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!IsUnit(pRect[i]))
            return false;
    float x0 = pRect[0], x1 = pRect[1], y0 = pRect[2], y1 = pRect[3];
    // Equal bounds pass, so a rectangle may shrink to a line or a point.
    if (x0 > x1 || y0 > y1)
        return false;
    pShape->kind = Shape::Kind::kPolyline;
    // Corners in order around the outline: {0.2, 0.6, 0.1, 0.5} becomes (0.2,0.1), (0.6,0.1),
    // (0.6,0.5), (0.2,0.5), and bClosed supplies the fourth side.
    pShape->points = {x0, y0, x1, y0, x1, y1, x0, y1};
    pShape->bClosed = true;
    pShape->colour = colour;
    pShape->nLineWidth = nLineWidth;
    return true;
}

bool MakeEllipse(const float* pCenter, float fRadiusX, float fRadiusY, const Colour& colour,
                 uint32_t nLineWidth, Shape* pShape) {
    if (pCenter == nullptr || !IsLineWidth(nLineWidth))
        return false;
    // Centre and radii are checked separately, so the outline may still leave the frame; drawing
    // clips it.
    if (!IsUnit(pCenter[0]) || !IsUnit(pCenter[1]) || !IsUnit(fRadiusX) || !IsUnit(fRadiusY))
        return false;
    pShape->kind = Shape::Kind::kEllipse;
    pShape->points = {pCenter[0], pCenter[1]};
    pShape->fRadiusX = fRadiusX;
    pShape->fRadiusY = fRadiusY;
    pShape->colour = colour;
    pShape->nLineWidth = nLineWidth;
    return true;
}

bool MakeLines(const void* pPoints, uint32_t nCount, bool bClosed, const Colour& colour,
               uint32_t nLineWidth, Shape* pShape) {
    if (pPoints == nullptr || nCount < 2 || nCount > kMaxPoints || !IsLineWidth(nLineWidth))
        return false;
    const float* const* ppPoints = static_cast<const float* const*>(pPoints);
    // Collected apart from pShape because a bad point may turn up after good ones.
    std::vector<float> points;
    points.reserve(2 * nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        const float* p = ppPoints[i];
        if (p == nullptr || !IsUnit(p[0]) || !IsUnit(p[1]))
            return false;
        points.push_back(p[0]);
        points.push_back(p[1]);
    }
    pShape->kind = Shape::Kind::kPolyline;
    pShape->points = std::move(points);
    pShape->bClosed = bClosed;
    pShape->colour = colour;
    pShape->nLineWidth = nLineWidth;
    return true;
}

}  // namespace rkit
