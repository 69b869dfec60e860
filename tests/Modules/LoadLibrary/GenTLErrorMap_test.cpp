/*
 * Checks MapGenTLError against a fixed table of GenTL results and the statuses they must become.
 * The one test walks the table and calls the function directly, so it needs no slot, producer or
 * fixture, and the rows do not depend on each other or on their order.
 */
#include <gtest/gtest.h>

#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;

namespace {

// One row: a raw result and its expected status. Neighbouring rows pin the edges of a range and
// the exceptions inside it: -20504 and -20506 give ZT_E_BAD_PACKET, -20505 between them gives
// ZT_E_NO_RESOURCE, and -20499 and -20510 just outside give ZT_E_UNKNOWN.
struct MapCase {
    int32_t genTL;
    uint32_t status;
};

// The whole mapping, row by row, with the neighbours of every range.
const MapCase kCases[] = {
    {0, ZT_OK},
    {-1001, ZT_E_UNKNOWN},
    {-1002, ZT_E_NOT_READY},
    {-1003, ZT_E_NOT_SUPPORTED},
    {-1004, ZT_E_BAD_STATE},
    {-1005, ZT_E_ACCESS_DENIED},
    {-1006, ZT_E_BAD_STATE},
    {-1007, ZT_E_INVALID_PARAM},
    {-1008, ZT_E_NO_DATA},
    {-1009, ZT_E_INVALID_PARAM},
    {-1010, ZT_E_UNKNOWN},
    {-1011, ZT_E_GC_TIMEOUT},
    {-1012, ZT_E_UNKNOWN},
    {-1013, ZT_E_NO_RESOURCE},
    {-1014, ZT_E_NOT_SUPPORTED},
    {-1015, ZT_E_INVALID_PARAM},
    {-1016, ZT_E_BUFFER_TOO_SMALL},
    {-1017, ZT_E_INVALID_PARAM},
    {-1018, ZT_E_UNKNOWN},
    {-1019, ZT_E_INVALID_PARAM},
    {-1020, ZT_E_OVERFLOW},
    {-1021, ZT_E_OVERFLOW},
    {-1022, ZT_E_ACCESS_DENIED},
    {-1023, ZT_E_UNKNOWN},
    {-1000, ZT_E_UNKNOWN},
    {-10000, ZT_E_UNKNOWN},
    {-20499, ZT_E_UNKNOWN},
    {-20500, ZT_E_BAD_PACKET},
    {-20501, ZT_E_BAD_PACKET},
    {-20504, ZT_E_BAD_PACKET},
    {-20505, ZT_E_NO_RESOURCE},
    {-20506, ZT_E_BAD_PACKET},
    {-20509, ZT_E_BAD_PACKET},
    {-20510, ZT_E_UNKNOWN},
    {-90000, ZT_E_UNKNOWN},
    {-90001, ZT_E_PRODUCER_90001},
    {-90002, ZT_E_PRODUCER_90002},
    {-90003, ZT_E_PRODUCER_90003},
    {-90004, ZT_E_PRODUCER_90004},
    {-90005, ZT_E_FILE},
    {-90006, ZT_E_UNKNOWN},
    {-90201, ZT_E_UNKNOWN},
    {-90202, ZT_E_PRODUCER_90202},
    {-90203, ZT_E_PRODUCER_90203},
    {-90204, ZT_E_UNKNOWN},
    {1, ZT_E_UNKNOWN},
    {5, ZT_E_UNKNOWN},
    {INT32_MAX, ZT_E_UNKNOWN},
    {INT32_MIN, ZT_E_UNKNOWN},
};

}  // namespace

TEST(MapGenTLError, EveryGenTLResultHasItsStatus) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the message
    // names the input, which the compared statuses alone would not show.
    for (const MapCase& c : kCases)
        EXPECT_EQ(MapGenTLError(c.genTL), c.status) << "GenTL result " << c.genTL;
}
