// The tests' own side of the X server: windows to draw into, read back with XGetImage, and a
// private Xvfb for the cases that need a server of their own (no MIT-SHM, a server that dies).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "../../../siblings/render/kit/BoundedOpen.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace rendertest {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// The connection the tests create windows on. Fails (never skips) without DISPLAY: the test
// command always starts a server.
class XTestDisplay {
  public:
    XTestDisplay() {
        const char* pName = getenv("DISPLAY");
        if (pName == nullptr || *pName == '\0') {
            ADD_FAILURE() << "DISPLAY is not set: the display tests need an X server (scripts/test "
                             "starts Xvfb)";
            return;
        }
        // A server busy with other clients may turn a connection away for a moment, or leave
        // one unanswered: such an attempt is abandoned after a while and another one made.
        for (int i = 0; i < 20 && m_pDisplay == nullptr; ++i) {
            if (i > 0)
                usleep(50 * 1000);
            m_pDisplay = rkit::OpenDisplayWithin(std::chrono::seconds(10));
        }
        if (m_pDisplay == nullptr)
            ADD_FAILURE() << "cannot open X display " << pName;
    }
    ~XTestDisplay() {
        if (m_pDisplay != nullptr)
            XCloseDisplay(m_pDisplay);
    }
    bool ok() const { return m_pDisplay != nullptr; }
    Display* Get() const { return m_pDisplay; }

    // A mapped top-level window in the default visual, beside the ones made before: a window
    // covered by another would not read back what was drawn into it.
    Window CreateWindow(int nWidth, int nHeight) {
        Window root = DefaultRootWindow(m_pDisplay);
        if (m_nNextX + nWidth > DisplayWidth(m_pDisplay, DefaultScreen(m_pDisplay)))
            m_nNextX = 0;
        Window w = XCreateSimpleWindow(m_pDisplay, root, m_nNextX, 0, nWidth, nHeight, 0, 0, 0);
        m_nNextX += nWidth;
        XSelectInput(m_pDisplay, w, StructureNotifyMask);
        XMapRaised(m_pDisplay, w);
        for (XEvent e;;) {
            XWindowEvent(m_pDisplay, w, StructureNotifyMask, &e);
            if (e.type == MapNotify)
                break;
        }
        XSync(m_pDisplay, False);
        return w;
    }
    void DestroyWindow(Window w) {
        XDestroyWindow(m_pDisplay, w);
        XSync(m_pDisplay, False);
    }

    // The window's pixels, row by row.
    std::vector<Rgb> ReadBack(Window w, int nWidth, int nHeight) {
        std::vector<Rgb> pixels;
        XImage* pImage = XGetImage(m_pDisplay, w, 0, 0, nWidth, nHeight, AllPlanes, ZPixmap);
        if (pImage == nullptr) {
            ADD_FAILURE() << "XGetImage failed";
            return pixels;
        }
        Visual* v = DefaultVisual(m_pDisplay, DefaultScreen(m_pDisplay));
        auto channel = [](unsigned long p, unsigned long mask) {
            int nShift = __builtin_ctzl(mask);
            return static_cast<uint8_t>((p & mask) >> nShift);
        };
        pixels.reserve(static_cast<size_t>(nWidth) * nHeight);
        for (int y = 0; y < nHeight; ++y)
            for (int x = 0; x < nWidth; ++x) {
                unsigned long p = XGetPixel(pImage, x, y);
                pixels.push_back(Rgb{channel(p, v->red_mask), channel(p, v->green_mask),
                                     channel(p, v->blue_mask)});
            }
        XDestroyImage(pImage);
        return pixels;
    }

  private:
    Display* m_pDisplay = nullptr;
    int m_nNextX = 0;
};

// Xvfb of a test's own, on a display number it picks itself; DISPLAY points at it while the
// object lives. Stop ends the server (the libraries' connections to it break); Restart brings
// a server back on the same number.
class PrivateXServer {
  public:
    explicit PrivateXServer(std::vector<std::string> extraArgs) : m_args(std::move(extraArgs)) {
        const char* pOld = getenv("DISPLAY");
        if (pOld != nullptr)
            m_oldDisplay = pOld;
        Start("");
    }
    ~PrivateXServer() {
        Stop();
        if (m_oldDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_oldDisplay.c_str(), 1);
    }
    bool ok() const { return !m_name.empty() && m_pid > 0; }
    const std::string& Name() const { return m_name; }

    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int nStatus = 0;
        waitpid(m_pid, &nStatus, 0);
        m_pid = -1;
    }
    bool Restart() {
        Stop();
        return Start(m_name);
    }

  private:
    bool Start(const std::string& fixedName) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::vector<std::string> args = {"Xvfb"};
            if (!fixedName.empty())
                args.push_back(fixedName);
            for (const char* a :
                 {"-displayfd", "", "-screen", "0", "320x240x24", "-nolisten", "tcp"})
                args.push_back(a);
            args[fixedName.empty() ? 2 : 3] = std::to_string(fds[1]);
            for (const std::string& a : m_args)
                args.push_back(a);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            int nNull = open("/dev/null", O_WRONLY);
            dup2(nNull, 1);
            dup2(nNull, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (pid < 0 || number.empty()) {
            ADD_FAILURE() << "private Xvfb did not start";
            return false;
        }
        m_pid = pid;
        m_name = ":" + number;
        setenv("DISPLAY", m_name.c_str(), 1);
        return true;
    }

    std::vector<std::string> m_args;
    std::string m_oldDisplay;
    std::string m_name;
    pid_t m_pid = -1;
};

}  // namespace rendertest
