// Checks of dotted IPv4 texts and the choice of free camera addresses on an adapter's subnet.
// Pure functions and one value type: no locks, nothing shared.
#pragma once

#include <cstdint>
#include <vector>

namespace nsTessaro {

// ZT_OK for a dotted IPv4 text of four decimal parts below 256 without leading zeros,
// 7 to 15 characters; ZT_E_INVALID_PARAM for anything else, a null text included.
uint32_t IsValidIPv4String(const char* pText);

// The host addresses of one adapter's subnet in order, from the one after the adapter's own
// address round to the one before it: never the network or broadcast address, the adapter's
// own, or an address marked as in use. Addresses in host order.
class CSubnetAddressPlan {
  public:
    CSubnetAddressPlan(uint32_t nAdapterIp, uint32_t nSubnetMask);

    // Not a usable address of this subnet, or taken.
    bool IsFree(uint32_t nIp) const;
    void MarkUsed(uint32_t nIp);
    // The first free address; 0 when the subnet has none. It stays free until marked used.
    uint32_t Next() const;

    uint32_t AdapterIp() const { return m_nAdapterIp; }
    uint32_t SubnetMask() const { return m_nMask; }

  private:
    uint32_t m_nAdapterIp;
    uint32_t m_nMask;
    std::vector<uint32_t> m_vecUsed;
};

}  // namespace nsTessaro
