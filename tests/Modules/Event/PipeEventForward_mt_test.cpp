// The owner's event forwarder against a tool's event pipe in this process: what reaches the
// pipe, in which batches, and what a vanished or foreign tool does to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Event/PipeEventForward.h"
#include "Modules/Pipe/PipeMessage.h"
#include "kit/EventPipeTool.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// The tests drive a CPipeEventForward directly, without a camera. Records name the event ids to
// let through, Start connects to the tool's pipe, and pushed events are then sent from a separate
// thread in batches. An EventPipeTool in the same process plays the receiver. The serial between
// the parentheses of kOwner must equal the name the tools are created with, or the two ends do not
// meet.
constexpr const char* kOwner = "Cam(FWD-1)";
constexpr uint16_t kWanted = 0x9007;
constexpr uint16_t kOther = 0x9002;

EventSelectorEntry Entry(const char* pName, uint16_t nId) {
    EventSelectorEntry entry{};
    std::snprintf(entry.chName, sizeof(entry.chName), "%s", pName);
    entry.nEventID = nId;
    return entry;
}

// The low time stamp doubles as a running number: it counts from nFirst to nFirst + nCount - 1.
// Push(forward, kWanted, 7, 1), for example, queues one event stamped 7.
void Push(CPipeEventForward& forward, uint16_t nId, uint32_t nFirst, uint32_t nCount) {
    for (uint32_t i = nFirst; i < nFirst + nCount; ++i) {
        ZT_TS_EVENT_INFO info{};
        std::snprintf(info.EventName, sizeof(info.EventName), "E%04x", nId);
        info.nEventID = nId;
        info.nTimestampLow = i;
        forward.PushbackToDataList(info);
    }
}

class PipeEventForwardTest : public IpcDirTest {};

TEST_F(PipeEventForwardTest, OnlyForwardedIdsGoOutInNumberedBatches) {
    EventPipeTool tool("FWD-1");
    ASSERT_TRUE(tool.Ok());
    CPipeEventForward forward;
    forward.AddRegisterEventRecord(Entry("Test", kWanted));
    ASSERT_EQ(forward.Start(kOwner, static_cast<uint32_t>(getpid())), ZT_OK);
    // These five carry stamps 0 to 4 just like the first wanted ones, so the event id is what
    // tells a leaked one apart.
    Push(forward, kOther, 0, 5);
    Push(forward, kWanted, 0, 25000);
    uint32_t nNext = 0;
    uint32_t nSeq = 0;
    // How the events fall into batches depends on the timing of the send thread, so the loop
    // counts events and not batches.
    while (nNext < 25000) {
        ZT_PIPE_MSG_HEAD head;
        std::vector<ZT_PIPE_EVENT_INFO> entries;
        ASSERT_TRUE(tool.NextBatch(&head, &entries)) << "after " << nNext;
        EXPECT_EQ(head.nReqId, ++nSeq);
        ASSERT_LE(entries.size(), kPipeMaxEventsPerBatch);
        for (const ZT_PIPE_EVENT_INFO& e : entries) {
            ASSERT_EQ(e.nEventId, kWanted);
            // Comparing with a running counter catches a lost, doubled or reordered event at the
            // first wrong stamp.
            ASSERT_EQ(e.nTimestampLow, nNext++);
        }
    }
    EXPECT_GE(nSeq, 3u);
    EXPECT_EQ(forward.ForwardedCount(), 25000u);
}

TEST_F(PipeEventForwardTest, AVanishedToolEndsSendingAndALaterStartResumes) {
    CPipeEventForward forward;
    {
        EventPipeTool tool("FWD-1");
        forward.AddRegisterEventRecord(Entry("Test", kWanted));
        // Process id 0 names no particular tool and is accepted, while a wrong non-zero id is
        // refused.
        ASSERT_EQ(forward.Start(kOwner, 0), ZT_OK);
        Push(forward, kWanted, 0, 1);
        ZT_PIPE_MSG_HEAD head;
        std::vector<ZT_PIPE_EVENT_INFO> entries;
        // Receiving one batch proves that the connection worked before the tool goes away at the
        // end of this block.
        ASSERT_TRUE(tool.NextBatch(&head, &entries));
    }
    // The tool is gone: the next send breaks and the send thread ends by itself.
    ASSERT_TRUE(PollUntil([&] {
        // A broken pipe is noticed on a send, so each poll queues another event to provoke one.
        Push(forward, kWanted, 0, 1);
        return !forward.IsStarted();
    }));
    EventPipeTool again("FWD-1");
    // The record is not added again, so it has to survive the end of the send thread.
    ASSERT_EQ(forward.Start(kOwner, 0), ZT_OK);
    Push(forward, kWanted, 7, 1);
    ZT_PIPE_MSG_HEAD head;
    std::vector<ZT_PIPE_EVENT_INFO> entries;
    ASSERT_TRUE(again.NextBatch(&head, &entries));
    // The batch number starts over with the new connection.
    EXPECT_EQ(head.nReqId, 1u);
    ASSERT_EQ(entries.size(), 1u);
    // The polling events above were stamped 0; a single entry stamped 7 shows that none of them
    // was carried over.
    EXPECT_EQ(entries[0].nTimestampLow, 7u);
}

TEST_F(PipeEventForwardTest, StartIsRefusedWithoutTheRightTool) {
    const struct {
        const char* pName;
        bool bTool;
        uint32_t nToolPid;
        uint32_t nStatus;
    } cases[] = {
        {"no tool listens", false, 0, ZT_E_NO_RESOURCE},
        {"another process serves the pipe", true, static_cast<uint32_t>(getpid()) + 1,
         ZT_E_ACCESS_DENIED},
        {"no serial in the owner name", true, 0, ZT_E_INVALID_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Declared outside the if so that the tool still listens while Start runs.
        std::unique_ptr<EventPipeTool> pTool;
        if (c.bTool)
            pTool = std::make_unique<EventPipeTool>("FWD-1");
        CPipeEventForward forward;
        // A tool does listen in this case, so the refusal comes from the owner name, which has no
        // serial in parentheses.
        const char* pOwner = c.nStatus == ZT_E_INVALID_PARAM ? "Cam" : kOwner;
        EXPECT_EQ(forward.Start(pOwner, c.nToolPid), c.nStatus);
        EXPECT_FALSE(forward.IsStarted());
    }
}

}  // namespace
