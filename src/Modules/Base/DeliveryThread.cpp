/*
 * Counts open scopes in a thread-local integer, so scopes can nest and the check needs no lock.
 */
#include "Modules/Base/DeliveryThread.h"

namespace nsTessaro {

namespace {
thread_local int t_nDeliveryDepth = 0;
}

CDeliveryThreadScope::CDeliveryThreadScope() {
    ++t_nDeliveryDepth;
}

CDeliveryThreadScope::~CDeliveryThreadScope() {
    --t_nDeliveryDepth;
}

bool IsDeliveryThread() {
    return t_nDeliveryDepth > 0;
}

}  // namespace nsTessaro
