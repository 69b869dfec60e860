// Fixed-width text fields: a field filled whole by a transport or producer has no terminator,
// so every read is bounded by the field's width and every copy by both widths.
#pragma once

#include <stddef.h>
#include <string.h>

#include <string>
#include <string_view>

#include "Modules/Base/Common.h"

namespace nsTessaro {

// The text of a field: up to its first zero byte or its whole width.
inline std::string_view FieldView(const char* pField, size_t nWidth) {
    return std::string_view(pField, strnlen(pField, nWidth));
}

// Copies the text of a source field into a destination field, cut to fit and terminated.
// Returns what SafeStrCopy returns (1 when the text was cut).
template <size_t D, size_t S>
int32_t CopyTextField(char (&dest)[D], const char (&src)[S]) {
    char chText[S + 1];
    memcpy(chText, src, S);
    chText[S] = '\0';
    return SafeStrCopy(dest, D, chText);
}

// Exact comparison of a field's text with a terminated text.
template <size_t W>
bool FieldEquals(const char (&field)[W], const char* pText) {
    return pText != nullptr && FieldView(field, W) == std::string_view(pText);
}

}  // namespace nsTessaro
