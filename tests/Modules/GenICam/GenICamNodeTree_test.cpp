// The facade's node tree over the simulated camera: root, children and feature records with
// their refusals, the update callback, and cache invalidation, which alone needs the object
// open.
#include "GenICamFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Checks the facade's XML_ calls as a client would walk them: fetch the root, list its children,
// pick an entry and read or update its feature record. The tests share the fixture's camera and
// facade, and compare records with the value the camera itself holds. Tree calls and updates are
// answered after Load alone, while InvalidateNodes also wants SetDeviceOpen. Refusals are tried
// with otherwise valid arguments, so each status has one possible cause.
class GenICamNodeTree : public GenICamSimTest {};

TEST_F(GenICamNodeTree, TreeWorksOnceLoadedEvenBeforeTheOpen) {
    ZT_XML_NODE_ENTRY root{};
    auto list = std::make_unique<ZT_XML_NODE_LIST>();
    // Both calls get valid pointers, so the refusal can come only from the description not being
    // loaded yet.
    EXPECT_EQ(genicam.XML_GetRootNode(&root), ZT_E_BAD_STATE);
    EXPECT_EQ(genicam.XML_GetChildren(&root, list.get()), ZT_E_BAD_STATE);
    Load();
    EXPECT_EQ(genicam.XML_GetRootNode(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(genicam.XML_GetRootNode(&root), ZT_OK);
    EXPECT_STREQ(root.strName, "Root");
    EXPECT_EQ(root.enInterfaceType, 8u) << "a category";

    EXPECT_EQ(genicam.XML_GetChildren(nullptr, list.get()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.XML_GetChildren(&root, nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(genicam.XML_GetChildren(&root, list.get()), ZT_OK);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list->nNodeNum; ++i)
        names.push_back(list->stNodes[i].strName);
    EXPECT_NE(std::find(names.begin(), names.end(), "ImageFormatControl"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "FileAccessControl"), names.end());

    ZT_XML_NODE_ENTRY format{};
    // Only the name is filled in and the other fields stay zero: listing children needs no more
    // than the name.
    std::strcpy(format.strName, "ImageFormatControl");
    ASSERT_EQ(genicam.XML_GetChildren(&format, list.get()), ZT_OK);
    // Without this flag the test would pass when Width is absent from the list, since the checks
    // inside the loop would not run.
    bool bWidth = false;
    for (uint32_t i = 0; i < list->nNodeNum; ++i) {
        if (std::string(list->stNodes[i].strName) != "Width")
            continue;
        bWidth = true;
        EXPECT_EQ(list->stNodes[i].enInterfaceType, 2u);
        // The feature record of the listed entry.
        ZT_XML_FEATURE_INTEGER width{};
        ASSERT_EQ(genicam.XML_GetNodeFeature(&list->stNodes[i], &width), ZT_OK);
        EXPECT_EQ(width.nValue, CamInt("Width"));
        EXPECT_EQ(width.enAccessMode, 4u);
        EXPECT_EQ(width.nIncrement, 4);
    }
    EXPECT_TRUE(bWidth);
    ZT_XML_FEATURE_INTEGER rec{};
    EXPECT_EQ(genicam.XML_GetNodeFeature(nullptr, &rec), ZT_E_INVALID_PARAM);
    EXPECT_EQ(genicam.XML_GetNodeFeature(&root, nullptr), ZT_E_INVALID_PARAM);
    // Root and record are both valid here, so the status is about the kind of node, not the
    // arguments.
    EXPECT_EQ(genicam.XML_GetNodeFeature(&root, &rec), ZT_E_NOT_SUPPORTED)
        << "categories have no record";
}

// Filled by OnUpdate through the user pointer, so it must live as long as the callback is
// registered.
struct Notified {
    int calls = 0;
    uint32_t type = 0;
    std::vector<std::string> invalidated;
};

// Names are copied out during the call, so nothing of the list is used after it returns. They
// accumulate over calls, while type keeps the latest value.
void OnUpdate(uint32_t enType, void*, ZT_XML_NODE_LIST* pList, void* pUser) {
    auto* n = static_cast<Notified*>(pUser);
    ++n->calls;
    n->type = enType;
    for (uint32_t i = 0; i < pList->nNodeNum; ++i)
        n->invalidated.push_back(pList->stNodes[i].strName);
}

TEST_F(GenICamNodeTree, UpdateWritesTheCameraAndNotifiesTheCallback) {
    Notified notified;
    // A registration refused before Load leaves nothing behind to rely on; it has to be made again
    // once the description is loaded.
    EXPECT_EQ(genicam.XML_RegisterUpdateCallBack(OnUpdate, &notified), ZT_E_BAD_STATE);
    Load();
    ASSERT_EQ(genicam.XML_RegisterUpdateCallBack(OnUpdate, &notified), ZT_OK);
    ZT_XML_FEATURE_INTEGER width{};
    std::strcpy(width.strName, "Width");
    width.nValue = 320;
    // The count of 1 further down also shows that this refused update raised no notification.
    EXPECT_EQ(genicam.XML_UpdateNodeFeature(2, nullptr), ZT_E_INVALID_PARAM);
    // 2 is the interface type that the tree lists for Width.
    ASSERT_EQ(genicam.XML_UpdateNodeFeature(2, &width), ZT_OK);
    EXPECT_EQ(CamInt("Width"), 320);
    // Read straight after the update with no waiting: the callback has to run before
    // XML_UpdateNodeFeature returns.
    EXPECT_EQ(notified.calls, 1);
    EXPECT_EQ(notified.type, 2u);

    // A null callback switches the notification off.
    ASSERT_EQ(genicam.XML_RegisterUpdateCallBack(nullptr, nullptr), ZT_OK);
    width.nValue = 400;
    ASSERT_EQ(genicam.XML_UpdateNodeFeature(2, &width), ZT_OK);
    EXPECT_EQ(CamInt("Width"), 400);
    // The camera took 400, yet the count is still 1: switching the callback off does not stop the
    // write.
    EXPECT_EQ(notified.calls, 1);
    CGenICam empty;
    EXPECT_EQ(empty.XML_UpdateNodeFeature(2, &width), ZT_E_BAD_STATE);
}

TEST_F(GenICamNodeTree, InvalidationNeedsTheObjectOpen) {
    LogCapture capture;
    EXPECT_EQ(genicam.InvalidateNodes(), ZT_E_BAD_STATE);
    Load();
    EXPECT_EQ(genicam.InvalidateNodes(), ZT_E_BAD_STATE);
    // One line for each refusal so far: before Load, and loaded but not open.
    EXPECT_EQ(capture.Count("nRet[0x80000003]"), 2u);
    genicam.SetDeviceOpen();
    ASSERT_EQ(genicam.InvalidateNodes(), ZT_OK);
    EXPECT_TRUE(capture.Contains("Invalidate Nodes success"));
    genicam.SetDeviceClosed();
    EXPECT_EQ(genicam.InvalidateNodes(), ZT_E_BAD_STATE);
}

}  // namespace
