// Text forms of values: what ToString writes, FromString reads back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "genapi/Types.h"

namespace GenApi::detail {

// Decimal, except hex numbers ("0x..."), IPv4 addresses ("a.b.c.d") and MAC addresses
// ("aa:bb:cc:dd:ee:ff") that fit their form.
std::string FormatInteger(int64_t nValue, ERepresentation eRepresentation);
// Accepts every form FormatInteger writes; InvalidArgumentException otherwise.
int64_t ParseInteger(const std::string& strText);

// Shortest text that reads back as the same double.
std::string FormatFloat(double dValue);
double ParseFloat(const std::string& strText);

bool ParseBoolean(const std::string& strText);

std::string FormatBytes(const uint8_t* pData, size_t nLength);
std::vector<uint8_t> ParseBytes(const std::string& strText);

std::string Trim(const std::string& strText);

}  // namespace GenApi::detail
