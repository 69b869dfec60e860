// Command nodes: execute, and done once the register no longer holds the command value.
#include "NodeKinds.h"

#include "TextForm.h"

namespace GenApi::detail {

namespace {

// Starts a command through the engine and judges its completion by comparing the value behind
// pValue with the command value. The text methods rest on the same two operations.
class CCommandNode final : public CNodeBase, public ICommand {
  public:
    using CNodeBase::CNodeBase;
    void Execute(bool) override {
        RequireWritable();
        Engine([&](GError** e) { arv_gc_command_execute(ARV_GC_COMMAND(m_pArv), e); });
    }
    // Done once the command's register no longer holds the command value.
    bool IsDone(bool) override {
        CNodeBase* pValue = Linked("pValue");
        // A command that cannot be read back, for instance one with a write-only register, counts
        // as done, so a caller polling for completion does not wait for ever.
        if (!pValue || !GenApi::IsReadable(pValue->GetAccessMode()))
            return true;
        auto* pInt = dynamic_cast<IInteger*>(pValue);
        if (!pInt)
            return true;
        int64_t nCommand = 0;
        // A pCommandValue node takes precedence over the constant CommandValue; with neither, 0 is
        // compared.
        if (CNodeBase* pCommandValue = Linked("pCommandValue")) {
            auto* p = dynamic_cast<IInteger*>(pCommandValue);
            if (!p)
                return true;
            nCommand = p->GetValue();
        } else {
            nCommand = ParseInteger(
                PropertyText("CommandValue").empty() ? "0" : PropertyText("CommandValue"));
        }
        // With command value 1, a register still reading 1 gives false and one reading 0 gives
        // true.
        return pInt->GetValue(false, true) != nCommand;
    }
    std::string ToString(bool bVerify, bool) override { return IsDone(bVerify) ? "1" : "0"; }
    void FromString(const std::string& s, bool bVerify) override {
        // A false text is accepted without touching the device.
        if (ParseBoolean(s))
            Execute(bVerify);
    }

  private:
    CNodeBase* Linked(const char* pProperty) const {
        const std::string strName = PropertyText(pProperty);
        return strName.empty() ? nullptr : m_map.Find(strName);
    }
};

}  // namespace

NodePtr NewCommandNode(CMapImpl& map, ArvGcFeatureNode* pArv, const std::string& strName) {
    return std::make_unique<CCommandNode>(map, pArv, strName, intfICommand);
}

}  // namespace GenApi::detail
