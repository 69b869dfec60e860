/*
 * Draws overlay shapes, given in relative coordinates, over the frame in the current context.
 * BeginOverlay must run first, with the size of the current viewport: it sets the blending and the
 * pixel coordinates that DrawShape counts on.
 */
#include "LxOverlay.h"

#include <GL/gl.h>
#include <math.h>

#include <algorithm>

namespace lx {
namespace {

// The centre of the pixel that relative coordinate f lands on.
float PixelCentre(float f, int nSize) {
    // With nSize 101, 0.5 gives 50.5 and 1 gives 100.5, the centre of the last pixel.
    return roundf(f * static_cast<float>(nSize - 1)) + 0.5f;
}

}  // namespace

void BeginOverlay(int nWidth, int nHeight) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards, one unit a pixel.
    glOrtho(0, nWidth, nHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void DrawShape(const rkit::Shape& shape, int nWidth, int nHeight) {
    glColor4f(shape.colour.fRed, shape.colour.fGreen, shape.colour.fBlue, shape.colour.fAlpha);
    glLineWidth(static_cast<float>(shape.nLineWidth));
    glPointSize(static_cast<float>(shape.nLineWidth));
    if (shape.kind == rkit::Shape::Kind::kEllipse) {
        float cx = PixelCentre(shape.points[0], nWidth), cy = PixelCentre(shape.points[1], nHeight);
        float rx = shape.fRadiusX * static_cast<float>(nWidth - 1);
        float ry = shape.fRadiusY * static_cast<float>(nHeight - 1);
        // About one segment per pixel of the larger radius's circle: radii 50 and 20 give 315
        // steps.
        int nSteps = std::max(
            8, static_cast<int>(ceilf(2.0f * static_cast<float>(M_PI) * std::max(rx, ry))));
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < nSteps; ++i) {
            float a = 2.0f * static_cast<float>(M_PI) * static_cast<float>(i) /
                      static_cast<float>(nSteps);
            glVertex2f(cx + rx * cosf(a), cy + ry * sinf(a));
        }
        glEnd();
        return;
    }
    glBegin(shape.bClosed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (size_t i = 0; i + 1 < shape.points.size(); i += 2)
        glVertex2f(PixelCentre(shape.points[i], nWidth), PixelCentre(shape.points[i + 1], nHeight));
    glEnd();
    // A strip leaves its last pixel out; draw it so that both ends show as in the GDI library.
    if (!shape.bClosed) {
        glBegin(GL_POINTS);
        // An open shape must hold at least one x, y pair, or n - 2 would wrap.
        size_t n = shape.points.size();
        glVertex2f(PixelCentre(shape.points[n - 2], nWidth),
                   PixelCentre(shape.points[n - 1], nHeight));
        glEnd();
    }
}

}  // namespace lx
