// The camera's GenICam description, made once from the feature table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcam {

constexpr const char* kProductGuid = "5C1A7E2B-3D4F-4E6A-9B8C-7D2E1F0A3B41";
constexpr const char* kVersionGuid = "8E3B6F10-2A4C-4D7E-B5F9-0C1D2E3F4A52";
constexpr const char* kDescriptionFileName = "Tessaro_SimCam.xml";

const std::string& DescriptionXml();
// The description zipped as one entry named kDescriptionFileName; empty if zipping failed.
const std::vector<uint8_t>& DescriptionZip();

// Zips `data` into one entry `name` in memory. False on a writer failure.
bool ZipOne(const std::string& name, const std::string& data, std::vector<uint8_t>* out);

}  // namespace simcam
