/* Records of frame display and overlay drawing. Overlay coordinates are relative to the image,
 * 0 to 1 on both axes; colours are four components in [0, 1]. */
#ifndef TESSARO_ZT_DISPLAY_RECORDS_H
#define TESSARO_ZT_DISPLAY_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Render modes of the display records: 0 the X11 image renderer, 1 and 2 the OpenGL renderer. */
#define ZT_RENDER_MODE_GDI 0
#define ZT_RENDER_MODE_D3D 1
#define ZT_RENDER_MODE_OPENGL 2

/* Carries the same kind of data as ZT_TS_DISPLAY_FRAME_INFO in another order and with 32-bit
   sizes. Both have enRenderMode at 28, but pData is at 16 here and at 8 there, so never cast one
   to the other. */
typedef struct _ZT_TS_DISPLAY_FRAME_INFO_EX_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0; /* not read */
    uint8_t* pData;
    uint32_t nDataLen;
    uint32_t enRenderMode;
    uint32_t nReserved[4];
} ZT_TS_DISPLAY_FRAME_INFO_EX;

/* Obsolete: the window travels in the record. */
typedef struct _ZT_TS_DISPLAY_FRAME_INFO_ {
    /* Carries the id as a number in a pointer-sized field; it is not an address and must not be
       dereferenced. */
    void* hWnd; /* an X11 Window id */
    uint8_t* pData;
    uint32_t nDataLen;
    /* Sixteen bits limit this record to 65535 pixels per side. */
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enPixelType;
    uint32_t enRenderMode;
    uint32_t nReserved[4];
} ZT_TS_DISPLAY_FRAME_INFO;

/* Relative to the image, so it does not depend on resolution: (0.5, 0.5) is the centre, which in a
   1920 x 1080 frame is pixel (960, 540). */
typedef struct _ZT_TS_POINTF_ {
    float fX;
    float fY;
} ZT_TS_POINTF;

typedef struct _ZT_TS_COLORF_ {
    float fR;
    float fG;
    float fB;
    float fAlpha;
} ZT_TS_COLORF;

/* First pair: x minimum and maximum; second pair: y. */
typedef struct _ZT_TS_RECT_INFO_ {
    /* Both x values come before both y values, so this is not a pair of corner points. With 0.25
       and 0.75 here, the rectangle spans columns 480 to 1440 of a 1920-pixel-wide image. */
    float fFirstMin;
    float fFirstMax;
    float fSecondMin;
    float fSecondMax;
    ZT_TS_COLORF stColor;
    uint32_t nReserved0[4];
    uint32_t nLineWidth; /* 1 or 2 */
    uint32_t nReserved[4];
} ZT_TS_RECT_INFO;

typedef struct _ZT_TS_CIRCLE_INFO_ {
    ZT_TS_POINTF stCenterPoint;
    uint32_t nReserved0[4];
    /* Each radius is relative to its own axis, so equal values give an ellipse unless the image is
       square. A round shape of 108 pixels in a 1920 x 1080 frame needs 0.05625 here and 0.1 in
       fRadiusY. */
    float fRadiusX;
    float fRadiusY;
    ZT_TS_COLORF stColor;
    uint32_t nReserved1[4];
    uint32_t nLineWidth; /* 1 or 2 */
    uint32_t nReserved[4];
} ZT_TS_CIRCLE_INFO;

typedef struct _ZT_TS_LINES_INFO_ {
    ZT_TS_POINTF stStartPoint;
    uint32_t nReserved0[4];
    ZT_TS_POINTF stEndPoint;
    uint32_t nReserved1[4];
    ZT_TS_COLORF stColor;
    uint32_t nReserved2[4];
    uint32_t nLineWidth; /* 1 or 2 */
    uint32_t nReserved[4];
} ZT_TS_LINES_INFO;

ZT_STATIC_ASSERT(sizeof(ZT_TS_DISPLAY_FRAME_INFO_EX) == 48, "display record ex size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DISPLAY_FRAME_INFO_EX, pData) == 16, "display ex data");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DISPLAY_FRAME_INFO_EX, enRenderMode) == 28, "display ex mode");
/* Holds only where hWnd takes 8 bytes. */
ZT_STATIC_ASSERT(offsetof(ZT_TS_DISPLAY_FRAME_INFO, pData) == 8, "display data");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DISPLAY_FRAME_INFO, nWidth) == 20, "display width");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DISPLAY_FRAME_INFO, enRenderMode) == 28, "display mode");
ZT_STATIC_ASSERT(sizeof(ZT_TS_POINTF) == 8, "point size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_COLORF) == 16, "colour size");
/* The overlay records contain only 4-byte members, so they have no padding and these sizes do not
   depend on the pointer width. */
ZT_STATIC_ASSERT(sizeof(ZT_TS_RECT_INFO) == 68, "rectangle size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECT_INFO, nLineWidth) == 48, "rectangle line width");
ZT_STATIC_ASSERT(sizeof(ZT_TS_CIRCLE_INFO) == 84, "circle size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CIRCLE_INFO, fRadiusX) == 24, "circle radius");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CIRCLE_INFO, stColor) == 32, "circle colour");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CIRCLE_INFO, nLineWidth) == 64, "circle line width");
ZT_STATIC_ASSERT(sizeof(ZT_TS_LINES_INFO) == 100, "lines size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LINES_INFO, stEndPoint) == 24, "lines end");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LINES_INFO, stColor) == 48, "lines colour");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LINES_INFO, nLineWidth) == 80, "lines line width");

#endif
