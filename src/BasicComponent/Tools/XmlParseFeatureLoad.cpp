// Feature file load: refuses files of another product or board, writes every value in file
// order, corrects numbers out of range, verifies a pass without failures by reading back, and
// lists failing nodes. The text format is the feature bag's (verbatim values, CR LF accepted).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseFeatureFile.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Applies a saved feature text to the node map. FeatureLoad reads the file into memory and hands
// it to ReadIstream, which checks the header and fills m_vecFeatureNames and m_vecFeatureValues,
// two lists matched by index. LoadFromBag then writes those pairs, calls CorrectOutOfRange when a
// value is refused for its range, and calls VerifyWithFeatureBag after a pass without failures.
// ReadIstream must therefore succeed before LoadFromBag has anything to write. FeatureLoadByString
// takes a separate path: it uses a local feature bag's own load and touches neither list.
constexpr const char* kNoMagic =
    "The stream is not a GenApi feature stream since it is missing the magic GUID in the first "
    "line";

// The '#' must be the very first character: a line that begins with a space is not a comment here,
// and neither is an empty one.
bool IsComment(const std::string& s) {
    return !s.empty() && s[0] == '#';
}

// Strips spaces and tabs only. Text made of nothing else gives an empty string. For "  7\t" both
// searches stop at index 2, so one character, "7", is kept.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The first lines of the text, without their line ends (LF or CR LF).
std::vector<std::string> FirstLines(const std::string& strText, size_t nCount) {
    std::vector<std::string> lines;
    size_t nPos = 0;
    while (lines.size() < nCount && nPos < strText.size()) {
        // The last line may lack a line end. It then runs to the end of the text, and nPos moves
        // past the size, which ends the loop. A final line end adds no empty line: "a\r\n\nb\n"
        // gives "a", "" and "b".
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string line = strText.substr(nPos, nEnd - nPos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        nPos = nEnd + 1;
    }
    return lines;
}

// The GUID an information line states after "Product GUID = ", up to the next " -- ".
bool StatedProductGuid(const std::string& strLine, std::string& strGuid) {
    const std::string strKey = std::string(kProductGuidKey) + " = ";
    // Searches from the right, so the last statement of the key in the line counts. "Product GUID
    // = AB -- x" gives "AB"; without a closing " -- " the rest of the line is taken. When the key
    // is missing, strGuid is left untouched.
    const size_t nKey = strLine.rfind(strKey);
    if (nKey == std::string::npos)
        return false;
    const size_t nBegin = nKey + strKey.size();
    const size_t nEnd = strLine.find(" -- ", nBegin);
    strGuid =
        Trim(strLine.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin));
    return true;
}

// Whole text as an unsigned decimal number below 2^32.
bool ParseBoardType(const std::string& strText, uint32_t& nValue) {
    // Ten digits are enough for 4294967295, and even 9999999999 fits in 64 bits, so the sum below
    // can't overflow before it is compared with UINT32_MAX. Signs, blanks and hexadecimal text are
    // refused.
    if (strText.empty() || strText.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : strText) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX)
        return false;
    nValue = static_cast<uint32_t>(n);
    return true;
}

// A decimal or "0x" hexadecimal integer; values beyond 64 bits saturate.
bool ParseIntegerText(const std::string& strText, int64_t& nValue) {
    const std::string s = Trim(strText);
    if (s.empty())
        return false;
    // Index of the first character after an optional sign, so that "-0x10" is recognised as
    // hexadecimal as well.
    size_t nDigits = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    int nBase = 10;
    // At least one character must follow the prefix. A bare "0x" stays in base 10, where strtoll
    // stops at the 'x' and the text is refused. The base is set explicitly, so "010" means ten and
    // not octal eight.
    if (s.size() > nDigits + 2 && s[nDigits] == '0' &&
        (s[nDigits + 1] == 'x' || s[nDigits + 1] == 'X'))
        nBase = 16;
    if (nDigits == s.size())
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long long n = std::strtoll(s.c_str(), &pEnd, nBase);
    // The whole text has to be consumed: "12abc" stops at the 'a' and is refused instead of being
    // taken as 12.
    if (pEnd != s.c_str() + s.size())
        return false;
    nValue = n;  // ERANGE leaves the saturated bound, which is what a clamp needs
    return true;
}

bool ParseFloatText(const std::string& strText, double& dValue) {
    const std::string s = Trim(strText);
    if (s.empty())
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(s.c_str(), &pEnd);
    // NaN is refused because it compares false with both limits and could not be clamped. Infinity
    // and overflowing text are accepted, since a clamp turns them into the maximum or minimum.
    if (pEnd != s.c_str() + s.size() || std::isnan(d))
        return false;
    dValue = d;
    return true;
}

// The valid integer nearest to n: min plus a multiple of the increment, within [min, max].
int64_t NearestValidInteger(int64_t n, int64_t nMin, int64_t nMax, int64_t nInc) {
    // An increment of zero or less is treated as 1, which also keeps the divisions below from
    // dividing by zero.
    const uint64_t nStep = nInc > 0 ? static_cast<uint64_t>(nInc) : 1;
    // Unsigned arithmetic, because the distance from INT64_MIN to INT64_MAX doesn't fit in a
    // signed 64-bit number. It needs nMin <= nMax.
    const uint64_t nSpan = static_cast<uint64_t>(nMax) - static_cast<uint64_t>(nMin);
    const uint64_t nTop = (nSpan / nStep) * nStep;  // offset of the largest valid value
    uint64_t nOffset;
    if (n <= nMin) {
        nOffset = 0;
    } else if (n >= nMax) {
        nOffset = nTop;
    } else {
        const uint64_t nFromMin = static_cast<uint64_t>(n) - static_cast<uint64_t>(nMin);
        nOffset = (nFromMin / nStep) * nStep;
        // Rounds to the nearer step, upwards on a tie, but not past the last valid value. With min
        // 10, max 25 and increment 4, nTop is 12: 17 has offset 7, is cut to 4, rounds to 8 and
        // gives 18. For 24 the offset 14 is cut to 12, and since 16 exceeds nTop the result stays
        // 22.
        if ((nFromMin - nOffset) * 2 >= nStep && nOffset + nStep <= nTop)
            nOffset += nStep;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(nMin) + nOffset);
}

// 0 and the whole content of a regular file, or an errno.
int ReadRegularFile(const char* pFileName, std::string& strText) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO; the check
    // below then refuses it. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = open(pFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    // Asks about the open descriptor, not the path, so the check holds for the very file that is
    // read even if the name is replaced in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    int nError = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal has not failed and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Saved at once, because close may change errno. After an error strText can hold part of
        // the file, so the content counts only when 0 is returned.
        if (n < 0)
            nError = errno;
        if (n <= 0)
            break;
        strText.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return nError;
}

}  // namespace

uint32_t CZtXmlParse::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    // A caller reads the list by its count: empty until this load has found something.
    if (pErrorList != nullptr)
        std::memset(pErrorList, 0, sizeof(*pErrorList));
    if (pFileName == nullptr || pFileName[0] == '\0')
        return ZT_E_INVALID_PARAM;
    try {
        std::string strText;
        if (ReadRegularFile(pFileName, strText) != 0) {
            XP_LOG(ZT_LOG_ERROR, "FeatureLoad",
                   "Load Feature, read features from FileName[%s] faild, nRet[%x]", pFileName,
                   ZT_E_INVALID_PARAM);
            // Every read failure becomes the same status; the errno itself is neither returned nor
            // logged.
            return ZT_E_INVALID_PARAM;
        }
        std::istringstream in(strText);
        uint32_t nRet = ReadIstream(in);
        if (nRet != ZT_OK) {
            XP_LOG(ZT_LOG_ERROR, "FeatureLoad",
                   "Load Feature, read features from FileName[%s] faild, nRet[%x]", pFileName,
                   nRet);
            // A refused file returns before a node is written, and the caller's list stays empty.
            return nRet;
        }
        GenApi::CNodeMap& map = Map();
        // LoadFromBag insists on a list, but the caller may pass null. The local one also keeps
        // results of an unfinished load from the caller: after an exception its list is still
        // empty.
        ZT_FEATURE_ERROR_LIST local;
        std::memset(&local, 0, sizeof(local));
        nRet = LoadFromBag(&map, &local, true);
        // Values that depend on others written later in the file get a second chance; both
        // passes apply the same checked content.
        if (nRet != ZT_OK || local.nErrorNum != 0)
            nRet = LoadFromBag(&map, &local, true);
        // LoadFromBag clears the list when it starts, so the caller gets the failures of the last
        // pass alone. What failed in the first pass and worked in the second is not listed, and
        // the returned status belongs to the last pass too.
        if (pErrorList != nullptr) {
            *pErrorList = local;
            if (nRet != ZT_OK)
                XP_LOG(ZT_LOG_ERROR, "FeatureLoad",
                       "Load Feature with user error list, load feature bags faild, nRet[%x], "
                       "nErrorNum[%d]",
                       nRet, local.nErrorNum);
        }
        return nRet;
    } catch (...) {
        return LogCaughtFeatureFile(CatchCurrentException(),
                                    std::string("Load Feature, FileName[") + pFileName + "]",
                                    m_chDevID, "CZtXmlParse::FeatureLoad", __LINE__);
    }
}

uint32_t CZtXmlParse::ReadIstream(std::istream& in) {
    // Both lists are emptied before anything is checked, so a refused stream can't leave the pairs
    // of an earlier file to be applied.
    m_vecFeatureNames.clear();
    m_vecFeatureValues.clear();
    std::ostringstream all;
    if (in.good())
        all << in.rdbuf();
    const std::string strText = all.str();
    // An empty stream is reported as one without the magic line. The check also ensures that
    // FirstLines returns at least one line, which header[0] below depends on.
    if (strText.empty()) {
        XP_LOG(ZT_LOG_ERROR, "ReadIstream", "%s", kNoMagic);
        return ZT_E_INVALID_PARAM;
    }
    // Magic, version, information and board-type lines.
    const std::vector<std::string> header = FirstLines(strText, 4);
    for (size_t i = 0; i < header.size(); ++i) {
        // The first line is held to the limit whatever it is. The next three are held to it only
        // as comments, because in a file with a short header they may already be features, whose
        // values may be longer.
        if ((i == 0 || IsComment(header[i])) && header[i].size() > kFeatureHeaderLineMax) {
            XP_LOG(ZT_LOG_ERROR, "ReadIstream",
                   "The stream header line[%zu] is too long, length[%zu], limit[%zu]", i + 1,
                   header[i].size(), kFeatureHeaderLineMax);
            return ZT_E_INVALID_PARAM;
        }
    }
    if (header[0].find(GenApi::CFeatureBag::kMagicGuid) == std::string::npos) {
        XP_LOG(ZT_LOG_ERROR, "ReadIstream", "%s", kNoMagic);
        return ZT_E_INVALID_PARAM;
    }
    // The magic line is left out, so in CheckFeatureFileMatch index 0 is the version line, 1 the
    // information line and 2 the board-type line.
    const uint32_t nRet =
        CheckFeatureFileMatch(std::vector<std::string>(header.begin() + 1, header.end()));
    if (nRet != ZT_OK) {
        XP_LOG(ZT_LOG_ERROR, "ReadIstream",
               "The stream is not a matching feature file, Using products from different "
               "manufacturers or models.");
        return nRet;
    }
    // The text is parsed into a local bag, and the members are set only after that has worked.
    // GenICam exceptions become ZT_E_INVALID_PARAM here; others travel on to the handler in
    // FeatureLoad.
    GenApi::CFeatureBag bag;
    try {
        bag.FromText(strText);
    } catch (const GenApi::GenericException& e) {
        XP_LOG(ZT_LOG_ERROR, "ReadIstream", "The stream is not a valid feature stream, reason[%s]",
               e.what());
        return ZT_E_INVALID_PARAM;
    }
    m_vecFeatureNames = bag.GetNames();
    m_vecFeatureValues = bag.GetValues();
    return ZT_OK;
}

// Compares only what the header states: a file without these comment lines, or whose lines lack
// the keys, is accepted. Once a line names the product GUID, though, it must be readable and equal
// to the one in the node map.
uint32_t CZtXmlParse::CheckFeatureFileMatch(const std::vector<std::string>& header) {
    // Without a version comment there is no header to compare.
    if (header.empty() || !IsComment(header[0]))
        return ZT_OK;
    if (header.size() > 1 && IsComment(header[1]) &&
        header[1].find(kProductGuidKey) != std::string::npos) {
        std::string strGuid;
        if (!StatedProductGuid(header[1], strGuid) ||
            strGuid != Map().GetDeviceInfo().GetProductGuid())
            return ZT_E_INVALID_PARAM;
    }
    if (header.size() > 2 && IsComment(header[2])) {
        // Drops the '#' and the blanks around the text, so "# BoardDeviceType = 3" and
        // "#BoardDeviceType = 3" are read alike. The key is 18 characters long, which leaves "3"
        // to parse.
        const std::string strBody = Trim(header[2].substr(1));
        const size_t nKey = std::strlen(kBoardTypeKey);
        if (strBody.compare(0, nKey, kBoardTypeKey) == 0) {
            ZT_TS_INT_VALUE board{};
            // The board type comes from the connected node map. If it can't be read, the file
            // can't be judged, and that read's own status is returned instead of a mismatch.
            const uint32_t nRet = GetIntValue(kBoardDeviceType, &board, false);
            if (nRet != ZT_OK)
                return nRet;
            uint32_t nStated = 0;
            if (!ParseBoardType(Trim(strBody.substr(nKey)), nStated) || nStated != board.nValue)
                return ZT_E_INVALID_PARAM;
        }
    }
    return ZT_OK;
}

uint32_t CZtXmlParse::SaveErrorNode(ZT_FEATURE_ERROR_LIST* pList, uint32_t nIndex,
                                    const std::string& strName, uint32_t nType) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    // The count is set before the limit is tested, so it can exceed the number of stored entries:
    // index 64 makes it 65 and stores nothing. Code that walks stNodeError must stop at
    // ZT_FEATURE_ERROR_MAX even when nErrorNum is larger.
    pList->nErrorNum = nIndex + 1;
    if (nIndex >= ZT_FEATURE_ERROR_MAX)
        return ZT_E_INVALID_PARAM;
    pList->stNodeError[nIndex].enErrCode = nType;
    CopyToField(pList->stNodeError[nIndex].szNodeName,
                sizeof(pList->stNodeError[nIndex].szNodeName), strName);
    return ZT_OK;
}

// Writes the nearest allowed value after the node has refused the text. The result is true once a
// corrected value is written and false when there was nothing to correct. Errors from the limits
// or from SetValue are not caught here but pass to LoadFromBag.
bool CZtXmlParse::CorrectOutOfRange(GenApi::INode* pNode, const std::string& strName,
                                    const std::string& strText, const std::string& strReason) {
    switch (pNode->GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger: {
            auto* p = dynamic_cast<GenApi::IInteger*>(pNode);
            int64_t n = 0;
            if (p == nullptr || !ParseIntegerText(strText, n))
                break;
            const int64_t nMax = p->GetMax();
            const int64_t nMin = p->GetMin();
            const int64_t nInc = p->GetInc();
            // The limits are read from the node now, because they may depend on features written
            // earlier in the same pass.
            const int64_t nCorrected = NearestValidInteger(n, nMin, nMax, nInc);
            XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                   "The write value for integer nodes exceeds the legal range, min[%lld], "
                   "max[%lld], node[%s], "
                   "value [%s]",
                   static_cast<long long>(nMin), static_cast<long long>(nMax), strName.c_str(),
                   strText.substr(0, 20).c_str());
            p->SetValue(nCorrected, false);
            return true;
        }
        case GenApi::intfIFloat: {
            auto* p = dynamic_cast<GenApi::IFloat*>(pNode);
            double d = 0;
            if (p == nullptr || !ParseFloatText(strText, d))
                break;
            const double dMax = p->GetMax();
            const double dMin = p->GetMin();
            double dCorrected;
            if (d > dMax) {
                dCorrected = dMax;
            } else if (d < dMin) {
                dCorrected = dMin;
            } else if (p->HasInc() && p->GetInc() > 0) {
                // The value lies within the limits but off the increment grid, so it moves to the
                // nearest step from the minimum. With min 0, max 1.4 and increment 0.5, 1.3 rounds
                // to step 3, which is 1.5; that exceeds the maximum, so one step is taken off and
                // 1.0 is written.
                const double dInc = p->GetInc();
                dCorrected = dMin + std::round((d - dMin) / dInc) * dInc;
                if (dCorrected > dMax)
                    dCorrected -= dInc;
            } else {
                // In range and without a usable increment: no better value can be derived, and
                // only the refusal's reason is logged.
                break;
            }
            XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                   "The write value for float nodes exceeds the legal range, min[%lf], max[%lf],  "
                   "node[%s], value[%s]",
                   dMin, dMax, strName.c_str(), strText.substr(0, 4).c_str());
            p->SetValue(dCorrected, false);
            return true;
        }
        default:
            break;
    }
    XP_LOG(ZT_LOG_ERROR, "LoadFromBag", "The write value in the legal range, reason[%s]",
           strReason.c_str());
    return false;
}

uint32_t CZtXmlParse::LoadFromBag(GenApi::CNodeMap* pNodeMap, ZT_FEATURE_ERROR_LIST* pList,
                                  bool bVerify) {
    if (pNodeMap == nullptr || pList == nullptr)
        return ZT_E_INVALID_PARAM;
    // Cleared on each call, so a second pass starts counting again from zero.
    std::memset(pList, 0, sizeof(*pList));
    bool bOk = true;
    uint32_t nRet = ZT_OK;
    uint32_t nIndex = 0;
    // Both recorders keep counting when the list is full and ignore SaveErrorNode's result. nRet
    // is overwritten each time, so the pass returns the status of its last failure, not of its
    // first.
    auto record = [&](const std::string& strName, uint32_t nType, uint32_t nStatus) {
        SaveErrorNode(pList, nIndex, strName, nType);
        ++nIndex;
        nRet = nStatus;
        bOk = false;
    };
    // A 65th failure is counted and ends the pass.
    for (size_t i = 0; i < m_vecFeatureNames.size() && nIndex <= ZT_FEATURE_ERROR_MAX; ++i) {
        const std::string& strName = m_vecFeatureNames[i];
        const std::string& strValue = m_vecFeatureValues[i];
        GenApi::INode* pNode = pNodeMap->GetNode(strName);
        if (pNode == nullptr) {
            record(strName, ZT_FEATURE_ERR_NO_NODE, ZT_E_GC_GENERIC);
            continue;
        }
        // Declared outside the try block because it is used after it. A node whose access mode
        // can't be read is recorded, and the pass goes on with the next feature.
        GenApi::EAccessMode eMode;
        try {
            eMode = pNode->GetAccessMode();
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            if (caught.eKind == SGcCaught::Status) {
                XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                       "error while get node access mode catch a sdk error node[%s] code[%x]",
                       strName.c_str(), caught.nStatus);
                record(strName, ZT_FEATURE_ERR_EXCEPTION, caught.nStatus);
            } else {
                XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                       "error while get node access mode catch a exception node[%s], reason[%s]",
                       strName.c_str(), caught.strWhat.c_str());
                record(strName, ZT_FEATURE_ERR_EXCEPTION, ZT_E_GC_GENERIC);
            }
            continue;
        }
        // Features that can't be both read and written at this moment are passed over without an
        // entry and don't count as failures.
        if (eMode != GenApi::RW)
            continue;
        auto* pValue = dynamic_cast<GenApi::IValue*>(pNode);
        if (pValue == nullptr) {
            XP_LOG(ZT_LOG_ERROR, "LoadFromBag", "this node is not found node name[%s]",
                   strName.c_str());
            record(strName, ZT_FEATURE_ERR_NO_NODE, ZT_E_GC_GENERIC);
            continue;
        }
        try {
            // The true argument asks the node to check the value against its limits and access
            // mode; that check is what leads to the range handler below.
            pValue->FromString(strValue, true);
        } catch (const GenApi::OutOfRangeException& e) {
            uint32_t nType = ZT_FEATURE_ERR_OUT_OF_RANGE;
            uint32_t nStatus = ZT_E_GC_OUT_OF_RANGE;
            // The correction needs its own try block: an exception thrown inside a handler is not
            // caught by the handlers next to it and would end the whole pass.
            try {
                CorrectOutOfRange(pNode, strName, strValue, e.what());
            } catch (...) {
                const SGcCaught caught = CatchCurrentException();
                XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                       "error while writing node catch generic exception, reason[%s]",
                       caught.eKind == SGcCaught::GenICam ? caught.strWhat.c_str() : e.what());
                // A GenICam error during the correction keeps the out-of-range type and changes
                // only the status. Other exceptions change the type as well.
                if (caught.eKind == SGcCaught::GenICam) {
                    nStatus = ZT_E_GC_GENERIC;
                } else {
                    nType = ZT_FEATURE_ERR_EXCEPTION;
                    nStatus = caught.eKind == SGcCaught::Status ? caught.nStatus : ZT_E_GC_GENERIC;
                }
            }
            // Recorded even when the correction worked, as the device now differs from the file.
            // With min 10, max 25 and increment 4, a stored 30 leaves 22 in the node and an
            // out-of-range entry in the list. The pass then skips verification, and FeatureLoad
            // runs its second pass.
            record(strName, nType, nStatus);
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            if (caught.eKind == SGcCaught::Status) {
                XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                       "error while writing node catch a sdk error node[%s] code[%x]",
                       strName.c_str(), caught.nStatus);
                record(strName, ZT_FEATURE_ERR_EXCEPTION, caught.nStatus);
            } else {
                XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                       "error while writing node catch generic exception, reason[%s]",
                       caught.strWhat.c_str());
                record(strName, ZT_FEATURE_ERR_EXCEPTION, ZT_E_GC_GENERIC);
            }
        }
    }
    // Reading back makes sense only after a pass without failures; a refused or corrected value
    // would show up again as a mismatch.
    if (bOk && bVerify) {
        nRet = VerifyWithFeatureBag(pNodeMap, pList, true);
        if (nRet != ZT_OK)
            XP_LOG(ZT_LOG_ERROR, "LoadFromBag",
                   "verify node value with FeatureBag value faild nRet[%x]", nRet);
    }
    return nRet;
}

uint32_t CZtXmlParse::VerifyWithFeatureBag(GenApi::CNodeMap* pNodeMap, ZT_FEATURE_ERROR_LIST* pList,
                                           bool bVerify) {
    if (pNodeMap == nullptr || pList == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!bVerify)
        return ZT_OK;
    uint32_t nRet = ZT_OK;
    // Continues after the entries already in the list instead of overwriting them; called from
    // LoadFromBag, this is 0.
    uint32_t nIndex = pList->nErrorNum;
    auto record = [&](const std::string& strName, uint32_t nType, uint32_t nStatus) {
        SaveErrorNode(pList, nIndex, strName, nType);
        ++nIndex;
        nRet = nStatus;
    };
    // Stops once the list is full, so unlike the load pass it never counts beyond the stored
    // entries.
    for (size_t i = 0; i < m_vecFeatureNames.size() && nIndex < ZT_FEATURE_ERROR_MAX; ++i) {
        const std::string& strName = m_vecFeatureNames[i];
        const std::string& strValue = m_vecFeatureValues[i];
        try {
            GenApi::INode* pNode = pNodeMap->GetNode(strName);
            auto* pValue = dynamic_cast<GenApi::IValue*>(pNode);
            // A missing node is not skipped here: the null pointer fails this test, its cast is
            // null as well, and it gets an entry below.
            if (pNode != nullptr && pNode->GetAccessMode() != GenApi::RW)
                continue;
            if (pValue == nullptr) {
                // Recorded before logging because the message prints nRet and the error count,
                // both of which this call updates.
                record(strName, ZT_FEATURE_ERR_NO_NODE, ZT_E_GC_GENERIC);
                XP_LOG(ZT_LOG_INFO, "VerifyWithFeatureBag",
                       "VerifyWithFeatureBag node invalid nRet[%x], node name[%s] error num[%d]",
                       nRet, strName.c_str(), pList->nErrorNum);
                continue;
            }
            if (pNode->IsSelector()) {
                // Selectors are set again so that the features after them are read under them.
                try {
                    pValue->FromString(strValue, false);
                } catch (const GenApi::GenericException& e) {
                    XP_LOG(ZT_LOG_ERROR, "VerifyWithFeatureBag",
                           "error while writing node catch generic exception, reason[%s]",
                           e.what());
                    // A selector that can't be set is recorded, and checking goes on. Selectors
                    // are not compared with the file, whether or not setting them works.
                    record(strName, ZT_FEATURE_ERR_SELECTOR, ZT_E_GC_ACCESS);
                }
                continue;
            }
            try {
                const std::string strBack = pValue->ToString(true, false);
                // Compares text, not numbers: "1.0" in the file against "1" from the node counts
                // as a mismatch although the values are equal.
                if (strBack != strValue) {
                    record(strName, ZT_FEATURE_ERR_MISMATCH, ZT_E_GC_GENERIC);
                    XP_LOG(ZT_LOG_INFO, "VerifyWithFeatureBag",
                           "try to FromString node invalid nRet[%x], node name[%s], *itValue[%s], "
                           "ToString value[%s]",
                           nRet, strName.c_str(), strValue.c_str(), strBack.c_str());
                }
            } catch (const GenApi::OutOfRangeException& e) {
                XP_LOG(ZT_LOG_INFO, "VerifyWithFeatureBag",
                       "try to FromString catch a exception node name[%s], reason[%s]",
                       strName.c_str(), e.what());
                record(strName, ZT_FEATURE_ERR_OUT_OF_RANGE, ZT_E_GC_OUT_OF_RANGE);
            } catch (const GenApi::GenericException& e) {
                XP_LOG(ZT_LOG_INFO, "VerifyWithFeatureBag",
                       "try to FromString catch a exception node name[%s], reason[%s]",
                       strName.c_str(), e.what());
                record(strName, ZT_FEATURE_ERR_EXCEPTION, ZT_E_GC_GENERIC);
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory ends the check, unlike the other failures, after which the
            // next feature is tried.
            record(strName, ZT_FEATURE_ERR_EXCEPTION, ZT_E_NO_RESOURCE);
            break;
        } catch (...) {
            const SGcCaught caught = CatchCurrentException();
            XP_LOG(ZT_LOG_INFO, "VerifyWithFeatureBag",
                   "verify value with feature bag catch a exception node name[%s], reason[%s]",
                   strName.c_str(),
                   caught.eKind == SGcCaught::GenICam ? caught.strWhat.c_str() : "");
            record(strName, ZT_FEATURE_ERR_EXCEPTION,
                   caught.eKind == SGcCaught::Status ? caught.nStatus : ZT_E_GC_GENERIC);
        }
    }
    return nRet;
}

// Leaves everything to the bag, so the product and board checks, the range correction and the
// second pass of FeatureLoad don't apply to text loaded this way.
uint32_t CZtXmlParse::FeatureLoadByString(const std::string& strText) {
    try {
        GenApi::CNodeMap& map = Map();
        GenApi::CFeatureBag bag;
        bag.FromText(strText);
        GenApi::StringList_t errors;
        if (!bag.LoadFromBag(&map, true, &errors)) {
            // All errors of the bag are logged one by one. A text longer than 512 characters is
            // replaced by a short notice.
            for (const std::string& strError : errors)
                XP_LOG(ZT_LOG_ERROR, "FeatureLoadByString", "LoadFromBag, error[%s]",
                       strError.size() > 512 ? "error info is too long" : strError.c_str());
            // Thrown inside the try block so that this failure is logged and turned into a status
            // by the same handler as a parsing error.
            throw static_cast<uint32_t>(ZT_E_GC_GENERIC);
        }
        return ZT_OK;
    } catch (...) {
        return LogCaughtFeatureFile(CatchCurrentException(), "Load Feature", m_chDevID,
                                    "CZtXmlParse::FeatureLoadByString", __LINE__);
    }
}

}  // namespace nsTessaro
