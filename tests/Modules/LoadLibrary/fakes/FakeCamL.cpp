// Fake Camera Link transport library: every entry of the table, recording its calls.
#include "Modules/LoadLibrary/CamLEntries.h"
#include "fakes/FakeRecorder.h"

ZT_CAML_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, FAKE_NOARGS)
FAKE_INSPECTION_ENTRIES()
