// The device description and the node tree on a device or GenTL interface handle.
#include "Tessaro/ExportNodeMap.h"
#include "Tessaro/ZtNodeApi.h"

using namespace nsTessaro;

// Hands out a device's GenICam description and lets a caller walk its node tree. The description
// is asked of the device object itself, while the tree exports go through OnNodeMap to the
// object's CGenICam. A walk starts with the entry from ZT_XML_GetRootNode, which is then passed to
// ZT_XML_GetChildren or ZT_XML_GetNodeFeature, and so on down the lists returned.
ZT_API uint32_t ZT_XML_GetGenICamXML(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     uint32_t* pnDataLen) {
    // A null buffer is the object's to judge: it may still report the length.
    return WithHandle<CDeviceBase>(hHandle, {pnDataLen}, [=](CDeviceBase* pObject) {
        return pObject->GetGenICamXML(pData, nDataSize, pnDataLen, false);
    });
}

ZT_API uint32_t ZT_XML_GetNodeAccessMode(void* hHandle, const char* strName,
                                         uint32_t* penAccessMode) {
    return OnNodeMap(hHandle, {strName, penAccessMode},
                     [=](CGenICam* p) { return p->XML_GetNodeAccessMode(strName, penAccessMode); });
}

ZT_API uint32_t ZT_XML_GetNodeInterfaceType(void* hHandle, const char* strName,
                                            uint32_t* penInterfaceType) {
    return OnNodeMap(hHandle, {strName, penInterfaceType}, [=](CGenICam* p) {
        return p->XML_GetNodeInterfaceType(strName, penInterfaceType);
    });
}

ZT_API uint32_t ZT_XML_GetRootNode(void* hHandle, ZT_XML_NODE_ENTRY* pstNode) {
    return OnNodeMap(hHandle, {pstNode}, [=](CGenICam* p) { return p->XML_GetRootNode(pstNode); });
}

// The entry is input and the list is output; both are required, so the root has to be fetched
// first and cannot be asked for by passing null.
ZT_API uint32_t ZT_XML_GetChildren(void* hHandle, const ZT_XML_NODE_ENTRY* pstNode,
                                   ZT_XML_NODE_LIST* pstNodesList) {
    return OnNodeMap(hHandle, {pstNode, pstNodesList},
                     [=](CGenICam* p) { return p->XML_GetChildren(pstNode, pstNodesList); });
}

// The untyped pointer carries neither size nor type, so the caller must bring a structure that
// suits the node described by pstNode.
ZT_API uint32_t ZT_XML_GetNodeFeature(void* hHandle, const ZT_XML_NODE_ENTRY* pstNode,
                                      void* pstFeature) {
    return OnNodeMap(hHandle, {pstNode, pstFeature},
                     [=](CGenICam* p) { return p->XML_GetNodeFeature(pstNode, pstFeature); });
}

// Here enType tells which structure pstFeature points to. The two must agree, since this export
// compares nothing but the pointer with null.
ZT_API uint32_t ZT_XML_UpdateNodeFeature(void* hHandle, uint32_t enType, void* pstFeature) {
    return OnNodeMap(hHandle, {pstFeature},
                     [=](CGenICam* p) { return p->XML_UpdateNodeFeature(enType, pstFeature); });
}

ZT_API uint32_t ZT_XML_RegisterUpdateCallBack(void* hHandle, ZT_XML_UpdateCallBack cbUpdate,
                                              void* pUser) {
    // Nothing is listed as required, so a null callback or null pUser is passed on for CGenICam to
    // judge.
    return OnNodeMap(hHandle, {},
                     [=](CGenICam* p) { return p->XML_RegisterUpdateCallBack(cbUpdate, pUser); });
}
