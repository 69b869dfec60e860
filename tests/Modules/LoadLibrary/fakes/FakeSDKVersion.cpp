// Fake version library.
#include "Modules/LoadLibrary/SDKVersionEntries.h"
#include "fakes/FakeRecorder.h"

// Turns the table's rows into exported functions that record their calls.
ZT_VERSION_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, FAKE_NOARGS)
FAKE_INSPECTION_ENTRIES()
