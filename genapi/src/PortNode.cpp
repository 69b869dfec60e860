// Port nodes of the description: their reads and writes go to the connected port.
#include "NodeKinds.h"

#include <cstdint>

#include "genapi/Exceptions.h"

namespace GenApi::detail {

namespace {

class CPortNode final : public CNodeBase, public IPort {
  public:
    using CNodeBase::CNodeBase;
    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(pBuffer, nAddress, nLength);
        // Goes through the engine's port node, not straight to the bridge's port, so failures come
        // back through the engine's GError like those of other nodes.
        Engine([&](GError** e) {
            arv_gc_port_read(ARV_GC_PORT(m_pArv), pBuffer, static_cast<guint64>(nAddress),
                             static_cast<guint64>(nLength), e);
        });
    }
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        Check(pBuffer, nAddress, nLength);
        Engine([&](GError** e) {
            arv_gc_port_write(ARV_GC_PORT(m_pArv), const_cast<void*>(pBuffer),
                              static_cast<guint64>(nAddress), static_cast<guint64>(nLength), e);
        });
    }
    // Asks the connected port itself; without one the node counts as not available.
    EAccessMode GetAccessMode() const override {
        return m_map.m_bridge.m_pPort ? m_map.m_bridge.m_pPort->GetAccessMode() : NA;
    }

  private:
    // Guards the casts to unsigned in Read and Write, where a negative address or length would
    // become huge. The upper limit matches the guint32 size of the device's memory functions:
    // 0x100000000 would be cut to 0 there.
    void Check(const void* pBuffer, int64_t nAddress, int64_t nLength) const {
        if (!pBuffer || nAddress < 0 || nLength <= 0 || nLength > UINT32_MAX)
            throw InvalidArgumentException("Bad port access on '" + m_strName + "'");
    }
};

}  // namespace

NodePtr NewPortNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CPortNode>(map, pArv, strName, intfIPort);
}

}  // namespace GenApi::detail
