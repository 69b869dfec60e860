// The X11 image renderer's entries, imported: libTessaro.so links libZtRender.so.
#pragma once

#include "Modules/LoadLibrary/ZtRenderEntries.h"

ZT_ZTR_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                   ZT_SIB_DECLARE_EXPORT)
