// Compiled once per build variant with that variant's definitions.
#include "ProducerIdentity.h"

#ifndef ZTP_TAG
#error \
    "ZTP_TAG, ZTP_VENDOR, ZTP_MODEL, ZTP_FILE_NAME, ZTP_INTERFACES, ZTP_BOARD_TYPE and ZTP_CXP_CODES are required"
#endif

#ifndef ZTP_INIT_RESULT
#define ZTP_INIT_RESULT 0
#endif
#ifndef ZTP_OPEN_RESULT
#define ZTP_OPEN_RESULT 0
#endif

namespace ztprod {

// Gathers the build's compile definitions into one constant record, made on the first call and
// returned by reference afterwards; the init and open results default to 0, while ZTP_TAG has to
// be defined.
const ProducerIdentity& Identity() {
    static const ProducerIdentity s_identity{
        ZTP_TAG,        ZTP_VENDOR,         ZTP_MODEL,       ZTP_FILE_NAME,  ZTP_INTERFACES,
        ZTP_BOARD_TYPE, ZTP_CXP_CODES != 0, ZTP_INIT_RESULT, ZTP_OPEN_RESULT};
    return s_identity;
}

}  // namespace ztprod
