// A register port over memory for GenICam tests: a register map of regions, fault injection
// with any status, and a log of every access. Failures are thrown as the status (a u32), the
// way the library's ports report them.
#pragma once

#include <genapi/Port.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace tessaro_test {

class RamPort : public GenApi::IPort {
  public:
    struct Access {
        char op;  // 'R' or 'W'
        int64_t address;
        int64_t length;
    };

    // Memory the device answers at [address, address + size), zero-filled.
    void AddRegion(int64_t address, size_t size) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_regions[address].assign(size, 0);
    }

    // Accesses that touch no region fail with this status.
    void SetUnmappedStatus(uint32_t status) { m_unmappedStatus = status; }

    // Fail accesses with 'status': op 'R', 'W' or 0 for both; address -1 for any, else only
    // accesses covering it; count -1 for every such access, else that many.
    void InjectFault(uint32_t status, char op = 0, int64_t address = -1, int count = -1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.push_back({status, op, address, count});
    }
    void ClearFaults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.clear();
    }

    // Direct memory access for the test, bypassing faults and the log.
    void Poke(int64_t address, const void* data, size_t size) {
        Copy(address, size, data, nullptr);
    }
    void Peek(int64_t address, void* data, size_t size) const {
        const_cast<RamPort*>(this)->Copy(address, size, nullptr, data);
    }
    std::vector<uint8_t> PeekBytes(int64_t address, size_t size) const {
        std::vector<uint8_t> v(size);
        Peek(address, v.data(), size);
        return v;
    }
    void PokeBytes(int64_t address, const std::vector<uint8_t>& bytes) {
        Poke(address, bytes.data(), bytes.size());
    }
    void PokeBE32(int64_t address, uint32_t value) {
        const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
        Poke(address, b, 4);
    }
    uint32_t PeekBE32(int64_t address) const {
        uint8_t b[4];
        Peek(address, b, 4);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }

    std::vector<Access> Log() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.clear();
    }
    size_t CountAccesses(char op, int64_t address) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const Access& a : m_log)
            if (a.op == op && a.address <= address && address < a.address + a.length)
                ++n;
        return n;
    }

    void Read(void* buffer, int64_t address, int64_t length) override {
        Serve('R', address, length, nullptr, buffer);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        Serve('W', address, length, buffer, nullptr);
    }
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

  private:
    struct Fault {
        uint32_t status;
        char op;
        int64_t address;
        int count;
    };

    void Serve(char op, int64_t address, int64_t length, const void* in, void* out) {
        uint32_t status = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back({op, address, length});
            for (Fault& f : m_faults) {
                if (f.count == 0 || (f.op && f.op != op))
                    continue;
                if (f.address >= 0 && !(address <= f.address && f.address < address + length))
                    continue;
                if (f.count > 0)
                    --f.count;
                status = f.status;
                break;
            }
        }
        if (status)
            throw status;
        if (length <= 0 || !Copy(address, static_cast<size_t>(length), in, out))
            throw m_unmappedStatus;
    }

    bool Copy(int64_t address, size_t size, const void* in, void* out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_regions.upper_bound(address);
        if (it == m_regions.begin())
            return false;
        --it;
        const int64_t offset = address - it->first;
        if (offset < 0 || static_cast<size_t>(offset) + size > it->second.size())
            return false;
        if (in)
            std::memcpy(it->second.data() + offset, in, size);
        if (out)
            std::memcpy(out, it->second.data() + offset, size);
        return true;
    }

    mutable std::mutex m_mutex;
    std::map<int64_t, std::vector<uint8_t>> m_regions;
    std::vector<Fault> m_faults;
    std::vector<Access> m_log;
    uint32_t m_unmappedStatus = 0x80000004u;
};

}  // namespace tessaro_test
