// A fresh temporary directory per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tessaro_test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file under the directory and returns its full path.
    std::string Write(const std::string& name, const std::string& content) const;
    static std::string Read(const std::string& path);
    static bool Exists(const std::string& path);

  private:
    std::string m_path;
};

// Fixture form: each test gets its own directory as `tmp`.
class TempDirTest : public ::testing::Test {
  protected:
    TempDir tmp;
};

}  // namespace tessaro_test
