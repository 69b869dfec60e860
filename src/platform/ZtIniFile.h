// The one ini reader of the library, with private-profile semantics: section and key names are
// case-insensitive, values are trimmed, a missing key gives the caller's default, integers are
// parsed like atoi. Every settings file goes through it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace nsTessaro {

class CIniFile {
  public:
    // Reads and parses the whole file; false when it cannot be read (the object is then empty).
    bool Load(const char* pPath);
    // Parses text already in memory.
    void Parse(const std::string& text);

    bool HasKey(const char* pSection, const char* pKey) const;
    // Copies the value (or the default) into pOut, cut to nSize - 1 characters and terminated.
    // Returns the number of characters copied.
    uint32_t GetString(const char* pSection, const char* pKey, const char* pDefault, char* pOut,
                       uint32_t nSize) const;
    std::string GetString(const char* pSection, const char* pKey, const char* pDefault = "") const;
    // A missing key gives the default; a value that is not a number gives 0.
    int32_t GetInt(const char* pSection, const char* pKey, int32_t nDefault) const;

  private:
    struct Entry {
        std::string section;  // lower case
        std::string key;      // lower case
        std::string value;
    };
    const Entry* Find(const char* pSection, const char* pKey) const;
    std::vector<Entry> m_entries;
};

// Single reads of a file, for callers that need one value.
uint32_t ZT_GetPrivateProfileString(const char* pSection, const char* pKey, const char* pDefault,
                                    char* pOut, uint32_t nSize, const char* pPath);
int32_t ZT_GetPrivateProfileInt(const char* pSection, const char* pKey, int32_t nDefault,
                                const char* pPath);

// Parses like atoi: optional blanks, optional sign, decimal digits; 0 when there are none.
int32_t ZtAtoi(const char* pText);

}  // namespace nsTessaro
