/*
 * Classifies an exception in flight and maps it to a status code in two steps.
 * CatchCurrentException, called from a handler, records the kind, status, class name and text in
 * an SGcCaught. GenICamExceptionToCode then decides, by the group of the operation, whether that
 * recorded status is returned or replaced by a fallback. The same exception can therefore give
 * different statuses: an out-of-range error gives ZT_E_GC_OUT_OF_RANGE for Values but
 * ZT_E_GC_GENERIC for LoadTree.
 */
#include "BasicComponent/Tools/GenICamExceptionToCode.h"

#include <genapi/Exceptions.h>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

template <class E>
bool Is(const GenApi::GenericException& e) {
    return dynamic_cast<const E*>(&e) != nullptr;
}

// Tests by dynamic_cast, so a class derived from a listed one matches too and the first match
// decides. A GenericException of another class falls through to ZT_E_GC_GENERIC.
uint32_t ClassStatus(const GenApi::GenericException& e) {
    if (Is<GenApi::InvalidArgumentException>(e))
        return ZT_E_GC_INVALID_ARGUMENT;
    if (Is<GenApi::OutOfRangeException>(e))
        return ZT_E_GC_OUT_OF_RANGE;
    if (Is<GenApi::PropertyException>(e))
        return ZT_E_GC_PROPERTY;
    if (Is<GenApi::RuntimeException>(e))
        return ZT_E_GC_RUNTIME;
    if (Is<GenApi::LogicalErrorException>(e))
        return ZT_E_GC_LOGICAL_ERROR;
    if (Is<GenApi::AccessException>(e))
        return ZT_E_GC_ACCESS;
    if (Is<GenApi::TimeoutException>(e))
        return ZT_E_GC_TIMEOUT;
    if (Is<GenApi::DynamicCastException>(e))
        return ZT_E_GC_DYNAMIC_CAST;
    return ZT_E_GC_GENERIC;
}

}  // namespace

SGcCaught CatchCurrentException() noexcept {
    SGcCaught caught;
    try {
        // A bare rethrow needs an exception in flight; without one the program terminates.
        throw;
    } catch (const GenApi::GenericException& e) {
        caught.eKind = SGcCaught::GenICam;
        caught.nStatus = ClassStatus(e);
        caught.pClassName = e.GetClassName();
        // Copying the text may throw, and an exception leaving this noexcept function would
        // terminate the program. Status and class name are already set, so just the text is lost.
        try {
            caught.strWhat = e.what();
        } catch (...) {
        }
    } catch (uint32_t n) {
        caught.eKind = SGcCaught::Status;
        caught.nStatus = n;
    } catch (int32_t n) {
        caught.eKind = SGcCaught::Status;
        // The bit pattern is kept: a raised -1 becomes 0xFFFFFFFF.
        caught.nStatus = static_cast<uint32_t>(n);
    } catch (...) {
        caught.eKind = SGcCaught::Other;
    }
    return caught;
}

uint32_t GenICamExceptionToCode(EGcGroup eGroup, const SGcCaught& caught) {
    bool bClasses = false;  // GenICam exceptions by class (else all to the generic code)
    bool bGenICam = true;   // GenICam exceptions told apart from the rest
    bool bStatuses = true;  // raised statuses passed on
    uint32_t nFallback = ZT_E_GC_GENERIC;
    switch (eGroup) {
        case EGcGroup::LoadTree:
            nFallback = ZT_E_INVALID_PARAM;
            break;
        case EGcGroup::NodeFeature:
            bClasses = true;
            nFallback = ZT_E_INVALID_PARAM;
            break;
        case EGcGroup::NodeAttribute:
            bClasses = true;
            bStatuses = false;
            nFallback = ZT_E_INVALID_PARAM;
            break;
        case EGcGroup::Values:
            bClasses = true;
            break;
        // A status raised here is not passed on; it ends as ZT_E_GC_GENERIC.
        case EGcGroup::Invalidation:
            bGenICam = false;
            bStatuses = false;
            break;
        case EGcGroup::SelectorList:
            bStatuses = false;
            break;
        case EGcGroup::AcqCommand:
            break;
        case EGcGroup::FileAccess:
            bGenICam = false;
            break;
    }
    switch (caught.eKind) {
        case SGcCaught::GenICam:
            if (!bGenICam)
                return nFallback;
            return bClasses ? caught.nStatus : ZT_E_GC_GENERIC;
        case SGcCaught::Status:
            return bStatuses ? caught.nStatus : nFallback;
        case SGcCaught::Other:
            break;
    }
    return nFallback;
}

}  // namespace nsTessaro
