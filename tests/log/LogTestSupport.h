// Shared set-up of the log writer tests: a private log directory, a private IPC directory (so
// the log service counts as absent unless a test says otherwise), and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/PollUntil.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"
#include "log/LogTestHooks.h"
#include "log/ZtLog.h"

namespace tessaro_test {

class LogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nsTessaro::LogWriterShutdown();
        runDir = tmp.File("run");
        mkdir(runDir.c_str(), 0700);
        runtimeDir.Set(runDir.c_str());
        logDir = tmp.File("logs");
        ASSERT_EQ(nsTessaro::LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
        ASSERT_EQ(nsTessaro::LogSetModuleName("Tessaro.dll"), 0);
    }
    void TearDown() override {
        nsTessaro::LogTestHoldWriter(false);
        nsTessaro::LogWriterShutdown();
    }

    std::string LogFile(int index) const {
        char name[32];
        snprintf(name, sizeof(name), "Tessaro_%02d.log", index);
        return logDir + "/" + name;
    }

    // Makes the log service count as running for this process.
    void PretendServiceRuns() const {
        std::string ipc = runDir + "/tessaro";
        mkdir(ipc.c_str(), 0700);
        std::ofstream(ipc + "/DeDerUvevaz.pid") << getpid() << "\n";
    }

    // A sparse file of the given size, created in no time.
    static void MakeSizedFile(const std::string& path, off_t size) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).close();
        ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
    }

    static off_t FileSize(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Lines of a log file, each with its CR LF.
    static std::vector<std::string> Lines(const std::string& path) {
        std::string text = TempDir::Read(path);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                lines.push_back(text.substr(pos));
                break;
            }
            lines.push_back(text.substr(pos, end + 2 - pos));
            pos = end + 2;
        }
        return lines;
    }

    static size_t CountOf(const std::string& path, const std::string& needle) {
        std::string text = TempDir::Read(path);
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
            ++n;
        return n;
    }

    static void SetModifyTime(const std::string& path, time_t when) {
        struct timeval tv[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimes(path.c_str(), tv), 0);
    }

    static time_t ModifyTime(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    }

    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", nullptr};  // put back after the writer is shut down
    TempDir tmp;
    std::string runDir;
    std::string logDir;
};

}  // namespace tessaro_test
