// File-name helpers that the producer lookup needs. They belong with the common helpers; until
// those arrive they live here, in a file of their own.
#pragma once

#include <string>

namespace nsTessaro {

// The part after the last '/', or when there is none after the last backslash; the whole path
// when there is neither or when the separator is the last character.
void GetFileNameFromPath(std::string& strName, const std::string& strPath);

// True for the file names of the library's own producers.
bool IsInternalProducer(const std::string& strFileName);

}  // namespace nsTessaro
