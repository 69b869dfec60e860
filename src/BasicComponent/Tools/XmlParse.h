// CZtXmlParse: owner of the GenICam node map of one device or GenTL interface. Every node
// operation of the library ends here; GenICam exceptions and statuses raised by the port are
// turned into statuses (GenICamExceptionToCode). No lock: the owner serialises every call.
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <genapi/GenApi.h>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "BasicComponent/Tools/FileAccessCounters.h"
#include "Tessaro/ZtFeatureFile.h"
#include "Tessaro/ZtNodeRecords.h"
#include "Tessaro/ZtValueRecords.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace nsTessaro {

struct SFileReadTarget;
struct SFileWriteForm;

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

    // ---- device files and events ----
    // Device file to local file: written beside it and renamed only once the whole read has
    // succeeded, so a failure leaves an existing file as it was.
    uint32_t FileAccessRead(const char* pUserFileName, const char* pDevFileName);
    uint32_t FileAccessWrite(const char* pUserFileName, const char* pDevFileName);
    // nFileBufLen receives the device file's size (also when the buffer is too small, cut to
    // 32 bits there), then the bytes the device gave.
    uint32_t FileAccessReadEx(ZT_TS_FILE_ACCESS_EX* pAccess);
    uint32_t FileAccessWriteEx(ZT_TS_FILE_ACCESS_EX* pAccess);
    uint32_t GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS* pProgress) const;
    // The counters the transfers publish to (the owner's); null returns to this object's own.
    void SetFileAccessCounters(FileAccessCounters* pCounters);

    uint32_t GetEventSelectorList(EventSelectorList* pList);
    // From the XML text of a GenTL interface, without a node map. Every entry is tried; the
    // status is that of the first entry that failed.
    uint32_t GetIFEventSelectorList(const char* pXml, uint32_t nLength, EventSelectorMap* pMap);
    // The EventID of the port "Event" + name + "Port" of the last parsed interface text;
    // *pnEventID stays as it was when the port has no EventID.
    uint32_t GetEventID(const char* pEventName, uint32_t* pnEventID);

    uint32_t SetAcquisitionStart();
    uint32_t SetAcquisitionStop();
    uint32_t GetChunkSelectorList(uint32_t* pnCount);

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

    // ---- feature files ----
    // Writes the device's features (all streamable ones, or the listed nodes with what they
    // depend on) to the file. The file is replaced only by a complete save: a failed save
    // leaves an existing file as it was.
    uint32_t FeatureSave(const char* pFileName, const ZT_FEATURE_NODE_LIST* pNodeList);
    // Applies a feature file written for this product and board, corrects out-of-range
    // numbers, verifies, and lists failing nodes in pErrorList (may be null).
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList);
    // The persistence text from memory through the feature bag; no product or board test.
    uint32_t FeatureLoadByString(const std::string& strText);

    const char* GetDevId() const { return m_chDevID; }

  private:
    uint32_t Load(GenApi::IPort* pPort, const void* pData, uint32_t nLength, bool bZip,
                  const char* pMethod);
    // The loaded, connected map; AccessException as for a map that is not present otherwise.
    GenApi::CNodeMap& Map() const;
    GenApi::INode* FindNode(const char* strName) const;
    template <class T>
    T* FindAs(const char* strName) const {
        return dynamic_cast<T*>(FindNode(strName));
    }
    template <class Record>
    uint32_t GetEnumValueImpl(const char* strName, Record* pValue, bool bIgnoreCache,
                              uint32_t nLimit, const char* pMethod);
    uint32_t FillFeatureRecord(uint32_t enType, GenApi::INode* pNode,
                               const ZT_XML_NODE_ENTRY* pEntry, void* pRecord);
    uint32_t NotifyInvalidated(uint32_t enType, void* pRecord, const char* strName);
    bool HasNodeMap() const { return m_pNodeMap != nullptr && m_bConnected; }
    uint32_t ReadDeviceFile(const char* pUserFileName, const char* pDevFileName);
    uint32_t WriteDeviceFile(const char* pUserFileName, const char* pDevFileName);
    uint32_t ReadDeviceFileToBuffer(ZT_TS_FILE_ACCESS_EX* pAccess);
    uint32_t WriteDeviceFileFromBuffer(ZT_TS_FILE_ACCESS_EX* pAccess);
    // The device side of both forms: open, the blocks, the close (XmlParseFileTransfer.h).
    // A read gives the bytes it got in *pnGot; a write sends nSize bytes from pData.
    uint32_t ReadDeviceFileBlocks(const char* pDevFileName, const SFileReadTarget& target,
                                  uint64_t* pnGot);
    uint32_t WriteDeviceFileBlocks(const char* pDevFileName, const SFileWriteForm& form,
                                   const char* pData, uint64_t nSize);
    // FileSize of the open device file, 64 bits.
    uint64_t DeviceFileSize();
    // The port element "Event" + name + "Port" and whether it carries an EventID.
    uint32_t FindEventID(const char* pEventName, uint32_t* pnEventID, bool* pbFound);

    // Feature file save (each throws like the layer; FeatureSave's handler maps it).
    uint32_t StoreNodesToBag(GenApi::CNodeMap* pNodeMap, const GenApi::NodeList_t& nodes);
    uint32_t WriteOstream(std::ostream& out, GenApi::CNodeMap* pNodeMap);
    bool GetInvalidatingChildren(GenApi::INode* pNode, std::set<std::string>& names);
    static void InsertHeaderComment(std::string& strText, const std::string& strComment);
    void AddSavedFeature(GenApi::IValue* pValue);
    // Feature file load.
    uint32_t ReadIstream(std::istream& in);
    uint32_t CheckFeatureFileMatch(const std::vector<std::string>& header);
    uint32_t LoadFromBag(GenApi::CNodeMap* pNodeMap, ZT_FEATURE_ERROR_LIST* pList, bool bVerify);
    uint32_t VerifyWithFeatureBag(GenApi::CNodeMap* pNodeMap, ZT_FEATURE_ERROR_LIST* pList,
                                  bool bVerify);
    static uint32_t SaveErrorNode(ZT_FEATURE_ERROR_LIST* pList, uint32_t nIndex,
                                  const std::string& strName, uint32_t nType);
    // Writes a corrected value for a number refused as out of range; true when one was written.
    bool CorrectOutOfRange(GenApi::INode* pNode, const std::string& strName,
                           const std::string& strText, const std::string& strReason);

    ZT_XML_UpdateCallBack m_pfnUpdateCallBack = nullptr;
    void* m_pUpdateUser = nullptr;
    std::unique_ptr<GenApi::CNodeMap> m_pNodeMap;
    FileAccessCounters m_fileAccessOwn;
    FileAccessCounters* m_pFileAccess = &m_fileAccessOwn;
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
