// Fixed-width text fields: a field filled whole by a transport, a producer or a caller has no
// terminator, so every read is bounded by the field's width and every copy by both widths.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string_view>

namespace nsTessaro {

// The text of a field: up to its first zero byte or its whole width.
inline std::string_view FieldView(const char* pField, size_t nWidth) {
    return std::string_view(pField, strnlen(pField, nWidth));
}

template <size_t W>
std::string_view FieldView(const char (&field)[W]) {
    return FieldView(field, W);
}

// Copies a text into a field of nWidth bytes, cut to fit and terminated. Returns 1 when the
// text was cut (a field of no width holds nothing), else 0.
int32_t CopyToField(char* pField, size_t nWidth, std::string_view text);

// Copies the text of a source field into a destination field, cut to fit and terminated.
// Returns 1 when the text was cut.
template <size_t D, size_t S>
int32_t CopyTextField(char (&dest)[D], const char (&src)[S]) {
    return CopyToField(dest, D, FieldView(src, S));
}

// Exact comparison of a field's text with a terminated text.
template <size_t W>
bool FieldEquals(const char (&field)[W], const char* pText) {
    return pText != nullptr && FieldView(field, W) == std::string_view(pText);
}

}  // namespace nsTessaro
