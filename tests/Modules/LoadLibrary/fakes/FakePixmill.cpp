// Fake image-processing library: every entry of the table, recording its calls.
#include "Modules/LoadLibrary/PixmillEntries.h"
#include "fakes/FakeRecorder.h"

ZT_MP_ENTRY_TABLE(FAKE_WRAP, FAKE_NOARGS, FAKE_EX, FAKE_NOARGS)
FAKE_INSPECTION_ENTRIES()
