// Device files (the file-access operations) and the user sets kept in them.
#include "SimDevice.h"

#include <cstring>

namespace simcam {

// Packs the persistent registers into one blob: an 8-byte header with magic and count, then per
// value a 12-byte record head (address, key, length) and the bytes. One 4-byte register alone
// gives 8 + 12 + 4 = 24 bytes.
std::vector<uint8_t> Camera::Impl::SaveSet() {
    std::vector<uint8_t> blob(8);
    uint32_t count = 0;
    auto add = [&](const Reg& r, uint32_t key, const std::vector<uint8_t>& v) {
        // Kept as an index, since the resize may move the buffer.
        size_t at = blob.size();
        blob.resize(at + 12 + v.size());
        PutBE(&blob[at], 4, r.address);
        PutBE(&blob[at + 4], 4, key);
        PutBE(&blob[at + 8], 4, r.length);
        std::memcpy(&blob[at + 12], v.data(), v.size());
        ++count;
    };
    for (Reg& r : m_map.All()) {
        if (!r.def->persist)
            continue;
        if (!r.selector) {
            add(r, kNoKey, r.bytes);
            continue;
        }
        // Walks the selector's listed entries rather than the stored ones, so an entry not used so
        // far is saved too, with its factory value.
        for (const EnumDef& e : r.selector->def->entries)
            add(r, static_cast<uint32_t>(e.value), m_map.ValueAt(r, e.value));
    }
    // The header comes last because the count is known only now.
    PutBE(&blob[0], 4, kUserSetMagic);
    PutBE(&blob[4], 4, count);
    return blob;
}

// Works in two passes: every record is parsed and checked into items first, then all are applied
// together. A failure in either pass leaves the register values as they were. An empty blob means
// nothing was saved and has its own status.
Status Camera::Impl::LoadSet(const std::vector<uint8_t>& blob) {
    if (blob.empty())
        return ZT_E_NO_DATA;
    if (blob.size() < 8 || GetBE(&blob[0], 4) != kUserSetMagic)
        return ZT_E_INVALID_PARAM;
    uint32_t count = static_cast<uint32_t>(GetBE(&blob[4], 4));
    struct Item {
        Reg* reg;
        uint32_t key;
        std::vector<uint8_t> value;
    };
    std::vector<Item> items;
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes blob.size(), so the subtraction cannot wrap.
        if (blob.size() - at < 12)
            return ZT_E_INVALID_PARAM;
        uint64_t address = GetBE(&blob[at], 4);
        uint32_t key = static_cast<uint32_t>(GetBE(&blob[at + 4], 4));
        uint32_t len = static_cast<uint32_t>(GetBE(&blob[at + 8], 4));
        at += 12;
        Reg* r = m_map.Find(address, 1);
        // Find accepts an address inside a register, so the start is compared as well. The key
        // must also agree with the register: kNoKey exactly when it has no selector.
        if (!r || r->address != address || !r->def->persist || r->length != len ||
            blob.size() - at < len || (key == kNoKey) != (r->selector == nullptr))
            return ZT_E_INVALID_PARAM;
        Item it{r, key, std::vector<uint8_t>(blob.begin() + at, blob.begin() + at + len)};
        // An integer with pMax set skips CheckValue here, while the other values of the set are
        // not yet applied.
        if (r->def->kind != Kind::Integer || !r->def->pMax) {
            Status s = CheckValue(*r, it.value);
            if (s != ZT_OK)
                return s;
        }
        items.push_back(std::move(it));
        at += len;
    }
    if (at != blob.size())
        return ZT_E_INVALID_PARAM;
    // Check the geometry on the values to come before touching anything.
    std::vector<std::pair<Reg*, std::vector<uint8_t>>> before;
    // The new values go into the live registers because I() reads the geometry from there.
    // before[i] keeps what items[i] replaced.
    for (Item& it : items) {
        std::vector<uint8_t>& dst =
            it.key == kNoKey ? it.reg->bytes : m_map.ValueAt(*it.reg, it.key);
        before.emplace_back(it.reg, dst);
        dst = it.value;
    }
    // Size and offset are judged together: width 1920 at offset 128 needs a sensor at least 2048
    // wide.
    bool fits = I(kWidth) >= 16 && I(kHeight) >= 2 && I(kWidth) + I(kOffsetX) <= I(kSensorWidth) &&
                I(kHeight) + I(kOffsetY) <= I(kSensorHeight) && I(kWidth) % 4 == 0 &&
                I(kHeight) % 2 == 0 && I(kOffsetX) % 2 == 0 && I(kOffsetY) % 2 == 0;
    if (!fits) {
        // Undone backwards so that a register listed twice ends with the value it had before its
        // first record, not the one in between.
        for (size_t i = items.size(); i-- > 0;) {
            std::vector<uint8_t>& dst = items[i].key == kNoKey
                                            ? items[i].reg->bytes
                                            : m_map.ValueAt(*items[i].reg, items[i].key);
            dst = before[i].second;
        }
        return ZT_E_INVALID_PARAM;
    }
    return ZT_OK;
}

Status Camera::Impl::UserSetLoad() {
    int64_t set = I(kUserSetSel);
    if (set == 0) {
        // Set 0 is the factory set and has no file to read. Registers that are not persistent keep
        // their current values.
        for (Reg& r : m_map.All())
            if (r.def->persist) {
                r.bytes = r.initial;
                r.perSelector.clear();
            }
        return ZT_OK;
    }
    // An open file may be half written, so the set is neither loaded from it nor, in UserSetSave,
    // stored over it.
    if (m_arrFiles[set].open)
        return ZT_E_BAD_STATE;
    return LoadSet(m_arrFiles[set].data);
}

Status Camera::Impl::UserSetSave() {
    int64_t set = I(kUserSetSel);
    if (set == 0)
        return ZT_E_ACCESS_DENIED;  // the factory set is fixed
    if (m_arrFiles[set].open)
        return ZT_E_BAD_STATE;
    m_arrFiles[set].data = SaveSet();
    return ZT_OK;
}

// Runs the selected operation on the selected file, with parameters kept per file. The outcome is
// left in f.status (0 done, 1 refused) and f.result (bytes moved); an unknown operation counts as
// refused.
void Camera::Impl::FileExecute() {
    DevFile& f = SelectedFile();
    int64_t key = I(kFileSel);
    uint32_t op = static_cast<uint32_t>(IAt(kFileOpSel, key));
    uint32_t mode = static_cast<uint32_t>(IAt(kFileMode, key));
    uint64_t offset = static_cast<uint64_t>(IAt(kFileOffset, key));
    uint64_t length = static_cast<uint64_t>(IAt(kFileLength, key));
    std::vector<uint8_t>& buf = m_arrTags[kFileBuffer]->bytes;
    bool ok = false;
    f.result = 0;
    switch (op) {
        case kFileOpen:
            if (!f.open) {
                f.open = true;
                f.mode = mode;
                // Opening for write empties the file at once, before any data arrives.
                if (mode == kModeWrite)
                    f.data.clear();
                ok = true;
            }
            break;
        case kFileClose:
            ok = f.open;
            f.open = false;
            break;
        case kFileRead:
            // An offset equal to the file size succeeds with 0 bytes, which marks the end; beyond
            // it the read is refused. At offset 90 of a 100-byte file, length 64 returns 10.
            if (f.open && f.mode != kModeWrite && length <= buf.size() && offset <= f.data.size()) {
                uint64_t n = std::min<uint64_t>(length, f.data.size() - offset);
                std::memcpy(buf.data(), f.data.data() + offset, n);
                f.result = static_cast<uint32_t>(n);
                ok = true;
            }
            break;
        case kFileWrite:
            // The offset may not pass the current end, so a file grows without gaps. The two size
            // checks before the sum also keep offset + length from wrapping.
            if (f.open && f.mode != kModeRead && length <= buf.size() && offset <= f.data.size() &&
                offset + length <= m_config.fileCapacity) {
                // A write inside the file keeps the bytes after it.
                if (offset + length > f.data.size())
                    f.data.resize(offset + length);
                std::memcpy(f.data.data() + offset, buf.data(), length);
                f.result = static_cast<uint32_t>(length);
                ok = true;
            }
            break;
        case kFileDelete:
            if (!f.open) {
                f.data.clear();
                ok = true;
            }
            break;
    }
    f.status = ok ? 0 : 1;
}

void Camera::Impl::PowerCycle() {
    m_bAcquiring = false;
    m_bWaitStartTrigger = false;
    m_nPendingFrames = 0;
    m_queTx.clear();
    m_queRx.clear();
    m_queEvents.clear();
    // Only the open state is lost; the contents survive the restart.
    for (DevFile& f : m_arrFiles)
        f.open = false;
    int64_t set = I(kUserSetDefault);  // kept across the restart, like the files
    m_map.Reset();
    SetI(kUserSetDefault, set);
    m_tOrigin = Clock::now();
    // Runs after the reset, so a set that LoadSet rejects leaves the camera at factory values.
    if (set > 0 && !m_arrFiles[set].data.empty())
        LoadSet(m_arrFiles[set].data);
    // Wakes the waiting threads so that they look at the emptied queues and the stopped
    // acquisition.
    m_cvFrame.notify_all();
    m_cvEvent.notify_all();
}

}  // namespace simcam
