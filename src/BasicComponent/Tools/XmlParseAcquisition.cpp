// The acquisition pair around a stream (transport-layer parameters locked while acquiring)
// and the number of chunk kinds a device offers in chunk mode.
#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

constexpr const char* kParamsLocked = "TLParamsLocked";

}  // namespace

// Missing or differently typed nodes are skipped; the first failure ends the pair.
uint32_t CZtXmlParse::SetAcquisitionStart() {
    if (!HasNodeMap())
        return ZT_E_BAD_STATE;
    try {
        // The lock is set before the start command, so the transport parameters are already fixed
        // when streaming begins. The second argument asks GenApi to verify access and range before
        // writing.
        if (auto* pLocked = FindAs<GenApi::IInteger>(kParamsLocked))
            pLocked->SetValue(1, true);
        if (auto* pStart = FindAs<GenApi::ICommand>("AcquisitionStart"))
            pStart->Execute(true);
        return ZT_OK;
    } catch (const GenApi::GenericException& e) {
        XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStart",
               "Set Acquisition Start Execute Failed, GenericException[%s]", e.what());
        return ZT_E_GC_GENERIC;
    } catch (...) {
        // Not a GenICam exception: a status raised as a 32-bit integer, for instance by the port,
        // goes back to the caller unchanged, and anything else becomes ZT_E_GC_GENERIC.
        const SGcCaught caught = CatchCurrentException();
        if (caught.eKind == SGcCaught::Status) {
            XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStart",
                   "Set Acquisition Start Execute Failed, ErrorCode[%#x]", caught.nStatus);
            return caught.nStatus;
        }
        XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStart", "Set Acquisition Start Execute Failed.");
        return ZT_E_GC_GENERIC;
    }
}

uint32_t CZtXmlParse::SetAcquisitionStop() {
    if (!HasNodeMap())
        return ZT_E_BAD_STATE;
    try {
        // The reverse order of the start: the stream is stopped before the parameters are
        // released. If the stop command throws, the unlock is not reached, and the parameters stay
        // locked for a stream that may still be running.
        if (auto* pStop = FindAs<GenApi::ICommand>("AcquisitionStop"))
            pStop->Execute(true);
        if (auto* pLocked = FindAs<GenApi::IInteger>(kParamsLocked))
            pLocked->SetValue(0, true);
        return ZT_OK;
    } catch (const GenApi::GenericException& e) {
        XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStop",
               "Set Acquisition Stop Execute Failed, GenericException[%s]", e.what());
        return ZT_E_GC_GENERIC;
    } catch (...) {
        const SGcCaught caught = CatchCurrentException();
        if (caught.eKind == SGcCaught::Status) {
            XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStop",
                   "Set Acquisition Stop Execute Failed, ErrorCode[%#x]", caught.nStatus);
            return caught.nStatus;
        }
        XP_LOG(ZT_LOG_ERROR, "SetAcquisitionStop", "Set Acquisition Stop Execute Failed.");
        return ZT_E_GC_GENERIC;
    }
}

// Checks chunk mode first and the selector second, and writes *pnCount just before returning
// ZT_OK, so a failure leaves the caller's value as it was.
uint32_t CZtXmlParse::GetChunkSelectorList(uint32_t* pnCount) {
    if (!HasNodeMap())
        return ZT_E_BAD_STATE;
    if (pnCount == nullptr)
        return ZT_E_INVALID_PARAM;
    try {
        // Null both for a missing node and for one that is not a boolean. Past this test the node
        // is known to exist, so the FindNode result below can be used directly.
        auto* pMode = FindAs<GenApi::IBoolean>("ChunkModeActive");
        if (pMode == nullptr)
            return ZT_E_GC_GENERIC;
        const GenApi::EAccessMode eModeAccess = FindNode("ChunkModeActive")->GetAccessMode();
        if (eModeAccess != GenApi::RO && eModeAccess != GenApi::RW)
            return ZT_E_GC_GENERIC;
        // Neither verification nor a bypass of the cache is requested, so the value may come from
        // the node map's cache. Chunk mode switched off is answered as an access error, not as a
        // count of 0.
        if (!pMode->GetValue(false, false))
            return ZT_E_GC_ACCESS;
        auto* pSelector = FindAs<GenApi::IEnumeration>("ChunkSelector");
        if (pSelector == nullptr)
            return ZT_E_GC_GENERIC;
        // An unreadable selector gives ZT_E_GC_ACCESS, whereas an unreadable ChunkModeActive above
        // gives ZT_E_GC_GENERIC.
        const GenApi::EAccessMode eSelectorAccess = FindNode("ChunkSelector")->GetAccessMode();
        if (eSelectorAccess != GenApi::RO && eSelectorAccess != GenApi::RW)
            return ZT_E_GC_ACCESS;
        GenApi::StringList_t symbolics;
        pSelector->GetSymbolics(symbolics);
        *pnCount = static_cast<uint32_t>(symbolics.size());
        return ZT_OK;
    } catch (...) {
        // Unlike the acquisition pair, this does not pass on a status raised by the port.
        return ZT_E_GC_GENERIC;
    }
}

}  // namespace nsTessaro
