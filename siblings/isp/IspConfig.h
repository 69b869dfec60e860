// The configuration file of an ISP handle: the steps of the pipeline in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isp {

enum class EStep { Contrast, Sharpen, Denoise, Rotate, Flip };

struct Step {
    EStep eKind;
    uint32_t nValue[3];  // by kind: factor; amount, radius, threshold; strength; angle; flip
};

struct Config {
    std::vector<Step> vecSteps;
};

constexpr size_t kMaxSteps = 32;

// Reads and checks the file. A refused file answers ZT_E_FILE (cannot be read) or
// ZT_E_INVALID_PARAM with the offending line's number (from 1) in *pErrorLine.
uint32_t LoadConfig(const char* pPath, Config* pConfig, uint32_t* pErrorLine);
// The same on the file's text.
uint32_t ParseConfig(const std::string& strText, Config* pConfig, uint32_t* pErrorLine);

}  // namespace isp
