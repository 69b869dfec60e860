// Captures every log line the library formats while the object lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tessaro_test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // True when some line contains the text.
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
    void Clear();

  private:
    static void Tap(const char* pLine, unsigned nLength, void* pUser);
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    int m_savedLevel = 4;
};

}  // namespace tessaro_test
