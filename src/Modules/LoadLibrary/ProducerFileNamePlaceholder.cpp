// Stands in for the common helpers of the same names until they arrive.
#include "Modules/LoadLibrary/ProducerFileName.h"

namespace nsTessaro {

void GetFileNameFromPath(std::string& strName, const std::string& strPath) {
    size_t nPos = strPath.rfind('/');
    // Tried only when there is no '/', so "C:/a\b.cti" gives "a\b.cti": a slash wins even over a
    // later backslash.
    if (nPos == std::string::npos) nPos = strPath.rfind('\\');
    if (nPos == std::string::npos || nPos + 1 >= strPath.size()) {
        strName = strPath;
        return;
    }
    strName = strPath.substr(nPos + 1);
}

// The whole name must match, case included, so a path has to go through GetFileNameFromPath first:
// "/opt/libZtProducerVIR.so" matches nothing.
bool IsInternalProducer(const std::string& strFileName) {
    static const char* const kNames[] = {"libZtProducerVIR.so", "ZtFGProducerGEV.cti", "ZtFGProducerCML.cti",
                                         "ZtFGProducerCXP.cti", "ZtFGProducerXoF.cti"};
    for (const char* pName : kNames)
        if (strFileName == pName) return true;
    return false;
}

}  // namespace nsTessaro
