// Node interfaces of the GenICam layer. A node map owns its nodes; pointers stay valid as long
// as the map exists. Find the interface of a node with dynamic_cast, e.g.
//   if (auto* p = dynamic_cast<GenApi::IInteger*>(map.GetNode("Width"))) p->SetValue(640);
// Reads never come from a cache: every value read reaches the port.
#pragma once

#include <cstdint>
#include <string>

#include "genapi/Port.h"
#include "genapi/Types.h"

namespace GenApi {

class CNodeMap;
class IEnumEntry;

class INode {
  public:
    virtual ~INode() = default;

    virtual std::string GetName() const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual std::string GetDisplayName() const = 0;  // the name when the description gives none
    virtual std::string GetToolTip() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;

    // Evaluated on each call; may read registers (pIsImplemented, pIsAvailable, pIsLocked).
    virtual EAccessMode GetAccessMode() const = 0;

    // A property of the description by its element name ("pInvalidator", "pValue", "Streamable",
    // ...). Several elements of the same name are joined with TAB. Properties every node may
    // carry are found with an empty value when absent; others are not found when absent.
    virtual bool GetProperty(const std::string& strName, std::string& strValue,
                             std::string& strAttribute) const = 0;
    virtual void GetChildren(NodeList_t& children,
                             ELinkType linkType = ctReadingChildren) const = 0;
    virtual void GetParents(NodeList_t& parents) const = 0;
    // The nodes whose change makes this one stale (its pInvalidator list), and the nodes that
    // name this one in their own pInvalidator list.
    virtual void GetInvalidators(NodeList_t& invalidators) const = 0;
    virtual void GetInvalidatedNodes(NodeList_t& invalidated) const = 0;

    virtual bool IsFeature() const = 0;     // reachable from the category "Root"
    virtual bool IsStreamable() const = 0;  // Streamable is Yes
    virtual bool IsSelector() const = 0;    // selects other features (pSelected)
    virtual void GetSelectedFeatures(NodeList_t& features) const = 0;
    virtual void GetSelectingFeatures(NodeList_t& selectors) const = 0;

    // Values are never cached, so there is nothing to drop; kept so owners may say it.
    virtual void InvalidateNode() = 0;
    virtual CNodeMap* GetNodeMap() const = 0;
};

bool IsImplemented(const INode* pNode);
bool IsAvailable(const INode* pNode);
bool IsReadable(const INode* pNode);
bool IsWritable(const INode* pNode);

// Text form of a value. ToString and FromString round-trip exactly (floats keep every digit).
class IValue {
  public:
    virtual ~IValue() = default;
    virtual std::string ToString(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void FromString(const std::string& strValue, bool bVerify = true) = 0;
    virtual bool IsValueCacheValid() const { return false; }
    INode* GetNode() { return dynamic_cast<INode*>(this); }
};

class IInteger : public virtual IValue {
  public:
    virtual int64_t GetValue(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void SetValue(int64_t nValue, bool bVerify = true) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual std::string GetUnit() = 0;
};

class IFloat : public virtual IValue {
  public:
    virtual double GetValue(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void SetValue(double dValue, bool bVerify = true) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual double GetInc() = 0;  // LogicalErrorException without an increment
    virtual ERepresentation GetRepresentation() = 0;
    virtual std::string GetUnit() = 0;
    virtual EDisplayNotation GetDisplayNotation() = 0;
    virtual int64_t GetDisplayPrecision() = 0;
};

class IBoolean : public virtual IValue {
  public:
    virtual bool GetValue(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void SetValue(bool bValue, bool bVerify = true) = 0;
};

// ToString gives "1" when done, "0" while running; FromString("1") executes.
class ICommand : public virtual IValue {
  public:
    virtual void Execute(bool bVerify = true) = 0;
    virtual bool IsDone(bool bVerify = true) = 0;
};

class IString : public virtual IValue {
  public:
    virtual std::string GetValue(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void SetValue(const std::string& strValue, bool bVerify = true) = 0;
    virtual int64_t GetMaxLength() = 0;
};

// Raw bytes of a register; the length must be the register's length. Text form: hex digits,
// two per byte in memory order.
class IRegister : public virtual IValue {
  public:
    virtual void Get(uint8_t* pBuffer, int64_t nLength, bool bVerify = false,
                     bool bIgnoreCache = false) = 0;
    virtual void Set(const uint8_t* pBuffer, int64_t nLength, bool bVerify = true) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

class IEnumEntry {
  public:
    virtual ~IEnumEntry() = default;
    virtual int64_t GetValue() = 0;
    virtual std::string GetSymbolic() const = 0;
    INode* GetNode() { return dynamic_cast<INode*>(this); }
};

// Text form: the symbolic name of the current entry.
class IEnumeration : public virtual IValue {
  public:
    // Symbolic names of the entries that are available, in description order.
    virtual void GetSymbolics(StringList_t& symbolics) = 0;
    // Every entry node, in description order.
    virtual void GetEntries(NodeList_t& entries) = 0;
    virtual int64_t GetIntValue(bool bVerify = false, bool bIgnoreCache = false) = 0;
    virtual void SetIntValue(int64_t nValue, bool bVerify = true) = 0;
    virtual IEnumEntry* GetCurrentEntry(bool bVerify = false,
                                        bool bIgnoreCache = false) = 0;      // null: none
    virtual IEnumEntry* GetEntryByName(const std::string& strSymbolic) = 0;  // null: none
    virtual IEnumEntry* GetEntry(int64_t nValue) = 0;                        // null: none
};

class ICategory {
  public:
    virtual ~ICategory() = default;
    virtual void GetFeatures(NodeList_t& features) = 0;
    INode* GetNode() { return dynamic_cast<INode*>(this); }
};

// A port node of the description offers the port interface too (its reads and writes go to
// the connected port).

}  // namespace GenApi
