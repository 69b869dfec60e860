// The exported entries, declared from the library's own entry table so that no signature can
// differ from what the library binds, and the test entries of this stand-in.
#pragma once

#include "Modules/LoadLibrary/GigEEntries.h"

ZT_GEV_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                   ZT_SIB_DECLARE_EXPORT)

// Test entry (never called by the library): the interfaces discovery asks on, host-order
// addresses; a count of 0 restores every interface of the host.
extern "C" ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_GEV_SetDiscoveryInterfaces(const uint32_t* pIps,
                                                                        uint32_t nCount);
