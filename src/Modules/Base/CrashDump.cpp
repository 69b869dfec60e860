/*
 * Catches fatal signals, writes one text dump and then lets the process go on to the handler that
 * was there before. Installing prepares what the handler cannot compute for itself, saves the
 * previous action of each signal and puts the new one in place. When a signal arrives, an atomic
 * state picks the single thread that writes the dump, while other threads wait for it for a
 * limited time. The dump text passes through a fixed buffer on the stack straight to the file
 * descriptor. The state returns to idle only through a new installation, so each installation
 * allows one dump.
 */
#include "Modules/Base/CrashDump.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "platform/ZtMutex.h"

// Everything the handler runs must be async-signal-safe: no allocation, no stdio, no locks.
// What can be prepared (the zone offset, the program name, the unwinder) is prepared when the
// handler is installed.

namespace nsTessaro {

namespace {

// The position of a signal in this list is also its slot in g_previous and g_bPreviousSaved.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr char kDumpDirectory[] = "TessaroDump";

// Moves from idle to writing to done in the handler; InstallCrashDumpHandler takes it from done
// back to idle.
enum DumpState : int { DUMP_IDLE = 0, DUMP_WRITING = 1, DUMP_DONE = 2 };

struct sigaction g_previous[kSignalCount];
bool g_bPreviousSaved[kSignalCount];
std::atomic<int> g_dumpState{DUMP_IDLE};
// Kernel id of the thread that writes the dump. It lets the handler tell a re-entry on that thread
// from a signal on another one, which has to wait.
std::atomic<long> g_writerThread{0};
std::atomic<long> g_utcOffsetSeconds{0};
char g_programName[256];
bool g_bAltStackSet = false;
// Static, because the handler may run when the normal stack is used up. An alternate stack belongs
// to one thread, so this buffer serves only the thread that registered it.
alignas(16) char g_altStack[64 * 1024];

CZTMutex& InstallLock() {
    static CZTMutex lock;
    return lock;
}

int SignalSlot(int nSignal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == nSignal)
            return i;
    return -1;
}

const char* SignalName(int nSignal) {
    switch (nSignal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

long CurrentThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

// A fixed buffer flushed with write(2).
class DumpWriter {
  public:
    explicit DumpWriter(int fd) : m_fd(fd) {}
    ~DumpWriter() { Flush(); }
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    void Text(const char* p) {
        while (*p != '\0')
            Char(*p++);
    }
    void Char(char c) {
        // Emptying a full buffer before storing keeps m_nUsed within the array, whatever the
        // length of the text.
        if (m_nUsed == sizeof(m_buffer))
            Flush();
        m_buffer[m_nUsed++] = c;
    }
    void Decimal(long long v, int nWidth = 0) {
        char digits[24];
        int n = 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // value does not fit the signed type.
        unsigned long long u =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        // Runs at least once, so that 0 yields the digit 0. Digits come out lowest first and are
        // written in reverse below.
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0)
            Char('-');
        // The width counts digits without the sign: -5 with width 3 gives -005.
        for (int i = n; i < nWidth; ++i)
            Char('0');
        while (n > 0)
            Char(digits[--n]);
    }
    void Hex(unsigned long long v) {
        static const char kHex[] = "0123456789abcdef";
        Text("0x");
        // Starts at the top four bits, so there are always sixteen digits: 0x1f is written as
        // 0x000000000000001f.
        for (int shift = 60; shift >= 0; shift -= 4)
            Char(kHex[(v >> shift) & 15]);
    }
    void Flush() {
        size_t off = 0;
        while (off < m_nUsed) {
            ssize_t n = write(m_fd, m_buffer + off, m_nUsed - off);
            if (n < 0 && errno == EINTR)
                continue;
            // On an error the rest of the buffer is dropped rather than retried, so that a full
            // disk cannot hold the handler in this loop.
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        m_nUsed = 0;
    }
    int Fd() const { return m_fd; }

  private:
    int m_fd;
    char m_buffer[4096];
    size_t m_nUsed = 0;
};

// Small fixed-size text builder for the file path.
struct PathBuilder {
    char text[256];
    size_t n = 0;
    void Add(const char* p) {
        // One byte stays reserved for the terminator; text that does not fit is cut.
        while (*p != '\0' && n + 1 < sizeof(text))
            text[n++] = *p++;
        text[n] = '\0';
    }
    void Number(long v, int nWidth) {
        char digits[24];
        int k = 0;
        unsigned long u = v < 0 ? 0ul : static_cast<unsigned long>(v);
        do {
            digits[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        for (int i = k; i < nWidth && n + 1 < sizeof(text); ++i)
            text[n++] = '0';
        while (k > 0 && n + 1 < sizeof(text))
            text[n++] = digits[--k];
        text[n] = '\0';
    }
};

struct LocalTime {
    long year, month, day, hour, minute, second, millisecond;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
LocalTime CurrentLocalTime() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long t = static_cast<long long>(ts.tv_sec) + g_utcOffsetSeconds.load();
    // Rounds down, where plain division would round towards zero. For t = -1 this gives (-1 -
    // 86399) / 86400 = -1, and secs becomes 86399, the last second of the day before.
    long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long long secs = t - days * 86400;
    // Shifts the count to start at 0000-03-01 and splits it into 400-year eras of 146097 days.
    // With the year starting in March, a leap day falls at its end and does not move the other
    // months. For days = 0: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306 and mp = 10,
    // which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    LocalTime lt;
    lt.day = static_cast<long>(doy - (153 * mp + 2) / 5 + 1);
    lt.month = static_cast<long>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a March-based year, so they belong to the next calendar year.
    lt.year = static_cast<long>(yoe + era * 400 + (lt.month <= 2 ? 1 : 0));
    lt.hour = static_cast<long>(secs / 3600);
    lt.minute = static_cast<long>((secs / 60) % 60);
    lt.second = static_cast<long>(secs % 60);
    lt.millisecond = static_cast<long>(ts.tv_nsec / 1000000);
    return lt;
}

// "%04d-%02d-%02d-%02d-%02d-%02d-%04d" of the local time.
void AppendTimeText(PathBuilder& b, const LocalTime& lt) {
    b.Number(lt.year, 4);
    b.Add("-");
    b.Number(lt.month, 2);
    b.Add("-");
    b.Number(lt.day, 2);
    b.Add("-");
    b.Number(lt.hour, 2);
    b.Add("-");
    b.Number(lt.minute, 2);
    b.Add("-");
    b.Number(lt.second, 2);
    b.Add("-");
    // Padded to four digits although the value stays below 1000: 7 ms is written as 0007.
    b.Number(lt.millisecond, 4);
}

void WriteRegisters(DumpWriter& w, const void* pContext) {
    w.Text("Registers:\n");
    if (pContext == nullptr) {
        w.Text("  (none)\n");
        return;
    }
    const auto* uc = static_cast<const ucontext_t*>(pContext);
#if defined(__x86_64__)
    static const char* const kNames[] = {"r8",     "r9",  "r10",    "r11",     "r12", "r13",
                                         "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
                                         "rdx",    "rax", "rcx",    "rsp",     "rip", "eflags",
                                         "csgsfs", "err", "trapno", "oldmask", "cr2"};
    // The names follow the index order of gregs, so the table must not be reordered. The loop
    // stops at the shorter of the two.
    for (int i = 0; i < NGREG && i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
        w.Text("  ");
        w.Text(kNames[i]);
        w.Text(" ");
        w.Hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
        w.Text("\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        w.Text("  x");
        w.Decimal(i);
        w.Text(" ");
        w.Hex(uc->uc_mcontext.regs[i]);
        w.Text("\n");
    }
    w.Text("  sp ");
    w.Hex(uc->uc_mcontext.sp);
    w.Text("\n  pc ");
    w.Hex(uc->uc_mcontext.pc);
    w.Text("\n  pstate ");
    w.Hex(uc->uc_mcontext.pstate);
    w.Text("\n");
#else
    (void)uc;
    w.Text("  (not recorded on this architecture)\n");
#endif
}

// Reads in pieces until the end, since the length of the map is not known beforehand. If it cannot
// be opened, the section stays empty and the dump is still complete up to there.
void CopyMemoryMap(DumpWriter& w) {
    w.Flush();
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            w.Char(buf[i]);
    }
    close(fd);
    w.Flush();
}

// Hands the signal on to the handler this one replaced (or the default action). A fault
// happens again when the handler returns and then reaches the restored handler; a signal that
// was sent (raise, kill, abort) is sent again.
void PassOn(int nSignal, const siginfo_t* pInfo, bool bDefault) {
    // Starts as the default action, which stays in force when bDefault is set or no previous
    // action was saved.
    struct sigaction act;
    memset(&act, 0, sizeof(act));
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    int slot = SignalSlot(nSignal);
    if (!bDefault && slot >= 0 && g_bPreviousSaved[slot])
        act = g_previous[slot];
    sigaction(nSignal, &act, nullptr);
    // A si_code of 0 or less marks a signal sent by a process, such as by kill or raise; returning
    // would not repeat it. In the installed handler the signal is blocked, so the one raised here
    // stays pending until the handler returns.
    if (pInfo == nullptr || pInfo->si_code <= 0 || nSignal == SIGABRT)
        raise(nSignal);
}

void PrepareForHandler() {
    // The zone offset now stands for the one at the time of a crash.
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr)
        g_utcOffsetSeconds.store(local.tm_gmtoff);

    // readlink does not terminate the text, hence the byte held back. A failure returns -1 and
    // leaves an empty name.
    ssize_t n = readlink("/proc/self/exe", g_programName, sizeof(g_programName) - 1);
    g_programName[n > 0 ? n : 0] = '\0';

    // The first backtrace() loads the unwinder, which must not happen inside the handler.
    void* frames[4];
    backtrace(frames, 4);

    // A stack overflow needs its own stack for the handler (for the installing thread).
    if (!g_bAltStackSet) {
        stack_t current;
        // A thread that already has an alternate stack keeps it; only a disabled one is replaced.
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            stack_t alt;
            memset(&alt, 0, sizeof(alt));
            alt.ss_sp = g_altStack;
            alt.ss_size = sizeof(g_altStack);
            if (sigaltstack(&alt, nullptr) == 0)
                g_bAltStackSet = true;
        }
    }
}

}  // namespace

bool WriteCrashDumpFile(int nSignal, const siginfo_t* pInfo, const void* pContext,
                        const char* pPath) {
    if (pPath == nullptr)
        return false;
    int fd = open(pPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    fchmod(fd, 0600);  // a replaced file keeps its old mode otherwise
    {
        // The inner scope ends before close(), so the writer's destructor flushes while the
        // descriptor is still open.
        DumpWriter w(fd);
        PathBuilder timeText;
        AppendTimeText(timeText, CurrentLocalTime());
        w.Text("Tessaro crash dump\nTime: ");
        w.Text(timeText.text);
        w.Text("\nProcess: ");
        w.Decimal(getpid());
        w.Text(" ");
        w.Text(g_programName);
        w.Text("\nThread: ");
        w.Decimal(CurrentThreadId());
        w.Text("\nSignal: ");
        w.Decimal(nSignal);
        w.Text(" (");
        w.Text(SignalName(nSignal));
        w.Text(")\nCode: ");
        w.Decimal(pInfo != nullptr ? pInfo->si_code : 0);
        w.Text("\nFault address: ");
        w.Hex(pInfo != nullptr ? reinterpret_cast<unsigned long long>(pInfo->si_addr) : 0ull);
        w.Text("\n");
        WriteRegisters(w, pContext);
        w.Text("Backtrace:\n");
        // backtrace_symbols_fd writes directly to the descriptor, so the buffered text must go out
        // first or it would land after the frames.
        w.Flush();
        void* frames[64];
        int nFrames = backtrace(frames, 64);
        backtrace_symbols_fd(frames, nFrames, fd);
        w.Text("Memory map:\n");
        CopyMemoryMap(w);
    }
    close(fd);
    return true;
}

void CrashDumpSignalHandler(int nSignal, siginfo_t* pInfo, void* pContext) {
    // A handler that returns must leave errno as the interrupted code had it.
    const int savedErrno = errno;
    const long self = CurrentThreadId();
    int expected = DUMP_IDLE;
    // Only one thread can win this exchange. On failure, expected receives the state actually
    // found, and the branches below choose by it.
    if (g_dumpState.compare_exchange_strong(expected, DUMP_WRITING)) {
        g_writerThread.store(self);
        mkdir(kDumpDirectory, 0700);  // an existing directory is fine
        PathBuilder path;
        path.Add(kDumpDirectory);
        path.Add("/Tessaro_");
        AppendTimeText(path, CurrentLocalTime());
        path.Add(".dmp");
        WriteCrashDumpFile(nSignal, pInfo, pContext, path.text);
        // Set before the signal is passed on: this ends the wait of the other threads, and a
        // handler that chains back here finds the dump finished.
        g_dumpState.store(DUMP_DONE);
        PassOn(nSignal, pInfo, false);
    } else if (expected == DUMP_WRITING && g_writerThread.load() != self) {
        // Another thread is writing the dump: give it up to five seconds before this signal
        // ends the process.
        struct timespec step = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 500 && g_dumpState.load() == DUMP_WRITING; ++i)
            nanosleep(&step, nullptr);
        PassOn(nSignal, pInfo, false);
    } else {
        // Back here after passing the signal on (a handler that chains to this one), or a
        // fault while writing: end with the default action.
        PassOn(nSignal, pInfo, true);
    }
    errno = savedErrno;
}

ZT_STATUS InstallCrashDumpHandler() {
    // The saved actions and the alternate-stack flag are plain variables, so installations must
    // run one at a time.
    ScopedLock guard(&InstallLock());
    // Comes before the first sigaction that installs the handler, because a signal may arrive
    // immediately afterwards.
    PrepareForHandler();
    ZT_STATUS status = ZT_OK;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) != 0) {
            status = ZT_E_UNKNOWN;
            continue;
        }
        // Saving this handler as its own predecessor would make PassOn restore it and lose the
        // real one. The flag is tested first because it tells which of the two handler fields is
        // in use.
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == CrashDumpSignalHandler)
            continue;  // already in place: keep the handler it replaced
        struct sigaction act;
        memset(&act, 0, sizeof(act));
        act.sa_sigaction = CrashDumpSignalHandler;
        act.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&act.sa_mask);
        // Blocks all five while the handler runs, so that one sent to this thread meanwhile waits
        // until the handler returns.
        for (int sig : kSignals)
            sigaddset(&act.sa_mask, sig);
        // Saved before the switch, so a signal arriving right after it finds the action to pass on
        // to.
        g_previous[i] = current;
        g_bPreviousSaved[i] = true;
        if (sigaction(kSignals[i], &act, nullptr) != 0)
            status = ZT_E_UNKNOWN;
    }
    // A fresh installation may write a dump again (an earlier signal may have been handled
    // by the handler it was passed on to).
    int done = DUMP_DONE;
    // Changes only the done state; a dump still being written keeps its state, so no second writer
    // can start beside it.
    g_dumpState.compare_exchange_strong(done, DUMP_IDLE);
    return status;
}

bool IsCrashDumpHandlerInstalled() {
    struct sigaction current;
    if (sigaction(SIGSEGV, nullptr, &current) != 0)
        return false;
    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == CrashDumpSignalHandler;
}

}  // namespace nsTessaro
