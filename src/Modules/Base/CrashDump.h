// Crash dumps: when the process dies of SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, a text dump
// "TessaroDump/Tessaro_<local time>.dmp" (mode 0600) is written below the current directory
// with the signal, the fault address, the registers, a backtrace and the memory map. The
// handler then passes the signal on to the handler it replaced.
#pragma once

#include <signal.h>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// Installs the handler for the five signals. Installing again while it is in place changes
// nothing; where another handler took its place since, that one is kept as the next in line.
// ZT_E_UNKNOWN when a handler could not be installed.
ZT_STATUS InstallCrashDumpHandler();
// True while the handler is the one in place for SIGSEGV.
bool IsCrashDumpHandlerInstalled();

// The signal handler itself.
void CrashDumpSignalHandler(int nSignal, siginfo_t* pInfo, void* pContext);

// Writes one dump to the path (replacing an existing file); false when the file cannot be
// created. Async-signal-safe; pInfo and pContext may be null.
bool WriteCrashDumpFile(int nSignal, const siginfo_t* pInfo, const void* pContext,
                        const char* pPath);

}  // namespace nsTessaro
