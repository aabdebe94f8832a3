// ID tables: ascending sets of 32-bit IDs kept as runs in a memory block.
//
// Block layout: the header (ODS type 31) at offset 0, then the runs (ODS type
// 32, 5 bytes each), then free room, and at the very end of the allocated
// block the platform's own bookkeeping (Trailer): the true run count (the
// header's is only 16 bits), the entry count, and IDScan's position. Keeping
// the bookkeeping inside the block means OSMemFree of the handle leaves
// nothing behind.
//
// Invariant kept by every change: no two neighbouring runs could be joined,
// that is, never does run A end exactly one step before run B starts while
// A and B together hold at most 256 IDs.
#include "folio/idtable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/statustext.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/guarded.h"

namespace {

const folio::StatusText kTexts[] = {
    {ERR_ID_PRESENT, "The ID is already in the ID table"},
    {ERR_ID_ABSENT, "The ID is not in the ID table"},
    {ERR_IDTABLE_INVALID, "The memory block is not a valid ID table"},
};
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

const DWORD kMagic = 0x49445442; // "IDTB"
const size_t kHeaderSize = sizeof(IDTABLE_HEADER);
const size_t kRunSize = sizeof(IDTABLE_RUN);
const DWORD kMaxRunIds = 256; // a run's count byte allows n + 1 <= 256 IDs
const DWORD kInitialRuns = 4; // room of a new table
const WORD kMaxHeaderRuns = 0xFFFF;

static_assert(kHeaderSize == 8, "ID table header is 8 bytes");
static_assert(kRunSize == 5, "ID table run is 5 bytes");

#pragma pack(push, 1)
struct Trailer {
    DWORD magic;
    DWORD runs;      // number of runs (the header holds at most 65535)
    DWORD entries;   // number of IDs
    DWORD scanRun;   // run of the ID IDScan gave last
    DWORD scanId;    // the ID IDScan gave last
    BYTE scanOffset; // its position in that run
    BYTE scanValid;  // 1 once IDScan has given an ID
    WORD reserved;
};
#pragma pack(pop)

// A run in memory form, with helpers on its IDs (64-bit arithmetic, so that
// runs ending near 0xFFFFFFFF never wrap).
struct Run {
    DWORD first;
    DWORD n; // further IDs after the first (0..255)

    uint64_t Last(DWORD step) const { return uint64_t(first) + uint64_t(n) * step; }
};

size_t BlockSizeFor(size_t runs) {
    return kHeaderSize + runs * kRunSize + sizeof(Trailer);
}

bool Joinable(const Run &a, const Run &b, DWORD step) {
    return a.Last(step) + step == b.first && a.n + b.n + 2 <= kMaxRunIds;
}

// A table locked for the length of one call. Every access to the block goes
// through here: it validates the block, reads and writes runs through the
// ODS functions, and grows the block (only possible while nobody else holds
// it locked).
class LockedTable {
public:
    explicit LockedTable(DHANDLE handle) : handle_(handle) { status_ = Lock(); }
    ~LockedTable() { Unlock(); }
    LockedTable(const LockedTable &) = delete;
    LockedTable &operator=(const LockedTable &) = delete;

    STATUS status() const { return status_; }
    DWORD step() const { return header_.Step; }
    DWORD runs() const { return trailer_.runs; }
    DWORD entries() const { return trailer_.entries; }
    Trailer &trailer() { return trailer_; }

    Run GetRun(DWORD i) const {
        IDTABLE_RUN stored;
        void *p = base_ + kHeaderSize + size_t(i) * kRunSize;
        ODSReadMemory(&p, ODS_IDTABLE_RUN, &stored, 1);
        return Run{stored.First, stored.Count};
    }
    void SetRun(DWORD i, const Run &run) {
        IDTABLE_RUN stored;
        stored.Count = BYTE(run.n);
        stored.First = run.first;
        void *p = base_ + kHeaderSize + size_t(i) * kRunSize;
        ODSWriteMemory(&p, ODS_IDTABLE_RUN, &stored, 1);
    }

    // Index of the last run whose first ID is at most id; -1 when none.
    int64_t FindRun(DWORD id) const {
        int64_t lo = 0, hi = int64_t(runs()) - 1, found = -1;
        while (lo <= hi) {
            int64_t mid = lo + (hi - lo) / 2;
            if (GetRun(DWORD(mid)).first <= id) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return found;
    }

    // Makes room for `count` runs in all, growing the block when needed.
    STATUS Reserve(size_t count) {
        size_t capacity = (size_ - kHeaderSize - sizeof(Trailer)) / kRunSize;
        if (count <= capacity)
            return NOERROR;
        size_t want = std::max(count, capacity * 2);
        if (BlockSizeFor(want) > 0xFFFFFFFFu)
            want = count;
        if (BlockSizeFor(want) > 0xFFFFFFFFu)
            return ERR_MEMORY;
        // The block may only move while unlocked: give up our own lock, and
        // let OSMemRealloc refuse when the caller still holds one.
        Unlock();
        STATUS status = OSMemRealloc(handle_, DWORD(BlockSizeFor(want)));
        STATUS relock = Lock(/*readTrailer=*/false);
        if (status == NOERROR)
            status = relock;
        return status;
    }

    // Inserts `count` runs at index `at` (their contents are set by the caller).
    void OpenGap(DWORD at, DWORD count) {
        uint8_t *from = base_ + kHeaderSize + size_t(at) * kRunSize;
        std::memmove(from + size_t(count) * kRunSize, from, size_t(runs() - at) * kRunSize);
        trailer_.runs += count;
    }
    // Removes `count` runs from index `at`.
    void CloseGap(DWORD at, DWORD count) {
        uint8_t *to = base_ + kHeaderSize + size_t(at) * kRunSize;
        std::memmove(to, to + size_t(count) * kRunSize, size_t(runs() - at - count) * kRunSize);
        trailer_.runs -= count;
    }

    // Joins neighbouring runs from index `from` to `to` (inclusive, clamped)
    // wherever they are joinable, restoring the table's invariant after a
    // change there.
    void Settle(int64_t from, int64_t to) {
        int64_t i = std::max<int64_t>(from, 0);
        while (i < to && i + 1 < int64_t(runs())) {
            Run a = GetRun(DWORD(i)), b = GetRun(DWORD(i + 1));
            if (Joinable(a, b, step())) {
                a.n += b.n + 1;
                SetRun(DWORD(i), a);
                CloseGap(DWORD(i + 1), 1);
                --to;
            } else {
                ++i;
            }
        }
    }

    // Replaces every run; the block must have room (Reserve).
    void SetAllRuns(const std::vector<Run> &all, DWORD entries) {
        trailer_.runs = DWORD(all.size());
        for (size_t i = 0; i < all.size(); ++i)
            SetRun(DWORD(i), all[i]);
        trailer_.entries = entries;
    }

    // Writes the header and the bookkeeping back into the block.
    void Commit() {
        IDTABLE_HEADER header = header_;
        header.Runs = WORD(std::min<DWORD>(runs(), kMaxHeaderRuns));
        header.Flags = runs() > kMaxHeaderRuns ? IDTABLE_SCAN_MODE : 0;
        void *p = base_;
        ODSWriteMemory(&p, ODS_IDTABLE_HEADER, &header, 1);
        std::memcpy(base_ + size_ - sizeof(Trailer), &trailer_, sizeof(Trailer));
    }

private:
    STATUS Lock(bool readTrailer = true) {
        base_ = static_cast<uint8_t *>(OSLockObject(handle_));
        if (!base_)
            return ERR_BAD_HANDLE;
        DWORD size = 0;
        if (OSMemGetSize(handle_, &size) != NOERROR || size < BlockSizeFor(0))
            return ERR_IDTABLE_INVALID;
        size_ = size;
        void *p = base_;
        ODSReadMemory(&p, ODS_IDTABLE_HEADER, &header_, 1);
        if (readTrailer) {
            std::memcpy(&trailer_, base_ + size_ - sizeof(Trailer), sizeof(Trailer));
            if (trailer_.magic != kMagic || header_.Step == 0 || BlockSizeFor(trailer_.runs) > size_)
                return ERR_IDTABLE_INVALID;
        } else if (BlockSizeFor(trailer_.runs) > size_) {
            return ERR_IDTABLE_INVALID;
        }
        return NOERROR;
    }
    void Unlock() {
        if (base_)
            OSUnlockObject(handle_);
        base_ = nullptr;
    }

    DHANDLE handle_;
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
    IDTABLE_HEADER header_{};
    Trailer trailer_{};
    STATUS status_;
};

// Allocates a table block with room for `runs` runs and writes an empty table.
STATUS NewTable(DWORD step, size_t runs, DHANDLE *table) {
    DHANDLE handle = NULLHANDLE;
    size_t size = BlockSizeFor(std::max<size_t>(runs, kInitialRuns));
    if (size > 0xFFFFFFFFu)
        return ERR_MEMORY;
    STATUS status = OSMemAlloc(0, DWORD(size), &handle);
    if (status != NOERROR)
        return status;
    uint8_t *base = static_cast<uint8_t *>(OSLockObject(handle));
    if (!base) {
        OSMemFree(handle);
        return ERR_MEMORY;
    }
    IDTABLE_HEADER header{};
    header.Step = step;
    void *p = base;
    ODSWriteMemory(&p, ODS_IDTABLE_HEADER, &header, 1);
    Trailer trailer{};
    trailer.magic = kMagic;
    std::memcpy(base + size - sizeof(Trailer), &trailer, sizeof(Trailer));
    OSUnlockObject(handle);
    *table = handle;
    return NOERROR;
}

// Builds runs from IDs given in ascending order, greedily: a run is closed
// only when it is full or the next ID does not follow it, which satisfies
// the invariant.
class RunBuilder {
public:
    explicit RunBuilder(DWORD step) : step_(step) {}
    void Add(DWORD id) {
        if (!runs_.empty()) {
            Run &last = runs_.back();
            if (last.n + 1 < kMaxRunIds && last.Last(step_) + step_ == id) {
                ++last.n;
                ++entries_;
                return;
            }
        }
        runs_.push_back(Run{id, 0});
        ++entries_;
    }
    const std::vector<Run> &runs() const { return runs_; }
    DWORD entries() const { return entries_; }

private:
    DWORD step_;
    std::vector<Run> runs_;
    DWORD entries_ = 0;
};

// Reads a whole table's runs, for the operations that rebuild it.
std::vector<Run> ReadRuns(const LockedTable &table) {
    std::vector<Run> runs(table.runs());
    for (DWORD i = 0; i < table.runs(); ++i)
        runs[i] = table.GetRun(i);
    return runs;
}

// Walks the IDs of a run list in ascending order.
class IdCursor {
public:
    IdCursor(const std::vector<Run> &runs, DWORD step) : runs_(runs), step_(step) {}
    bool Done() const { return run_ >= runs_.size(); }
    DWORD Id() const { return DWORD(runs_[run_].first + uint64_t(offset_) * step_); }
    void Next() {
        if (++offset_ > runs_[run_].n) {
            ++run_;
            offset_ = 0;
        }
    }

private:
    const std::vector<Run> &runs_;
    DWORD step_;
    size_t run_ = 0;
    DWORD offset_ = 0;
};

// Replaces the table's runs by those of a rebuilt set.
STATUS StoreRuns(LockedTable &table, const RunBuilder &built) {
    STATUS status = table.Reserve(built.runs().size());
    if (status != NOERROR)
        return status;
    table.SetAllRuns(built.runs(), built.entries());
    table.trailer().scanValid = 0;
    table.Commit();
    return NOERROR;
}

// Union (keep == true) or difference (keep == false) of a table with another.
STATUS Combine(DHANDLE target, DHANDLE source, bool unite) {
    std::vector<Run> other;
    DWORD otherStep = 0;
    {
        LockedTable src(source);
        if (src.status() != NOERROR)
            return src.status();
        other = ReadRuns(src);
        otherStep = src.step();
    }
    LockedTable table(target);
    if (table.status() != NOERROR)
        return table.status();
    std::vector<Run> mine = ReadRuns(table);
    RunBuilder built(table.step());
    IdCursor a(mine, table.step()), b(other, otherStep);
    while (!a.Done()) {
        while (!b.Done() && b.Id() < a.Id()) {
            if (unite)
                built.Add(b.Id());
            b.Next();
        }
        bool inOther = !b.Done() && b.Id() == a.Id();
        if (unite || !inOther)
            built.Add(a.Id());
        if (inOther)
            b.Next();
        a.Next();
    }
    for (; unite && !b.Done(); b.Next())
        built.Add(b.Id());
    return StoreRuns(table, built);
}

} // namespace

extern "C" {

FOLIO_API STATUS IDCreateTable(DWORD step, DHANDLE *table) {
    if (!table)
        return ERR_BAD_PARAMETER;
    *table = NULLHANDLE;
    if (step == 0)
        return ERR_BAD_PARAMETER;
    return NewTable(step, kInitialRuns, table);
}

FOLIO_API STATUS IDDestroyTable(DHANDLE table) {
    {
        LockedTable locked(table);
        if (locked.status() != NOERROR)
            return locked.status();
    }
    return OSMemFree(table);
}

FOLIO_API STATUS IDInsert(DHANDLE table, DWORD id, BOOL *inserted) {
    if (inserted)
        *inserted = FALSE;
    LockedTable t(table);
    if (t.status() != NOERROR)
        return t.status();
    DWORD step = t.step();
    DWORD runs = t.runs();
    // IDs mostly arrive in rising order: look at the last run first.
    int64_t at = runs > 0 && t.GetRun(runs - 1).first <= id ? int64_t(runs) - 1 : t.FindRun(id);
    if (at >= 0) {
        Run run = t.GetRun(DWORD(at));
        if (id <= run.Last(step)) {
            DWORD k = (id - run.first) / step;
            if ((id - run.first) % step == 0)
                return ERR_ID_PRESENT;
            // Off the run's steps: split it around the new ID.
            STATUS status = t.Reserve(size_t(runs) + 2);
            if (status != NOERROR)
                return status;
            t.OpenGap(DWORD(at) + 1, 2);
            t.SetRun(DWORD(at), Run{run.first, k});
            t.SetRun(DWORD(at) + 1, Run{id, 0});
            t.SetRun(DWORD(at) + 2, Run{DWORD(run.first + uint64_t(k + 1) * step), run.n - k - 1});
            t.trailer().entries++;
            t.Commit();
            if (inserted)
                *inserted = TRUE;
            return NOERROR;
        }
    }
    // The ID lies between run `at` (maybe none) and run `at + 1` (maybe none):
    // extend one of them when it follows on, else add a run of its own.
    DWORD next = DWORD(at + 1);
    if (at >= 0) {
        Run prev = t.GetRun(DWORD(at));
        if (prev.n + 1 < kMaxRunIds && prev.Last(step) + step == id) {
            prev.n++;
            t.SetRun(DWORD(at), prev);
            t.Settle(at, at + 1);
            t.trailer().entries++;
            t.Commit();
            if (inserted)
                *inserted = TRUE;
            return NOERROR;
        }
    }
    if (next < runs) {
        Run following = t.GetRun(next);
        if (following.n + 1 < kMaxRunIds && uint64_t(id) + step == following.first) {
            following.first = id;
            following.n++;
            t.SetRun(next, following);
            t.Settle(at, next);
            t.trailer().entries++;
            t.Commit();
            if (inserted)
                *inserted = TRUE;
            return NOERROR;
        }
    }
    STATUS status = t.Reserve(size_t(runs) + 1);
    if (status != NOERROR)
        return status;
    t.OpenGap(next, 1);
    t.SetRun(next, Run{id, 0});
    t.trailer().entries++;
    t.Commit();
    if (inserted)
        *inserted = TRUE;
    return NOERROR;
}

FOLIO_API STATUS IDDelete(DHANDLE table, DWORD id, BOOL *deleted) {
    if (deleted)
        *deleted = FALSE;
    LockedTable t(table);
    if (t.status() != NOERROR)
        return t.status();
    DWORD step = t.step();
    int64_t at = t.FindRun(id);
    if (at < 0)
        return ERR_ID_ABSENT;
    DWORD i = DWORD(at);
    Run run = t.GetRun(i);
    if (id > run.Last(step) || (id - run.first) % step != 0)
        return ERR_ID_ABSENT;
    DWORD k = (id - run.first) / step;
    if (run.n == 0) {
        t.CloseGap(i, 1);
        t.Settle(at - 1, at);
    } else if (k == 0 || k == run.n) {
        if (k == 0)
            run.first += step;
        run.n--;
        t.SetRun(i, run);
        t.Settle(at - 1, at + 1);
    } else {
        STATUS status = t.Reserve(size_t(t.runs()) + 1);
        if (status != NOERROR)
            return status;
        t.OpenGap(i + 1, 1);
        t.SetRun(i, Run{run.first, k - 1});
        t.SetRun(i + 1, Run{DWORD(run.first + uint64_t(k + 1) * step), run.n - k - 1});
        t.Settle(at - 1, at + 2);
    }
    t.trailer().entries--;
    t.Commit();
    if (deleted)
        *deleted = TRUE;
    return NOERROR;
}

FOLIO_API STATUS IDInsertTable(DHANDLE table, DHANDLE source) {
    return folio::Guarded([&] { return Combine(table, source, true); });
}

FOLIO_API STATUS IDDeleteTable(DHANDLE table, DHANDLE source) {
    return folio::Guarded([&] { return Combine(table, source, false); });
}

FOLIO_API STATUS IDDeleteAll(DHANDLE table) {
    LockedTable t(table);
    if (t.status() != NOERROR)
        return t.status();
    t.SetAllRuns({}, 0);
    t.trailer().scanValid = 0;
    t.Commit();
    return NOERROR;
}

FOLIO_API STATUS IDTableCopy(DHANDLE source, DHANDLE *copy) {
    if (!copy)
        return ERR_BAD_PARAMETER;
    *copy = NULLHANDLE;
    return folio::Guarded([&]() -> STATUS {
        LockedTable src(source);
        if (src.status() != NOERROR)
            return src.status();
        DHANDLE handle = NULLHANDLE;
        STATUS status = NewTable(src.step(), src.runs(), &handle);
        if (status != NOERROR)
            return status;
        LockedTable dst(handle);
        if (dst.status() != NOERROR) {
            OSMemFree(handle);
            return dst.status();
        }
        dst.SetAllRuns(ReadRuns(src), src.entries());
        dst.Commit();
        *copy = handle;
        return NOERROR;
    });
}

FOLIO_API BOOL IDIsPresent(DHANDLE table, DWORD id) {
    LockedTable t(table);
    if (t.status() != NOERROR)
        return FALSE;
    int64_t at = t.FindRun(id);
    if (at < 0)
        return FALSE;
    Run run = t.GetRun(DWORD(at));
    return id <= run.Last(t.step()) && (id - run.first) % t.step() == 0;
}

FOLIO_API DWORD IDEntries(DHANDLE table) {
    LockedTable t(table);
    return t.status() == NOERROR ? t.entries() : 0;
}

FOLIO_API BOOL IDScan(DHANDLE table, BOOL first, DWORD *id) {
    LockedTable t(table);
    if (t.status() != NOERROR)
        return FALSE;
    Trailer &scan = t.trailer();
    DWORD step = t.step();
    DWORD runIndex = 0, offset = 0;
    if (first) {
        if (t.runs() == 0)
            return FALSE;
    } else {
        if (!scan.scanValid)
            return FALSE;
        // Continue from the position kept; when the table has changed since,
        // find the first ID above the one given last.
        Run run = scan.scanRun < t.runs() ? t.GetRun(scan.scanRun) : Run{0, 0};
        bool intact = scan.scanRun < t.runs() && scan.scanOffset <= run.n &&
                      uint64_t(run.first) + uint64_t(scan.scanOffset) * step == scan.scanId;
        if (intact) {
            runIndex = scan.scanRun;
            offset = scan.scanOffset + 1u;
            if (offset > run.n) {
                runIndex++;
                offset = 0;
            }
        } else {
            int64_t at = t.FindRun(scan.scanId);
            if (at < 0) {
                runIndex = 0;
            } else {
                Run holder = t.GetRun(DWORD(at));
                if (scan.scanId < holder.Last(step)) {
                    runIndex = DWORD(at);
                    offset = (scan.scanId - holder.first) / step + 1;
                } else {
                    runIndex = DWORD(at) + 1;
                }
            }
        }
        if (runIndex >= t.runs())
            return FALSE;
    }
    Run run = t.GetRun(runIndex);
    DWORD found = DWORD(run.first + uint64_t(offset) * step);
    scan.scanRun = runIndex;
    scan.scanOffset = BYTE(offset);
    scan.scanId = found;
    scan.scanValid = 1;
    t.Commit();
    if (id)
        *id = found;
    return TRUE;
}

} // extern "C"
