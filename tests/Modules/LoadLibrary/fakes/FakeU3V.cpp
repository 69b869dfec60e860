// Fake USB3 Vision transport library: every entry of the table, recording its calls.
#include "Modules/LoadLibrary/U3VEntries.h"
#include "fakes/FakeRecorder.h"

ZT_U3V_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, FAKE_NOARGS)
FAKE_INSPECTION_ENTRIES()
