// Compiled once per build variant with that variant's definitions.
#include "ProducerIdentity.h"

#ifndef ZTP_TAG
#error "ZTP_TAG, ZTP_VENDOR, ZTP_MODEL, ZTP_FILE_NAME, ZTP_INTERFACES, ZTP_BOARD_TYPE and ZTP_CXP_CODES are required"
#endif

namespace ztprod {

const ProducerIdentity& Identity() {
    static const ProducerIdentity s_identity{ZTP_TAG, ZTP_VENDOR, ZTP_MODEL, ZTP_FILE_NAME,
                                             ZTP_INTERFACES, ZTP_BOARD_TYPE, ZTP_CXP_CODES != 0};
    return s_identity;
}

}  // namespace ztprod
