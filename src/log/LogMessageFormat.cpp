/*
 * Formats a message in up to two passes over the format string. The first checks that the
 * conversions are plain and reads no argument, so a refused format can still go to vsnprintf with
 * its va_list unused. The second copies text and converts arguments through Out, a bounded writer
 * that silently drops what does not fit. Both passes locate the conversion character with
 * ReadLength, so they agree on where a conversion ends.
 */
#include "log/LogMessageFormat.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

namespace nsTessaro {

namespace {

enum class LengthMod { None, Long, LongLong, Size };

// Reads the length modifier at p; returns the conversion character's position.
const char* ReadLength(const char* p, LengthMod* pMod) {
    *pMod = LengthMod::None;
    // The double l must be tested first; otherwise "%lld" would be taken as Long with a second 'l'
    // as its conversion character.
    if (p[0] == 'l' && p[1] == 'l') {
        *pMod = LengthMod::LongLong;
        return p + 2;
    }
    if (p[0] == 'l') {
        *pMod = LengthMod::Long;
        return p + 1;
    }
    if (p[0] == 'z') {
        *pMod = LengthMod::Size;
        return p + 1;
    }
    return p;
}

class Out {
  public:
    // One byte is held back so that Finish can terminate even a cut text. An nSize of 0 would wrap
    // the limit to a huge value.
    Out(char* p, size_t nSize) : m_p(p), m_nMax(nSize - 1) {}
    void Put(char c) {
        if (m_n < m_nMax)
            m_p[m_n++] = c;
    }
    void Put(const char* s, size_t n) {
        if (n > m_nMax - m_n)
            n = m_nMax - m_n;
        memcpy(m_p + m_n, s, n);
        m_n += n;
    }
    void PutUnsigned(uint64_t u, unsigned nBase, bool bUpper) {
        const char* pDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
        char buf[24];
        int n = 0;
        // Digits come out lowest first: 26 in base 16 stores 'a', then '1', and is emitted
        // backwards as "1a". The do-while gives 0 its single digit.
        do {
            buf[n++] = pDigits[u % nBase];
            u /= nBase;
        } while (u != 0);
        while (n > 0)
            Put(buf[--n]);
    }
    void PutSigned(int64_t v) {
        if (v < 0) {
            Put('-');
            // Negating the lowest int64_t directly would overflow. Adding 1 first keeps the
            // negation in range, and the 1 is put back in unsigned arithmetic: -5 becomes 4, then
            // 5.
            PutUnsigned(static_cast<uint64_t>(-(v + 1)) + 1, 10, false);
        } else {
            PutUnsigned(static_cast<uint64_t>(v), 10, false);
        }
    }
    size_t Finish() {
        m_p[m_n] = '\0';
        return m_n;
    }

  private:
    char* m_p;
    size_t m_nMax;
    size_t m_n = 0;
};

}  // namespace

bool IsPlainLogFormat(const char* pFormat) {
    for (const char* p = pFormat; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        LengthMod mod;
        // A lone '%' at the end puts c on the terminator, which the default case refuses before p
        // could run past it.
        const char* c = ReadLength(p + 1, &mod);
        switch (*c) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                break;
            case 's':
            case 'c':
                if (mod != LengthMod::None)
                    return false;  // wide characters
                break;
            default:
                return false;  // flags, width, precision, floating point, pointers, %n ...
        }
        p = c;
    }
    return true;
}

size_t FormatLogMessage(char* pOut, size_t nSize, const char* pFormat, va_list ap) {
    if (!IsPlainLogFormat(pFormat)) {
        int n = vsnprintf(pOut, nSize, pFormat, ap);
        if (n < 0) {
            pOut[0] = '\0';
            return 0;
        }
        // vsnprintf returns the length the full text would have had: with nSize 10 and a result of
        // 25, 9 characters were written.
        return static_cast<size_t>(n) < nSize ? static_cast<size_t>(n) : nSize - 1;
    }
    Out out(pOut, nSize);
    for (const char* p = pFormat; *p != '\0'; ++p) {
        if (*p != '%') {
            const char* pEnd = strchrnul(p, '%');
            out.Put(p, static_cast<size_t>(pEnd - p));
            // Stops one short because the loop's ++p then lands on the '%', or on the terminator
            // when no '%' is left.
            p = pEnd - 1;
            continue;
        }
        if (p[1] == '%') {
            out.Put('%');
            ++p;
            continue;
        }
        LengthMod mod;
        const char* c = ReadLength(p + 1, &mod);
        switch (*c) {
            case 'd':
            case 'i': {
                // The type given to va_arg must match the length modifier, or this argument and
                // those after it would be misread.
                int64_t v = mod == LengthMod::None   ? va_arg(ap, int)
                            : mod == LengthMod::Long ? va_arg(ap, long)
                            : mod == LengthMod::LongLong
                                ? va_arg(ap, long long)
                                : static_cast<int64_t>(va_arg(ap, ssize_t));
                out.PutSigned(v);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                uint64_t v = mod == LengthMod::None       ? va_arg(ap, unsigned)
                             : mod == LengthMod::Long     ? va_arg(ap, unsigned long)
                             : mod == LengthMod::LongLong ? va_arg(ap, unsigned long long)
                                                          : va_arg(ap, size_t);
                out.PutUnsigned(v, *c == 'u' ? 10 : 16, *c == 'X');
                break;
            }
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (s == nullptr)
                    s = "(null)";
                out.Put(s, strlen(s));
                break;
            }
            case 'c':
                out.Put(static_cast<char>(va_arg(ap, int)));
                break;
            default:
                break;  // not reached: the format was checked
        }
        p = c;
    }
    return out.Finish();
}

}  // namespace nsTessaro
