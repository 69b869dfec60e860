// The caller's message of a log line. Formats made only of plain conversions (%d %i %u %x %X
// %s %c %% with the l, ll or z length) are formatted here, which is several times cheaper
// than vsnprintf; every other format goes to vsnprintf. The output is the same either way.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace nsTessaro {

// True when the format has only the plain conversions above.
bool IsPlainLogFormat(const char* pFormat);
// Like vsnprintf(pOut, nSize, pFormat, ap) for the characters written: cut to nSize - 1 and
// terminated (nSize must be at least 1). Returns the count written, a zero from "%c" included.
size_t FormatLogMessage(char* pOut, size_t nSize, const char* pFormat, va_list ap)
    __attribute__((format(printf, 3, 0)));

}  // namespace nsTessaro
