// Feature files and device files on a device or GenTL interface handle. Feature files go
// through the object's own operations (a GenTL interface reads its XML feature file there);
// device files through its CGenICam.
#include "Tessaro/ExportNodeMap.h"
#include "Tessaro/ZtNodeApi.h"

using namespace nsTessaro;

namespace {

// Transfer directions of CGenICam::FileAccess and FileAccessEx.
constexpr uint32_t kDeviceToLocal = 1;
constexpr uint32_t kLocalToDevice = 2;

}  // namespace

ZT_API uint32_t ZT_TS_FeatureSave(void* hHandle, const char* strFileName) {
    return WithHandle<CDeviceBase>(hHandle, {strFileName}, [=](CDeviceBase* pObject) {
        return pObject->FeatureSave(strFileName, nullptr);
    });
}

ZT_API uint32_t ZT_TS_FeatureSaveEx(void* hHandle, const char* strFileName,
                                    ZT_FEATURE_NODE_LIST* pstNodeList) {
    return WithHandle<CDeviceBase>(hHandle, {strFileName, pstNodeList}, [=](CDeviceBase* pObject) {
        return pObject->FeatureSave(strFileName, pstNodeList);
    });
}

ZT_API uint32_t ZT_TS_FeatureLoad(void* hHandle, const char* strFileName) {
    return WithHandle<CDeviceBase>(hHandle, {strFileName}, [=](CDeviceBase* pObject) {
        return pObject->FeatureLoad(strFileName, nullptr);
    });
}

ZT_API uint32_t ZT_TS_FeatureLoadEx(void* hHandle, const char* strFileName,
                                    ZT_FEATURE_ERROR_LIST* pstErrorList) {
    // Empty before anything can refuse the call: a caller reads as many entries as it counts.
    if (pstErrorList != nullptr)
        *pstErrorList = ZT_FEATURE_ERROR_LIST{};
    return WithHandle<CDeviceBase>(hHandle, {strFileName}, [=](CDeviceBase* pObject) {
        if (pstErrorList != nullptr) {
            return pObject->FeatureLoad(strFileName, pstErrorList);
        }
        // The load runs as with a list; its per-node errors are dropped.
        ZT_FEATURE_ERROR_LIST stDiscarded{};
        return pObject->FeatureLoad(strFileName, &stDiscarded);
    });
}

ZT_API uint32_t ZT_TS_FileAccessRead(void* hHandle, const ZT_TS_FILE_ACCESS* pstFileAccess) {
    return OnNodeMap(hHandle, {pstFileAccess}, [=](CGenICam* p) {
        return p->FileAccess(pstFileAccess->pUserFileName, pstFileAccess->pDevFileName,
                             kDeviceToLocal);
    });
}

ZT_API uint32_t ZT_TS_FileAccessWrite(void* hHandle, const ZT_TS_FILE_ACCESS* pstFileAccess) {
    return OnNodeMap(hHandle, {pstFileAccess}, [=](CGenICam* p) {
        return p->FileAccess(pstFileAccess->pUserFileName, pstFileAccess->pDevFileName,
                             kLocalToDevice);
    });
}

ZT_API uint32_t ZT_TS_FileAccessReadEx(void* hHandle, ZT_TS_FILE_ACCESS_EX* pstFileAccessEx) {
    return OnNodeMap(hHandle, {pstFileAccessEx},
                     [=](CGenICam* p) { return p->FileAccessEx(pstFileAccessEx, kDeviceToLocal); });
}

ZT_API uint32_t ZT_TS_FileAccessWriteEx(void* hHandle, ZT_TS_FILE_ACCESS_EX* pstFileAccessEx) {
    return OnNodeMap(hHandle, {pstFileAccessEx},
                     [=](CGenICam* p) { return p->FileAccessEx(pstFileAccessEx, kLocalToDevice); });
}

ZT_API uint32_t ZT_TS_GetFileAccessProgress(void* hHandle,
                                            ZT_TS_FILE_ACCESS_PROGRESS* pstFileAccessProgress) {
    return OnNodeMap(hHandle, {pstFileAccessProgress},
                     [=](CGenICam* p) { return p->GetFileAccessProgress(pstFileAccessProgress); });
}
