/*
 * Lets the engine's C code reach the C++ port and brings failures back the other way. The device's
 * memory and register functions call the IPort found in the CPortBridge; when it throws, Fail
 * stores the exception in that bridge and gives the engine a GError. Once the engine has returned,
 * CEngineCall::Check rethrows the stored exception or lets ThrowForError turn the GError into one.
 * The bridge is the state both halves share. A device from NewPortDevice has no engine to hand out
 * until SetPortDeviceEngine is called.
 */
#include "PortDevice.h"

#include <cstdint>
#include <cstdio>

#include "genapi/Exceptions.h"

using GenApi::detail::CPortBridge;

extern "C" {
// The parent must stay the first member: GObject and the reinterpret_casts below treat a pointer
// to this struct and a pointer to ArvDevice as the same address.
typedef struct {
    ArvDevice parent;
    CPortBridge* bridge;
    ArvGc* gc;  // not owned: the node map owns both
} TessaroPortDevice;

typedef struct {
    ArvDeviceClass parent_class;
} TessaroPortDeviceClass;
}

// The macro defines tessaro_port_device_get_type and refers to tessaro_port_device_init and
// tessaro_port_device_class_init by name, so these two cannot be renamed on their own.
G_DEFINE_TYPE(TessaroPortDevice, tessaro_port_device, ARV_TYPE_DEVICE)

namespace {

// Rethrows the exception because its type can only be told by catching it. A port may throw a bare
// integer as its status; a signed one keeps its bits, so -1 becomes 0xFFFFFFFF. An exception of
// another type gives 0.
uint32_t StatusOf(const std::exception_ptr& p) noexcept {
    try {
        std::rethrow_exception(p);
    } catch (uint32_t n) {
        return n;
    } catch (int32_t n) {
        return static_cast<uint32_t>(n);
    } catch (const GenApi::GenericException& e) {
        return e.GetStatus();
    } catch (...) {
        return 0;
    }
}

// Call it only from within a catch block: elsewhere current_exception is null and there is nothing
// to rethrow. The first fault is kept, so that a follow-up failure in the same engine call does
// not hide its cause. Returns FALSE so that callers can return the call itself.
gboolean Fail(CPortBridge* pBridge, GError** ppError, const char* pOp, guint64 nAddress) noexcept {
    std::exception_ptr p = std::current_exception();
    const uint32_t nStatus = StatusOf(p);
    if (pBridge && !pBridge->m_pFault)
        pBridge->m_pFault = p;
    // The status may become negative as a gint; ThrowForError casts it back to uint32_t and gets
    // the same bits.
    g_set_error(ppError, GenApi::detail::PortErrorQuark(), static_cast<gint>(nStatus),
                "port %s at 0x%llx failed, status 0x%08x", pOp,
                static_cast<unsigned long long>(nAddress), nStatus);
    return FALSE;
}

CPortBridge* BridgeOf(ArvDevice* pDevice) {
    return reinterpret_cast<TessaroPortDevice*>(pDevice)->bridge;
}

// Throws instead of returning null, so it has to be called inside a try block of the C entry
// points. With a null bridge, Fail has nowhere to keep the exception and only the GError reports
// it.
GenApi::IPort& PortOf(CPortBridge* pBridge) {
    if (!pBridge || !pBridge->m_pPort)
        throw GenApi::AccessException("Node map is not connected to a port");
    return *pBridge->m_pPort;
}

gboolean ReadMemory(ArvDevice* pDevice, guint64 nAddress, guint32 nSize, void* pBuffer,
                    GError** ppError) noexcept {
    CPortBridge* pBridge = BridgeOf(pDevice);
    try {
        // IPort takes a signed address: 0x8000000000000000 would turn negative in the cast below.
        if (nAddress > static_cast<guint64>(INT64_MAX))
            throw GenApi::InvalidArgumentException("address out of range");
        PortOf(pBridge).Read(pBuffer, static_cast<int64_t>(nAddress), nSize);
        return TRUE;
    } catch (...) {
        return Fail(pBridge, ppError, "read", nAddress);
    }
}

gboolean WriteMemory(ArvDevice* pDevice, guint64 nAddress, guint32 nSize, void* pBuffer,
                     GError** ppError) noexcept {
    CPortBridge* pBridge = BridgeOf(pDevice);
    try {
        if (nAddress > static_cast<guint64>(INT64_MAX))
            throw GenApi::InvalidArgumentException("address out of range");
        PortOf(pBridge).Write(pBuffer, static_cast<int64_t>(nAddress), nSize);
        return TRUE;
    } catch (...) {
        return Fail(pBridge, ppError, "write", nAddress);
    }
}

// The engine reads 4-byte registers of old descriptions as numbers and stores them most
// significant byte first; handing it the bytes in that order keeps the port byte-exact.
gboolean ReadRegister(ArvDevice* pDevice, guint64 nAddress, guint32* pValue,
                      GError** ppError) noexcept {
    // Holds the bytes in port order: 12 34 56 78 gives the value 0x12345678 on any host. On
    // failure *pValue is left as it was.
    guint32 nRaw = 0;
    if (!ReadMemory(pDevice, nAddress, 4, &nRaw, ppError))
        return FALSE;
    *pValue = GUINT32_FROM_BE(nRaw);
    return TRUE;
}

gboolean WriteRegister(ArvDevice* pDevice, guint64 nAddress, guint32 nValue,
                       GError** ppError) noexcept {
    // Mirrors ReadRegister: 0x12345678 leaves as the bytes 12 34 56 78 on any host.
    guint32 nRaw = GUINT32_TO_BE(nValue);
    return WriteMemory(pDevice, nAddress, 4, &nRaw, ppError);
}

ArvGc* GetGenicam(ArvDevice* pDevice) noexcept {
    return reinterpret_cast<TessaroPortDevice*>(pDevice)->gc;
}

}  // namespace

static void tessaro_port_device_init(TessaroPortDevice* self) {
    self->bridge = nullptr;
    self->gc = nullptr;
}

static void tessaro_port_device_class_init(TessaroPortDeviceClass* klass) {
    ArvDeviceClass* pDeviceClass = ARV_DEVICE_CLASS(klass);
    // The class structure starts as a copy of the parent's, so slots not set here keep the
    // ArvDevice behaviour.
    pDeviceClass->get_genicam = GetGenicam;
    pDeviceClass->read_memory = ReadMemory;
    pDeviceClass->write_memory = WriteMemory;
    pDeviceClass->read_register = ReadRegister;
    pDeviceClass->write_register = WriteRegister;
}

namespace GenApi::detail {

GQuark PortErrorQuark() {
    // Equal strings give the same quark, which lets ThrowForError compare domains as plain
    // integers. The static variant keeps the pointer without copying, which a literal permits.
    return g_quark_from_static_string("tessaro-genapi-port-error");
}

ArvDevice* NewPortDevice(CPortBridge* pBridge) {
    auto* pDevice =
        static_cast<TessaroPortDevice*>(g_object_new(tessaro_port_device_get_type(), nullptr));
    // Set after g_object_new, whose init function clears it. The device stores a bare pointer, so
    // the bridge must outlive its last access.
    pDevice->bridge = pBridge;
    return ARV_DEVICE(pDevice);
}

void SetPortDeviceEngine(ArvDevice* pDevice, ArvGc* pGc) {
    reinterpret_cast<TessaroPortDevice*>(pDevice)->gc = pGc;
}

void CEngineCall::Check() {
    if (m_bridge.m_pFault) {
        // The fault is taken out of the bridge before the throw, so a second Check does not report
        // it again. It goes ahead of m_pError because the GError made from it carries only the
        // text and the status.
        std::exception_ptr p = m_bridge.m_pFault;
        m_bridge.m_pFault = nullptr;
        std::rethrow_exception(p);
    }
    if (m_pError)
        ThrowForError(m_pError);
}

void ThrowForError(const GError* pError) {
    // Copied first because the GError belongs to the CEngineCall, whose destructor frees it while
    // the exception is on its way out.
    const std::string strText = pError->message ? pError->message : "engine error";
    if (pError->domain == PortErrorQuark()) {
        // The port's own exception is gone (never expected); keep its status at least.
        throw RuntimeException(strText, static_cast<uint32_t>(pError->code));
    }
    if (pError->domain == ARV_GC_ERROR) {
        switch (pError->code) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
                throw OutOfRangeException(strText);
            case ARV_GC_ERROR_READ_ONLY:
            case ARV_GC_ERROR_NO_DEVICE_SET:
            case ARV_GC_ERROR_EMPTY_ENUMERATION:
                throw AccessException(strText);
            case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
            case ARV_GC_ERROR_INVALID_LENGTH:
                throw InvalidArgumentException(strText);
            case ARV_GC_ERROR_PROPERTY_NOT_DEFINED:
            case ARV_GC_ERROR_PVALUE_NOT_DEFINED:
            case ARV_GC_ERROR_INVALID_PVALUE:
            case ARV_GC_ERROR_INVALID_BIT_RANGE:
            case ARV_GC_ERROR_INVALID_SYNTAX:
                throw PropertyException(strText);
            case ARV_GC_ERROR_NODE_NOT_FOUND:
            case ARV_GC_ERROR_NO_EVENT_IMPLEMENTATION:
            case ARV_GC_ERROR_SET_FROM_STRING_UNDEFINED:
            case ARV_GC_ERROR_GET_AS_STRING_UNDEFINED:
                throw LogicalErrorException(strText);
            default:
                throw GenericException(strText);
        }
    }
    if (pError->domain == ARV_DEVICE_ERROR) {
        switch (pError->code) {
            case ARV_DEVICE_ERROR_TIMEOUT:
                throw TimeoutException(strText);
            case ARV_DEVICE_ERROR_NOT_CONNECTED:
            case ARV_DEVICE_ERROR_NOT_CONTROLLER:
                throw AccessException(strText);
            case ARV_DEVICE_ERROR_WRONG_FEATURE:
                throw DynamicCastException(strText);
            case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
            case ARV_DEVICE_ERROR_INVALID_PARAMETER:
                throw InvalidArgumentException(strText);
            default:
                throw RuntimeException(strText);
        }
    }
    // Only foreign domains get here: both switches above throw in their default case too.
    throw GenericException(strText);
}

}  // namespace GenApi::detail
