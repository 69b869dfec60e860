// IRegister over any node class whose engine node is a register (integer, float and string
// registers, and the plain register). Header-only: each kind instantiates it over its class.
#pragma once

#include <string>

#include "NodeImpl.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

// Base has to supply m_pArv, m_strName, Engine, RequireReadable and RequireWritable. They are
// reached through "this->" because unqualified lookup does not search a base that depends on a
// template parameter.
template <class Base>
class CWithRegister : public Base, public IRegister {
  public:
    using Base::Base;
    ArvGcRegister* R() const { return ARV_GC_REGISTER(this->m_pArv); }
    // Both flags are ignored. The access check comes first, so an unreadable register fails before
    // the engine is asked for its length.
    void Get(uint8_t* pBuffer, int64_t nLength, bool, bool) override {
        this->RequireReadable();
        CheckLength(pBuffer, nLength);
        this->Engine([&](GError** e) {
            arv_gc_register_get(R(), pBuffer, static_cast<guint64>(nLength), e);
        });
    }
    void Set(const uint8_t* pBuffer, int64_t nLength, bool) override {
        this->RequireWritable();
        CheckLength(pBuffer, nLength);
        this->Engine([&](GError** e) {
            arv_gc_register_set(R(), pBuffer, static_cast<guint64>(nLength), e);
        });
    }
    int64_t GetLength() override {
        return static_cast<int64_t>(
            this->Engine([&](GError** e) { return arv_gc_register_get_length(R(), e); }));
    }
    int64_t GetAddress() override {
        return static_cast<int64_t>(
            this->Engine([&](GError** e) { return arv_gc_register_get_address(R(), e); }));
    }

  protected:
    void CheckLength(const void* pBuffer, int64_t nLength) {
        if (!pBuffer)
            throw InvalidArgumentException("Null buffer for '" + this->m_strName + "'");
        // Asked again for each access, not remembered from an earlier one.
        const int64_t nOwn = GetLength();
        // The register's own length is judged before the caller's, so a bad description shows as a
        // PropertyException and not as a wrong argument. After that only an exact match passes: 2
        // or 8 bytes for a 4-byte register throw before anything is transferred.
        if (nOwn < 1 || nOwn > kMaxRegisterLength)
            throw PropertyException("Register '" + this->m_strName + "' has the length " +
                                    std::to_string(nOwn));
        if (nLength != nOwn)
            throw InvalidArgumentException("Length " + std::to_string(nLength) +
                                           " does not match the " + std::to_string(nOwn) +
                                           " bytes of '" + this->m_strName + "'");
    }
};

}  // namespace GenApi::detail
