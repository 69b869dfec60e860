#include "Modules/Device/GigEAddressPlan.h"

#include <algorithm>
#include <cstring>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {
constexpr size_t ZT_IPV4_TEXT_MIN = 7;
constexpr size_t ZT_IPV4_TEXT_MAX = 15;
constexpr uint32_t ZT_DEFAULT_MASK = 0xFFFFFF00u;
// A subnet smaller than this has no host address besides network and broadcast.
constexpr uint32_t ZT_SMALLEST_HOST_MASK = 0xFFFFFFFCu;

// A mask is a run of ones from the top; anything else (0 included) is read as /24.
uint32_t UsableMask(uint32_t nMask) {
    const uint32_t nHost = ~nMask;
    const bool bContiguous = (nHost & (nHost + 1)) == 0;
    if (!bContiguous || nMask == 0 || nMask > ZT_SMALLEST_HOST_MASK) {
        return ZT_DEFAULT_MASK;
    }
    return nMask;
}
}  // namespace

uint32_t IsValidIPv4String(const char* pText) {
    if (pText == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const size_t nLength = strnlen(pText, ZT_IPV4_TEXT_MAX + 1);
    if (nLength < ZT_IPV4_TEXT_MIN || nLength > ZT_IPV4_TEXT_MAX) {
        return ZT_E_INVALID_PARAM;
    }
    int nParts = 0;
    size_t i = 0;
    while (i <= nLength) {
        const size_t nStart = i;
        uint32_t nValue = 0;
        while (i < nLength && pText[i] >= '0' && pText[i] <= '9') {
            nValue = nValue * 10 + static_cast<uint32_t>(pText[i] - '0');
            ++i;
        }
        const size_t nDigits = i - nStart;
        const bool bEnd = i == nLength;
        if (nDigits == 0 || (!bEnd && pText[i] != '.')) {
            return ZT_E_INVALID_PARAM;  // an empty part or a character that is no digit
        }
        if ((nDigits > 1 && pText[nStart] == '0') || nDigits > 3 || nValue > 255) {
            return ZT_E_INVALID_PARAM;
        }
        if (++nParts > 4) {
            return ZT_E_INVALID_PARAM;
        }
        ++i;  // past the dot, or past the end
    }
    return nParts == 4 ? ZT_OK : ZT_E_INVALID_PARAM;
}

CSubnetAddressPlan::CSubnetAddressPlan(uint32_t nAdapterIp, uint32_t nSubnetMask)
    : m_nAdapterIp(nAdapterIp), m_nMask(UsableMask(nSubnetMask)) {}

bool CSubnetAddressPlan::IsFree(uint32_t nIp) const {
    const uint32_t nNetwork = m_nAdapterIp & m_nMask;
    const uint32_t nBroadcast = nNetwork | ~m_nMask;
    if ((nIp & m_nMask) != nNetwork || nIp == nNetwork || nIp == nBroadcast ||
        nIp == m_nAdapterIp) {
        return false;
    }
    return std::find(m_vecUsed.begin(), m_vecUsed.end(), nIp) == m_vecUsed.end();
}

void CSubnetAddressPlan::MarkUsed(uint32_t nIp) {
    m_vecUsed.push_back(nIp);
}

uint32_t CSubnetAddressPlan::Next() const {
    const uint32_t nNetwork = m_nAdapterIp & m_nMask;
    const uint32_t nHostCount =
        ~m_nMask + 1;  // addresses of the subnet, network and broadcast included
    uint32_t nHost = m_nAdapterIp - nNetwork;
    for (uint32_t nTried = 0; nTried < nHostCount; ++nTried) {
        nHost = (nHost + 1) & ~m_nMask;
        const uint32_t nIp = nNetwork | nHost;
        if (IsFree(nIp)) {
            return nIp;
        }
    }
    return 0;
}

}  // namespace nsTessaro
