// Text lists: WORD count, WORD lengths, then the texts, optionally after a
// data type word. Never larger than 65,535 bytes.
//
// The handle functions validate the list against the block's allocated size
// before they touch it, and grow blocks geometrically so that appending many
// entries does not copy the whole list each time. ListAddText receives only a
// pointer; it accepts lists made by ListAllocate, which it finds again in a
// small registry (address -> handle) and so knows the room they were given.
#include "folio/list.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/statustext.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/guarded.h"

namespace {

const folio::StatusText kTexts[] = {
    {ERR_LIST_INVALID, "The text list is damaged: its counts and lengths do not fit its memory"},
    {ERR_LIST_NO_ENTRY, "The text list has no entry with that number"},
    {ERR_LIST_NOT_ALLOCATED, "The text list was not made by ListAllocate, so it cannot be filled"},
    {ERR_LIST_NO_ROOM, "The text does not fit the room that was allocated for the list"},
};
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

const WORD kTypeTextList = 0x0501;
const size_t kMaxListSize = 0xFFFF;

// List words are little-endian. They are read and written inline, byte by
// byte, rather than through ODSReadMemory: every list call sums all the
// entry lengths, and a function call per length made each append cost far
// more than the move of the list's bytes it needs.
inline WORD ReadWord(const uint8_t *at) {
    return WORD(at[0] | (at[1] << 8));
}

inline void WriteWord(uint8_t *at, WORD value) {
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t(value >> 8);
}

// The shape of a list in memory: where its parts start and how large it is.
struct Shape {
    uint8_t *base = nullptr;
    size_t count = 0;
    size_t lengthsAt = 0; // offset of lengths[0]
    size_t textsAt = 0;   // offset of the first text
    size_t size = 0;      // prefix + 2 + 2 * count + the texts

    WORD Length(size_t i) const { return ReadWord(base + lengthsAt + 2 * i); }
    // The bytes of texts first to last - 1. A 32-bit sum cannot overflow (at
    // most 65,535 lengths of at most 65,535) and lets the compiler add many
    // lengths at once.
    size_t Lengths(size_t first, size_t last) const {
        uint32_t sum = 0;
        for (size_t k = first; k < last; ++k)
            sum += Length(k);
        return sum;
    }
    // Offset of text i (i == count: the end of the list), summed from the
    // nearer end: reaching the last entries, where appends go, adds almost
    // nothing to the sum every call makes in ReadShape.
    size_t TextAt(size_t i) const {
        return i >= count / 2 ? size - Lengths(i, count) : textsAt + Lengths(0, i);
    }
};

// Reads a list's shape. With a `limit` (the block's allocated size) the list
// must fit it; without one the caller vouches for the memory.
bool ReadShape(const void *list, BOOL prefix, size_t limit, Shape *shape) {
    if (!list)
        return false;
    shape->base = static_cast<uint8_t *>(const_cast<void *>(list));
    shape->lengthsAt = (prefix ? 2 : 0) + 2;
    if (shape->lengthsAt > limit)
        return false;
    shape->count = ReadWord(shape->base + shape->lengthsAt - 2);
    shape->textsAt = shape->lengthsAt + 2 * shape->count;
    if (shape->textsAt > limit)
        return false;
    shape->size = shape->textsAt + shape->Lengths(0, shape->count);
    return shape->size <= limit && shape->size <= kMaxListSize;
}

// A list block locked for one call, grown on demand.
class LockedList {
public:
    LockedList(DHANDLE handle, BOOL prefix) : handle_(handle), prefix_(prefix) { status_ = Lock(); }
    ~LockedList() { Unlock(); }
    LockedList(const LockedList &) = delete;
    LockedList &operator=(const LockedList &) = delete;

    STATUS status() const { return status_; }
    Shape &shape() { return shape_; }

    // Makes the block hold at least `size` bytes, doubling it when it grows
    // (never beyond what a list can use).
    STATUS Reserve(size_t size) {
        if (size <= capacity_)
            return NOERROR;
        size_t want = std::max(size, std::min(capacity_ * 2, kMaxListSize));
        Unlock();
        STATUS status = OSMemRealloc(handle_, DWORD(want));
        STATUS relock = Lock();
        return status != NOERROR ? status : relock;
    }

private:
    STATUS Lock() {
        void *base = OSLockObject(handle_);
        if (!base)
            return ERR_BAD_HANDLE;
        locked_ = true;
        DWORD size = 0;
        if (OSMemGetSize(handle_, &size) != NOERROR)
            return ERR_BAD_HANDLE;
        capacity_ = size;
        return ReadShape(base, prefix_, capacity_, &shape_) ? NOERROR : STATUS(ERR_LIST_INVALID);
    }
    void Unlock() {
        if (locked_)
            OSUnlockObject(handle_);
        locked_ = false;
    }

    DHANDLE handle_;
    BOOL prefix_;
    bool locked_ = false;
    size_t capacity_ = 0;
    Shape shape_;
    STATUS status_;
};

// Lists made by ListAllocate that still have entries to fill, by address.
// Entries whose block has been freed or moved are dropped when the registry
// has doubled since the last sweep, so it stays as small as the lists that
// are really waiting to be filled.
class AllocatedLists {
public:
    void Add(const void *list, DHANDLE handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        lists_[list] = handle;
        if (lists_.size() > sweepAt_) {
            for (auto it = lists_.begin(); it != lists_.end();)
                it = StillAt(it->first, it->second) ? std::next(it) : lists_.erase(it);
            sweepAt_ = std::max<size_t>(64, 2 * lists_.size());
        }
    }
    // The handle of the block at `list` and its allocated size; false when
    // the list is unknown or its block is no longer there.
    bool Find(const void *list, DHANDLE *handle, size_t *capacity) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = lists_.find(list);
        if (it == lists_.end())
            return false;
        DWORD size = 0;
        if (!StillAt(list, it->second) || OSMemGetSize(it->second, &size) != NOERROR) {
            lists_.erase(it);
            return false;
        }
        *handle = it->second;
        *capacity = size;
        return true;
    }
    void Remove(const void *list) {
        std::lock_guard<std::mutex> guard(mutex_);
        lists_.erase(list);
    }

private:
    static bool StillAt(const void *list, DHANDLE handle) {
        void *base = OSLockObject(handle);
        if (!base)
            return false;
        OSUnlockObject(handle);
        return base == list;
    }

    std::mutex mutex_;
    std::unordered_map<const void *, DHANDLE> lists_;
    size_t sweepAt_ = 64;
};

AllocatedLists &Allocated() {
    static AllocatedLists *lists = new AllocatedLists; // lives until the process ends
    return *lists;
}

void SetSize(WORD *out, size_t size) {
    if (out)
        *out = WORD(size);
}

} // namespace

extern "C" {

FOLIO_API WORD ListGetNumEntries(const void *list, BOOL prefix) {
    if (!list)
        return 0;
    return ReadWord(static_cast<const uint8_t *>(list) + (prefix ? 2 : 0));
}

FOLIO_API STATUS ListGetText(const void *list, BOOL prefix, DWORD index, char **text, WORD *length) {
    Shape shape;
    if (!ReadShape(list, prefix, kMaxListSize, &shape))
        return list ? STATUS(ERR_LIST_INVALID) : STATUS(ERR_BAD_PARAMETER);
    if (index >= shape.count)
        return ERR_LIST_NO_ENTRY;
    if (text)
        *text = reinterpret_cast<char *>(shape.base + shape.TextAt(index));
    if (length)
        *length = shape.Length(index);
    return NOERROR;
}

FOLIO_API STATUS ListCheck(const void *list, BOOL prefix, DWORD length) {
    Shape shape;
    if (list == nullptr)
        return ERR_BAD_PARAMETER;
    return ReadShape(list, prefix, length, &shape) && shape.size == length ? NOERROR
                                                                           : STATUS(ERR_LIST_INVALID);
}

FOLIO_API WORD ListGetSize(const void *list, BOOL prefix) {
    Shape shape;
    return ReadShape(list, prefix, kMaxListSize, &shape) ? WORD(shape.size) : 0;
}

FOLIO_API STATUS ListDuplicate(const void *list, BOOL prefix, DHANDLE *handle) {
    if (!handle)
        return ERR_BAD_PARAMETER;
    *handle = NULLHANDLE;
    Shape shape;
    if (!ReadShape(list, prefix, kMaxListSize, &shape))
        return list ? STATUS(ERR_LIST_INVALID) : STATUS(ERR_BAD_PARAMETER);
    DHANDLE copy = NULLHANDLE;
    STATUS status = OSMemAlloc(0, DWORD(shape.size), &copy);
    if (status != NOERROR)
        return status;
    void *to = OSLockObject(copy);
    if (!to) {
        OSMemFree(copy);
        return ERR_MEMORY;
    }
    std::memcpy(to, list, shape.size);
    OSUnlockObject(copy);
    *handle = copy;
    return NOERROR;
}

FOLIO_API STATUS ListAllocate(WORD count, WORD textSize, BOOL prefix, DHANDLE *handle, void **list,
                              WORD *size) {
    if (!handle)
        return ERR_BAD_PARAMETER;
    *handle = NULLHANDLE;
    if (list)
        *list = nullptr;
    size_t header = (prefix ? 2 : 0) + 2;
    size_t total = header + 2 * size_t(count) + textSize;
    if (total > kMaxListSize)
        return ERR_VALUE_TOO_BIG;
    return folio::Guarded([&]() -> STATUS {
        DHANDLE block = NULLHANDLE;
        STATUS status = OSMemAlloc(0, DWORD(total), &block);
        if (status != NOERROR)
            return status;
        uint8_t *base = static_cast<uint8_t *>(OSLockObject(block));
        if (!base) {
            OSMemFree(block);
            return ERR_MEMORY;
        }
        if (prefix)
            WriteWord(base, kTypeTextList);
        WriteWord(base + header - 2, count); // lengths are already zero
        if (count > 0)
            Allocated().Add(base, block);
        *handle = block;
        SetSize(size, total);
        if (list)
            *list = base;
        else
            OSUnlockObject(block);
        return NOERROR;
    });
}

FOLIO_API STATUS ListAddText(void *list, BOOL prefix, DWORD index, const char *text, WORD length) {
    if (!list || (!text && length > 0))
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        DHANDLE block = NULLHANDLE;
        size_t capacity = 0;
        if (!Allocated().Find(list, &block, &capacity))
            return ERR_LIST_NOT_ALLOCATED;
        // While unfilled the texts end early; the block's room bounds them.
        Shape shape;
        if (!ReadShape(list, prefix, capacity, &shape))
            return ERR_LIST_INVALID;
        if (index >= shape.count)
            return ERR_LIST_NO_ENTRY;
        for (size_t i = index; i < shape.count; ++i)
            if (shape.Length(i) != 0)
                return ERR_BAD_PARAMETER; // entries are filled in order, once
        size_t at = shape.TextAt(index);
        if (at + length > capacity || at + length > kMaxListSize)
            return ERR_LIST_NO_ROOM;
        WriteWord(shape.base + shape.lengthsAt + 2 * size_t(index), length);
        std::memmove(shape.base + at, text, length);
        if (index + 1 == shape.count)
            Allocated().Remove(list);
        return NOERROR;
    });
}

FOLIO_API STATUS ListAddEntry(DHANDLE handle, BOOL prefix, WORD *size, DWORD index, const char *text,
                              WORD length) {
    if (!text && length > 0)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        // The text may lie inside the list itself; keep a copy before moving.
        std::string copy(text ? text : "", length);
        LockedList list(handle, prefix);
        if (list.status() != NOERROR)
            return list.status();
        size_t oldSize = list.shape().size;
        size_t newSize = oldSize + 2 + length;
        if (newSize > kMaxListSize)
            return ERR_VALUE_TOO_BIG;
        STATUS status = list.Reserve(newSize);
        if (status != NOERROR)
            return status;
        const Shape &s = list.shape();
        size_t i = std::min<size_t>(index, s.count);
        size_t textAt = s.TextAt(i);
        size_t lengthAt = s.lengthsAt + 2 * i;
        // Open room from the right: the texts from entry i, then the texts
        // before it, then the lengths from entry i.
        std::memmove(s.base + textAt + 2 + length, s.base + textAt, oldSize - textAt);
        std::memmove(s.base + s.textsAt + 2, s.base + s.textsAt, textAt - s.textsAt);
        std::memmove(s.base + lengthAt + 2, s.base + lengthAt, s.textsAt - lengthAt);
        WriteWord(s.base + lengthAt, length);
        std::memcpy(s.base + textAt + 2, copy.data(), length);
        WriteWord(s.base + s.lengthsAt - 2, WORD(s.count + 1));
        SetSize(size, newSize);
        return NOERROR;
    });
}

FOLIO_API STATUS ListRemoveEntry(DHANDLE handle, BOOL prefix, WORD *size, DWORD index) {
    LockedList list(handle, prefix);
    if (list.status() != NOERROR)
        return list.status();
    const Shape &s = list.shape();
    if (index >= s.count)
        return ERR_LIST_NO_ENTRY;
    size_t length = s.Length(index);
    size_t textAt = s.TextAt(index);
    size_t lengthAt = s.lengthsAt + 2 * size_t(index);
    // Close the gaps from the left: the lengths after entry `index`, the
    // texts before it, then the texts after it.
    std::memmove(s.base + lengthAt, s.base + lengthAt + 2, s.textsAt - lengthAt - 2);
    std::memmove(s.base + s.textsAt - 2, s.base + s.textsAt, textAt - s.textsAt);
    std::memmove(s.base + textAt - 2, s.base + textAt + length, s.size - textAt - length);
    size_t newSize = s.size - 2 - length;
    std::memset(s.base + newSize, 0, s.size - newSize);
    WriteWord(s.base + s.lengthsAt - 2, WORD(s.count - 1));
    SetSize(size, newSize);
    return NOERROR;
}

FOLIO_API STATUS ListRemoveAllEntries(DHANDLE handle, BOOL prefix, WORD *size) {
    LockedList list(handle, prefix);
    if (list.status() != NOERROR)
        return list.status();
    const Shape &s = list.shape();
    size_t newSize = s.lengthsAt;
    std::memset(s.base + newSize, 0, s.size - newSize);
    WriteWord(s.base + s.lengthsAt - 2, 0);
    SetSize(size, newSize);
    return NOERROR;
}

} // extern "C"
