// A GigE Vision device of the tests' own with file access in its description (plain or
// zipped): a write of 1 to the execute register runs the selected file operation on the files
// it keeps, so a firmware upgrade can be followed chunk by chunk.
#pragma once

#include "RegisterDevice.h"

#include "Modules/Base/ZipTestKit.h"
#include "kit/TempDir.h"

#include "proto/Bootstrap.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gige_test {

constexpr uint32_t kFileDeviceXmlAddress = 0x20000;
constexpr uint32_t kFileBufferBytes = 512;

inline const char kFileDeviceXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FileDev" VendorName="Test">
  <Group Comment="FileAccess">
    <Enumeration Name="FileSelector">
      <EnumEntry Name="UserSet1"><Value>0</Value></EnumEntry>
      <EnumEntry Name="DeviceFirmware"><Value>5</Value></EnumEntry>
      <pValue>FileSelectorReg</pValue>
    </Enumeration>
    <IntReg Name="FileSelectorReg"><Address>0x10000</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
    <Enumeration Name="FileOperationSelector">
      <EnumEntry Name="Open"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Close"><Value>1</Value></EnumEntry>
      <EnumEntry Name="Read"><Value>2</Value></EnumEntry>
      <EnumEntry Name="Write"><Value>3</Value></EnumEntry>
      <pValue>FileOperationSelectorReg</pValue>
    </Enumeration>
    <IntReg Name="FileOperationSelectorReg"><Address>0x10004</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Enumeration Name="FileOpenMode">
      <EnumEntry Name="Read"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Write"><Value>1</Value></EnumEntry>
      <pValue>FileOpenModeReg</pValue>
    </Enumeration>
    <IntReg Name="FileOpenModeReg"><Address>0x10008</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileAccessOffset"><pValue>FileAccessOffsetReg</pValue></Integer>
    <IntReg Name="FileAccessOffsetReg"><Address>0x1000C</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileAccessLength"><pValue>FileAccessLengthReg</pValue></Integer>
    <IntReg Name="FileAccessLengthReg"><Address>0x10010</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Command Name="FileOperationExecute"><pValue>FileOperationExecuteReg</pValue><CommandValue>1</CommandValue></Command>
    <IntReg Name="FileOperationExecuteReg"><Address>0x10014</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Enumeration Name="FileOperationStatus">
      <EnumEntry Name="Success"><Value>0</Value></EnumEntry>
      <EnumEntry Name="Failure"><Value>1</Value></EnumEntry>
      <pValue>FileOperationStatusReg</pValue>
    </Enumeration>
    <IntReg Name="FileOperationStatusReg"><Address>0x10018</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Integer Name="FileOperationResult"><pValue>FileOperationResultReg</pValue></Integer>
    <IntReg Name="FileOperationResultReg"><Address>0x1001C</Address><Length>4</Length><pPort>Device</pPort></IntReg>
    <Register Name="FileAccessBuffer"><Address>0x11000</Address><Length>512</Length><pPort>Device</pPort></Register>
  </Group>
</RegisterDescription>
)";

enum class Form { Plain, Zipped, ZippedStored, ZipDamaged, ZipSizeLies };

// The description as the device keeps it: plain, or zipped (deflated or stored), or an
// archive whose item no longer matches its check sum.
inline std::string DescriptionBytes(const std::string& xml, Form form, tessaro_test::TempDir& dir) {
    switch (form) {
        case Form::Plain:
            return xml;
        case Form::Zipped:
            return tessaro_test::BuildZip(dir, "filedev.xml", xml);
        case Form::ZippedStored:
            return tessaro_test::BuildZip(dir, "filedev.xml", xml, 0);
        case Form::ZipDamaged: {
            std::string zip = tessaro_test::BuildZip(dir, "filedev.xml", xml, 0);
            size_t at = zip.find("FileAccessBuffer");
            zip[at] = 'f';  // stored data changed under its CRC
            return zip;
        }
        case Form::ZipSizeLies: {
            // Both headers claim a shorter item than the archive holds.
            std::string zip = tessaro_test::BuildZip(dir, "filedev.xml", xml);
            tessaro_test::Put32(zip, tessaro_test::LocalHeaderOffset(zip) + 22, 100);
            tessaro_test::Put32(zip, tessaro_test::CentralHeaderOffset(zip) + 24, 100);
            return zip;
        }
    }
    return xml;
}

// Device memory served over GVCP; a write of 1 to the execute register runs the selected
// file operation on the files it keeps.
class FileDevice {
  public:
    // On `port` of 127.0.0.1 (0: any); with a discovery answer it is found by enumeration.
    explicit FileDevice(bool withFileAccess, Form form = Form::Plain, uint16_t port = 0,
                        const gevproto::DeviceInfo* discovery = nullptr)
        : m_dev(0x7F000001, port) {
        std::string xml = kFileDeviceXml;
        if (!withFileAccess)
            xml.replace(xml.find("FileAccessBuffer"), 16, "SomethingElse00");
        tessaro_test::TempDir dir;
        const bool zipped = form != Form::Plain;
        m_dev.PutDescription(zipped ? "filedev.zip" : "filedev.xml", kFileDeviceXmlAddress,
                             DescriptionBytes(xml, form, dir));
        if (discovery)
            m_dev.SetDiscoveryAnswer(*discovery);
        m_dev.SetWriteHook([this](uint32_t address) { Written(address); });
        m_dev.Start();
    }
    bool Ok() const { return m_dev.Ok(); }
    uint16_t Port() const { return m_dev.Port(); }
    std::vector<uint8_t> File(uint32_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files[index];
    }
    int Writes() const { return m_writes.load(); }
    bool WasClosed() const { return m_closed.load(); }

  private:
    // On the device thread, with its memory locked.
    void Written(uint32_t address) {
        auto word = [&](uint32_t a) { return m_dev.WordLocked(a); };
        if (address != 0x10014 || word(0x10014) != 1)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t op = word(0x10004), file = word(0x10000);
        uint32_t offset = word(0x1000C), length = word(0x10010);
        bool ok = true;
        uint32_t result = 0;
        if (op == 0) {
            ok = m_open == -1 && word(0x10008) == 1;
            if (ok)
                m_open = int(file), m_files[file].clear();
        } else if (op == 1) {
            ok = m_open == int(file);
            m_open = -1;
            m_closed = ok;
        } else if (op == 3) {
            ok =
                m_open == int(file) && length <= kFileBufferBytes && offset == m_files[file].size();
            if (ok) {
                for (uint32_t i = 0; i < length; i += 4) {
                    uint32_t w = word(0x11000 + i);
                    for (uint32_t b = 0; b < 4 && i + b < length; ++b)
                        m_files[file].push_back(uint8_t(w >> (24 - 8 * b)));
                }
                result = length;
                ++m_writes;
            }
        } else {
            ok = false;
        }
        m_dev.SetWordLocked(0x10018, ok ? 0 : 1);
        m_dev.SetWordLocked(0x1001C, result);
        m_dev.SetWordLocked(0x10014, 0);
    }

    std::mutex m_mutex;  // the files, read by the test
    std::map<uint32_t, std::vector<uint8_t>> m_files;
    int m_open = -1;
    std::atomic<int> m_writes{0};
    std::atomic<bool> m_closed{false};
    gige_test::RegisterDevice m_dev;  // last: its thread stops before the rest goes
};

}  // namespace gige_test
