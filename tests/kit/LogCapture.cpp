/*
 * Registers itself as the logger's tap and copies each line it receives into a vector. The tap and
 * the query methods take one mutex, so lines may be logged on other threads while a test reads.
 */
#include "kit/LogCapture.h"

#include "log/ZtLog.h"

namespace tessaro_test {

LogCapture::LogCapture() {
    // Read before the level is raised to 7, since the destructor puts this value back.
    nsTessaro::LogGetLevel(&m_savedLevel);
    nsTessaro::LogSetLevel(7);  // capture everything, detail included
    nsTessaro::LogSetTap(&LogCapture::Tap, this);
}

LogCapture::~LogCapture() {
    nsTessaro::LogSetTap(nullptr, nullptr);
    nsTessaro::LogSetLevel(static_cast<unsigned>(m_savedLevel));
}

void LogCapture::Tap(const char* pLine, unsigned nLength, void* pUser) {
    auto* self = static_cast<LogCapture*>(pUser);
    std::lock_guard<std::mutex> g(self->m_lock);
    self->m_lines.emplace_back(pLine, nLength);
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
}

// Takes no lock itself: Count locks the mutex, which is not recursive.
bool LogCapture::Contains(const std::string& text) const {
    return Count(text) > 0;
}

size_t LogCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (const auto& l : m_lines)
        if (l.find(text) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.clear();
}

}  // namespace tessaro_test
