// Writing a file to the device through the file access of its description (FileSelector,
// FileOperationSelector, FileOpenMode, FileAccessOffset, FileAccessLength, FileAccessBuffer,
// FileOperationExecute, FileOperationStatus, FileOperationResult). Descriptions, plain or
// zipped, whose nodes sit on IntReg registers (and a Register for the buffer) are understood;
// anything else counts as no file access.
#pragma once

#include "proto/GevDevice.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gevsdk {

class FileAccess {
  public:
    // Reads the device's description and finds the nodes; ZT_E_NOT_SUPPORTED when the device
    // offers no file access this class understands, or no file whose name holds `wanted`.
    uint32_t Bind(gevproto::GevDevice& dev, const char* wanted);
    // Writes data to the bound file; progress goes 0..100 as the transfer proceeds.
    uint32_t Write(const std::vector<uint8_t>& data, std::atomic<uint32_t>* progress);

  private:
    struct Reg {
        uint32_t address = 0;
        uint32_t length = 0;
        bool bigEndian = true;
    };
    uint32_t IntNode(const std::string& name, Reg* out) const;
    uint32_t EnumValue(const std::string& node, const std::string& entry, int64_t* out) const;
    uint32_t SetInt(const std::string& name, uint64_t value);
    uint32_t GetInt(const std::string& name, uint64_t* value);
    uint32_t SetEnum(const std::string& node, const std::string& entry);
    uint32_t Execute(uint32_t expectedResult);

    gevproto::GevDevice* m_pDev = nullptr;
    std::map<std::string, Reg> m_regs;            // IntReg and Register nodes by name
    std::map<std::string, std::string> m_pValue;  // Integer, Enumeration, Command -> register node
    std::map<std::string, std::map<std::string, int64_t>> m_entries;  // enumeration entries
    std::map<std::string, int64_t> m_commandValue;
    int64_t m_nFile = 0;
    Reg m_buffer;
};

}  // namespace gevsdk
