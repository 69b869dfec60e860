// The sample description loaded into a node map over a RAM port.
#pragma once

#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kit/RamPort.h"

namespace tessaro_test {

// ReadTestData reads a whole file as binary, and SampleMapTest parses that text into a node map
// whose register accesses land in a RAM port. SetUp fills the registers first, then loads and
// connects, so a test starts on a camera with known values.
inline std::string ReadTestData(const std::string& name) {
    std::ifstream in(std::string(TESSARO_GENAPI_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SampleMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port.AddRegion(0, 0x200);
        port.PokeBE32(0x100, 640);                     // Width
        const uint8_t height[4] = {0xE0, 0x01, 0, 0};  // 480, little-endian
        port.Poke(0x104, height, 4);
        port.PokeBE32(0x130, 0x01080001);  // PixelFormat Mono8
        const std::string text = ReadTestData("SampleCamera.xml");
        // A file that can't be opened reads as empty text, so a missing description stops here.
        ASSERT_FALSE(text.empty());
        map.LoadXMLFromString(text.data(), text.size());
        ASSERT_TRUE(map.Connect(&port, "Device"));
        // Drops what setup logged, leaving the test's own accesses.
        port.ClearLog();
    }

    // A null node also casts to null, so both failures end in the throw.
    template <class T>
    T& Node(const std::string& name) {
        GenApi::INode* p = map.GetNode(name);
        EXPECT_NE(p, nullptr) << name;
        T* t = dynamic_cast<T*>(p);
        if (!t)
            throw std::runtime_error("node " + name + " lacks the interface");
        return *t;
    }

    // Declared before map, so it is destroyed after the map that points to it.
    RamPort port;
    GenApi::CNodeMap map;
};

}  // namespace tessaro_test
