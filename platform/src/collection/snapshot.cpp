// The in-memory reading of a collection and its navigation
// (collection/snapshot.h).
#include "collection/snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "folio/idtable.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/values.h"

namespace folio::collection {

namespace {

// Deepest level of a position.
constexpr WORD kMaxLevel = MAXTUMBLERLEVELS - 1;

// The value (type word first) of a summary item; empty when it has none.
std::string_view SummaryValue(std::string_view summary, const std::string &name) {
    if (summary.size() < sizeof(ITEM_TABLE))
        return std::string_view();
    ITEM_TABLE head;
    std::memcpy(&head, summary.data(), sizeof head);
    size_t offset = sizeof head + size_t(head.Items) * sizeof(ITEM);
    for (WORD i = 0; i < head.Items && offset <= summary.size(); ++i) {
        ITEM item;
        std::memcpy(&item, summary.data() + sizeof head + i * sizeof(ITEM), sizeof item);
        if (offset + item.NameLength + item.ValueLength > summary.size())
            return std::string_view();
        if (SameName(summary.substr(offset, item.NameLength), name))
            return summary.substr(offset + item.NameLength, item.ValueLength);
        offset += item.NameLength + item.ValueLength;
    }
    return std::string_view();
}

} // namespace

bool NumberOf(std::string_view summary, const std::string &name, double *number) {
    const std::string_view value = SummaryValue(summary, name);
    WORD type = 0;
    if (value.size() >= 2)
        std::memcpy(&type, value.data(), 2);
    if (type == DATATYPE_NUMBER && value.size() == 10) {
        std::memcpy(number, value.data() + 2, 8);
        return true;
    }
    if (type == DATATYPE_NUMBER_RANGE && value.size() >= 6) {
        WORD count;
        std::memcpy(&count, value.data() + 2, 2);
        double sum = 0;
        for (WORD k = 0; k < count && 6 + size_t(k + 1) * 8 <= value.size(); ++k) {
            double d;
            std::memcpy(&d, value.data() + 6 + k * 8, 8);
            sum += d;
        }
        *number = sum;
        return true;
    }
    return false;
}

// The documents at which loops of responses are broken: for each chain of
// parents (present in the collection) that comes back to a document already
// on it, the loop's first document in key order.
std::unordered_set<NOTEID> LoopBreaks(const RowList &rows, const UnidSet &present) {
    std::unordered_map<UNIVERSALNOTEID, RowPtr, UnidHash, UnidEqual> byUnid;
    for (RowPtr row : rows)
        byUnid.emplace(row->unid, row); // a note's first place in key order
    enum : char { kWalking = 1, kDone = 2 };
    std::unordered_map<NOTEID, char> state;
    std::unordered_set<NOTEID> breaks;
    std::vector<RowPtr> path;
    for (RowPtr start : rows) {
        path.clear();
        RowPtr cur = start;
        while (cur && cur->hasParent && present.count(cur->parent) && state[cur->note] == 0) {
            state[cur->note] = kWalking;
            path.push_back(cur);
            auto up = byUnid.find(cur->parent);
            cur = up == byUnid.end() ? nullptr : up->second;
        }
        // A row that walked no step (a main document, or one whose thread
        // was walked before) closes no loop.
        if (path.empty())
            continue;
        if (cur && state[cur->note] == kWalking) {
            // cur is on this path: the loop runs from it to the path's end.
            auto from = std::find(path.begin(), path.end(), cur);
            RowPtr first =
                *std::min_element(from, path.end(), [](RowPtr a, RowPtr b) { return a->key < b->key; });
            breaks.insert(first->note);
        }
        for (RowPtr row : path)
            state[row->note] = kDone;
    }
    return breaks;
}

int32_t Snapshot::AddMain(const IndexRow &row, std::vector<Open> *stack) {
    const size_t levels = std::min<size_t>(row.levels.size(), kMaxLevel);
    size_t k = 0;
    while (k < stack->size() && k < levels &&
           (*stack)[k].prefix == std::string_view(row.key).substr(0, row.levels[k].prefix))
        ++k;
    stack->resize(k);
    for (size_t l = k; l < levels; ++l) {
        Entry c;
        c.id = NOTEID_CATEGORY;
        c.depth = static_cast<WORD>(l);
        c.parent = stack->empty() ? -1 : stack->back().entry;
        c.src = &row;
        c.catLevel = static_cast<WORD>(l);
        entries_.push_back(c);
        stack->push_back({std::string_view(row.key).substr(0, row.levels[l].prefix),
                          static_cast<int32_t>(entries_.size() - 1)});
    }
    Entry d;
    d.id = row.note;
    d.noteClass = row.noteClass;
    d.depth = static_cast<WORD>(stack->size());
    d.parent = stack->empty() ? -1 : stack->back().entry;
    d.src = &row;
    entries_.push_back(d);
    return static_cast<int32_t>(entries_.size() - 1);
}

namespace {
std::atomic<size_t> g_liveSnapshots{0};
} // namespace

Snapshot::Snapshot() {
    ++g_liveSnapshots;
}

Snapshot::~Snapshot() {
    --g_liveSnapshots;
}

size_t LiveSnapshots() {
    return g_liveSnapshots.load();
}

std::shared_ptr<const Snapshot> Snapshot::Shared(const ViewDesign &design,
                                                 std::shared_ptr<const RowList> rows, const IndexInfo &info) {
    struct Kept {
        const RowList *rows;
        std::weak_ptr<const Snapshot> snapshot;
    };
    static std::mutex mutex;
    static std::vector<Kept> *kept = new std::vector<Kept>(); // lives as long as the process
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const Kept &k : *kept) {
            if (k.rows != rows.get())
                continue;
            // The rows pointer alone could be a new list at a freed one's
            // address: the snapshot's own rows and design decide.
            std::shared_ptr<const Snapshot> live = k.snapshot.lock();
            if (live && live->rows_ == rows && live->design_.stamp == design.stamp &&
                live->info_.applied == info.applied &&
                std::memcmp(&live->info_.built, &info.built, sizeof info.built) == 0)
                return live;
        }
    }
    std::shared_ptr<const Snapshot> made = FromRows(design, rows, info);
    std::lock_guard<std::mutex> hold(mutex);
    kept->erase(
        std::remove_if(kept->begin(), kept->end(), [](const Kept &k) { return k.snapshot.expired(); }),
        kept->end());
    kept->push_back({rows.get(), made});
    return made;
}

std::shared_ptr<Snapshot> Snapshot::FromRows(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                             const IndexInfo &info) {
    auto snap = std::make_shared<Snapshot>();
    Snapshot &s = *snap;
    s.design_ = design;
    s.rows_ = std::move(rows);
    s.info_ = info;
    // Responses hang under their parent when the parent is in the collection
    // (a collection without responses skips the lookups).
    bool hierarchy = design.Hierarchy() &&
                     std::any_of(s.rows_->begin(), s.rows_->end(), [](RowPtr row) { return row->hasParent; });
    s.hierarchy_ = hierarchy;
    UnidSet present;
    if (hierarchy) {
        present.reserve(s.rows_->size());
        for (RowPtr row : *s.rows_)
            present.insert(row->unid);
    }
    // Documents whose "$REF" chain comes back to itself hang under no main
    // document: each loop is broken at its first document in key order,
    // which is shown as a main document, so writing "$REF" hides nothing.
    std::unordered_set<NOTEID> broken;
    if (hierarchy)
        broken = LoopBreaks(*s.rows_, present);
    std::unordered_map<UNIVERSALNOTEID, std::vector<RowPtr>, UnidHash, UnidEqual> responses;
    std::unordered_set<NOTEID> placed;
    std::vector<RowPtr> mains;
    if (hierarchy)
        mains.reserve(s.rows_->size());
    for (RowPtr row : *s.rows_) {
        if (!hierarchy)
            break;
        if (row->hasParent && present.count(row->parent) && !broken.count(row->note)) {
            if (placed.insert(row->note).second)
                responses[row->parent].push_back(row);
            continue;
        }
        mains.push_back(row);
    }
    const std::vector<RowPtr> &order = hierarchy ? mains : s.rows_->Order();

    std::vector<Entry> &entries = s.entries_;
    entries.reserve(s.rows_->size() + s.rows_->size() / 8);
    // Responses of a document, depth first, at most to the deepest level.
    auto addResponses = [&](int32_t parent) {
        // Recursion by an explicit stack keeps pre-order.
        struct Frame {
            int32_t entry;
            const std::vector<RowPtr> *list;
            size_t next;
        };
        std::vector<Frame> frames;
        // Notes shown below this document: a note is shown once there even
        // if damaged rows name one UNID twice.
        std::unordered_set<NOTEID> shown;
        auto open = [&](int32_t entry) {
            const Entry &e = entries[size_t(entry)];
            auto found = responses.find(e.src->unid);
            if (found == responses.end())
                return;
            // Past the deepest level a position can say, responses follow
            // their parent at its level.
            frames.push_back({e.depth < kMaxLevel || e.parent < 0 ? entry : e.parent, &found->second, 0});
        };
        shown.insert(entries[size_t(parent)].id);
        open(parent);
        while (!frames.empty()) {
            Frame &top = frames.back();
            if (top.next == top.list->size()) {
                frames.pop_back();
                continue;
            }
            const RowPtr r = (*top.list)[top.next++];
            const Entry &up = entries[size_t(top.entry)];
            Entry e;
            e.id = r->note;
            e.noteClass = r->noteClass;
            e.depth = static_cast<WORD>(up.depth + 1);
            e.indent = static_cast<WORD>(up.indent + 1);
            e.parent = top.entry;
            e.src = r;
            if (!shown.insert(r->note).second)
                continue;
            entries.push_back(e);
            open(static_cast<int32_t>(entries.size() - 1));
        }
    };

    std::vector<Open> stack;
    for (RowPtr r : order) {
        const int32_t at = s.AddMain(*r, &stack);
        if (hierarchy)
            addResponses(at);
    }
    s.Finish(0);
    if (hierarchy)
        for (size_t i = 0; i < entries.size(); ++i)
            if (s.Main(entries[i]))
                s.mains_.push_back(static_cast<uint32_t>(i));
    return snap;
}

std::shared_ptr<Snapshot> Snapshot::Updated(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                            const IndexInfo &info, const RowChange &change) const {
    // Responses may move under other top-level entries than their own rows':
    // such a change, like one of the design, builds the whole tree again.
    bool inPlace = !fullText_ && !hierarchy_ && design.stamp == design_.stamp && change.from == rows_;
    if (inPlace && design.Hierarchy())
        for (RowPtr row : change.added)
            inPlace = inPlace && !row->hasParent;
    if (!inPlace)
        return FromRows(design, std::move(rows), info);

    // The changed rows' top-level groups, each named by the key bytes its
    // rows share: the first category level's, or a document's whole key
    // when the view has no categories. A group's rows are consecutive in
    // key order and its entries are one top-level entry with all below it.
    std::vector<std::string_view> groups;
    auto groupOf = [](const IndexRow &row) {
        return row.levels.empty() ? std::string_view(row.key)
                                  : std::string_view(row.key).substr(0, row.levels[0].prefix);
    };
    for (RowPtr row : change.removed)
        groups.push_back(groupOf(*row));
    for (RowPtr row : change.added)
        groups.push_back(groupOf(*row));
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());

    auto starts = [](const std::string &key, std::string_view prefix) {
        return key.size() >= prefix.size() && std::memcmp(key.data(), prefix.data(), prefix.size()) == 0;
    };
    auto snap = std::make_shared<Snapshot>();
    Snapshot &s = *snap;
    s.design_ = design;
    s.rows_ = std::move(rows);
    s.info_ = info;
    s.entries_.reserve(entries_.size() + change.added.size() * 2);
    const std::vector<RowPtr> &order = s.rows_->Order();
    // Old entries are copied run by run (whole top-level entries), their
    // links shifted: children's slots move by the children lists' offset,
    // entry numbers by the entries' offset; categories keep their figures.
    const size_t width = TotalsWidth();
    size_t copied = 0; // the old entries before this are done
    auto copyTo = [&](size_t end) {
        if (end <= copied)
            return;
        const int64_t delta = int64_t(s.entries_.size()) - int64_t(copied);
        const uint32_t oldKids = entries_[copied].kids;
        const uint32_t oldKidsEnd = end < entries_.size() ? entries_[end].kids : uint32_t(kids_.size());
        const int64_t kidsDelta = int64_t(s.kids_.size()) - int64_t(oldKids);
        for (size_t k = oldKids; k < oldKidsEnd; ++k)
            s.kids_.push_back(static_cast<uint32_t>(kids_[k] + delta));
        for (size_t i = copied; i < end; ++i) {
            Entry e = entries_[i];
            if (e.parent >= 0) {
                e.parent = static_cast<int32_t>(e.parent + delta);
            } else {
                s.roots_.push_back(static_cast<uint32_t>(s.entries_.size()));
                e.ordinal = static_cast<uint32_t>(s.roots_.size());
            }
            e.kids = static_cast<uint32_t>(e.kids + kidsDelta);
            if (IsCategory(e)) {
                e.id = NOTEID_CATEGORY | static_cast<NOTEID>(s.entries_.size() + 1);
                s.docCount_.push_back(docCount_[e.cat]);
                if (width != 0) {
                    const auto from = totals_.begin() + long(size_t(e.cat) * width);
                    s.totals_.insert(s.totals_.end(), from, from + long(width));
                }
                e.cat = static_cast<uint32_t>(s.docCount_.size() - 1);
            }
            s.entries_.push_back(e);
        }
        copied = end;
    };
    for (std::string_view group : groups) {
        // The group's old entries: from the first whose key starts with the
        // group's bytes (entries are in key order without responses).
        const size_t lo = size_t(std::lower_bound(entries_.begin(), entries_.end(), group,
                                                  [](const Entry &e, std::string_view g) {
                                                      return std::string_view(e.src->key) < g;
                                                  }) -
                                 entries_.begin());
        size_t hi = lo;
        if (lo < entries_.size() && starts(entries_[lo].src->key, group)) {
            if (entries_[lo].parent >= 0 || lo < copied)
                return FromRows(design, s.rows_, info); // not the tree this was built as
            hi = lo + 1 + entries_[lo].descendants;
        }
        if (lo < copied)
            return FromRows(design, s.rows_, info);
        copyTo(lo);
        copied = hi;
        // Its rows now.
        auto first = std::lower_bound(order.begin(), order.end(), group, [](RowPtr row, std::string_view g) {
            return std::string_view(row->key) < g;
        });
        std::vector<Open> stack;
        const size_t made = s.entries_.size();
        for (auto r = first; r != order.end() && starts((*r)->key, group); ++r)
            s.AddMain(**r, &stack);
        s.Finish(made);
    }
    copyTo(entries_.size());
    return snap;
}

size_t Snapshot::TotalsWidth() const {
    for (WORD t : design_.totals)
        if (t != 0)
            return design_.summary.size();
    return 0;
}

void Snapshot::Finish(size_t from) {
    std::vector<Entry> &entries = entries_;
    const size_t n = entries.size();
    const size_t width = TotalsWidth();
    // Entries are in pre-order, so a parent comes before its children: one
    // pass forward counts children and numbers categories, one gives each
    // entry its slot for children, one fills the slots, and one backward
    // adds up descendants and documents; then the totals.
    for (size_t i = from; i < n; ++i) {
        Entry &e = entries[i];
        e.kidCount = 0;
        e.descendants = 0;
        if (e.parent >= 0)
            ++entries[size_t(e.parent)].kidCount;
        if (IsCategory(e)) {
            e.id = NOTEID_CATEGORY | static_cast<NOTEID>(i + 1);
            e.cat = static_cast<uint32_t>(docCount_.size());
            docCount_.push_back(0);
            totals_.resize(totals_.size() + width, 0.0);
        }
    }
    size_t next = kids_.size();
    for (size_t i = from; i < n; ++i) {
        Entry &e = entries[i];
        e.kids = static_cast<uint32_t>(next);
        next += e.kidCount;
        e.kidCount = 0;
    }
    kids_.resize(next);
    for (size_t i = from; i < n; ++i) {
        Entry &e = entries[i];
        if (e.parent < 0) {
            roots_.push_back(static_cast<uint32_t>(i));
            e.ordinal = static_cast<uint32_t>(roots_.size());
        } else {
            Entry &p = entries[size_t(e.parent)];
            kids_[p.kids + p.kidCount] = static_cast<uint32_t>(i);
            e.ordinal = ++p.kidCount;
        }
    }
    for (size_t i = n; i-- > from;) {
        const Entry &e = entries[i];
        if (e.parent < 0)
            continue;
        Entry &p = entries[size_t(e.parent)];
        p.descendants += 1 + e.descendants;
        if (IsCategory(p))
            docCount_[p.cat] += IsCategory(e) ? docCount_[e.cat] : e.indent == 0 ? 1 : 0;
    }
    if (width == 0)
        return;
    std::vector<double> values(width, 0.0);
    for (size_t i = from; i < n; ++i) {
        const Entry &e = entries[i];
        if (IsCategory(e) || e.indent != 0 || e.parent < 0)
            continue;
        for (size_t t = 0; t < width; ++t) {
            values[t] = 0;
            if (design_.totals[t] != 0)
                NumberOf(e.src->summary, design_.summary[t], &values[t]);
        }
        for (int32_t p = e.parent; p >= 0; p = entries[size_t(p)].parent)
            if (IsCategory(entries[size_t(p)]))
                for (size_t t = 0; t < width; ++t)
                    totals_[size_t(entries[size_t(p)].cat) * width + t] += values[t];
    }
}

std::shared_ptr<Snapshot> Snapshot::Flat(RowList rows, const std::vector<WORD> *scores) {
    auto snap = std::make_shared<Snapshot>();
    Snapshot &s = *snap;
    s.rows_ = std::make_shared<const RowList>(std::move(rows));
    s.fullText_ = scores != nullptr;
    s.entries_.resize(s.rows_->size());
    for (size_t i = 0; i < s.rows_->size(); ++i) {
        Entry &e = s.entries_[i];
        e.id = s.R(i).note;
        e.noteClass = s.R(i).noteClass;
        e.src = (*s.rows_)[i];
        e.ordinal = static_cast<uint32_t>(i + 1);
        e.score = scores && i < scores->size() ? (*scores)[i] : 0;
        s.roots_.push_back(static_cast<uint32_t>(i));
    }
    return snap;
}

STATUS Snapshot::Locate(const COLLECTIONPOSITION &pos, int64_t *index) const {
    if (pos.Level > kMaxLevel)
        return ERR_VIX_BAD_POSITION;
    if (pos.Level == 0 && pos.EntryNumber[0] == 0) {
        *index = kBefore;
        return NOERROR;
    }
    const uint32_t *list = roots_.data();
    size_t count = roots_.size();
    int64_t at = kNone;
    for (WORD l = 0; l <= pos.Level; ++l) {
        const DWORD n = pos.EntryNumber[l];
        if (n == 0 || n > count) {
            *index = kNone;
            return NOERROR;
        }
        at = list[n - 1];
        const Entry &e = entries_[size_t(at)];
        list = kids_.data() + e.kids;
        count = e.kidCount;
    }
    *index = at;
    return NOERROR;
}

void Snapshot::PositionOf(int64_t index, const COLLECTIONPOSITION &bounds, COLLECTIONPOSITION *pos) const {
    COLLECTIONPOSITION out{};
    out.MinLevel = bounds.MinLevel;
    out.MaxLevel = bounds.MaxLevel;
    if (index >= 0) {
        const Entry &e = entries_[size_t(index)];
        out.Level = e.depth;
        for (int64_t j = index; j >= 0; j = entries_[size_t(j)].parent)
            out.EntryNumber[entries_[size_t(j)].depth] = entries_[size_t(j)].ordinal;
    }
    *pos = out;
}

uint32_t Snapshot::Siblings(const Entry &e) const {
    return e.parent < 0 ? static_cast<uint32_t>(roots_.size()) : entries_[size_t(e.parent)].kidCount;
}

bool Snapshot::Unread(const Entry &e, DHANDLE unread) const {
    return unread != NULLHANDLE && !IsCategory(e) && IDIsPresent(unread, e.id);
}

bool Snapshot::Descends(int64_t j, int64_t ancestor) const {
    if (ancestor == kBefore)
        return true;
    if (ancestor < 0)
        return false;
    return j > ancestor && j <= ancestor + int64_t(entries_[size_t(ancestor)].descendants);
}

int64_t Snapshot::Step(int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start,
                       DHANDLE unread) const {
    // The tree as a source of entries: each entry knows its parent,
    // ordinal and children list.
    struct Tree {
        const Snapshot &s;
        DHANDLE unread;
        const Entry &E(int64_t j) const { return s.entries_[size_t(j)]; }
        bool Has(int64_t j) const { return j >= 0 && j < int64_t(s.entries_.size()); }
        WORD Depth(int64_t j) const { return E(j).depth; }
        bool Category(int64_t j) const { return s.IsCategory(E(j)); }
        WORD Indent(int64_t j) const { return E(j).indent; }
        bool Unread(int64_t j) const { return s.Unread(E(j), unread); }
        int64_t Parent(int64_t j) const { return E(j).parent; }
        uint64_t Ordinal(int64_t j) const { return E(j).ordinal; }
        uint64_t SiblingCount(int64_t j) const { return s.Siblings(E(j)); }
        uint64_t Kids(int64_t j) const { return E(j).kidCount; }
        int64_t Sibling(int64_t j, uint64_t k) const {
            const int32_t p = E(j).parent;
            return p < 0 ? s.roots_[size_t(k)] : s.kids_[E(p).kids + k];
        }
        bool Descends(int64_t j, int64_t ancestor) const { return s.Descends(j, ancestor); }
    };
    Tree tree{*this, unread};
    return StepOver(tree, cur, navigation, bounds, start);
}

std::string CategorySummary(const ViewDesign &design, const CategoryLevel &level, const double *totals,
                            uint32_t documents) {
    const std::string &own = design.sorts[level.sort].name;
    const WORD bare = DATATYPE_TEXT;
    std::vector<storage::SummaryItem> items;
    for (size_t t = 0; t < design.summary.size(); ++t) {
        const std::string &name = design.summary[t];
        std::string value(reinterpret_cast<const char *>(&bare), 2);
        if (SameName(name, own)) {
            if (level.value.size() >= 2)
                value = level.value;
        } else if (design.totals[t] != 0 && totals != nullptr) {
            double number = totals[t];
            const WORD option = design.totals[t];
            if ((option == COLUMN_TOTALS_AVERAGE_PARENT || option == COLUMN_TOTALS_AVERAGE_DOCS) &&
                documents > 0)
                number /= documents;
            const WORD type = DATATYPE_NUMBER;
            value.assign(reinterpret_cast<const char *>(&type), 2);
            value.append(reinterpret_cast<const char *>(&number), 8);
        }
        items.push_back({name, std::move(value)});
    }
    return storage::BuildSummary(items);
}

std::string Snapshot::Summary(const Entry &e) const {
    if (!IsCategory(e))
        return e.src->summary;
    const size_t width = totals_.empty() ? 0 : design_.summary.size();
    const size_t c = e.cat;
    const double *totals = width > 0 && (c + 1) * width <= totals_.size() ? &totals_[c * width] : nullptr;
    return CategorySummary(design_, e.src->levels[e.catLevel], totals, docCount_.empty() ? 0 : docCount_[c]);
}

Snapshot::Probe Snapshot::MakeProbe(const ViewDesign &design, const std::vector<std::string> &keys, WORD flags) {
    Probe probe;
    probe.keys = &keys;
    probe.flags = flags;
    const bool partial = (flags & FIND_PARTIAL) != 0, caseInsensitive = (flags & FIND_CASE_INSENSITIVE) != 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        const SortColumn &column = design.sorts[k];
        Probe::Part part;
        WORD type = 0;
        if (keys[k].size() >= 2)
            std::memcpy(&type, keys[k].data(), 2);
        const bool loose = type == DATATYPE_TEXT && (partial || (caseInsensitive && column.caseSensitive));
        if (type == DATATYPE_TEXT && keys[k].size() == 2) {
            // An empty text matches empty values, which sort as no value,
            // and as a prefix every text: no bytes narrow it.
        } else if (!loose && type == DATATYPE_TEXT && caseInsensitive && !column.caseSensitive) {
            // Every spelling of the text: its key part without the case
            // tie-break, which the rows' parts start with. The bytes end with
            // the marker of the last level, so a row that starts with them
            // equals the key under the column's rules, which are the find's:
            // they settle the part though the tie-break follows them.
            AppendKey(column, keys[k], &part.bytes, nullptr, false);
            part.bounded = part.settles = true;
        } else if (!loose) {
            // Compared as the column sorts: the key part itself.
            AppendKey(column, keys[k], &part.bytes, nullptr);
            part.bounded = part.exact = true;
        } else {
            bool complete = false;
            part.bounded = LooseKey(column, keys[k], caseInsensitive, partial, &part.bytes, &complete);
            // At primary strength a partial key matches the values whose
            // primary weights start with its own: the range of keys
            // ucol_getBound gives, contiguous in the sort order.
            // A find that matches case never lets primary weights decide.
            part.decides = part.bounded && partial && complete && !column.accentSensitive && caseInsensitive;
        }
        // A whole key compared by the column's own rules, or by looser
        // ones, matches exactly the rows whose key part is its bytes.
        part.settles = part.settles || part.decides ||
                       (part.exact && (column.caseSensitive || caseInsensitive || type != DATATYPE_TEXT));
        probe.interval = (k == 0 || probe.interval) && part.settles && (part.exact || k + 1 == keys.size());
        probe.parts.push_back(std::move(part));
    }
    return probe;
}

std::string Snapshot::Probe::Lead() const {
    std::string lead;
    for (const Part &part : parts) {
        if (!part.bounded)
            break;
        lead += part.bytes;
        if (!part.exact)
            break;
    }
    return lead;
}

bool Snapshot::Matches(int64_t j, const Probe &probe, bool valuesOnly) const {
    const Entry &e = entries_[size_t(j)];
    return Main(e) && RowMatches(*e.src, probe, valuesOnly);
}

bool Snapshot::RowMatches(const ViewDesign &design, const IndexRow &row, const Probe &probe, bool valuesOnly) {
    const std::vector<std::string> &keys = *probe.keys;
    size_t at = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        const SortColumn &column = design.sorts[k];
        const Probe::Part &part = probe.parts[k];
        const size_t end = KeyPartEnd(column, row.key, at);
        if (end == std::string::npos || k >= row.sortValues.size())
            return false;
        if (part.bounded && (part.decides || !valuesOnly) &&
            (end - at < part.bytes.size() || row.key.compare(at, part.bytes.size(), part.bytes) != 0))
            return false;
        at = end;
        // The scan of every entry (valuesOnly) compares the values of whole
        // keys all the same: it is the reference the bytes are checked by.
        if (part.decides || (part.settles && !valuesOnly))
            continue;
        // The value the row sorts by: its own for a column that puts a
        // document under each value, else the item's first value.
        std::string first;
        std::string_view value = row.sortValues[k];
        if (value.empty()) {
            std::vector<std::string> singles = SingleValues(SummaryValue(row.summary, column.name));
            if (!singles.empty())
                first = std::move(singles.front());
            value = first;
        }
        if (!KeyMatches(column, keys[k], value, (probe.flags & FIND_PARTIAL) != 0,
                        (probe.flags & FIND_CASE_INSENSITIVE) != 0))
            return false;
    }
    return true;
}

int64_t Snapshot::Scan(const Probe &probe, int64_t lo, int64_t hi) const {
    for (int64_t j = lo; j < hi; ++j)
        if (Matches(Candidate(j), probe))
            return j;
    return kNone;
}

int64_t Snapshot::Search(const Probe &probe, size_t k, int64_t lo, int64_t hi, size_t at) const {
    if (lo >= hi)
        return kNone;
    if (k == probe.parts.size() || !probe.parts[k].bounded)
        return Scan(probe, lo, hi);
    // The first entry in [from, hi) whose key bytes from `at` (as many as
    // `bytes` has) are not below `bytes` (or, with `after`, above them).
    auto bisect = [&](int64_t from, std::string_view bytes, bool after) {
        int64_t count = hi - from;
        while (count > 0) {
            const int64_t step = count / 2, mid = from + step;
            const std::string &key = entries_[size_t(Candidate(mid))].src->key;
            const int c = std::string_view(key).substr(std::min(at, key.size()), bytes.size()).compare(bytes);
            if (c < 0 || (after && c == 0)) {
                from = mid + 1;
                count -= step + 1;
            } else {
                count = step;
            }
        }
        return from;
    };
    const Probe::Part &part = probe.parts[k];
    const int64_t first = bisect(lo, part.bytes, false), last = bisect(first, part.bytes, true);
    if (part.exact)
        return Search(probe, k + 1, first, last, at + part.bytes.size());
    // Rows with several values of this key part between first and last:
    // each value's rows in turn, searched on the next key.
    for (int64_t g = first; g < last;) {
        const std::string &key = entries_[size_t(Candidate(g))].src->key;
        const size_t end = KeyPartEnd(design_.sorts[k], key, at);
        if (end == std::string::npos) {
            ++g;
            continue;
        }
        const int64_t next = bisect(g, std::string_view(key).substr(at, end - at), true);
        const int64_t found = Search(probe, k + 1, g, next, end);
        if (found != kNone)
            return found;
        g = next;
    }
    return kNone;
}

STATUS Snapshot::Find(const std::vector<std::string> &keys, WORD flags, int64_t *first, DWORD *count,
                      bool scan) const {
    if (keys.size() > design_.sorts.size())
        return ERR_TOO_MANY_FIND_KEYS;
    const Probe probe = MakeProbe(keys, flags);
    int64_t j = kNone;
    if (scan || fullText_) {
        for (int64_t i = 0; i < int64_t(entries_.size()) && j == kNone; ++i)
            if (Matches(i, probe, scan))
                j = i;
    } else {
        const int64_t c = Search(probe, 0, 0, int64_t(hierarchy_ ? mains_.size() : entries_.size()), 0);
        j = c == kNone ? kNone : Candidate(c);
    }
    if (j == kNone)
        return ERR_UNID_NOT_FOUND;
    // The run of matching siblings from the first match.
    const uint32_t *list = nullptr;
    const Entry &e = entries_[size_t(j)];
    uint32_t total;
    if (e.parent < 0) {
        list = roots_.data();
        total = static_cast<uint32_t>(roots_.size());
    } else {
        list = kids_.data() + entries_[size_t(e.parent)].kids;
        total = entries_[size_t(e.parent)].kidCount;
    }
    *first = j;
    *count = Run(probe, list + (e.ordinal - 1), total - (e.ordinal - 1), scan);
    return NOERROR;
}

uint32_t Snapshot::Run(const Probe &probe, const uint32_t *list, uint32_t total, bool scan) const {
    auto matches = [&](uint32_t i) { return Matches(list[i], probe, scan); };
    uint32_t lo = 1; // list[0, lo) match
    if (scan || !probe.interval) {
        while (lo < total && matches(lo))
            ++lo;
        return lo;
    }
    // The first sibling past the interval lies in [lo, hi].
    uint32_t hi = 1;
    for (uint32_t step = 1; hi < total && matches(hi); step *= 2) {
        lo = hi + 1;
        hi = static_cast<uint32_t>(std::min<uint64_t>(total, uint64_t(hi) + step));
    }
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (matches(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

COLLECTIONDATA Snapshot::Data() const {
    COLLECTIONDATA data{};
    std::unordered_set<NOTEID> docs;
    for (const Entry &e : entries_) {
        if (IsCategory(e))
            ++data.CategoryCount;
        else
            docs.insert(e.id);
    }
    data.DocCount = static_cast<DWORD>(docs.size());
    data.EntryCount = static_cast<DWORD>(entries_.size());
    data.TopLevelCount = static_cast<DWORD>(roots_.size());
    data.SortedColumns = static_cast<WORD>(design_.sorts.size());
    for (const SortColumn &s : design_.sorts)
        data.CategoryLevels += s.category ? 1 : 0;
    data.AppliedSequence = info_.applied;
    data.LastBuilt = info_.built;
    return data;
}

} // namespace folio::collection
