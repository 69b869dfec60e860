// Address -> register storage of the simulated camera. Not locked: the camera holds its mutex.
#pragma once

#include "SimFeatures.h"

#include <Tessaro/ZtErrorCode.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simcam {

struct Reg {
    const FeatureDef* def = nullptr;
    uint64_t address = 0;
    uint32_t length = 0;
    Access access = kRW;
    int tag = 0;                    // the camera's side-effect key
    const Reg* selector = nullptr;  // selected registers keep one value per selector entry
    std::vector<uint8_t> initial;   // factory value
    std::vector<uint8_t> bytes;     // value of an unselected register
    std::map<int64_t, std::vector<uint8_t>> perSelector;
};

uint64_t GetBE(const uint8_t* p, uint32_t n);
void PutBE(uint8_t* p, uint32_t n, uint64_t v);

class RegisterMap {
  public:
    // Builds one register per device-port feature of the table, at factory values.
    RegisterMap();

    // The register that wholly holds [address, address + length); null with the status
    // ZT_E_INVALID_PARAM when there is none.
    Reg* Find(uint64_t address, uint32_t length);
    Reg* ByName(const char* name);

    // Storage for the selector's current entry (the plain bytes for unselected registers).
    std::vector<uint8_t>& Value(Reg& reg);
    // Storage for a given selector entry.
    std::vector<uint8_t>& ValueAt(Reg& reg, int64_t key);
    int64_t IntAt(Reg& reg, int64_t key);
    int64_t Int(const Reg& reg);
    void SetInt(Reg& reg, int64_t v);
    double Float(const Reg& reg);
    void SetFloat(Reg& reg, double v);
    void SetString(Reg& reg, const std::string& s);
    std::string String(const Reg& reg);

    // Every register back to its factory value.
    void Reset();
    std::vector<Reg>& All() { return m_vecRegs; }

  private:
    std::vector<Reg> m_vecRegs;  // sorted by address
};

}  // namespace simcam
