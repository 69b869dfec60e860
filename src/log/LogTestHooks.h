// Test-only controls of the log writer thread.
#pragma once

namespace nsTessaro {

// While held, the writer thread takes no line from the queue, so that tests can fill it.
// A stopping writer ignores the hold, so Stop never waits on it.
void LogTestHoldWriter(bool bHold);

}  // namespace nsTessaro
