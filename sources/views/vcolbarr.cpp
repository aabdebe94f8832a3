// The column array of a view or folder design.
#include "kvapi/views/vcolbarr.h"

#include <cstring>
#include <new>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/views/vcolbody.h"

namespace {
const char kSourceName[] = "sources/views/vcolbarr.cpp";
constexpr uint32_t kSlotStep = 32;
} // namespace

KVVFColumnBodyArray::~KVVFColumnBodyArray() {
    DeleteAll();
    view_ = nullptr;
}

void KVVFColumnBodyArray::Allocate(uint32_t n) {
    if (n <= capacity_)
        return;
    uint32_t capacity = ((n + kSlotStep - 1) / kSlotStep) * kSlotStep;
    KVVFColumnBody **entries = new (std::nothrow) KVVFColumnBody *[capacity];
    if (entries == nullptr)
        throw KVERR_NO_MEMORY;
    std::memset(entries, 0, capacity * sizeof(*entries));
    if (count_ != 0)
        std::memcpy(entries, entries_, count_ * sizeof(*entries));
    delete[] entries_;
    entries_ = entries;
    capacity_ = capacity;
}

KVSTATUS KVVFColumnBodyArray::Insert(uint32_t index, KVVFColumnBody *column) {
    if (index > count_)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    if (column == nullptr)
        return KVERR_NULL_POINTER_PARAMETER;
    if (count_ >= MAXVFCOLS)
        return KVERR_TOO_MANY_COLUMNS;
    Allocate(count_ + 1);
    MoveEntries(index, index + 1);
    entries_[index] = column;
    column->IncRef();
    column->SetColumnNumber(index);
    ++count_;
    return KVNOERROR;
}

KVSTATUS KVVFColumnBodyArray::Insert(uint32_t index, uint32_t n) {
    if (index > count_ || n == 0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    if (n > MAXVFCOLS - count_)
        return KVERR_TOO_MANY_COLUMNS;
    // Every new column is made before the array changes, so that running out
    // of memory half way leaves the array as it was.
    KVVFColumnBody **made = new (std::nothrow) KVVFColumnBody *[n];
    if (made == nullptr)
        throw KVERR_NO_MEMORY;
    uint32_t i = 0;
    try {
        for (; i < n; ++i)
            made[i] = new KVVFColumnBody(view_);
        Allocate(count_ + n);
    } catch (...) {
        while (i > 0)
            delete made[--i];
        delete[] made;
        throw;
    }
    MoveEntries(index, index + n);
    for (i = 0; i < n; ++i) {
        entries_[index + i] = made[i];
        made[i]->IncRef();
        made[i]->SetColumnNumber(index + i);
    }
    delete[] made;
    count_ += n;
    return KVNOERROR;
}

KVSTATUS KVVFColumnBodyArray::Delete(uint32_t first, uint32_t n) {
    if (n == 0 || first >= count_ || n > count_ - first)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    if (n == count_) {
        DeleteAll();
        return KVNOERROR;
    }
    for (uint32_t i = first; i < first + n; ++i) {
        KVVFColumnBody *column = entries_[i];
        entries_[i] = nullptr;
        DeleteColumn(column);
    }
    MoveEntries(first + n, first);
    count_ -= n;
    return KVNOERROR;
}

void KVVFColumnBodyArray::DeleteAll() {
    for (uint32_t i = 0; i < count_; ++i) {
        KVVFColumnBody *column = entries_[i];
        entries_[i] = nullptr;
        if (column != nullptr)
            DeleteColumn(column);
    }
    delete[] entries_;
    entries_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

void KVVFColumnBodyArray::MoveEntries(uint32_t source, uint32_t destination) {
    if (source >= count_)
        return;
    KVAssert(source != destination, "source != dest", kSourceName, __LINE__);
    int64_t delta = static_cast<int64_t>(destination) - static_cast<int64_t>(source);
    for (uint32_t i = source; i < count_; ++i)
        if (entries_[i] != nullptr)
            entries_[i]->SetColumnNumber(static_cast<uint32_t>(i + delta));
    // The secondary sort columns follow the columns they name. The stored
    // bits are read directly: a calendar view refuses the sort getters, and
    // a move there must still finish with every invariant holding.
    for (uint32_t i = 0; i < count_; ++i) {
        KVVFColumnBody *column = entries_[i];
        if (column == nullptr || (column->GetColumnRecord().Flags1 & 0x1000) == 0)
            continue;
        uint32_t secondary = column->GetColumnRecord2().SecondarySortColumn;
        if (secondary >= source)
            column->MoveSecondarySortColumn(static_cast<uint32_t>(secondary + delta), 1);
        else if (secondary >= destination)
            column->MoveSecondarySortColumn(0, 0);
    }
    std::memmove(entries_ + destination, entries_ + source, (count_ - source) * sizeof(*entries_));
    // Slots the move left behind hold stale pointers: the caller fills
    // them (insertion) or they fall outside the count (deletion).
    if (destination > source) {
        for (uint32_t i = source; i < destination; ++i)
            entries_[i] = nullptr;
    } else {
        for (uint32_t i = count_ - (source - destination); i < count_; ++i)
            entries_[i] = nullptr;
    }
}
