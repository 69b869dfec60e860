// A small GenTL consumer of our own: it drives a producer build through the whole standard
// sequence (init, system, interface and device lists, the description through the port,
// frames into announced buffers, events, close in order) and checks every answer against
// the standard's rules; then the same sequence with each step refused once, and closing out
// of order.
#include "ProducerHarness.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

using namespace producer_test;

namespace {

// What a failed call must leave in an out-handle.
void* const kUntouched = reinterpret_cast<void*>(uintptr_t{0x5EED});

// Runs the consumer's calls. With a fault scripted for one entry, that entry's first answer
// must be the fault and nothing may have happened: the same call then gives the answer it
// gives without the fault.
class Consumer {
  public:
    explicit Consumer(Producer& p) : p(p) {}

    // The 0 and 1 ask for no calls let through and one failure, so the very next call of the entry
    // is refused. Script the fault before the sequence starts: Pending expects the first checked
    // call of that entry to be the one that meets it.
    void ScriptFault(const char* entry, GC_ERROR error) {
        m_entry = entry;
        m_error = error;
        ASSERT_EQ(p.FailCall(entry, error, 0, 1), ZT_OK);
    }
    bool FaultSeen() const { return m_seen; }

    // The answer is compared only after a possible scripted refusal has been taken, so `expected`
    // may itself be an error, as with the timeout of an empty event queue. The callable can run
    // twice and must set its in/out sizes itself each time, or the second call would start from
    // what the refused one left there.
    template <class F>
    void Call(const char* entry, GC_ERROR expected, F&& call) {
        GC_ERROR e = call();
        if (Pending(entry)) {
            m_seen = true;
            EXPECT_EQ(e, m_error) << entry << ": the scripted fault";
            e = call();
        }
        EXPECT_EQ(e, expected) << entry;
    }
    template <class F>
    void Ok(const char* entry, F&& call) {
        Call(entry, GC_ERR_SUCCESS, call);
    }
    // A call that gives out a handle: a refused call leaves the out-handle alone.
    template <class H, class F>
    void Open(const char* entry, H* handle, F&& call) {
        *handle = static_cast<H>(kUntouched);
        GC_ERROR e = call();
        if (Pending(entry)) {
            m_seen = true;
            EXPECT_EQ(e, m_error) << entry << ": the scripted fault";
            // Checked before the repeat, because the successful second call overwrites the marker.
            EXPECT_EQ(static_cast<void*>(*handle), kUntouched)
                << entry << " wrote its handle on failure";
            e = call();
        }
        EXPECT_EQ(e, GC_ERR_SUCCESS) << entry;
        // Still holding the marker means success was reported without writing a handle; null means
        // a handle was written that names nothing. The two are told apart so that a failure says
        // which happened.
        EXPECT_NE(static_cast<void*>(*handle), kUntouched) << entry;
        EXPECT_NE(static_cast<void*>(*handle), nullptr) << entry;
    }
    // A text by the size convention: the size query with a null buffer counts the
    // terminator, the read returns the same size.
    template <class F>
    std::string Text(const char* entry, F&& query) {
        size_t size = 0;
        Ok(entry, [&] { return query(nullptr, &size); });
        if (size == 0)
            return "<empty>";
        // Filled with a non-zero byte so that the producer has to write the terminator itself. For
        // "abc" the size is 4 and strlen gives 3, and 3 + 1 matches. Were the terminator missing,
        // strlen would run on to the string's own one behind the four bytes, and 4 + 1 would not
        // match.
        std::string s(size, '\x7F');
        Ok(entry, [&] {
            // Set inside the callable, since a refused call may have changed the size and the
            // repeat must again be told the full capacity.
            size = s.size();
            return query(&s[0], &size);
        });
        EXPECT_EQ(size, s.size()) << entry;
        EXPECT_EQ(std::strlen(s.c_str()) + 1, s.size())
            << entry << ": terminated, and only at its end";
        s.resize(std::strlen(s.c_str()));
        return s;
    }
    // A fixed-size information answer of the expected data type.
    template <class T, class F>
    T Info(const char* entry, INFO_DATATYPE type, F&& query) {
        T v{};
        size_t size = 0;
        INFO_DATATYPE got = INFO_DATATYPE_UNKNOWN;
        Ok(entry, [&] {
            // Both in/out values are put back before each attempt, so the size and type checked
            // below come from the call that succeeded and not from a refused one.
            size = sizeof v;
            got = INFO_DATATYPE_UNKNOWN;
            return query(&got, &v, &size);
        });
        EXPECT_EQ(size, sizeof v) << entry;
        EXPECT_EQ(got, type) << entry;
        return v;
    }

    Producer& p;

  private:
    // True just for the first checked call of the scripted entry. It is asked after the call was
    // made, and the caller then sets m_seen, which ends the special treatment for the rest of this
    // Consumer's life. With no fault scripted m_entry is empty and nothing is ever pending.
    bool Pending(const char* entry) const {
        return !m_seen && !m_entry.empty() && m_entry == entry;
    }
    std::string m_entry;
    GC_ERROR m_error = GC_ERR_SUCCESS;
    // Stays set once the refusal was met. The faulted test reads it at the end to be sure that the
    // sequence really reached the entry.
    bool m_seen = false;
};

// Receives the data of a new-buffer event as raw bytes: the handle first, then the private pointer
// given at announcement. Order and types must stay as the GenTL standard lays them out, because
// EventGetData only sees an address and a size.
struct NewBuffer {
    BUFFER_HANDLE buffer;
    void* priv;
};

// Memory from aligned_alloc has to go back through free; the default deleter of unique_ptr would
// call delete on it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Big-endian feature register through the remote port.
void WriteFeature(Consumer& c, PORT_HANDLE port, const char* feature, uint32_t value) {
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
    // Shifting builds the bytes independently of the host's byte order: a Width of 64 goes out as
    // 00 00 00 40.
    const uint8_t be[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                           uint8_t(value)};
    c.Ok("GCWritePort", [&] {
        // The size is in/out, so it is set afresh for each attempt.
        size_t n = sizeof be;
        return c.p.GCWritePort(port, address, be, &n);
    });
}

uint32_t ReadFeature(Consumer& c, PORT_HANDLE port, const char* feature) {
    uint64_t address = 0;
    uint32_t length = 0;
    // An ASSERT is not possible here because gtest's fatal checks return without a value and this
    // function returns one.
    EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
    uint8_t be[4] = {};
    c.Ok("GCReadPort", [&] {
        size_t n = sizeof be;
        return c.p.GCReadPort(port, address, be, &n);
    });
    // The casts come before the shifts: a plain uint8_t would be promoted to int, and a top byte
    // of 0x80 or more would be shifted into the sign bit.
    return uint32_t(be[0]) << 24 | uint32_t(be[1]) << 16 | uint32_t(be[2]) << 8 | be[3];
}

// The whole sequence on the first camera of the first interface, `frames` frames through
// three announced buffers and one the producer allocates.
// bCxpCodes: the build names pixel formats by the grabber's own codes.
void RunStandardSequence(Consumer& c, uint32_t frames, bool bCxpCodes = false) {
    // Calls made straight on `p` are the ones that must be refused by the rules, and they go
    // around the fault bookkeeping. Apart from the TLOpen just below, each comes after a checked
    // call of the same entry, which has already used up any scripted fault. Keep that order when
    // adding checks, or a bare call would swallow the fault.
    Producer& p = c.p;
    // The library.
    TL_HANDLE tl = nullptr;
    // With a fault scripted for TLOpen, this early call must still answer "not initialised" and
    // leave the fault for the checked TLOpen that follows.
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED) << "nothing before GCInitLib";
    c.Ok("GCInitLib", [&] { return p.GCInitLib(); });
    // Initialising is not counted: the second call is refused, and the single GCCloseLib at the
    // end is enough to shut the library.
    EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);

    // System module and interface list.
    c.Open("TLOpen", &tl, [&] { return p.TLOpen(&tl); });
    bool8_t changed = 0;
    c.Ok("TLUpdateInterfaceList",
         [&] { return p.TLUpdateInterfaceList(tl, &changed, GENTL_INFINITE); });
    EXPECT_EQ(changed, 1) << "the first list is a change";
    uint32_t interfaces = 0;
    c.Ok("TLGetNumInterfaces", [&] { return p.TLGetNumInterfaces(tl, &interfaces); });
    // Fatal, since everything below works on index 0.
    ASSERT_GT(interfaces, 0u);
    const std::string ifId = c.Text(
        "TLGetInterfaceID", [&](char* b, size_t* n) { return p.TLGetInterfaceID(tl, 0, b, n); });
    EXPECT_EQ(c.Text("TLGetInterfaceInfo",
                     [&](char* b, size_t* n) {
                         return p.TLGetInterfaceInfo(tl, ifId.c_str(), INTERFACE_INFO_ID, nullptr,
                                                     b, n);
                     }),
              ifId);
    {
        // Only type and size are asked for, with a null buffer: the data type has to be reported
        // even when no text is fetched.
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t n = 0;
        c.Ok("TLGetInterfaceInfo", [&] {
            return p.TLGetInterfaceInfo(tl, ifId.c_str(), INTERFACE_INFO_TLTYPE, &type, nullptr,
                                        &n);
        });
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
    }

    // Interface module and device list.
    IF_HANDLE ifh = nullptr;
    c.Open("TLOpenInterface", &ifh, [&] { return p.TLOpenInterface(tl, ifId.c_str(), &ifh); });
    // A separate variable, so that the refused second open cannot disturb the handle the rest of
    // the sequence uses.
    IF_HANDLE again = nullptr;
    EXPECT_EQ(p.TLOpenInterface(tl, ifId.c_str(), &again), GC_ERR_RESOURCE_IN_USE);
    c.Ok("IFUpdateDeviceList", [&] { return p.IFUpdateDeviceList(ifh, &changed, 1000); });
    uint32_t devices = 0;
    c.Ok("IFGetNumDevices", [&] { return p.IFGetNumDevices(ifh, &devices); });
    ASSERT_GT(devices, 0u);
    const std::string devId =
        c.Text("IFGetDeviceID", [&](char* b, size_t* n) { return p.IFGetDeviceID(ifh, 0, b, n); });
    // Asked three times through the interface: before the device is opened, while it is open and
    // after it was closed. It needs `ifh`, so the last question has to come before IFClose.
    auto accessStatus = [&] {
        return c.Info<int32_t>(
            "IFGetDeviceInfo", INFO_DATATYPE_INT32, [&](INFO_DATATYPE* t, int32_t* v, size_t* n) {
                return p.IFGetDeviceInfo(ifh, devId.c_str(), DEVICE_INFO_ACCESS_STATUS, t, v, n);
            });
    };
    EXPECT_EQ(accessStatus(), DEVICE_ACCESS_STATUS_READWRITE);

    // Device module and its description.
    DEV_HANDLE dev = nullptr;
    c.Open("IFOpenDevice", &dev,
           [&] { return p.IFOpenDevice(ifh, devId.c_str(), DEVICE_ACCESS_CONTROL, &dev); });
    EXPECT_EQ(accessStatus(), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    PORT_HANDLE port = nullptr;
    c.Open("DevGetPort", &port, [&] { return p.DevGetPort(dev, &port); });
    uint32_t urls = 0;
    c.Ok("GCGetNumPortURLs", [&] { return p.GCGetNumPortURLs(port, &urls); });
    ASSERT_GE(urls, 1u);
    const std::string url = c.Text("GCGetPortURLInfo", [&](char* b, size_t* n) {
        return p.GCGetPortURLInfo(port, 0, URL_INFO_URL, nullptr, b, n);
    });
    LocalUrl local;
    // Address and length from the URL drive all the reads that follow, so a URL that does not
    // parse ends the run here.
    ASSERT_TRUE(ParseLocalUrl(url, &local)) << url;
    EXPECT_EQ(c.Info<uint64_t>("GCGetPortURLInfo", INFO_DATATYPE_UINT64,
                               [&](INFO_DATATYPE* t, uint64_t* v, size_t* n) {
                                   return p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, t, v, n);
                               }),
              local.length);
    std::vector<uint8_t> description(local.length);
    for (uint64_t off = 0; off < local.length;) {
        size_t n = 0;
        c.Ok("GCReadPort", [&] {
            // The piece is worked out anew for each attempt, because `n` is in/out. A description
            // of 10000 bytes is fetched as 4096, 4096 and 1808.
            n = std::min<uint64_t>(4096, local.length - off);
            return p.GCReadPort(port, local.address + off, description.data() + off, &n);
        });
        // The offset moves on by what was really delivered, which may be less than asked. A
        // successful read of nothing would otherwise keep this loop running for ever.
        ASSERT_GT(n, 0u);
        off += n;
    }
    const bool zipped = local.name.size() > 4 && local.name.substr(local.name.size() - 4) == ".zip";
    const std::string head(description.begin(), description.begin() + 5);
    // Zip archives begin with "PK" and plain descriptions with the XML declaration, so the content
    // has to agree with the file name in the URL.
    EXPECT_EQ(head.substr(0, zipped ? 2 : 5), zipped ? "PK" : "<?xml") << local.name;
    {
        uint8_t past[4];
        size_t n = sizeof past;
        EXPECT_EQ(p.GCReadPort(port, local.address + local.length, past, &n),
                  GC_ERR_INVALID_ADDRESS)
            << "nothing past the description";
    }
    // Set before the payload size is asked for, since the buffers are sized from it. The frame
    // loop expects the same 64 and 8 back from each delivered buffer.
    WriteFeature(c, port, "Width", 64);
    WriteFeature(c, port, "Height", 8);
    EXPECT_EQ(ReadFeature(c, port, "Width"), 64u);

    // Data stream and buffers.
    uint32_t streams = 0;
    c.Ok("DevGetNumDataStreams", [&] { return p.DevGetNumDataStreams(dev, &streams); });
    ASSERT_GE(streams, 1u);
    const std::string dsId = c.Text("DevGetDataStreamID", [&](char* b, size_t* n) {
        return p.DevGetDataStreamID(dev, 0, b, n);
    });
    DS_HANDLE ds = nullptr;
    c.Open("DevOpenDataStream", &ds, [&] { return p.DevOpenDataStream(dev, dsId.c_str(), &ds); });
    auto streamSize = [&](STREAM_INFO_CMD cmd) {
        return c.Info<size_t>(
            "DSGetInfo", INFO_DATATYPE_SIZET,
            [&](INFO_DATATYPE* t, size_t* v, size_t* n) { return p.DSGetInfo(ds, cmd, t, v, n); });
    };
    auto streamFlag = [&](STREAM_INFO_CMD cmd) {
        return c.Info<bool8_t>(
            "DSGetInfo", INFO_DATATYPE_BOOL8,
            [&](INFO_DATATYPE* t, bool8_t* v, size_t* n) { return p.DSGetInfo(ds, cmd, t, v, n); });
    };
    const size_t payload = streamSize(STREAM_INFO_PAYLOAD_SIZE);
    const size_t alignment = streamSize(STREAM_INFO_BUF_ALIGNMENT);
    // At least one byte for each of the 64 x 8 pixels, that is 512.
    ASSERT_GE(payload, 64u * 8u);
    ASSERT_GT(alignment, 0u);
    // aligned_alloc wants a size that is a multiple of the alignment. With an alignment of 64, a
    // payload of 520 becomes (520 + 63) / 64 * 64 = 576, while 512 stays 512. The producer is
    // still told the payload and not the rounded size.
    const size_t rounded = (payload + alignment - 1) / alignment * alignment;
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> memory;
    memory.reserve(3);  // their addresses are the private pointers
    std::vector<BUFFER_HANDLE> buffers;
    for (int i = 0; i < 3; ++i) {
        memory.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded)));
        BUFFER_HANDLE b = nullptr;
        c.Open("DSAnnounceBuffer", &b, [&] {
            // The private pointer is the address of the unique_ptr, not of the image memory, so a
            // producer that mixed up base and private pointer would be noticed.
            return p.DSAnnounceBuffer(ds, memory.back().get(), payload, &memory.back(), &b);
        });
        buffers.push_back(b);
    }
    BUFFER_HANDLE own = nullptr;
    // `own` serves twice: its address is the private pointer, distinct from the three others, and
    // it also receives the handle.
    c.Open("DSAllocAndAnnounceBuffer", &own,
           [&] { return p.DSAllocAndAnnounceBuffer(ds, payload, &own, &own); });
    buffers.push_back(own);
    // A set drops duplicates, so two buffers sharing one handle would bring the count below 4.
    EXPECT_EQ(std::set<BUFFER_HANDLE>(buffers.begin(), buffers.end()).size(), 4u)
        << "one handle per buffer";
    EXPECT_EQ(streamSize(STREAM_INFO_NUM_ANNOUNCED), 4u);
    for (BUFFER_HANDLE b : buffers)
        c.Ok("DSQueueBuffer", [&] { return p.DSQueueBuffer(ds, b); });
    EXPECT_EQ(streamSize(STREAM_INFO_NUM_QUEUED), 4u);

    // Events, acquisition, frames.
    EVENT_HANDLE newBuffer = nullptr, remote = nullptr;
    // Registered before the acquisition starts, so that the first frame already has an event to be
    // reported to.
    c.Open("GCRegisterEvent", &newBuffer,
           [&] { return p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &newBuffer); });
    c.Open("GCRegisterEvent", &remote,
           [&] { return p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &remote); });
    {
        uint8_t data[96];
        size_t n = sizeof data;
        // Nothing has been sent yet, and a timeout of 0 returns at once. This is also the first
        // EventGetData of the run, so a fault scripted for that entry is met here and not in the
        // frame loop.
        c.Call("EventGetData", GC_ERR_TIMEOUT, [&] { return p.EventGetData(remote, data, &n, 0); });
    }
    // The stream is started before the camera, so that it is ready when the first frame arrives.
    // Stopping goes the other way round, camera first.
    c.Ok("DSStartAcquisition",
         [&] { return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); });
    EXPECT_EQ(streamFlag(STREAM_INFO_IS_GRABBING), 1);
    WriteFeature(c, port, "AcquisitionStart", 1);
    // Starting from 0 means that the first frame id must be at least 1.
    uint64_t lastId = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        NewBuffer nb{};
        size_t n = sizeof nb;
        c.Ok("EventGetData", [&] {
            n = sizeof nb;
            return p.EventGetData(newBuffer, &nb, &n, 5000);
        });
        ASSERT_EQ(n, sizeof nb);
        const auto at = std::find(buffers.begin(), buffers.end(), nb.buffer);
        ASSERT_NE(at, buffers.end()) << "a buffer of ours";
        // Positions 0 to 2 are the consumer's own memory and position 3 is the buffer the producer
        // allocated; the checks on private pointer and base address branch on this.
        const size_t k = static_cast<size_t>(at - buffers.begin());
        EXPECT_EQ(nb.priv, k < 3 ? static_cast<void*>(&memory[k]) : static_cast<void*>(&own));
        auto flag = [&](BUFFER_INFO_CMD cmd) {
            return c.Info<bool8_t>("DSGetBufferInfo", INFO_DATATYPE_BOOL8,
                                   [&](INFO_DATATYPE* t, bool8_t* v, size_t* s) {
                                       return p.DSGetBufferInfo(ds, nb.buffer, cmd, t, v, s);
                                   });
        };
        auto size = [&](BUFFER_INFO_CMD cmd) {
            return c.Info<size_t>("DSGetBufferInfo", INFO_DATATYPE_SIZET,
                                  [&](INFO_DATATYPE* t, size_t* v, size_t* s) {
                                      return p.DSGetBufferInfo(ds, nb.buffer, cmd, t, v, s);
                                  });
        };
        auto u64 = [&](BUFFER_INFO_CMD cmd) {
            return c.Info<uint64_t>("DSGetBufferInfo", INFO_DATATYPE_UINT64,
                                    [&](INFO_DATATYPE* t, uint64_t* v, size_t* s) {
                                        return p.DSGetBufferInfo(ds, nb.buffer, cmd, t, v, s);
                                    });
        };
        void* base = c.Info<void*>(
            "DSGetBufferInfo", INFO_DATATYPE_PTR, [&](INFO_DATATYPE* t, void** v, size_t* s) {
                return p.DSGetBufferInfo(ds, nb.buffer, BUFFER_INFO_BASE, t, v, s);
            });
        if (k < 3) {
            EXPECT_EQ(base, memory[k].get());
        }
        // Holds for the producer's own allocation too, whose address the consumer did not choose.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % alignment, 0u);
        EXPECT_EQ(flag(BUFFER_INFO_NEW_DATA), 1);
        EXPECT_EQ(flag(BUFFER_INFO_IS_QUEUED), 0) << "delivered buffers belong to the consumer";
        EXPECT_EQ(flag(BUFFER_INFO_IS_INCOMPLETE), 0);
        EXPECT_EQ(size(BUFFER_INFO_SIZE), payload);
        EXPECT_LE(size(BUFFER_INFO_SIZE_FILLED), payload);
        EXPECT_EQ(size(BUFFER_INFO_WIDTH), 64u);
        EXPECT_EQ(size(BUFFER_INFO_HEIGHT), 8u);
        const uint64_t ns = u64(BUFFER_INFO_PIXELFORMAT_NAMESPACE);
        EXPECT_EQ(ns, bCxpCodes ? 1000u : 4u) << "the grabber's own codes, else PFNC";
        const uint64_t id = u64(BUFFER_INFO_FRAMEID);
        // Ids must rise but may leave gaps, so a skipped frame alone does not fail the run.
        EXPECT_GT(id, lastId) << "frame ids rise";
        lastId = id;
        // Gives the buffer back to the producer. Only four exist, so a run of six frames depends
        // on their being used again.
        c.Ok("DSQueueBuffer", [&] { return p.DSQueueBuffer(ds, nb.buffer); });
    }

    // Stop, empty the queues, let go of the events and the buffers.
    WriteFeature(c, port, "AcquisitionStop", 1);
    c.Ok("DSStopAcquisition", [&] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
    EXPECT_EQ(streamFlag(STREAM_INFO_IS_GRABBING), 0);
    // Discards what is still queued or waiting for delivery, so that the producer holds no buffer
    // when the revoking starts.
    c.Ok("DSFlushQueue", [&] { return p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD); });
    EXPECT_EQ(streamSize(STREAM_INFO_NUM_QUEUED), 0u);
    EXPECT_EQ(streamSize(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
    c.Ok("GCUnregisterEvent", [&] { return p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER); });
    c.Ok("GCUnregisterEvent", [&] { return p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE); });
    {
        NewBuffer nb{};
        size_t n = sizeof nb;
        EXPECT_EQ(p.EventGetData(newBuffer, &nb, &n, 0), GC_ERR_INVALID_HANDLE)
            << "an unregistered event";
    }
    for (size_t k = 0; k < buffers.size(); ++k) {
        // Both start at the marker, so a successful call that writes neither is noticed. For the
        // producer's buffer a null base has to be written, not just left out.
        void* base = kUntouched;
        void* priv = kUntouched;
        c.Ok("DSRevokeBuffer", [&] { return p.DSRevokeBuffer(ds, buffers[k], &base, &priv); });
        // The caller's memory comes back; the producer's own is freed by it.
        EXPECT_EQ(base, k < 3 ? static_cast<void*>(memory[k].get()) : nullptr);
        EXPECT_EQ(priv, k < 3 ? static_cast<void*>(&memory[k]) : static_cast<void*>(&own));
    }
    EXPECT_EQ(streamSize(STREAM_INFO_NUM_ANNOUNCED), 0u);

    // Close in order; every closed handle is refused from then on.
    uint32_t u = 0;
    // A valid size pointer makes the next call an ordinary size query, which leaves the closed
    // handle as the only reason to refuse it.
    size_t n = 8;
    c.Ok("DSClose", [&] { return p.DSClose(ds); });
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_ID, nullptr, nullptr, &n), GC_ERR_INVALID_HANDLE);
    c.Ok("DevClose", [&] { return p.DevClose(dev); });
    EXPECT_EQ(p.DevGetNumDataStreams(dev, &u), GC_ERR_INVALID_HANDLE);
    uint8_t reg[4];
    n = sizeof reg;
    EXPECT_EQ(p.GCReadPort(port, 0, reg, &n), GC_ERR_INVALID_HANDLE)
        << "the port goes with its device";
    EXPECT_EQ(accessStatus(), DEVICE_ACCESS_STATUS_READWRITE) << "free again";
    c.Ok("IFClose", [&] { return p.IFClose(ifh); });
    EXPECT_EQ(p.IFGetNumDevices(ifh, &u), GC_ERR_INVALID_HANDLE);
    c.Ok("TLClose", [&] { return p.TLClose(tl); });
    EXPECT_EQ(p.TLGetNumInterfaces(tl, &u), GC_ERR_INVALID_HANDLE);
    c.Ok("GCCloseLib", [&] { return p.GCCloseLib(); });
    // The library is back where the sequence began, which is what lets the same process run it a
    // second time.
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
}

// A build loaded and back at its defaults, its library closed.
void Fresh(Producer& p) {
    // The result is dropped because a library that is already closed answers with an error, which
    // is fine here.
    p.GCCloseLib();  // a previous test may have left it open
    EXPECT_EQ(p.Reset(), ZT_OK);
}

// Its test body runs once for each entry of Variants(), with the build's file and pixel format
// setting taken from the parameter.
class EachBuild : public ::testing::TestWithParam<Variant> {};

// gtest accepts only unique names made of letters, digits and underscores, so the tags have to
// keep to that.
std::string BuildName(const ::testing::TestParamInfo<Variant>& info) {
    return info.param.tag;
}

}  // namespace

TEST_P(EachBuild, AnswersTheStandardSequenceByTheRules) {
    Producer p(GetParam().file);
    ASSERT_TRUE(p.ok());
    Fresh(p);
    Consumer c(p);
    // A failed ASSERT inside the helper only returns from the helper. The wrapper turns it into an
    // end of the test, so the second run does not start on a half-open library.
    ASSERT_NO_FATAL_FAILURE(RunStandardSequence(c, 6, GetParam().cxpCodes));
    // And once more in the same process: closing left nothing behind.
    ASSERT_NO_FATAL_FAILURE(RunStandardSequence(c, 2, GetParam().cxpCodes));
}

INSTANTIATE_TEST_SUITE_P(Builds, EachBuild, ::testing::ValuesIn(Variants()), BuildName);

// Every step of the sequence refused once (standard and producer-specific values alike):
// the refusal is what the consumer sees, it changes nothing, and the same call then works.
TEST(FaultedSequence, EachStepRefusedOnceChangesNothing) {
    Producer p("libZtProducerVIR.so");
    ASSERT_TRUE(p.ok());
    // Each name must be called through the Consumer somewhere in RunStandardSequence; an entry
    // that is not reached fails the FaultSeen check below.
    const char* const entries[] = {
        "GCInitLib",
        "TLOpen",
        "TLUpdateInterfaceList",
        "TLGetNumInterfaces",
        "TLGetInterfaceID",
        "TLGetInterfaceInfo",
        "TLOpenInterface",
        "IFUpdateDeviceList",
        "IFGetNumDevices",
        "IFGetDeviceID",
        "IFGetDeviceInfo",
        "IFOpenDevice",
        "DevGetPort",
        "GCGetNumPortURLs",
        "GCGetPortURLInfo",
        "GCReadPort",
        "GCWritePort",
        "DevGetNumDataStreams",
        "DevGetDataStreamID",
        "DevOpenDataStream",
        "DSGetInfo",
        "DSAnnounceBuffer",
        "DSAllocAndAnnounceBuffer",
        "DSQueueBuffer",
        "GCRegisterEvent",
        "EventGetData",
        "DSStartAcquisition",
        "DSGetBufferInfo",
        "DSStopAcquisition",
        "DSFlushQueue",
        "GCUnregisterEvent",
        "DSRevokeBuffer",
        "DSClose",
        "DevClose",
        "IFClose",
        "TLClose",
        "GCCloseLib",
    };
    // Handed out in turn by position: entry 0, GCInitLib, gets GC_ERR_IO and entry 4,
    // TLGetInterfaceID, gets -30001. EventGetData is entry 25 and so gets GC_ERR_IO again, which
    // can be told from the timeout its first call expects. Reordering the list changes these
    // pairs.
    const GC_ERROR errors[] = {GC_ERR_IO, GC_ERR_TIMEOUT, GC_ERR_BUSY, GC_ERR_RESOURCE_EXHAUSTED,
                               -30001};
    size_t i = 0;
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        // One Producer serves all the rounds, so each begins with the library closed and the
        // defaults restored, even if the round before stopped halfway.
        Fresh(p);
        Consumer c(p);
        c.ScriptFault(entry, errors[i++ % (sizeof errors / sizeof errors[0])]);
        ASSERT_NO_FATAL_FAILURE(RunStandardSequence(c, 2));
        EXPECT_TRUE(c.FaultSeen()) << "the sequence never called it";
    }
    // A null entry clears every scripted fault, so none is left for later tests in the same
    // process.
    p.FailCall(nullptr, 0, 0, 0);
}

// Closing the library with everything open and acquiring: a waiting consumer is woken, every
// handle is refused afterwards, and the library starts again from scratch.
TEST(OutOfOrderClose, ClosingTheLibraryEndsEverythingBelowIt) {
    OpenProducer o("libZtProducerVIR.so");
    ASSERT_TRUE(o.p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    DEV_HANDLE dev = o.OpenDevice(h, 0);
    PORT_HANDLE port = o.Port(dev);
    DS_HANDLE ds = o.OpenStream(dev);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(o.p.DSAllocAndAnnounceBuffer(ds, 1 << 20, nullptr, &b), GC_ERR_SUCCESS);
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(o.p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    // No buffer queued: nothing can arrive, the waiter waits until the close.
    std::atomic<GC_ERROR> waited{GC_ERR_SUCCESS};
    // The thread works on locals by reference, so it has to be joined before they go out of scope.
    std::thread waiter([&] {
        NewBuffer nb{};
        size_t n = sizeof nb;
        waited = o.p.EventGetData(ev, &nb, &n, GENTL_INFINITE);
    });
    // The close may only come once the thread is inside the wait. Were the library closed first,
    // the late call would find it uninitialised and not be woken with GC_ERR_ABORT.
    EXPECT_TRUE(o.p.WaitingIn("EventGetData:waiting"));
    ASSERT_EQ(o.p.GCCloseLib(), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited.load(), GC_ERR_ABORT) << "the waiting consumer is woken";
    // Everything is gone; without the library even the checks say "not initialised".
    uint32_t u = 0;
    EXPECT_EQ(o.p.DSQueueBuffer(ds, b), GC_ERR_NOT_INITIALIZED);
    // The same stale handles are tried again with the library running. Now the refusal must come
    // from the handles themselves, so a new start may not bring old ones back to life.
    ASSERT_EQ(o.p.GCInitLib(), GC_ERR_SUCCESS);
    size_t n = 4;
    uint8_t reg[4];
    EXPECT_EQ(o.p.DSQueueBuffer(ds, b), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(o.p.GCReadPort(port, 0, reg, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(o.p.DevGetNumDataStreams(dev, &u), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(o.p.IFGetNumDevices(h, &u), GC_ERR_INVALID_HANDLE);
    // Tried before TLOpen is called again, while `o.tl` still holds the handle from before the
    // close.
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &u), GC_ERR_INVALID_HANDLE);
    // A fresh start finds the camera free.
    ASSERT_EQ(o.p.TLOpen(&o.tl), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.TLUpdateInterfaceList(o.tl, nullptr, 0), GC_ERR_SUCCESS);
    IF_HANDLE h2 = o.OpenInterface(0);
    EXPECT_NE(o.OpenDevice(h2, 0), nullptr);
}
