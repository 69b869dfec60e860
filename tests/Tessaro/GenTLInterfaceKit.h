// Frame-grabber interfaces of the GEV grabber stand-in, reached through the exports: the
// listing, handles made from it, and the stand-in's scripting entries, for the interface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/Tessaro.h"
#include "Tessaro/ZtInterfaceApi.h"

namespace tessaro_test {

constexpr const char* kGrabberProducer = "ZtFGProducerGEV.cti";
// The stand-in's interfaces: two cameras on the first, one on the second.
constexpr const char* kFirstInterface = "FGGEV_IF0";
constexpr const char* kSecondInterface = "FGGEV_IF1";

class InterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    }
    void TearDown() override {
        for (void* h : handles)
            ZT_TS_DestroyInterface(h);
        sim.ClearFaults();
        ZT_TS_Finalize();
        if (auto* p = sim.Entry<decltype(ZTSIM_GenTL_Reset)>("ZTSIM_GenTL_Reset"))
            p();
    }

    // The listed record of an interface; null when the listing lacks it.
    ZT_INTERFACE_INFO* Listed(const char* pID) {
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumInterfaces(ZT_IFTYPE_GIGE, &list) != ZT_OK)
            return nullptr;
        for (uint32_t i = 0; i < list.nInterfaceNum; ++i)
            if (std::string(list.pInterfaceInfos[i]->chInterfaceID) == pID)
                return list.pInterfaceInfos[i];
        return nullptr;
    }
    // A created and opened handle of the interface, destroyed at the end of the test.
    void* Opened(const char* pID) {
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateInterfaceByID(&h, pID), ZT_OK);
        if (h == nullptr)
            return nullptr;
        handles.push_back(h);
        EXPECT_EQ(ZT_TS_OpenInterface(h, nullptr), ZT_OK);
        return h;
    }
    // Closes every handle of the test: its deliveries are over once this returns, so the
    // callbacks' user objects of the test may go.
    void CloseAll() {
        for (void* h : handles)
            ZT_TS_CloseInterface(h);
    }

    ProducerSim sim{kGrabberProducer};
    ZT_INTERFACE_INFO_LIST list;
    std::vector<void*> handles;
};

}  // namespace tessaro_test
