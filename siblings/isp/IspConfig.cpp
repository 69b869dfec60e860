// Line-oriented parser: "# comment", blank lines, one "version 1" line before any step, then one
// step per line as a name and its numbers.
#include "IspConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Tessaro/ZtErrorCode.h"

namespace isp {

namespace {

// Applies to the line with its comment but without the line ending: 256 characters pass, 257 are
// refused.
constexpr size_t kMaxLineLength = 256;
constexpr uint64_t kMaxFileSize = 64 * 1024;

// Both bounds are inclusive, one pair per argument. nCount may not exceed 3, the size of these
// arrays and of Step::nValue.
struct StepRule {
    const char* pName;
    EStep eKind;
    size_t nCount;
    uint32_t nMin[3];
    uint32_t nMax[3];
};

// Ranges are those of the image operations the steps run.
constexpr StepRule kRules[] = {
    {"contrast", EStep::Contrast, 1, {1, 0, 0}, {10000, 0, 0}},
    {"sharpen", EStep::Sharpen, 3, {0, 1, 0}, {1000, 15, 255}},
    {"denoise", EStep::Denoise, 1, {0, 0, 0}, {100, 0, 0}},
};

// Digits only, since strtoull would also accept spaces and signs. Ten digits suffice for
// 4294967295 and cannot overflow 64 bits, so 4294967296 is read correctly and then refused.
bool ReadNumber(const std::string& strWord, uint32_t* pValue) {
    if (strWord.empty() || strWord.size() > 10 ||
        strWord.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long nValue = std::strtoull(strWord.c_str(), nullptr, 10);
    if (nValue > 0xFFFFFFFFull) {
        return false;
    }
    *pValue = static_cast<uint32_t>(nValue);
    return true;
}

// A failure can leave pStep partly filled; ParseConfig then discards it.
bool ParseNumbered(const StepRule& rule, const std::vector<std::string>& vecArgs, Step* pStep) {
    if (vecArgs.size() != rule.nCount) {
        return false;
    }
    for (size_t i = 0; i < rule.nCount; ++i) {
        uint32_t nValue = 0;
        if (!ReadNumber(vecArgs[i], &nValue) || nValue < rule.nMin[i] || nValue > rule.nMax[i]) {
            return false;
        }
        pStep->nValue[i] = nValue;
    }
    return true;
}

bool ParseStep(const std::string& strName, const std::vector<std::string>& vecArgs, Step* pStep) {
    *pStep = Step{};
    for (const StepRule& rule : kRules) {
        if (strName == rule.pName) {
            pStep->eKind = rule.eKind;
            return ParseNumbered(rule, vecArgs, pStep);
        }
    }
    if (vecArgs.size() != 1) {
        return false;
    }
    if (strName == "rotate") {
        pStep->eKind = EStep::Rotate;
        const std::string& s = vecArgs[0];
        // The angle is stored as a code: 90 gives 1, 180 gives 2, 270 gives 3. 0 marks an unknown
        // word, so "rotate 0" is refused.
        pStep->nValue[0] = s == "90" ? 1 : s == "180" ? 2 : s == "270" ? 3 : 0;
        return pStep->nValue[0] != 0;
    }
    if (strName == "flip") {
        pStep->eKind = EStep::Flip;
        const std::string& s = vecArgs[0];
        pStep->nValue[0] = s == "vertical" ? 1 : s == "horizontal" ? 2 : 0;
        return pStep->nValue[0] != 0;
    }
    return false;
}

}  // namespace

// Builds a local Config and moves it out at the end, so a refused text leaves *pConfig unchanged.
uint32_t ParseConfig(const std::string& strText, Config* pConfig, uint32_t* pErrorLine) {
    *pErrorLine = 0;
    Config config;
    bool bVersion = false;
    std::istringstream in(strText);
    std::string strLine;
    uint32_t nLine = 0;
    while (std::getline(in, strLine)) {
        ++nLine;
        // getline removes only the line feed, so files with CR LF endings keep a carriage return.
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        // Without a '#', find returns npos and substr takes the whole line.
        std::istringstream words(strLine.substr(0, strLine.find('#')));
        std::string strName;
        std::vector<std::string> vecArgs;
        words >> strName;
        for (std::string strWord; words >> strWord;) {
            vecArgs.push_back(strWord);
        }
        // An overlong blank or comment line is not skipped but falls through to be refused.
        if (strName.empty() && strLine.size() <= kMaxLineLength) {
            continue;
        }
        bool bGood = strLine.size() <= kMaxLineLength;
        if (bGood && !bVersion) {
            // The assignment also records that the version was seen. A second version line goes to
            // ParseStep, which knows no such step and refuses it.
            bGood = bVersion = strName == "version" && vecArgs.size() == 1 && vecArgs[0] == "1";
        } else if (bGood) {
            Step step{};
            // The count is tested before the step is added, so the 33rd step is an error on its
            // line.
            bGood = config.vecSteps.size() < kMaxSteps && ParseStep(strName, vecArgs, &step);
            if (bGood) {
                config.vecSteps.push_back(step);
            }
        }
        if (!bGood) {
            *pErrorLine = nLine;
            return ZT_E_INVALID_PARAM;
        }
    }
    if (!bVersion) {
        *pErrorLine = nLine + 1;  // the version line is missing: the line after the end
        return ZT_E_INVALID_PARAM;
    }
    *pConfig = std::move(config);
    return ZT_OK;
}

uint32_t LoadConfig(const char* pPath, Config* pConfig, uint32_t* pErrorLine) {
    *pErrorLine = 0;
    std::ifstream file(pPath, std::ios::binary);
    if (!file) {
        return ZT_E_FILE;
    }
    std::string strText;
    char chunk[4096];
    // The last, short read fails but still delivers bytes. A file of 5000 bytes gives 4096, then
    // 904, then 0, which ends the loop.
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        strText.append(chunk, static_cast<size_t>(file.gcount()));
        // Checked inside the loop, so a huge file is abandoned at most one chunk past the limit.
        if (strText.size() > kMaxFileSize) {
            return ZT_E_FILE;
        }
    }
    // End of file sets only the eof and fail bits; bad means a real read error.
    if (file.bad()) {
        return ZT_E_FILE;
    }
    return ParseConfig(strText, pConfig, pErrorLine);
}

}  // namespace isp
