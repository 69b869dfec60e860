// Overlay shapes: checked, stored as adjusted copies (the caller's record is never written,
// it may be constant), drawn over the next displayed frame by the draw callback and forgotten.
#include <new>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Render/ZtRenderImports.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Edges exactly on the image border are drawn just inside it.
constexpr float kEdgeInset = 0.00157f;

// Both bounds are included. NaN fails both comparisons and is rejected, which the checks built on
// this function rely on.
bool InUnit(float f) {
    return f >= 0.0f && f <= 1.0f;
}
bool ColourOk(const ZT_TS_COLORF& c) {
    return InUnit(c.fR) && InUnit(c.fG) && InUnit(c.fB) && InUnit(c.fAlpha);
}
bool LineWidthOk(uint32_t n) {
    return n == 1 || n == 2;
}
bool PointOk(const ZT_TS_POINTF& p) {
    return InUnit(p.fX) && InUnit(p.fY);
}
// The exact comparison is deliberate: 0.0 becomes 0.00157 and 1.0 becomes 0.99843, while a value
// such as 0.5 or 0.001 stays as it is. Callers pass fields of their own copy, already checked to
// lie in 0 to 1.
void InsetIfOnEdge(float* pValue) {
    if (*pValue == 0.0f) {
        *pValue += kEdgeInset;
    } else if (*pValue == 1.0f) {
        *pValue -= kEdgeInset;
    }
}
// The renderers take colours and rectangles as arrays of four floats.
struct Floats4 {
    float v[4];
};
// The order is red, green, blue, alpha. The result is returned by value, so callers keep it in a
// local while its array is passed to the renderer.
Floats4 Floats(const ZT_TS_COLORF& c) {
    return {{c.fR, c.fG, c.fB, c.fAlpha}};
}
}  // namespace

template <class T>
uint32_t CZtRender::Store(std::vector<std::unique_ptr<T>>* pList, const T& stCopy) {
    // The copy is allocated before the lock is taken, which keeps the time spent under
    // m_renderLock short; a failed allocation leaves the list untouched.
    std::unique_ptr<T> pEntry(new (std::nothrow) T(stCopy));
    if (pEntry == nullptr)
        return ZT_E_NO_RESOURCE;
    // DrawOverlays walks and clears these lists under the same lock, so a shape is added either
    // before or after a pass, not during one.
    ScopedLock lock(&m_renderLock);
    pList->push_back(std::move(pEntry));
    return ZT_OK;
}

uint32_t CZtRender::DrawRect(const ZT_TS_RECT_INFO* pInfo) {
    // The negated less-than also rejects NaN and rectangles without extent: a minimum and maximum
    // both at 0.5 fail.
    if (pInfo == nullptr || !(pInfo->fSecondMin < pInfo->fSecondMax) ||
        !(pInfo->fFirstMin < pInfo->fFirstMax) || !InUnit(pInfo->fSecondMin) ||
        !InUnit(pInfo->fSecondMax) || !InUnit(pInfo->fFirstMin) || !InUnit(pInfo->fFirstMax) ||
        !ColourOk(pInfo->stColor) || !LineWidthOk(pInfo->nLineWidth)) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_TS_RECT_INFO stCopy = *pInfo;
    InsetIfOnEdge(&stCopy.fFirstMin);
    InsetIfOnEdge(&stCopy.fSecondMin);
    InsetIfOnEdge(&stCopy.fFirstMax);
    InsetIfOnEdge(&stCopy.fSecondMax);
    return Store(&m_rects, stCopy);
}

uint32_t CZtRender::DrawCircle(const ZT_TS_CIRCLE_INFO* pInfo) {
    // A radius of 0 passes this test; the centre and radii are checked singly here and together
    // below.
    if (pInfo == nullptr || !InUnit(pInfo->fRadiusX) || !InUnit(pInfo->fRadiusY) ||
        !PointOk(pInfo->stCenterPoint) || !ColourOk(pInfo->stColor)) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_TS_POINTF& c = pInfo->stCenterPoint;
    // The whole bounding box must lie in the image. A centre at 0.3 with radius 0.4 reaches -0.1
    // and is refused, while 0.5 with radius 0.5 touches both borders and passes. No inset follows,
    // so the circle is stored as given.
    if (c.fX - pInfo->fRadiusX < 0.0f || c.fX + pInfo->fRadiusX > 1.0f ||
        c.fY - pInfo->fRadiusY < 0.0f || c.fY + pInfo->fRadiusY > 1.0f ||
        !LineWidthOk(pInfo->nLineWidth)) {
        return ZT_E_INVALID_PARAM;
    }
    return Store(&m_circles, *pInfo);
}

uint32_t CZtRender::DrawLines(const ZT_TS_LINES_INFO* pInfo) {
    if (pInfo == nullptr || !PointOk(pInfo->stStartPoint) || !PointOk(pInfo->stEndPoint) ||
        !ColourOk(pInfo->stColor) || !LineWidthOk(pInfo->nLineWidth)) {
        return ZT_E_INVALID_PARAM;
    }
    // Each coordinate is inset on its own, so a line from (0, 0.5) to (1, 0.5) is stored as
    // (0.00157, 0.5) to (0.99843, 0.5).
    ZT_TS_LINES_INFO stCopy = *pInfo;
    InsetIfOnEdge(&stCopy.stStartPoint.fX);
    InsetIfOnEdge(&stCopy.stStartPoint.fY);
    InsetIfOnEdge(&stCopy.stEndPoint.fX);
    InsetIfOnEdge(&stCopy.stEndPoint.fY);
    return Store(&m_lines, stCopy);
}

// This callback gets the user pointer first and the Lustrex one gets it last; both recover the
// object registered during initialisation and share DrawOverlays.
void CZtRender::GDIDrawCallback(void* pUser, uint32_t nPort, uint32_t, uint64_t, uint32_t,
                                uint32_t) {
    if (pUser != nullptr)
        static_cast<CZtRender*>(pUser)->DrawOverlays(nPort);
}

void CZtRender::LXDrawCallback(void*, uint32_t nPort, void* pUser) {
    if (pUser != nullptr)
        static_cast<CZtRender*>(pUser)->DrawOverlays(nPort);
}

// Runs inside a display call, which holds the render lock.
void CZtRender::DrawOverlays(uint32_t nPort) {
    // Stored shapes carry no renderer choice. The mode at drawing time decides which of the two
    // handles is used for all three lists.
    const bool bGDI = m_nRenderMode == 1;
    for (const auto& r : m_rects) {
        // The array groups the values by axis, first minimum and maximum and then second minimum
        // and maximum, not by corner.
        const Floats4 rect{{r->fFirstMin, r->fFirstMax, r->fSecondMin, r->fSecondMax}};
        const Floats4 colour = Floats(r->stColor);
        if (bGDI) {
            ZTR_DrawRect(m_hGDIHandle, nPort, rect.v, colour.v, r->nLineWidth);
        } else {
            LX_DrawRect(m_hLXHandle, rect.v, colour.v, r->nLineWidth, 0, 1, 0);
        }
    }
    // The list is emptied whatever the draw calls returned, so a shape that failed to draw is not
    // tried again on the next frame.
    m_rects.clear();
    for (const auto& c : m_circles) {
        const float center[2] = {c->stCenterPoint.fX, c->stCenterPoint.fY};
        const Floats4 colour = Floats(c->stColor);
        if (bGDI) {
            ZTR_DrawCircle(m_hGDIHandle, 0, center, c->fRadiusX, c->fRadiusY, colour.v,
                           c->nLineWidth);
        } else if (LX_DrawCircle(m_hLXHandle, center, c->fRadiusX, c->fRadiusY, colour.v,
                                 c->nLineWidth, 0, 1) == 1) {
            ZT_LOG(ZT_LOG_DEBUG, Tag(), "LX_DrawCircle OK!");
        } else {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "LX_DrawCircle failed!");
        }
    }
    m_circles.clear();
    for (const auto& l : m_lines) {
        // The renderers take an array of pointers to points, so these locals must stay alive until
        // the draw call returns.
        ZT_TS_POINTF stStart = l->stStartPoint;
        ZT_TS_POINTF stEnd = l->stEndPoint;
        const ZT_TS_POINTF* points[2] = {&stStart, &stEnd};
        const Floats4 colour = Floats(l->stColor);
        if (bGDI) {
            ZTR_DrawLines(m_hGDIHandle, 0, points, 2, 0, colour.v, l->nLineWidth);
        } else {
            LX_DrawLines(m_hLXHandle, points, 2, 0, colour.v, l->nLineWidth, 0, 1);
        }
    }
    m_lines.clear();
}

}  // namespace nsTessaro
