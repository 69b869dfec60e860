// Library and system module entries, and the interface list.
#include "ProducerIdentity.h"
#include "ProducerModules.h"

namespace ztprod {

namespace {
// The slot is allocated on first use and has no destructor of its own, so it still exists when
// UnloadProducer runs at unload and frees it as its last use. Callers hold the StateLock while
// they use the reference.
std::shared_ptr<SystemModule>& OpenSystemSlot() {
    static std::shared_ptr<SystemModule>* s_p = new std::shared_ptr<SystemModule>();
    return *s_p;
}
}  // namespace

// Hands out a copy of the shared_ptr, so the module outlives a slot reset for as long as the
// caller keeps it. GCCloseLib and TLOpen call this with the StateLock already held, so that lock
// must let the same thread take it again.
std::shared_ptr<SystemModule> OpenSystem() {
    StateGuard g(StateLock());
    return OpenSystemSlot();
}

void SetOpenSystem(const std::shared_ptr<SystemModule>& tl) {
    StateGuard g(StateLock());
    OpenSystemSlot() = tl;
}

// Closes the interfaces first, then takes the handle out of use, then empties the slot. The caller
// must hold its own shared_ptr to tl, since the last two steps may drop the other references while
// tl is still in use here.
void CloseSystem(SystemModule& tl) {
    StateGuard g(StateLock());
    // The loop starts again from begin() each time and ends only because CloseInterface takes the
    // entry out of tl.open. A CloseInterface that left it there would spin forever.
    while (!tl.open.empty())
        CloseInterface(tl, tl.open.begin()->first);
    UnregisterHandle(&tl);
    // Compared by address, so closing a module that is not the one in the slot leaves the slot
    // alone.
    if (OpenSystemSlot().get() == &tl)
        OpenSystemSlot().reset();
}

// Unloading with modules still open (or the process ending): stop every worker thread
// before the code goes away, then free what the producer holds.
__attribute__((destructor)) static void UnloadProducer() {
    {
        // The inner scope gives the StateLock back before DestroyCore runs.
        StateGuard g(StateLock());
        // Modules are closed while the model still exists; DestroyModel must stay after this.
        if (std::shared_ptr<SystemModule> tl = OpenSystem())
            CloseSystem(*tl);
        SetInitialized(false);
        ClearInjectedFaults();
        DestroyModel();
        delete &OpenSystemSlot();
    }
    DestroyCore();
}

}  // namespace ztprod

using namespace ztprod;

namespace {

// Searches the list taken by the last TLUpdateInterfaceList, not the model itself. An interface
// added or plugged in since then is not found until the list is updated again. A null id finds
// nothing.
std::shared_ptr<InterfaceEntry> ListedInterface(SystemModule& tl, const char* id) {
    if (id == nullptr)
        return nullptr;
    for (const auto& ifc : tl.list)
        if (ifc->id == id)
            return ifc;
    return nullptr;
}

}  // namespace

ZTP_EXPORT GC_ERROR GCInitLib(void) {
    if (GC_ERROR e = EnterCall("GCInitLib", false))
        return e;
    if (Identity().initResult != GC_ERR_SUCCESS)
        return Identity().initResult;
    StateGuard g(StateLock());
    // A second GCInitLib without a GCCloseLib between them is refused and changes nothing.
    if (IsInitialized())
        return GC_ERR_RESOURCE_IN_USE;
    // Called for its effect alone, before the library counts as initialized.
    TheModel();
    SetInitialized(true);
    return GC_ERR_SUCCESS;
}

// Closes a system module that is still open, with its interfaces, so callers need not have called
// TLClose. Unlike UnloadProducer it leaves the model and the injected faults in place.
ZTP_EXPORT GC_ERROR GCCloseLib(void) {
    ZTP_ENTER("GCCloseLib");
    StateGuard g(StateLock());
    if (std::shared_ptr<SystemModule> tl = OpenSystem())
        CloseSystem(*tl);
    SetInitialized(false);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR TLOpen(TL_HANDLE* phTL) {
    ZTP_ENTER("TLOpen");
    if (phTL == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    if (Identity().openResult != GC_ERR_SUCCESS)
        return Identity().openResult;
    // There is one system module at a time: a second TLOpen is refused until TLClose or GCCloseLib
    // empties the slot.
    if (OpenSystem())
        return GC_ERR_RESOURCE_IN_USE;
    auto tl = std::make_shared<SystemModule>();
    RegisterHandle(tl);
    // The handle given out is the module's plain address, and the slot's shared_ptr keeps that
    // address valid until CloseSystem.
    SetOpenSystem(tl);
    *phTL = tl.get();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR TLClose(TL_HANDLE hTL) {
    ZTP_ENTER("TLClose");
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    CloseSystem(*tl);
    return GC_ERR_SUCCESS;
}

// Replaces the module's list with the interfaces present now, in model order. The list is built at
// once, so the timeout has no use. Interfaces already open stay open even when they drop out of
// the list, as tl->open is not touched.
ZTP_EXPORT GC_ERROR TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged,
                                          uint64_t /*iTimeout*/) {
    ZTP_ENTER("TLUpdateInterfaceList");
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    std::vector<std::shared_ptr<InterfaceEntry>> now;
    for (const auto& ifc : TheModel().interfaces)
        if (ifc->present)
            now.push_back(ifc);
    // Compares the entries' pointers in order, not their contents. With A and B listed, unplugging
    // B gives {A} and reports 1; a further call with nothing plugged in or out reports 0.
    const bool changed = now != tl->list;
    tl->list = std::move(now);
    // The caller may pass null when it does not care about changes; the list is updated all the
    // same.
    if (pbChanged != nullptr)
        *pbChanged = changed ? 1 : 0;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
    ZTP_ENTER("TLGetNumInterfaces");
    if (piNumIfaces == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    *piNumIfaces = static_cast<uint32_t>(tl->list.size());
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
    ZTP_ENTER("TLGetInterfaceID");
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // With two interfaces listed, indexes 0 and 1 pass and 2 is refused; an empty list refuses
    // every index.
    if (iIndex >= tl->list.size())
        return GC_ERR_INVALID_INDEX;
    return PutString(tl->list[iIndex]->id, nullptr, sID, piSize);
}

ZTP_EXPORT GC_ERROR TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID,
                                       INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                       void* pBuffer, size_t* piSize) {
    ZTP_ENTER("TLGetInterfaceInfo");
    // Stands before the lock and the handle lookup, so a fault scripted for this command can
    // answer even for a bad handle.
    ZTP_INFO_FAULT("TLGetInterfaceInfo", iInfoCmd);
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    if (sIfaceID == nullptr || piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<InterfaceEntry> ifc = ListedInterface(*tl, sIfaceID);
    if (!ifc)
        return GC_ERR_INVALID_ID;
    switch (iInfoCmd) {
        case INTERFACE_INFO_ID:
            return PutString(ifc->id, piType, pBuffer, piSize);
        case INTERFACE_INFO_DISPLAYNAME:
            return PutString(ifc->displayName, piType, pBuffer, piSize);
        case INTERFACE_INFO_TLTYPE:
            return PutString(ifc->tlType, piType, pBuffer, piSize);
        case 1001:
            return PutString(ifc->serial, piType, pBuffer, piSize);
        // 1002, 1003, 1004 and 1009 are the values that tests set through
        // ZTSIM_GenTL_SetInterfaceInfo.
        case 1002:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, ifc->info1002, piType, pBuffer, piSize);
        case 1003:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, ifc->info1003, piType, pBuffer, piSize);
        case 1004:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, ifc->info1004, piType, pBuffer, piSize);
        case 1005:
            return PutString(ifc->model, piType, pBuffer, piSize);
        case 1006:
            return PutString(ifc->version, piType, pBuffer, piSize);
        case 1007:
            return PutString(ifc->manufacturer, piType, pBuffer, piSize);
        case 1008:
            return PutString(ifc->userName, piType, pBuffer, piSize);
        case 1009:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, ifc->netProtocol, piType, pBuffer,
                                      piSize);
        default:
            return GC_ERR_INVALID_ID;
    }
}

namespace {

// Common part of both open entries, which differ only in where the access flag comes from. The
// interface must be in the current list, and each id can be open once per system module.
GC_ERROR OpenInterface(TL_HANDLE hTL, const char* sIfaceID, uint32_t accessFlag,
                       IF_HANDLE* phIface) {
    StateGuard g(StateLock());
    auto tl = Find<SystemModule>(hTL, Kind::System);
    if (!tl)
        return GC_ERR_INVALID_HANDLE;
    if (sIfaceID == nullptr || phIface == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<InterfaceEntry> ifc = ListedInterface(*tl, sIfaceID);
    if (!ifc)
        return GC_ERR_INVALID_ID;
    if (tl->open.count(ifc->id) != 0)
        return GC_ERR_RESOURCE_IN_USE;
    auto ifm = std::make_shared<InterfaceModule>();
    ifm->entry = ifc;
    // A plain pointer, since tl->open already owns the interface module and a shared_ptr back
    // would keep both alive forever. It stays valid because CloseSystem closes the interfaces
    // before the module goes.
    ifm->parent = tl.get();
    ifm->accessFlag = accessFlag;
    tl->open[ifc->id] = ifm;
    RegisterHandle(ifm);
    *phIface = ifm.get();
    return GC_ERR_SUCCESS;
}

}  // namespace

ZTP_EXPORT GC_ERROR TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
    ZTP_ENTER("TLOpenInterface");
    return OpenInterface(hTL, sIfaceID, DEVICE_ACCESS_CONTROL, phIface);
}

ZTP_EXPORT GC_ERROR TLOpenInterfaceWithAccessFlag(TL_HANDLE hTL, const char* sIfaceID,
                                                  uint32_t nAccessFlag, IF_HANDLE* phIface) {
    ZTP_ENTER("TLOpenInterfaceWithAccessFlag");
    // The range test relies on GenTL numbering READONLY, CONTROL and EXCLUSIVE as 2, 3 and 4, so 1
    // and 5 are refused. It comes before the handle check, so a bad flag is reported first.
    if (nAccessFlag < DEVICE_ACCESS_READONLY || nAccessFlag > DEVICE_ACCESS_EXCLUSIVE)
        return GC_ERR_INVALID_PARAMETER;
    return OpenInterface(hTL, sIfaceID, nAccessFlag, phIface);
}
