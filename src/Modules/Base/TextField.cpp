/*
 * Bounded copy behind the fixed-width field helpers; one byte of the width is kept for the
 * terminator.
 */
#include "Modules/Base/TextField.h"

namespace nsTessaro {

int32_t CopyToField(char* pField, size_t nWidth, std::string_view text) {
    if (nWidth == 0) {
        return text.empty() ? 0 : 1;
    }
    // Width 4 holds "abc" whole, while "abcd" is cut to "abc".
    const bool bCut = text.size() >= nWidth;
    const size_t nCopy = bCut ? nWidth - 1 : text.size();
    memcpy(pField, text.data(), nCopy);
    pField[nCopy] = '\0';
    return bCut ? 1 : 0;
}

}  // namespace nsTessaro
