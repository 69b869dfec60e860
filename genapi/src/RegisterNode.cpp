// Plain register nodes: raw bytes, text form in hex.
#include "NodeKinds.h"

#include <vector>

#include "RegisterAccess.h"
#include "TextForm.h"
#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

class CRegisterNode final : public CWithRegister<CNodeBase> {
  public:
    using CWithRegister<CNodeBase>::CWithRegister;
    std::string ToString(bool bVerify, bool bIgnoreCache) override {
        const int64_t nLength = GetLength();
        // Has to come before the allocation: a negative length cast to size_t would ask for an
        // enormous vector. Get compares the size with the length once more, so a change in between
        // throws.
        if (nLength < 1 || nLength > kMaxRegisterLength)
            throw PropertyException("Register '" + m_strName + "' has the length " +
                                    std::to_string(nLength));
        std::vector<uint8_t> v(static_cast<size_t>(nLength));
        Get(v.data(), static_cast<int64_t>(v.size()), bVerify, bIgnoreCache);
        return FormatBytes(v.data(), v.size());
    }
    void FromString(const std::string& s, bool bVerify) override {
        // The text must cover the whole register: for one of 4 bytes "0x01020304" passes, while
        // "0102" is refused by CheckLength within Set. An empty text gives no bytes and fails
        // there as well.
        const std::vector<uint8_t> v = ParseBytes(s);
        Set(v.data(), static_cast<int64_t>(v.size()), bVerify);
    }
};

}  // namespace

NodePtr NewRegisterNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CRegisterNode>(map, pArv, strName, intfIRegister);
}

}  // namespace GenApi::detail
