// Fake second render library: every entry of the table, recording its calls.
#include "Modules/LoadLibrary/LustrexEntries.h"
#include "fakes/FakeRecorder.h"

ZT_LX_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, ZT_SIB_NOTHING)

// The one entry whose wrapper adds an argument: record all four.
FAKE_EXPORT uint32_t LX_AddSubPort(void* hHandle, uint32_t nArg1, uint32_t nArg2, uint32_t nArg3) {
    fake::Record("LX_AddSubPort", hHandle, nArg1, nArg2, nArg3);
    return fake::Result<uint32_t>();
}
FAKE_INSPECTION_ENTRIES()
