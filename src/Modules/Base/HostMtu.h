// The MTU of the host's network interface that holds an IPv4 address, and the stream packet
// size a camera can use on it.
#pragma once

#include <cstdint>

namespace nsTessaro {

// 0 when no interface of the host holds nHostIp (host order) or its MTU cannot be read.
uint32_t HostInterfaceMtu(uint32_t nHostIp);

// The largest packet size not above any of nMax, nCap and nMtu (0: no MTU limit) that the
// feature accepts: nMin plus a whole number of nInc steps. nMin when even that is too large.
int64_t FitPacketSize(int64_t nMin, int64_t nMax, int64_t nInc, int64_t nCap, uint32_t nMtu);

}  // namespace nsTessaro
