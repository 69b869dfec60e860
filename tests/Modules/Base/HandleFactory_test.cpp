/*
 * Checks the handle registry from one thread: creation, typed and untyped lookup, unlock,
 * destruction, and the statuses given for bad handles. The usual path is CreateHandle, a lookup
 * that locks the object, UnlockHandleObj, then DestroyHandle. Objects put in with
 * RegisterHandleObj leave through UnregisterHandleObj or ReleaseAllHandles instead. The fixture's
 * tests judge teardown by the shared Counters(), while the last two tests go by return values and
 * statuses, one of them on the global device and stream factories.
 */
#include "Modules/Base/HandleFactory.h"

#include <gtest/gtest.h>

#include <set>

#include "Modules/Base/ProbeObjects.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DebugDevice.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/Stream/StreamGrab.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// gtest builds a new fixture for each test, so GetEntryCount can be compared with exact numbers.
// Counters() outlives the fixture; without the reset, counts from an earlier test would add up.
class HandleFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override { Counters().Reset(); }
    CHandleFactory factory;
};

TEST_F(HandleFactoryTest, CreateLookUpUnlockDestroy) {
    void* h = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
    ASSERT_NE(h, nullptr);

    uint32_t status = ZT_OK;
    CProbeObject* p = factory.GetHandleObjAndLock<CProbeObject>(h, &status);
    ASSERT_EQ(p, static_cast<CHandleObject*>(h));  // the handle is the object's address
    EXPECT_EQ(status, ZT_OK);                      // untouched on success
    EXPECT_TRUE(p->IsAlive());
    // Must come before the destroy below: while this thread still holds the lock, DestroyHandle
    // answers ZT_E_BAD_STATE and tears nothing down.
    EXPECT_EQ(factory.UnlockHandleObj(h), ZT_OK);

    EXPECT_EQ(factory.DestroyHandle(h), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroy, 1);
    EXPECT_EQ(Counters().nDeleted, 1);
}

TEST_F(HandleFactoryTest, UnknownNullAndDestroyedHandles) {
    int notAnObject = 0;
    void* hNever = &notAnObject;
    void* hDestroyed = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&hDestroyed), ZT_OK);
    ASSERT_EQ(factory.DestroyHandle(hDestroyed), ZT_OK);

    for (void* h : {hNever, hDestroyed}) {
        uint32_t status = ZT_OK;
        EXPECT_EQ(factory.LockHandleObj(h, &status), nullptr);
        EXPECT_EQ(status, ZT_E_HANDLE);
        // A refused lookup writes the status, so it is set back here; otherwise the next check
        // would pass on the value left by LockHandleObj.
        status = ZT_OK;
        EXPECT_EQ(factory.GetHandleObjAndLock<CProbeObject>(h, &status), nullptr);
        EXPECT_EQ(status, ZT_E_HANDLE);
        EXPECT_EQ(factory.UnlockHandleObj(h), ZT_E_HANDLE);
        EXPECT_EQ(factory.DestroyHandle(h), ZT_E_HANDLE);
    }
    uint32_t status = ZT_OK;
    // Null is answered in two ways: a lookup reports ZT_E_HANDLE, as for an unknown handle, while
    // unlock, destroy and create report ZT_E_INVALID_PARAM.
    EXPECT_EQ(factory.LockHandleObj(nullptr, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE);
    EXPECT_EQ(factory.UnlockHandleObj(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(factory.DestroyHandle(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(factory.CreateHandle<CProbeObject>(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(Counters().nOnDestroy, 1);
}

TEST_F(HandleFactoryTest, RefusedCreationLeavesNothing) {
    void* h = nullptr;
    EXPECT_EQ(factory.CreateHandle<CRefusingObject>(&h), ZT_E_NO_RESOURCE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(factory.GetEntryCount(), 0u);
    EXPECT_EQ(Counters().nDeleted, 1);    // deleted at once
    EXPECT_EQ(Counters().nOnDestroy, 0);  // never registered, so never torn down

    EXPECT_EQ(factory.CreateHandle<CThrowingObject>(&h), ZT_E_NO_RESOURCE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(factory.GetEntryCount(), 0u);
}

TEST_F(HandleFactoryTest, ThrowingConstructionIsLogged) {
    LogCapture log;
    void* h = nullptr;
    EXPECT_EQ(factory.CreateHandle<CThrowingObject>(&h), ZT_E_NO_RESOURCE);
    EXPECT_TRUE(log.Contains("new T failed! Exception[boom]"));
}

TEST_F(HandleFactoryTest, EntriesAreReusedAndTheListDoesNotGrow) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&a), ZT_OK);
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&b), ZT_OK);
    EXPECT_EQ(factory.GetEntryCount(), 2u);
    // Handle b stays alive while a is destroyed and created 1000 times. With the freed entry taken
    // again each time the count stays at 2; appending instead would bring it to 1002.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(factory.DestroyHandle(a), ZT_OK);
        ASSERT_EQ(factory.CreateHandle<CProbeObject>(&a), ZT_OK);
    }
    EXPECT_EQ(factory.GetEntryCount(), 2u);
    EXPECT_EQ(factory.DestroyHandle(a), ZT_OK);
    EXPECT_EQ(factory.DestroyHandle(b), ZT_OK);
}

// A stale handle must not reach a new object: freed addresses are held back, so a new object
// never takes the address of one destroyed shortly before.
TEST_F(HandleFactoryTest, StaleHandleNeverNamesANewObject) {
    std::set<void*> destroyed;
    void* h = nullptr;
    // Half of ZT_QUARANTINE_BLOCKS stays well inside the hold-back, so no freed address may return
    // yet. In round i the new address is compared with the i addresses freed before it.
    for (size_t i = 0; i < ZT_QUARANTINE_BLOCKS / 2; ++i) {
        ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
        EXPECT_EQ(destroyed.count(h), 0u) << "address of a destroyed object came back";
        ASSERT_EQ(factory.DestroyHandle(h), ZT_OK);
        destroyed.insert(h);
    }
    for (void* stale : destroyed) {
        uint32_t status = ZT_OK;
        EXPECT_EQ(factory.LockHandleObj(stale, &status), nullptr);
        EXPECT_EQ(status, ZT_E_HANDLE);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Holding freed memory back must not hide a use after destruction from the sanitizer.
TEST_F(HandleFactoryTest, UseOfADestroyedObjectIsStillReported) {
    // EXPECT_DEATH runs the block in a child process and matches its error output. The report is
    // use-after-poison, not heap-use-after-free, because the memory has not gone back to the
    // allocator but is marked unusable.
    EXPECT_DEATH(
        {
            void* h = nullptr;
            factory.CreateHandle<CProbeObject>(&h);
            factory.DestroyHandle(h);
            (void)static_cast<CProbeObject*>(static_cast<CHandleObject*>(h))->IsAlive();
        },
        "use-after-poison");
}
#endif

TEST_F(HandleFactoryTest, DestroyAllTearsDownEveryObjectOnce) {
    void* h[3] = {};
    for (void*& handle : h) {
        ASSERT_EQ(factory.CreateHandle<CProbeObject>(&handle), ZT_OK);
    }
    factory.DestroyAllHandles();
    EXPECT_EQ(Counters().nOnDestroy, 3);
    EXPECT_EQ(Counters().nDeleted, 3);
    for (void* handle : h) {
        uint32_t status = ZT_OK;
        EXPECT_EQ(factory.LockHandleObj(handle, &status), nullptr);
        EXPECT_EQ(status, ZT_E_HANDLE);
    }
    // The registry works again afterwards.
    void* again = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&again), ZT_OK);
    EXPECT_EQ(factory.DestroyHandle(again), ZT_OK);
}

TEST_F(HandleFactoryTest, RegisteredObjectsAreForgottenNotDeleted) {
    CProbeObject object;  // owned here, not by the registry
    EXPECT_EQ(factory.RegisterHandleObj(nullptr), ZT_E_HANDLE);
    ASSERT_EQ(factory.RegisterHandleObj(&object), ZT_OK);
    EXPECT_EQ(factory.RegisterHandleObj(&object), ZT_E_INVALID_PARAM);  // one entry per object
    uint32_t status = ZT_OK;
    EXPECT_EQ(factory.LockHandleObj(&object, &status), &object);
    EXPECT_EQ(factory.UnlockHandleObj(&object), ZT_OK);
    // Not made by the registry: no class cast, no destruction through it.
    EXPECT_EQ(factory.GetHandleObjAndLock<CProbeObject>(&object, &status), nullptr);
    // A refused class lookup takes no lock, so no unlock follows it and the unregistration below
    // can go through at once.
    EXPECT_EQ(status, ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(factory.DestroyHandle(&object), ZT_E_NOT_SUPPORTED);

    EXPECT_EQ(factory.UnregisterHandleObj(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(factory.UnregisterHandleObj(&object), ZT_OK);
    EXPECT_EQ(factory.UnregisterHandleObj(&object), ZT_E_HANDLE);
    EXPECT_EQ(factory.LockHandleObj(&object, &status), nullptr);

    // The same address may be registered again once it has been unregistered. ReleaseAllHandles
    // then drops the entry without a delete, which would be undefined behaviour for an object on
    // the stack.
    ASSERT_EQ(factory.RegisterHandleObj(&object), ZT_OK);
    factory.ReleaseAllHandles();
    EXPECT_EQ(factory.LockHandleObj(&object, &status), nullptr);
    EXPECT_EQ(Counters().nDeleted, 0);
    EXPECT_TRUE(object.IsAlive());
}

// Lookups as a class the object does not derive from are refused and leave the gate again
// (otherwise the destruction below would wait for ever).
struct CastCase {
    const char* pName;
    // Plain function pointers let one table hold rows for different classes: the templates Make
    // and LookUp are instantiated per row and hide the type behind void*.
    uint32_t (*create)(CHandleFactory&, void**);
    bool (*lookUp)(CHandleFactory&, void*, uint32_t*);
    uint32_t nExpected;
};

template <class T>
uint32_t Make(CHandleFactory& f, void** h) {
    return f.CreateHandle<T>(h);
}

// Unlocks at once on success, so the object is free for the destroy that ends the row; on failure
// there is no lock to release.
template <class T>
bool LookUp(CHandleFactory& f, void* h, uint32_t* pStatus) {
    T* p = f.GetHandleObjAndLock<T>(h, pStatus);
    if (p != nullptr) {
        f.UnlockHandleObj(h);
    }
    return p != nullptr;
}

// GigE and USB3 devices can both be looked up as CStreamDevice, yet a GigE object asked for as
// CU3VDevice has to give false and ZT_E_NOT_SUPPORTED: a shared base is not enough.
TEST(HandleFactoryClassCheck, WrongClassIsNotSupportedAndTheGateIsLeft) {
    const CastCase cases[] = {
        {"CamL as stream device", Make<CCamLDevice>, LookUp<CStreamDevice>, ZT_E_NOT_SUPPORTED},
        {"GigE as USB3", Make<CGigEDevice>, LookUp<CU3VDevice>, ZT_E_NOT_SUPPORTED},
        {"USB3 as GigE", Make<CU3VDevice>, LookUp<CGigEDevice>, ZT_E_NOT_SUPPORTED},
        {"debug as CamL", Make<CDebugDevice>, LookUp<CCamLDevice>, ZT_E_NOT_SUPPORTED},
        {"interface as camera", Make<CGenTLInterface>, LookUp<CZtDevice>, ZT_E_NOT_SUPPORTED},
        {"GenTL as GenTL interface", Make<CGenTLDevice>, LookUp<CGenTLInterface>,
         ZT_E_NOT_SUPPORTED},
        {"GigE as stream device", Make<CGigEDevice>, LookUp<CStreamDevice>, ZT_OK},
        {"GenTL as stream device", Make<CGenTLDevice>, LookUp<CStreamDevice>, ZT_OK},
        {"CamL as camera", Make<CCamLDevice>, LookUp<CZtDevice>, ZT_OK},
        {"interface as device base", Make<CGenTLInterface>, LookUp<CDeviceBase>, ZT_OK},
        {"debug as camera", Make<CDebugDevice>, LookUp<CZtDevice>, ZT_OK},
    };
    CHandleFactory factory;
    for (const CastCase& c : cases) {
        SCOPED_TRACE(c.pName);
        void* h = nullptr;
        ASSERT_EQ(c.create(factory, &h), ZT_OK);
        uint32_t status = ZT_OK;
        EXPECT_EQ(c.lookUp(factory, h, &status), c.nExpected == ZT_OK);
        EXPECT_EQ(status, c.nExpected);
        EXPECT_EQ(factory.DestroyHandle(h), ZT_OK);
    }
}

TEST(HandleFactoryRegistries, StreamAndDeviceHandlesAreNotMixed) {
    void* hDevice = nullptr;
    ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<CU3VDevice>(&hDevice), ZT_OK);
    CStreamDevice* pDevice =
        GetDeviceHandleFactory()->GetHandleObjAndLock<CStreamDevice>(hDevice, nullptr);
    ASSERT_NE(pDevice, nullptr);
    // Read while the device is locked. The stream handle may be used after the unlock because the
    // device, and with it the engine, lives until DestroyHandle below.
    void* hStream = pDevice->GetStreamGrab();  // registered by the engine itself
    GetDeviceHandleFactory()->UnlockHandleObj(hDevice);

    uint32_t status = ZT_OK;
    EXPECT_EQ(GetDeviceHandleFactory()->LockHandleObj(hStream, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE);
    status = ZT_OK;
    EXPECT_EQ(GetStreamHandleFactory()->LockHandleObj(hDevice, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE);
    // Shows that hStream is a live handle in its own registry, so the device factory refused it
    // above for being in the wrong one and not for being dead.
    ASSERT_EQ(GetStreamHandleFactory()->LockHandleObj(hStream, &status), hStream);
    GetStreamHandleFactory()->UnlockHandleObj(hStream);

    // Destroying the device takes its engine, and so the stream handle, with it.
    ASSERT_EQ(GetDeviceHandleFactory()->DestroyHandle(hDevice), ZT_OK);
    EXPECT_EQ(GetStreamHandleFactory()->LockHandleObj(hStream, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE);
}

}  // namespace
