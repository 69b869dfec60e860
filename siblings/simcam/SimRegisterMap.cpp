/*
 * Turns the feature table into registers sorted by address and reads or writes their big-endian
 * bytes as integers, floats or strings. The typed accessors go through Value, which picks the
 * storage by what the selector register holds at that moment; Find and ByName only locate a
 * register. Selector links and returned pointers point into m_vecRegs, so the vector must not grow
 * or be reordered once the constructor is done.
 */
#include "SimRegisterMap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace simcam {

uint64_t GetBE(const uint8_t* p, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Fills from the last byte backwards and drops high bytes that do not fit: 0x12345 with n = 2
// stores 23 45. n must not exceed 8, since a 64-bit value cannot be shifted by 64 or more.
void PutBE(uint8_t* p, uint32_t n, uint64_t v) {
    for (uint32_t i = 0; i < n; ++i)
        p[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

RegisterMap::RegisterMap() {
    for (const FeatureDef& f : features()) {
        if (f.port || f.kind == Kind::Constant)
            continue;
        Reg r;
        r.def = &f;
        r.address = f.address;
        r.length = f.length;
        r.access = f.access;
        r.initial.assign(f.length, 0);
        // A float takes eight bytes whatever f.length says, so its length must be at least 8.
        // Strings and raw registers start as zeros.
        if (f.kind == Kind::Float)
            PutBE(r.initial.data(), 8, std::bit_cast<uint64_t>(f.initFloat));
        else if (f.kind != Kind::String && f.kind != Kind::Register)
            PutBE(r.initial.data(), f.length, static_cast<uint64_t>(f.initInt));
        m_vecRegs.push_back(std::move(r));
    }
    std::sort(m_vecRegs.begin(), m_vecRegs.end(),
              [](const Reg& a, const Reg& b) { return a.address < b.address; });
    // Selectors are resolved after the sort, because sorting moves the elements and would leave
    // earlier pointers on the wrong registers.
    for (Reg& r : m_vecRegs)
        if (r.def->selector)
            r.selector = ByName(r.def->selector);
    Reset();
}

void RegisterMap::Reset() {
    for (Reg& r : m_vecRegs) {
        r.bytes = r.initial;
        // Dropping the entries is enough: ValueAt recreates each from the factory value on next
        // use.
        r.perSelector.clear();
    }
}

Reg* RegisterMap::Find(uint64_t address, uint32_t length) {
    auto it = std::upper_bound(m_vecRegs.begin(), m_vecRegs.end(), address,
                               [](uint64_t a, const Reg& r) { return a < r.address; });
    if (it == m_vecRegs.begin())
        return nullptr;
    // The last register starting at or before the address is the only candidate. With registers at
    // 0x100 and 0x110, address 0x104 steps back to 0x100 and gives offset 4.
    --it;
    uint64_t off = address - it->address;
    // Comparing with the bytes left avoids overflow in address + length. At offset 4 of an 8-byte
    // register, length 4 fits and 5 does not.
    if (length == 0 || off >= it->length || length > it->length - off)
        return nullptr;
    return &*it;
}

Reg* RegisterMap::ByName(const char* name) {
    for (Reg& r : m_vecRegs)
        if (std::strcmp(r.def->name, name) == 0)
            return &r;
    return nullptr;
}

std::vector<uint8_t>& RegisterMap::Value(Reg& reg) {
    if (!reg.selector)
        return reg.bytes;
    return ValueAt(reg,
                   static_cast<int64_t>(GetBE(reg.selector->bytes.data(), reg.selector->length)));
}

int64_t RegisterMap::IntAt(Reg& reg, int64_t key) {
    return static_cast<int64_t>(GetBE(ValueAt(reg, key).data(), std::min<uint32_t>(reg.length, 8)));
}

std::vector<uint8_t>& RegisterMap::ValueAt(Reg& reg, int64_t key) {
    if (!reg.selector)
        return reg.bytes;
    auto it = reg.perSelector.find(key);
    // Even a read creates the missing entry, which is why the const readers cast constness away.
    // Map references stay valid while other keys are added.
    if (it == reg.perSelector.end())
        it = reg.perSelector.emplace(key, reg.initial).first;
    return it->second;
}

int64_t RegisterMap::Int(const Reg& reg) {
    const auto& v = Value(const_cast<Reg&>(reg));
    return static_cast<int64_t>(GetBE(v.data(), std::min<uint32_t>(reg.length, 8)));
}

void RegisterMap::SetInt(Reg& reg, int64_t v) {
    PutBE(Value(reg).data(), std::min<uint32_t>(reg.length, 8), static_cast<uint64_t>(v));
}

double RegisterMap::Float(const Reg& reg) {
    return std::bit_cast<double>(GetBE(Value(const_cast<Reg&>(reg)).data(), 8));
}

void RegisterMap::SetFloat(Reg& reg, double v) {
    PutBE(Value(reg).data(), 8, std::bit_cast<uint64_t>(v));
}

void RegisterMap::SetString(Reg& reg, const std::string& s) {
    auto& v = Value(reg);
    // Clearing first removes the tail of a longer old string. The last byte stays zero, so a
    // 16-byte register takes at most 15 characters.
    std::fill(v.begin(), v.end(), 0);
    std::memcpy(v.data(), s.data(), std::min<size_t>(s.size(), v.size() - 1));
}

std::string RegisterMap::String(const Reg& reg) {
    const auto& v = Value(const_cast<Reg&>(reg));
    // The length is bounded by the register, as its bytes may hold no terminator.
    return std::string(reinterpret_cast<const char*>(v.data()),
                       strnlen(reinterpret_cast<const char*>(v.data()), v.size()));
}

}  // namespace simcam
