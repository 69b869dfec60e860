// Bootstrap register map of a GigE Vision device and the bits the engine uses.
#pragma once

#include <cstdint>

namespace gevproto::reg {

inline constexpr uint32_t kVersion = 0x0000;
inline constexpr uint32_t kDeviceMode = 0x0004;
inline constexpr uint32_t kMacHigh = 0x0008;
inline constexpr uint32_t kMacLow = 0x000C;
inline constexpr uint32_t kIpConfigOptions = 0x0010;
inline constexpr uint32_t kIpConfigCurrent = 0x0014;
inline constexpr uint32_t kCurrentIp = 0x0024;
inline constexpr uint32_t kCurrentSubnet = 0x0034;
inline constexpr uint32_t kCurrentGateway = 0x0044;
inline constexpr uint32_t kManufacturerName = 0x0048;  // 32 bytes
inline constexpr uint32_t kModelName = 0x0068;         // 32 bytes
inline constexpr uint32_t kDeviceVersion = 0x0088;     // 32 bytes
inline constexpr uint32_t kManufacturerInfo = 0x00A8;  // 48 bytes
inline constexpr uint32_t kSerialNumber = 0x00D8;      // 16 bytes
inline constexpr uint32_t kUserName = 0x00E8;          // 16 bytes
inline constexpr uint32_t kFirstUrl = 0x0200;          // 512 bytes
inline constexpr uint32_t kSecondUrl = 0x0400;         // 512 bytes
inline constexpr uint32_t kUrlSize = 512;
inline constexpr uint32_t kNumInterfaces = 0x0600;
inline constexpr uint32_t kPersistentIp = 0x064C;
inline constexpr uint32_t kPersistentSubnet = 0x065C;
inline constexpr uint32_t kPersistentGateway = 0x066C;
inline constexpr uint32_t kNumMessageChannels = 0x0900;
inline constexpr uint32_t kNumStreamChannels = 0x0904;
inline constexpr uint32_t kNumActionSignals = 0x0908;
inline constexpr uint32_t kGvspCapability = 0x092C;
inline constexpr uint32_t kMessageCapability = 0x0930;
inline constexpr uint32_t kGvcpCapability = 0x0934;
inline constexpr uint32_t kHeartbeatTimeout = 0x0938;
inline constexpr uint32_t kTimestampFreqHigh = 0x093C;
inline constexpr uint32_t kTimestampFreqLow = 0x0940;
inline constexpr uint32_t kTimestampControl = 0x0944;
inline constexpr uint32_t kGvcpConfig = 0x0954;
inline constexpr uint32_t kPendingTimeout = 0x0958;
inline constexpr uint32_t kSwitchoverKey = 0x095C;
inline constexpr uint32_t kGvspConfig = 0x0960;
inline constexpr uint32_t kCcp = 0x0A00;
inline constexpr uint32_t kMcp = 0x0B00;   // message channel host port
inline constexpr uint32_t kMcda = 0x0B10;  // message channel destination address
inline constexpr uint32_t kMctt = 0x0B14;  // message channel transmission timeout (ms)
inline constexpr uint32_t kMcrc = 0x0B18;  // message channel retry count
inline constexpr uint32_t kActionGroupKey0 = 0x9800;
inline constexpr uint32_t kActionGroupStride = 0x10;

// Stream channel n registers.
inline constexpr uint32_t kStreamChannelBase = 0x0D00;
inline constexpr uint32_t kStreamChannelStride = 0x40;
inline constexpr uint32_t kScpOffset = 0x00;    // host port (low 16 bits)
inline constexpr uint32_t kScpsOffset = 0x04;   // packet size (low 16 bits)
inline constexpr uint32_t kScpdOffset = 0x08;   // packet delay
inline constexpr uint32_t kScspOffset = 0x0C;   // source port
inline constexpr uint32_t kSccOffset = 0x10;    // capability
inline constexpr uint32_t kSccfgOffset = 0x14;  // configuration
inline constexpr uint32_t kScdaOffset = 0x18;   // destination address
inline constexpr uint32_t kMaxStreamChannels = 512;

constexpr uint32_t StreamReg(uint32_t channel, uint32_t offset) {
    return kStreamChannelBase + kStreamChannelStride * channel + offset;
}

// CCP bits.
inline constexpr uint32_t kCcpExclusive = 0x00000001;
inline constexpr uint32_t kCcpControl = 0x00000002;
inline constexpr uint32_t kCcpSwitchoverEnable = 0x00000004;
inline constexpr uint32_t kCcpKeyShift = 16;

// GVCP capability bits.
inline constexpr uint32_t kCapConcatenation = 0x00000001;
inline constexpr uint32_t kCapWriteMem = 0x00000002;
inline constexpr uint32_t kCapPacketResend = 0x00000004;
inline constexpr uint32_t kCapEvent = 0x00000008;
inline constexpr uint32_t kCapEventData = 0x00000010;
inline constexpr uint32_t kCapPendingAck = 0x00000020;
inline constexpr uint32_t kCapAction = 0x00000040;
inline constexpr uint32_t kCapSwitchover = 0x00200000;

// GVCP configuration bits.
inline constexpr uint32_t kCfgHeartbeatDisable = 0x00000001;
inline constexpr uint32_t kCfgPendingAckEnable = 0x00000002;

// SCPS: bit 31 of the register is the "fire test packet" bit, low 16 bits the size.
inline constexpr uint32_t kScpsSizeMask = 0x0000FFFF;
inline constexpr uint32_t kScpsFireTest = 0x80000000;
inline constexpr uint32_t kScpsDontFragment = 0x40000000;

// IP configuration bits (current configuration and options).
inline constexpr uint32_t kIpCfgPersistent = 0x00000001;
inline constexpr uint32_t kIpCfgDhcp = 0x00000002;
inline constexpr uint32_t kIpCfgLla = 0x00000004;

}  // namespace gevproto::reg
