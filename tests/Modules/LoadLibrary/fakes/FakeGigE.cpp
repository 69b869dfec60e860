// Fake GigE Vision transport library: every entry of the table, recording its calls.
#include "Modules/LoadLibrary/GigEEntries.h"
#include "fakes/FakeRecorder.h"

ZT_GEV_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, FAKE_NOARGS)
FAKE_INSPECTION_ENTRIES()
