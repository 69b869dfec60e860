/*
 * Turns ini text into a flat list of section, key and value entries and answers look-ups from it.
 * Load reads a file and hands its text to Parse, which replaces the earlier entries; the getters
 * all go through Find and fall back to the caller's default. Names are lowered both when stored
 * and when looked up, which is what makes them case-insensitive. The two free functions build a
 * temporary CIniFile per call, so each call reads the file again.
 */
#include "platform/ZtIniFile.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace nsTessaro {

namespace {

// A null pointer becomes an empty string. The cast to unsigned char is needed because tolower is
// undefined for negative char values.
std::string Lower(const char* p) {
    std::string s = p ? p : "";
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

}  // namespace

bool CIniFile::Load(const char* pPath) {
    // Cleared before any check, so a failed load does not leave the entries of an earlier file
    // behind.
    m_entries.clear();
    if (pPath == nullptr || pPath[0] == '\0')
        return false;
    std::ifstream in(pPath, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    Parse(ss.str());
    return true;
}

void CIniFile::Parse(const std::string& text) {
    m_entries.clear();
    // Keys ahead of the first header belong to the section with the empty name.
    std::string section;
    size_t pos = 0;
    // A UTF-8 byte-order mark at the start is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        // Trimming also removes the carriage return of files with CR LF line ends.
        std::string line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // For "[Log]" the bracket is at 4, so 3 characters from position 1 give "Log". Without
            // a closing bracket the rest of the line is the name.
            size_t close = line.find(']');
            section = Lower(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1))
                    .c_str());
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Lower(Trim(line.substr(0, eq)).c_str());
        std::string value = Trim(line.substr(eq + 1));
        // Strips one matching pair of quotes after the trim, so blanks inside the quotes survive.
        // The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            continue;
        // The first occurrence of a key in a section wins, as with the platform reader.
        bool bDup = false;
        for (const Entry& e : m_entries)
            if (e.section == section && e.key == key)
                bDup = true;
        if (!bDup)
            m_entries.push_back({section, key, value});
    }
}

// The pointer goes into m_entries and is valid only until the next Load or Parse. A null key finds
// nothing, since empty keys are not stored.
const CIniFile::Entry* CIniFile::Find(const char* pSection, const char* pKey) const {
    std::string s = Lower(pSection), k = Lower(pKey);
    for (const Entry& e : m_entries)
        if (e.section == s && e.key == k)
            return &e;
    return nullptr;
}

bool CIniFile::HasKey(const char* pSection, const char* pKey) const {
    return Find(pSection, pKey) != nullptr;
}

uint32_t CIniFile::GetString(const char* pSection, const char* pKey, const char* pDefault,
                             char* pOut, uint32_t nSize) const {
    if (pOut == nullptr || nSize == 0)
        return 0;
    const Entry* e = Find(pSection, pKey);
    const char* pValue = e ? e->value.c_str() : (pDefault ? pDefault : "");
    size_t n = strlen(pValue);
    // One byte is kept for the terminator: with nSize 4, "12345" is stored as "123" and 3 is
    // returned.
    if (n > nSize - 1)
        n = nSize - 1;
    memcpy(pOut, pValue, n);
    pOut[n] = '\0';
    return static_cast<uint32_t>(n);
}

std::string CIniFile::GetString(const char* pSection, const char* pKey,
                                const char* pDefault) const {
    const Entry* e = Find(pSection, pKey);
    return e ? e->value : std::string(pDefault ? pDefault : "");
}

int32_t CIniFile::GetInt(const char* pSection, const char* pKey, int32_t nDefault) const {
    const Entry* e = Find(pSection, pKey);
    return e ? ZtAtoi(e->value.c_str()) : nDefault;
}

uint32_t ZT_GetPrivateProfileString(const char* pSection, const char* pKey, const char* pDefault,
                                    char* pOut, uint32_t nSize, const char* pPath) {
    CIniFile ini;
    // The result can be ignored: after a failed load the object is empty and the default is
    // returned.
    ini.Load(pPath);
    return ini.GetString(pSection, pKey, pDefault, pOut, nSize);
}

int32_t ZT_GetPrivateProfileInt(const char* pSection, const char* pKey, int32_t nDefault,
                                const char* pPath) {
    CIniFile ini;
    ini.Load(pPath);
    return ini.GetInt(pSection, pKey, nDefault);
}

int32_t ZtAtoi(const char* pText) {
    if (pText == nullptr)
        return 0;
    const char* p = pText;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool bNeg = false;
    if (*p == '+' || *p == '-')
        bNeg = (*p++ == '-');
    int64_t v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        // Capped at 2147483648, one above INT_MAX, so that more digits cannot overflow v and
        // "-2147483648" still comes out exactly. The same digits without the sign are cut to
        // 2147483647 below.
        if (v > static_cast<int64_t>(INT_MAX) + 1)
            v = static_cast<int64_t>(INT_MAX) + 1;  // saturate
    }
    if (bNeg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace nsTessaro
