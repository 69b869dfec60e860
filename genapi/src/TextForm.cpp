/*
 * Turns integers, floats, booleans and register bytes into text and back. The parsers trim the
 * text, require the rest to be consumed completely and report failures through Bad, which quotes
 * the text as it was passed in. ParseInteger recognises the form by separators and prefix alone,
 * so it needs no representation, whereas FormatInteger is told one and falls back to decimal when
 * the value does not fit it. Floats use to_chars and from_chars, which ignore the locale. No state
 * is kept between calls.
 */
#include "TextForm.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

// Being noreturn, it can end ParseBoolean without a return statement after it.
[[noreturn]] void Bad(const std::string& strWhat, const std::string& strText) {
    throw InvalidArgumentException("Cannot read '" + strText + "' as " + strWhat);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits at 'sep'; every part must be a number of the given base within nMax.
bool ParseParts(const std::string& s, char sep, size_t nParts, int nBase, uint64_t nMax,
                uint64_t& nOut) {
    uint64_t nAcc = 0;
    size_t nPos = 0;
    for (size_t i = 0; i < nParts; ++i) {
        size_t nEnd = s.find(sep, nPos);
        // Exactly nParts - 1 separators are required: a missing one fails here, a surplus one at
        // the last part.
        if (i + 1 < nParts && nEnd == std::string::npos)
            return false;
        if (i + 1 == nParts) {
            if (nEnd != std::string::npos)
                return false;
            nEnd = s.size();
        }
        const std::string strPart = s.substr(nPos, nEnd - nPos);
        // Three digits suffice for 255 and still allow leading zeros: "010" is 10 in base 10.
        // Signs fail below, as from_chars accepts none for an unsigned type.
        if (strPart.empty() || strPart.size() > 3)
            return false;
        uint64_t nPart = 0;
        auto [p, ec] =
            std::from_chars(strPart.data(), strPart.data() + strPart.size(), nPart, nBase);
        if (ec != std::errc() || p != strPart.data() + strPart.size() || nPart > nMax)
            return false;
        nAcc = (nAcc << 8) | nPart;
        nPos = nEnd + 1;
    }
    nOut = nAcc;
    return true;
}

}  // namespace

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    // Without the cast, a char above 0x7F may be negative, which isspace does not allow.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string FormatInteger(int64_t nValue, ERepresentation eRepresentation) {
    char buf[64];
    // Each form has a range test: -1 as HexNumber is written "-1", and 0x100000000 as IPV4Address
    // becomes "4294967296" rather than losing its top bit.
    if (eRepresentation == HexNumber && nValue >= 0) {
        std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(nValue));
    } else if (eRepresentation == IPV4Address && nValue >= 0 && nValue <= 0xFFFFFFFFLL) {
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(nValue >> 24) & 0xFF,
                      unsigned(nValue >> 16) & 0xFF, unsigned(nValue >> 8) & 0xFF,
                      unsigned(nValue) & 0xFF);
    } else if (eRepresentation == MACAddress && nValue >= 0 && nValue <= 0xFFFFFFFFFFFFLL) {
        std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X",
                      unsigned(nValue >> 40) & 0xFF, unsigned(nValue >> 32) & 0xFF,
                      unsigned(nValue >> 24) & 0xFF, unsigned(nValue >> 16) & 0xFF,
                      unsigned(nValue >> 8) & 0xFF, unsigned(nValue) & 0xFF);
    } else {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(nValue));
    }
    return buf;
}

int64_t ParseInteger(const std::string& strText) {
    const std::string s = Trim(strText);
    if (s.empty())
        Bad("an integer", strText);
    uint64_t nParts = 0;
    // A dot decides for IPv4, so "1.5" is refused and not rounded.
    if (s.find('.') != std::string::npos) {
        if (!ParseParts(s, '.', 4, 10, 255, nParts))
            Bad("an IPv4 address", strText);
        return static_cast<int64_t>(nParts);
    }
    // The dash form needs 17 characters with a dash at index 2, as in "AA-BB-CC-DD-EE-FF", which
    // keeps "-5" out of this branch. The size test also makes s[2] valid.
    if (s.find(':') != std::string::npos || (s.size() == 17 && s[2] == '-')) {
        if (!ParseParts(s, s.find(':') != std::string::npos ? ':' : '-', 6, 16, 255, nParts))
            Bad("a MAC address", strText);
        return static_cast<int64_t>(nParts);
    }
    size_t nPos = 0;
    bool bNegative = false;
    if (s[nPos] == '+' || s[nPos] == '-')
        bNegative = s[nPos++] == '-';
    int nBase = 10;
    // Demands at least one character after the prefix. A bare "0x" stays in base 10, where parsing
    // stops at the x and the text is refused.
    if (s.size() - nPos > 2 && s[nPos] == '0' && (s[nPos + 1] == 'x' || s[nPos + 1] == 'X')) {
        nBase = 16;
        nPos += 2;
    }
    uint64_t nMagnitude = 0;
    // Only the magnitude is read here, as unsigned, so a second sign such as in "--5" is an error.
    auto [p, ec] = std::from_chars(s.data() + nPos, s.data() + s.size(), nMagnitude, nBase);
    if (ec != std::errc() || p != s.data() + s.size() || nPos == s.size())
        Bad("an integer", strText);
    if (bNegative) {
        // One more than INT64_MAX is allowed because INT64_MIN has that magnitude. Subtracting as
        // unsigned avoids the overflow that negating it as signed would cause.
        if (nMagnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
            Bad("an integer", strText);
        return static_cast<int64_t>(0 - nMagnitude);
    }
    // Hex texts may carry all 64 bits; decimal ones must fit the signed range.
    if (nBase == 10 && nMagnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        Bad("an integer", strText);
    // A hex text with the top bit set comes out negative: "0xFFFFFFFFFFFFFFFF" gives -1.
    return static_cast<int64_t>(nMagnitude);
}

std::string FormatFloat(double dValue) {
    char buf[64];
    // 64 bytes are ample: the shortest form of a double takes at most 24 characters, as in
    // "-2.2250738585072014e-308". No terminator is written, hence the string is built from the
    // range.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, dValue);
    if (ec != std::errc())
        return "nan";
    return std::string(buf, p);
}

double ParseFloat(const std::string& strText) {
    const std::string s = Trim(strText);
    // from_chars accepts a minus but no plus, so a plus is skipped here. The next test refuses a
    // second sign, as "+-5" would otherwise read as -5.
    size_t nPos = (!s.empty() && s[0] == '+') ? 1 : 0;
    if (nPos < s.size() && (s[nPos] == '+' || s[nPos] == '-') && nPos == 1)
        Bad("a float", strText);
    double d = 0;
    auto [p, ec] = std::from_chars(s.data() + nPos, s.data() + s.size(), d);
    if (s.size() == nPos || p != s.data() + s.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
        Bad("a float", strText);
    // "1e999" is well formed and wholly consumed but fits no double, so it gets a message of its
    // own.
    if (ec == std::errc::result_out_of_range)
        Bad("a float in range", strText);
    return d;
}

bool ParseBoolean(const std::string& strText) {
    std::string s = Trim(strText);
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "1" || s == "true")
        return true;
    if (s == "0" || s == "false")
        return false;
    Bad("a boolean", strText);
}

// Writes two digits per byte, high half first, without prefix or separators: 0x0A, 0xFF becomes
// "0AFF".
std::string FormatBytes(const uint8_t* pData, size_t nLength) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(nLength * 2);
    for (size_t i = 0; i < nLength; ++i) {
        s.push_back(kHex[pData[i] >> 4]);
        s.push_back(kHex[pData[i] & 0xF]);
    }
    return s;
}

std::vector<uint8_t> ParseBytes(const std::string& strText) {
    std::string s = Trim(strText);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s = s.substr(2);
    // An odd number of digits is refused, not padded: "123" could mean 01 23 or 12 30.
    if (s.size() % 2)
        Bad("register bytes", strText);
    // An empty text or a bare "0x" gives an empty vector; checking the length is left to the
    // caller.
    std::vector<uint8_t> v(s.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) {
        const int h = HexDigit(s[2 * i]), l = HexDigit(s[2 * i + 1]);
        if (h < 0 || l < 0)
            Bad("register bytes", strText);
        v[i] = static_cast<uint8_t>(h << 4 | l);
    }
    return v;
}

}  // namespace GenApi::detail
