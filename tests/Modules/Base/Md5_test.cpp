/*
 * Checks Md5HexDigest against known digests, against the incremental CMd5 class and against the
 * md5sum program. The piecewise test feeds one set of bytes through Update and Final and expects
 * the same hex text as the one-shot call, so the two paths check each other. Random data comes
 * from generators with fixed seeds, so a failure repeats with the same bytes.
 */
#include "Modules/Base/Md5.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <random>

#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::TempDir;

TEST(Md5HexDigest, Rfc1321TestSuite) {
    struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        std::string out;
        Md5HexDigest(out, c.message, strlen(c.message));
        EXPECT_EQ(out, c.digest) << '"' << c.message << '"';
    }
    // The old text has to be replaced, not appended to, and a null message counts as empty
    // although the length says 100.
    std::string out = "stale";
    Md5HexDigest(out, nullptr, 100);
    EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e") << "absent input digests no bytes";
}

TEST(Md5HexDigest, PiecewiseUpdatesAcrossBlockEdgesMatchOneShot) {
    std::string data(1000, '\0');
    std::mt19937 rng(7);
    for (char& ch : data)
        ch = static_cast<char>(rng());
    // MD5 pads with one marker byte and an 8-byte length, so 55 bytes just fill a 64-byte block
    // (55 + 1 + 8), while 56 spill into a second one; 119 and 120 meet the same edge one block
    // later.
    for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::string whole;
        Md5HexDigest(whole, data.data(), len);
        for (size_t step : {1u, 7u, 64u}) {
            CMd5 md5;
            for (size_t off = 0; off < len; off += step)
                md5.Update(data.data() + off, std::min(step, len - off));
            uint8_t digest[16];
            md5.Final(digest);
            char hex[33];
            // Two digits and a terminator go out per byte; the next round overwrites the
            // terminator, and the last one lands in hex[32].
            for (int i = 0; i < 16; ++i)
                snprintf(hex + 2 * i, 3, "%02x", digest[i]);
            EXPECT_EQ(std::string(hex), whole) << len << " by " << step;
        }
    }
}

TEST(Md5HexDigest, MatchesMd5sumOfAFile) {
    TempDir tmp;
    std::string data(300001, '\0');
    std::mt19937 rng(42);
    for (char& ch : data)
        ch = static_cast<char>(rng());
    std::string path = tmp.Write("blob.bin", data);
    std::string cmd = "md5sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {0};
    ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
    ASSERT_EQ(pclose(p), 0);
    std::string ours;
    Md5HexDigest(ours, data.data(), data.size());
    // md5sum prints 32 hex digits before the file name.
    EXPECT_EQ(ours, std::string(line, 32));
}
