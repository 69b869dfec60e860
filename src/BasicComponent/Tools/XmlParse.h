// CZtXmlParse: owner of the GenICam node map of one device or GenTL interface. Every node
// operation of the library ends here; GenICam exceptions and statuses raised by the port are
// turned into statuses (GenICamExceptionToCode). No lock: the owner serialises every call.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <genapi/GenApi.h>

#include "Tessaro/ZtNodeRecords.h"
#include "Tessaro/ZtValueRecords.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace nsTessaro {

// Node names that invalidate a feature (at most 10, each cut to 127 characters).
struct InvalidatorList {
    uint32_t nCount;
    char strNames[10][128];
};
static_assert(sizeof(InvalidatorList) == 1284, "InvalidatorList size");

class CZtXmlParse {
public:
    explicit CZtXmlParse(const char* pId);
    ~CZtXmlParse();
    CZtXmlParse(const CZtXmlParse&) = delete;
    CZtXmlParse& operator=(const CZtXmlParse&) = delete;

    // ---- load and callback ----
    uint32_t XML_LoadFromData(GenApi::IPort* pPort, const char* pText, uint32_t nLength);
    uint32_t XML_LoadFromZip(GenApi::IPort* pPort, const void* pData, uint32_t nLength);
    uint32_t RegisterUpdateCallBack(ZT_XML_UpdateCallBack pfnCallBack, void* pUser);

    // ---- node tree ----
    uint32_t XML_GetRootNode(ZT_XML_NODE_ENTRY* pEntry);
    uint32_t XML_GetChildren(const ZT_XML_NODE_ENTRY* pNode, ZT_XML_NODE_LIST* pList);
    uint32_t XML_GetNodeAccessMode(const char* strName, uint32_t* penAccessMode);
    uint32_t XML_GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType);

    // ---- node feature records ----
    uint32_t XML_GetNodeFeature(const ZT_XML_NODE_ENTRY* pNode, void* pRecord);
    uint32_t XML_UpdateNodeFeature(uint32_t enType, void* pRecord);

    // ---- typed values ----
    uint32_t GetIntValue(const char* strName, ZT_TS_INT_VALUE* pValue, bool bIgnoreCache);
    uint32_t GetIntValueEx(const char* strName, ZT_TS_INT_VALUE_EX* pValue, bool bIgnoreCache);
    uint32_t SetIntValue(const char* strName, int64_t nValue);
    uint32_t GetFloatValue(const char* strName, ZT_TS_FLOAT_VALUE* pValue, bool bIgnoreCache);
    uint32_t SetFloatValue(const char* strName, float fValue);
    uint32_t GetEnumValue(const char* strName, ZT_TS_ENUM_VALUE* pValue, bool bIgnoreCache);
    uint32_t GetEnumValueEx(const char* strName, ZT_TS_ENUM_VALUE_EX* pValue, bool bIgnoreCache);
    uint32_t SetEnumValue(const char* strName, uint32_t nValue);
    uint32_t SetEnumValueByString(const char* strName, const char* strSymbolic);
    uint32_t GetEnumEntrySymbolic(const char* strName, ZT_TS_ENUM_ENTRY* pEntry);
    uint32_t GetBooleanValue(const char* strName, bool* pbValue, bool bIgnoreCache);
    uint32_t SetBooleanValue(const char* strName, bool bValue);
    uint32_t SetCommandValue(const char* strName);
    uint32_t GetStringValue(const char* strName, ZT_TS_STRING_VALUE* pValue, bool bIgnoreCache);
    uint32_t SetStringValue(const char* strName, const char* strValue);

    // ---- node queries ----
    uint32_t GetInvalidators(const char* strName, InvalidatorList* pList);
    uint32_t GetNodeAccessMode(const char* strName, uint32_t* penAccessMode);
    uint32_t GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType);
    uint32_t InvalidateNodes();

    const char* GetDevId() const { return m_chDevID; }

private:
    uint32_t Load(GenApi::IPort* pPort, const void* pData, uint32_t nLength, bool bZip, const char* pMethod);
    // The loaded, connected map; AccessException as for a map that is not present otherwise.
    GenApi::CNodeMap& Map() const;
    GenApi::INode* FindNode(const char* strName) const;
    template <class T>
    T* FindAs(const char* strName) const {
        return dynamic_cast<T*>(FindNode(strName));
    }
    template <class Record>
    uint32_t GetEnumValueImpl(const char* strName, Record* pValue, bool bIgnoreCache, uint32_t nLimit,
                              const char* pMethod);
    uint32_t FillFeatureRecord(uint32_t enType, GenApi::INode* pNode, const ZT_XML_NODE_ENTRY* pEntry,
                               void* pRecord);
    uint32_t NotifyInvalidated(uint32_t enType, void* pRecord, const char* strName);

    ZT_XML_UpdateCallBack m_pfnUpdateCallBack = nullptr;
    void* m_pUpdateUser = nullptr;
    std::unique_ptr<GenApi::CNodeMap> m_pNodeMap;
    uint64_t m_nFileAccessDone = 0;
    uint64_t m_nFileAccessTotal = 0;
    uint32_t m_nFileAccessResult = 0;
    char m_chDevID[128] = {};
    tinyxml2::XMLDocument* m_pXmlDocument = nullptr;
    tinyxml2::XMLElement* m_pXmlRootElement = nullptr;
    std::vector<GenApi::gcstring> m_vecFeatureNames;
    std::vector<GenApi::gcstring> m_vecFeatureValues;
    std::list<std::pair<GenApi::gcstring, GenApi::gcstring>> m_listSavedFeatures;
    // False until a load has connected the port: a map that cannot reach the device is
    // answered as one that is not present.
    bool m_bConnected = false;
};

}  // namespace nsTessaro
