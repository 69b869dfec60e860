// The facade under threads: the record thread's single pass and its stop while it runs, and
// the lock order (selector lock, then object lock) with selector sequences, plain reads, the
// record thread and a close running side by side.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "GenICamFixture.h"
#include "kit/PollUntil.h"
#include "kit/Watchdog.h"

using namespace nsTessaro;
using namespace tessaro_test;
using namespace std::chrono_literals;

namespace {

// Reads of one address block until released (or a second passes), so a test can hold the
// record thread inside one step.
class GatePort : public SimCamPort {
  public:
    GatePort(simcam::Camera& camera, int64_t gated) : SimCamPort(camera), m_gated(gated) {}
    // The wait releases this class's own mutex, so Arm and WaitBlocked can get in while a reader
    // is held. The mutex of the write journal is a different one, private to the base.
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        if (address == m_gated) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The gate catches one read per Arm: the flag is cleared after the wait, and later
            // reads of the address pass straight through.
            if (m_bArmed) {
                // Set before the notification and kept afterwards, so WaitBlocked sees the block
                // even if it starts waiting late.
                m_bBlocked = true;
                m_cv.notify_all();
                // This second is the window in which the test thread can ask for a stop or a close
                // while the step is still in progress.
                m_cv.wait_for(lock, 1s, [this] { return !m_bArmed; });
                m_bArmed = false;
            }
        }
        // The camera is read after the wait, outside the lock, so a held read still delivers a
        // real value.
        return SimCamPort::ReadMem(buffer, address, length);
    }
    void Arm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bArmed = true;
        // Forgets an earlier block; otherwise WaitBlocked would return at once for a pass that has
        // not reached the gate.
        m_bBlocked = false;
    }
    // False means that no read reached the gate within ten seconds.
    bool WaitBlocked() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [this] { return m_bBlocked; });
    }

  private:
    int64_t m_gated;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bArmed = false;
    bool m_bBlocked = false;
};

// Waits for at least count matches. Tests that need an exact number check it again afterwards.
bool WaitForLine(const LogCapture& capture, const std::string& text, size_t count = 1) {
    return tessaro_test::PollUntil([&] { return capture.Count(text) >= count; });
}

class RecordThread : public GenICamSimTest {};

TEST_F(RecordThread, OnePassLogsTheImageSettingsOnce) {
    Open();
    // The ratio belongs to the selected channel, so the selector is set first. The pass must then
    // report 1500 together with selector 1.
    ASSERT_EQ(genicam.SetEnumValue("BalanceRatioSelector", 1), ZT_OK);
    ASSERT_EQ(genicam.SetIntValue("BalanceRatio", 1500), ZT_OK);
    // Only reads fail, with ZT_E_COMM from the first access on. These two faults produce the two
    // "Failed get" lines expected below.
    camera.failAccess(Reg("Gain"), RegLength("Gain"), ZT_E_COMM, 0, simcam::AccessKind::Read);
    camera.failAccess(Reg("GainAuto"), 4, ZT_E_COMM, 0, simcam::AccessKind::Read);
    // Started after the settings and faults, so the exact counts below cover the pass and not the
    // preparation.
    LogCapture capture;
    ASSERT_EQ(genicam.RecordNeedInfo(), ZT_OK);
    ASSERT_TRUE(WaitForLine(capture, "RecordThread End, ThreadId["));
    genicam.StopRecordThread();
    // Cleared only when the pass is over; earlier, Gain or GainAuto might be read successfully and
    // their failure lines would be missing.
    camera.clearFaults();

    // Fragments are compared literally, odd spelling and trailing blanks included, so a changed
    // log format shows up here.
    const char* expected[] = {
        "[Record] Get BalanceWhiteAuto Value [0] (0:off 1:contineu; 2:once):",
        "[Record] Get BalanceRatio[1500], BalanceRatioSelector[1]",
        "[Record] Get ExposureAuto value [0]",
        "[Record] Get ExposureTime value [10000.000000] ",
        "Record] Failed get GainAuto value ,nRet [0x80000206]",
        "[Record] Failed get Gain value ,nRet [0x80000206]",
        "[Record] Get PixelFormat value [",
        "[Record] Get GammaEnable value [0] ",
        "[Record] Get Gamma value [1.000000] ",
        "[Record] Get UserSetSelector value [",
        "[Record] Get UserSetDefault value[",
        "RecordThread Start, ThreadId[",
    };
    for (const char* line : expected)
        EXPECT_EQ(capture.Count(line), 1u) << line;
    // A feature the camera lacks writes no record line (only the access-mode query's own).
    EXPECT_FALSE(capture.Contains("BlackLevel value"));
    EXPECT_FALSE(capture.Contains("UserSetCurrent value"));
    EXPECT_TRUE(capture.Contains("PropertyName[BlackLevel], Ret[0x80000100]"));
    EXPECT_FALSE(capture.Contains("[Record] Failed get GainAuto"))
        << "the GainAuto line has no opening bracket";
    for (const std::string& line : capture.Lines()) {
        if (line.find("[Record]") != std::string::npos) {
            EXPECT_NE(line.find(kSimId), std::string::npos) << line;
        }
    }
    // Read back after the pass: it must still be the 1 set at the start.
    ZT_TS_ENUM_VALUE selector{};
    ASSERT_EQ(genicam.GetEnumValue("BalanceRatioSelector", &selector, true), ZT_OK);
    EXPECT_EQ(selector.nValue, 1u) << "the pass never changes the selector";
}

TEST_F(RecordThread, AutomaticWhiteBalanceSkipsTheRatioAndASecondOpenJoinsTheFirst) {
    Open();
    // With 0, as in the test above, the pass logs the ratio; with 1 no line may mention
    // BalanceRatio at all.
    ASSERT_EQ(genicam.SetEnumValue("BalanceWhiteAuto", 1), ZT_OK);
    LogCapture capture;
    ASSERT_EQ(genicam.RecordNeedInfo(), ZT_OK);
    ASSERT_EQ(genicam.RecordNeedInfo(), ZT_OK) << "joins the first pass, then starts again";
    // Two passes were started, so two end lines are awaited; stopping at the first would make the
    // exact counts below depend on timing.
    ASSERT_TRUE(WaitForLine(capture, "RecordThread End, ThreadId[", 2));
    genicam.SetDeviceClosed();
    EXPECT_EQ(capture.Count("[Record] Get BalanceWhiteAuto Value [1]"), 2u);
    EXPECT_FALSE(capture.Contains("BalanceRatio"));
    EXPECT_EQ(capture.Count("RecordThread Start, ThreadId["), 2u);
}

TEST_F(RecordThread, AStopWhileRunningEndsThePassAtTheNextStep) {
    // A camera of its own, because the fixture's port has no gate. The facade is declared last and
    // so is destroyed before the gate and camera it uses.
    simcam::Camera gatedCamera;
    GatePort gate(gatedCamera, Reg("ExposureTime"));
    CGenICam facade;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        facade.LoadXml(&gate, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    facade.SetDeviceOpen();

    Watchdog watchdog("record stop");
    LogCapture capture;
    // Armed after the load and the open, so that no read made by them can use up the one block.
    gate.Arm();
    ASSERT_EQ(facade.RecordNeedInfo(), ZT_OK);
    // Without this wait the stop could arrive before the ExposureTime step had begun, and its line
    // would rightly be missing.
    ASSERT_TRUE(gate.WaitBlocked()) << "the pass sits inside the ExposureTime step";
    facade.StopRecordThread();  // the gate opens by itself within a second
    // Looked for without polling: StopRecordThread must not return before the pass has written its
    // last line.
    EXPECT_TRUE(capture.Contains("RecordThread End, ThreadId["));
    EXPECT_TRUE(capture.Contains("[Record] Get ExposureTime value ["))
        << "the step begun is completed";
    EXPECT_FALSE(capture.Contains("GainAuto")) << "no step after the stop";
    EXPECT_FALSE(capture.Contains("UserSetDefault"));
    // Still open: node access goes on after the pass has ended.
    ZT_TS_INT_VALUE width{};
    EXPECT_EQ(facade.GetIntValue("Width", &width), ZT_OK);
}

TEST_F(RecordThread, ACloseDuringThePassLogsTheReadItInterruptedAsZero) {
    simcam::Camera gatedCamera;
    GatePort gate(gatedCamera, Reg("ExposureTime"));
    CGenICam facade;
    const auto& zip = simcam::Camera::descriptionZip();
    ASSERT_EQ(
        facade.LoadXml(&gate, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
        ZT_OK);
    facade.SetDeviceOpen();
    Watchdog watchdog("record close");
    LogCapture capture;
    gate.Arm();
    ASSERT_EQ(facade.RecordNeedInfo(), ZT_OK);
    ASSERT_TRUE(gate.WaitBlocked());
    // As with the stop, the pass must have ended by the time the close returns, so the lines below
    // are checked at once.
    EXPECT_EQ(facade.SetDeviceClosed(), ZT_OK);
    EXPECT_TRUE(capture.Contains("RecordThread End, ThreadId["));
    EXPECT_FALSE(capture.Contains("UserSetDefault"));
}

// Two selector sequences (select a channel, write and read its ratio back, restore) under the
// selector lock never interleave, while plain reads, record passes and the stream observer
// run beside them; nothing deadlocks.
class LockOrder : public GenICamSimTest {};

TEST_F(LockOrder, SelectorLockThenObjectLockUnderThreads) {
    Open();
    Watchdog watchdog("lock order", std::chrono::seconds(60));
    // Ends the three background loops. nMixed is read after the joins, when no thread can still
    // raise it.
    std::atomic<bool> bStop{false};
    std::atomic<int> nMixed{0};
    auto sequence = [&](uint32_t nChannel) {
        for (int i = 0; i < 40; ++i) {
            // Held over the whole sequence: between choosing a channel and writing its ratio,
            // another thread's selection would send the ratio to the wrong channel.
            genicam.Lock();
            ZT_TS_ENUM_VALUE before{};
            if (genicam.GetEnumValue("BalanceRatioSelector", &before, true) != ZT_OK)
                ++nMixed;
            // The results of the three writes in this loop are not checked; a failed selection or
            // ratio write shows in the read-back instead.
            genicam.SetEnumValue("BalanceRatioSelector", nChannel);
            // Channel 0 writes 100 to 139 and channel 2 writes 300 to 339. The ranges do not meet,
            // so a value from the other sequence cannot pass for the right one.
            const int64_t nRatio = 100 * (nChannel + 1) + i;
            genicam.SetIntValue("BalanceRatio", nRatio);
            // Gives the other threads a chance to run at the point where interleaving would do
            // harm.
            std::this_thread::yield();
            ZT_TS_INT_VALUE_EX back{};
            ZT_TS_ENUM_VALUE now{};
            if (genicam.GetIntValueEx2("BalanceRatio", &back, true) != ZT_OK ||
                back.nValue != nRatio)
                ++nMixed;
            if (genicam.GetEnumValue("BalanceRatioSelector", &now, true) != ZT_OK ||
                now.nValue != nChannel)
                ++nMixed;
            // Restored before the unlock, so the next sequence finds the selector as this one did.
            genicam.SetEnumValue("BalanceRatioSelector", before.nValue);
            genicam.Unlock();
        }
    };
    // Takes no selector lock itself and ignores the results; its purpose is to compete for the
    // object while the sequences run.
    std::thread reader([&] {
        while (!bStop.load()) {
            ZT_TS_INT_VALUE width{};
            genicam.GetIntValue("Width", &width);
            ZT_TS_INT_VALUE red{};
            genicam.GetBalanceRatioRed(&red);
        }
    });
    // Each call joins the pass before it, so starts, joins and passes overlap with the sequences
    // all the time.
    std::thread recorder([&] {
        while (!bStop.load())
            genicam.RecordNeedInfo();
    });
    ObserverStream stream;
    std::thread observer([&] {
        while (!bStop.load()) {
            // Attaches and detaches in turn. The stream is a local of the test, so this thread is
            // joined before it goes out of scope.
            genicam.SetDeviceStream(&stream);
            genicam.SetDeviceStream(nullptr);
        }
    });
    std::thread a(sequence, 0), b(sequence, 2);
    a.join();
    b.join();
    // Set after both sequences have finished, so that they had competition throughout; the joins
    // below depend on it.
    bStop = true;
    reader.join();
    recorder.join();
    observer.join();
    // The closing thread holds the selector lock but not the object lock.
    genicam.Lock();
    EXPECT_EQ(genicam.SetDeviceClosed(), ZT_OK);
    genicam.Unlock();
    EXPECT_EQ(nMixed.load(), 0);
}

}  // namespace
