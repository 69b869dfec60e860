// A GigE Vision camera of the test's own on 127.0.0.1, port 3956: registers and description in
// memory (RegisterDevice), frames sent by the test (GvspSender) to where the library asked,
// so a test can send what aravis's fake camera never does: short frames, several channels.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PortLock.h"
#include "siblings/gige/GvspPeer.h"
#include "siblings/gige/RegisterDevice.h"

namespace e2e_test {

// Goes into both the discovery answer and the serial number register, so the camera shows the same
// serial whichever way it is looked up.
constexpr const char* kOwnSerial = "E2EOWN01";
// Width and height equal the Max values in the description. A full Mono8 frame is 64 * 48 = 3072
// bytes.
constexpr uint32_t kOwnWidth = 64;
constexpr uint32_t kOwnHeight = 48;

// Camera registers of the description below.
constexpr uint32_t kRegWidth = 0x10100;
// Each address here must match the Address of its IntReg in the description. The registers are 4
// bytes wide and 4 apart.
constexpr uint32_t kRegHeight = 0x10104;
constexpr uint32_t kRegPixelFormat = 0x10108;
// AcquisitionStart writes 1 here and AcquisitionStop writes 0. The write sends no frame by itself:
// frames go out when the test calls SendFrame.
constexpr uint32_t kRegAcquisition = 0x1010C;
constexpr uint32_t kRegPartialMode = 0x10110;
// Both selectors accept 0 and 1 in the description, so a third channel would need a larger Max
// there.
constexpr uint32_t kRegChannelSelector = 0x10114;
constexpr uint32_t kRegGevChannelSelector = 0x10118;

// Partial image output modes as the camera numbers them.
constexpr uint32_t kPartialUnchanged = 1;
// These values must equal the EnumEntry values of PartialImageOutputMode. SendFrame does not look
// at the mode, so the test itself decides what is sent under each one.
constexpr uint32_t kPartialDiscard = 2;
constexpr uint32_t kPartialFill = 3;

// The XML declaration must follow the opening parenthesis directly, as XML allows nothing before
// it. PayloadSize takes the bits per pixel from bits 16 to 23 of the pixel format: 0x01080001
// gives 8, so 64 * 48 * 8 / 8 = 3072. GevSCPSPacketSize covers the low 16 bits of a fixed address,
// so neither channel selector changes which register it reaches.
inline const char kOwnDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TessaroE2EOwn" VendorName="Tessaro" StandardNameSpace="GEV"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="{0B6E3A12-55C1-4D0A-9F27-7A31C4E2B901}" VersionGuid="{C2F47D93-1E08-4B6A-A5D3-90E17B4C62F8}"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature>
    <pFeature>PayloadSize</pFeature><pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>
    <pFeature>PartialImageOutputMode</pFeature><pFeature>DeviceStreamChannelSelector</pFeature>
    <pFeature>GevSCPSPacketSize</pFeature>
  </Category>
  <Integer Name="TLParamsLocked" NameSpace="Standard"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
  <Integer Name="Width" NameSpace="Standard"><pIsLocked>TLParamsLocked</pIsLocked><pValue>WidthReg</pValue><Min>1</Min><Max>64</Max><Inc>1</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x10100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="Height" NameSpace="Standard"><pIsLocked>TLParamsLocked</pIsLocked><pValue>HeightReg</pValue><Min>1</Min><Max>48</Max><Inc>1</Inc></Integer>
  <IntReg Name="HeightReg"><Address>0x10104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard"><pIsLocked>TLParamsLocked</pIsLocked>
    <EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue></Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x10108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize" NameSpace="Standard"><pVariable Name="W">WidthReg</pVariable><pVariable Name="H">HeightReg</pVariable>
    <pVariable Name="PF">PixelFormatReg</pVariable><Formula>(W * H * ((PF &gt;&gt; 16) &amp; 0xFF)) / 8</Formula></IntSwissKnife>
  <Command Name="AcquisitionStart" NameSpace="Standard"><pValue>AcquisitionReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop" NameSpace="Standard"><pValue>AcquisitionReg</pValue><CommandValue>0</CommandValue></Command>
  <IntReg Name="AcquisitionReg"><Address>0x1010C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="PartialImageOutputMode" NameSpace="Custom">
    <EnumEntry Name="Unchanged"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Discard"><Value>2</Value></EnumEntry>
    <EnumEntry Name="Fill"><Value>3</Value></EnumEntry>
    <pValue>PartialModeReg</pValue></Enumeration>
  <IntReg Name="PartialModeReg"><Address>0x10110</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="DeviceStreamChannelSelector" NameSpace="Standard"><pValue>ChannelSelectorReg</pValue><Min>0</Min><Max>1</Max><Inc>1</Inc></Integer>
  <IntReg Name="ChannelSelectorReg"><Address>0x10114</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="GevStreamChannelSelector" NameSpace="Standard"><pValue>GevChannelSelectorReg</pValue><Min>0</Min><Max>1</Max><Inc>1</Inc></Integer>
  <IntReg Name="GevChannelSelectorReg"><Address>0x10118</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="GevSCPSPacketSize" NameSpace="Standard"><pValue>GevSCPSPacketSizeReg</pValue><Min>576</Min><Max>9000</Max><Inc>1</Inc></Integer>
  <MaskedIntReg Name="GevSCPSPacketSizeReg"><Address>0x0D04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>31</LSB><MSB>16</MSB><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></MaskedIntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";

// The camera for one test: it takes the port's lock first, as the simulated camera does.
// A hook, when given, sees every register written (RegisterDevice::SetWriteHook).
class OwnGigECamera {
  public:
    // Fills in all registers before the device starts. If the lock is not obtained, no device is
    // made and Ok() returns false, so check Ok() before using anything else.
    explicit OwnGigECamera(uint32_t nChannels, gige_test::RegisterDevice::WriteHook hook = {}) {
        m_bLocked = m_lock.Acquire(60000) == 0;
        if (!m_bLocked)
            return;
        m_pDev = std::make_unique<gige_test::RegisterDevice>(0x7F000001, 3956);
        using namespace gevproto;
        DeviceInfo info;
        // Versions and addresses are given twice, here for discovery and below as registers;
        // change both together. Major 1 and minor 2 become 0x00010002 there.
        info.versionMajor = 1;
        info.versionMinor = 2;
        info.macHigh = 0x0011;
        info.macLow = 0x22334455;
        info.ipConfigCurrent = 0x4;
        info.ip = 0x7F000001;
        info.subnetMask = 0xFF000000;
        // strcpy checks no length, so each text and its terminating zero must fit its field.
        // Manufacturer and model repeat VendorName and ModelName of the description.
        std::strcpy(info.manufacturer, "Tessaro");
        std::strcpy(info.model, "TessaroE2EOwn");
        std::strcpy(info.deviceVersion, "1.0");
        std::strcpy(info.serialNumber, kOwnSerial);
        m_pDev->SetDiscoveryAnswer(info);
        m_pDev->SetWord(reg::kVersion, 0x00010002);
        m_pDev->SetWord(reg::kCurrentIp, 0x7F000001);
        m_pDev->SetWord(reg::kCurrentSubnet, 0xFF000000);
        // The added 1 stores the terminating zero too: 9 bytes for the 8 characters.
        m_pDev->Put(reg::kSerialNumber, kOwnSerial, std::strlen(kOwnSerial) + 1);
        m_pDev->SetWord(reg::kNumStreamChannels, nChannels);
        m_pDev->SetWord(reg::kHeartbeatTimeout, 3000);
        // Gives each channel a packet size to start with, which SendFrame uses until another value
        // is written to the register.
        for (uint32_t c = 0; c < nChannels; ++c)
            m_pDev->SetWord(reg::StreamReg(c, reg::kScpsOffset), 1500);
        m_pDev->SetWord(kRegWidth, kOwnWidth);
        m_pDev->SetWord(kRegHeight, kOwnHeight);
        m_pDev->SetWord(kRegPixelFormat, 0x01080001);
        m_pDev->SetWord(kRegPartialMode, kPartialUnchanged);
        // Placed well above the camera registers, which end below 0x10120, so the two do not
        // overlap.
        m_pDev->PutDescription("TessaroE2EOwn.xml", 0x20000, kOwnDescription);
        if (hook)
            m_pDev->SetWriteHook(std::move(hook));
        // Comes last, so that the registers, the description and the hook are in place before the
        // first request is answered.
        m_pDev->Start();
    }
    // The pointer is tested before it is used because it stays null when the lock failed.
    bool Ok() const { return m_bLocked && m_pDev && m_pDev->Ok(); }
    // Dereferences without a check, so it needs a camera whose device was made.
    gige_test::RegisterDevice& Dev() { return *m_pDev; }

    // Where the library asked channel `c`'s frames to go; waits for it to be set.
    bool Destination(uint32_t c, gevproto::Endpoint* pTo) {
        using namespace gevproto;
        // 500 tries with 10 ms between them wait about 5 seconds. On failure *pTo is left
        // unchanged.
        for (int i = 0; i < 500; ++i) {
            const uint32_t ip = m_pDev->Word(reg::StreamReg(c, reg::kScdaOffset));
            const uint16_t port =
                uint16_t(m_pDev->Word(reg::StreamReg(c, reg::kScpOffset)) & 0xFFFF);
            // Address and port are separate registers, so one may be set before the other; both
            // must be non-zero.
            if (ip != 0 && port != 0) {
                *pTo = {ip, port};
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // One frame of `nRows` rows (fewer than Height makes it short), bytes from `nSeed`.
    // With bFullInLeader the leader announces the whole height and only the trailer tells
    // the rows really sent.
    void SendFrame(uint32_t c, uint64_t nBlock, uint32_t nRows, uint8_t nSeed,
                   bool bFullInLeader = false) {
        gevproto::Endpoint to;
        // A failed ASSERT leaves only this function; the calling test runs on unless it checks for
        // the failure itself.
        ASSERT_TRUE(Destination(c, &to)) << "channel " << c << " was never given a destination";
        // Payload packets fill the negotiated packet size: the receiver places them by id.
        const uint32_t nPacket =
            m_pDev->Word(gevproto::reg::StreamReg(c, gevproto::reg::kScpsOffset)) & 0xFFFF;
        // 36 bytes are the IP, UDP and GVSP headers (20 + 8 + 8). The check also keeps the
        // unsigned subtraction below from wrapping.
        ASSERT_GT(nPacket, 36u + 64u);
        // At packet size 1500 a payload packet holds 1464 bytes, so a full frame takes three: 1464
        // + 1464 + 144. With 20 rows the data is 1280 bytes whatever height the leader announces.
        // The width is the constant, not what the width register holds.
        m_sender.SendFrame(to, nBlock, kOwnWidth, bFullInLeader ? kOwnHeight : nRows,
                           Pattern(nRows, nSeed), nPacket - 36u, {}, false, gevproto::kPayloadImage,
                           nRows);
    }
    // Public and static, so a test can compute the bytes it should receive from the same rows and
    // seed.
    static std::vector<uint8_t> Pattern(uint32_t nRows, uint8_t nSeed) {
        std::vector<uint8_t> data(size_t(kOwnWidth) * nRows);
        // The product is reduced modulo 251 before the seed is added, and the sum wraps at 256.
        // With seed 10, byte 1 is 17 and byte 36 is 10 + 252 % 251 = 11. Two different seeds
        // differ in every byte.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(nSeed + i * 7 % 251);
        return data;
    }

  private:
    // Declared before the device so that it is destroyed after it: the lock object outlives the
    // device using the port.
    simgige::PortLock m_lock;
    bool m_bLocked = false;
    // A pointer, because the device may be built only once the lock is held.
    std::unique_ptr<gige_test::RegisterDevice> m_pDev;
    // One sender serves all channels; the destination is passed with each frame.
    gige_test::GvspSender m_sender;
};

}  // namespace e2e_test
