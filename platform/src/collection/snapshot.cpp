// The in-memory reading of a collection and its navigation
// (collection/snapshot.h).
#include "collection/snapshot.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "folio/idtable.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/values.h"

namespace folio::collection {

namespace {

struct UnidHash {
    size_t operator()(const UNIVERSALNOTEID &u) const {
        uint64_t a, b;
        std::memcpy(&a, &u, 8);
        std::memcpy(&b, reinterpret_cast<const char *>(&u) + 8, 8);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
struct UnidEqual {
    bool operator()(const UNIVERSALNOTEID &a, const UNIVERSALNOTEID &b) const {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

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

// A number (or the sum of a number list) of a summary item.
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

} // namespace

std::shared_ptr<Snapshot> Snapshot::FromRows(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                             const IndexInfo &info) {
    auto snap = std::make_shared<Snapshot>();
    Snapshot &s = *snap;
    s.design_ = design;
    s.rows_ = std::move(rows);
    s.info_ = info;
    // Responses hang under their parent when the parent is in the collection
    // (a collection without responses skips the lookups).
    bool hierarchy = design.Hierarchy() && std::any_of(s.rows_->begin(), s.rows_->end(),
                                                       [](const RowPtr &row) { return row->hasParent; });
    std::unordered_set<UNIVERSALNOTEID, UnidHash, UnidEqual> present;
    if (hierarchy) {
        present.reserve(s.rows_->size());
        for (const RowPtr &row : *s.rows_)
            present.insert(row->unid);
    }
    std::unordered_map<UNIVERSALNOTEID, std::vector<uint32_t>, UnidHash, UnidEqual> responses;
    std::unordered_set<NOTEID> placed;
    std::vector<uint32_t> mains;
    mains.reserve(s.rows_->size());
    for (uint32_t r = 0; r < s.rows_->size(); ++r) {
        const IndexRow &row = s.R(r);
        if (hierarchy && row.hasParent && present.count(row.parent)) {
            if (placed.insert(row.note).second)
                responses[row.parent].push_back(r);
            continue;
        }
        mains.push_back(r);
    }

    std::vector<Entry> &entries = s.entries_;
    entries.reserve(s.rows_->size() + s.rows_->size() / 8);
    auto add = [&](Entry e) {
        entries.push_back(e);
        return static_cast<int32_t>(entries.size() - 1);
    };
    // Responses of a document, depth first, at most to the deepest level.
    auto addResponses = [&](int32_t parent) {
        // Recursion by an explicit stack keeps pre-order.
        struct Frame {
            int32_t entry;
            const std::vector<uint32_t> *list;
            size_t next;
        };
        std::vector<Frame> frames;
        auto open = [&](int32_t entry) {
            const IndexRow &row = s.R(size_t(entries[size_t(entry)].row));
            auto found = responses.find((row.unid));
            if (found != responses.end() && entries[size_t(entry)].depth < kMaxLevel)
                frames.push_back({entry, &found->second, 0});
        };
        open(parent);
        while (!frames.empty()) {
            Frame &top = frames.back();
            if (top.next == top.list->size()) {
                frames.pop_back();
                continue;
            }
            const uint32_t r = (*top.list)[top.next++];
            const Entry &up = entries[size_t(top.entry)];
            Entry e;
            e.id = s.R(r).note;
            e.noteClass = s.R(r).noteClass;
            e.depth = static_cast<WORD>(up.depth + 1);
            e.indent = static_cast<WORD>(up.indent + 1);
            e.parent = top.entry;
            e.row = static_cast<int32_t>(r);
            if (frames.size() > kMaxLevel)
                continue; // a loop of responses in damaged data
            open(add(e));
        }
    };

    struct Open {
        std::string_view prefix;
        int32_t entry;
    };
    std::vector<Open> stack;
    for (uint32_t r : mains) {
        const IndexRow &row = s.R(r);
        const size_t levels = std::min<size_t>(row.levels.size(), kMaxLevel);
        size_t k = 0;
        while (k < stack.size() && k < levels &&
               stack[k].prefix == std::string_view(row.key).substr(0, row.levels[k].prefix))
            ++k;
        stack.resize(k);
        for (size_t l = k; l < levels; ++l) {
            Entry c;
            c.id = NOTEID_CATEGORY | static_cast<NOTEID>(entries.size() + 1);
            c.depth = static_cast<WORD>(l);
            c.parent = stack.empty() ? -1 : stack.back().entry;
            c.level = static_cast<int32_t>(r);
            c.catLevel = static_cast<WORD>(l);
            const int32_t at = add(c);
            stack.push_back({std::string_view(row.key).substr(0, row.levels[l].prefix), at});
        }
        Entry d;
        d.id = row.note;
        d.noteClass = row.noteClass;
        d.depth = static_cast<WORD>(stack.size());
        d.parent = stack.empty() ? -1 : stack.back().entry;
        d.row = static_cast<int32_t>(r);
        const int32_t at = add(d);
        if (hierarchy)
            addResponses(at);
    }

    // Children lists and ordinals (entries are in pre-order).
    std::vector<uint32_t> counts(entries.size(), 0);
    for (const Entry &e : entries)
        if (e.parent >= 0)
            ++counts[size_t(e.parent)];
    uint32_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].kids = next;
        next += counts[i];
    }
    s.kids_.resize(next);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        if (e.parent < 0) {
            s.roots_.push_back(static_cast<uint32_t>(i));
            e.ordinal = static_cast<uint32_t>(s.roots_.size());
        } else {
            Entry &p = entries[size_t(e.parent)];
            s.kids_[p.kids + p.kidCount] = static_cast<uint32_t>(i);
            e.ordinal = ++p.kidCount;
        }
    }
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].parent >= 0)
            entries[size_t(entries[i].parent)].descendants += 1 + entries[i].descendants;

    // Totals of the categories.
    bool anyTotals = false;
    for (WORD t : design.totals)
        anyTotals |= t != 0;
    s.categoryIndex_.assign(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); ++i)
        if (s.IsCategory(entries[i])) {
            s.categoryIndex_[i] = static_cast<int32_t>(s.docCount_.size());
            s.docCount_.push_back(0);
            s.totals_.emplace_back(anyTotals ? design.summary.size() : 0, 0.0);
        }
    for (size_t i = 0; anyTotals && i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (s.IsCategory(e) || e.indent != 0)
            continue;
        std::vector<double> values(design.summary.size(), 0.0);
        for (size_t t = 0; t < values.size(); ++t)
            if (design.totals[t] != 0)
                NumberOf(s.R(size_t(e.row)).summary, design.summary[t], &values[t]);
        for (int32_t p = e.parent; p >= 0; p = entries[size_t(p)].parent) {
            const int32_t c = s.categoryIndex_[size_t(p)];
            if (c < 0)
                continue;
            ++s.docCount_[size_t(c)];
            for (size_t t = 0; t < values.size(); ++t)
                s.totals_[size_t(c)][t] += values[t];
        }
    }
    return snap;
}

std::shared_ptr<Snapshot> Snapshot::Flat(RowList rows, const std::vector<WORD> *scores) {
    auto snap = std::make_shared<Snapshot>();
    Snapshot &s = *snap;
    s.rows_ = std::make_shared<const RowList>(std::move(rows));
    s.fullText_ = scores != nullptr;
    s.entries_.resize(s.rows_->size());
    s.categoryIndex_.assign(s.rows_->size(), -1);
    for (size_t i = 0; i < s.rows_->size(); ++i) {
        Entry &e = s.entries_[i];
        e.id = s.R(i).note;
        e.noteClass = s.R(i).noteClass;
        e.row = static_cast<int32_t>(i);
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
    const WORD code = navigation & NAVIGATE_MASK;
    const bool minFlag = (navigation & NAVIGATE_MINLEVEL) != 0;
    const bool maxFlag = (navigation & NAVIGATE_MAXLEVEL) != 0;
    const int64_t n = static_cast<int64_t>(entries_.size());
    auto shallow = [&](int64_t j) { return minFlag && entries_[size_t(j)].depth < bounds.MinLevel; };
    auto deep = [&](int64_t j) { return maxFlag && entries_[size_t(j)].depth > bounds.MaxLevel; };
    auto check = [&](int64_t j) -> int64_t { return j < 0 || j >= n || shallow(j) || deep(j) ? kNone : j; };
    // Walks in collection order to the first entry that passes `want`.
    auto scan = [&](int dir, auto want) -> int64_t {
        if (cur == kNone || (cur == kBefore && dir < 0))
            return kNone;
        for (int64_t j = cur + dir; j >= 0 && j < n; j += dir) {
            if (shallow(j))
                return kNone;
            if (!deep(j) && want(j))
                return j;
        }
        return kNone;
    };
    auto any = [](int64_t) { return true; };
    auto siblings = [&](int64_t j, const uint32_t **list) -> uint32_t {
        const Entry &e = entries_[size_t(j)];
        if (e.parent < 0) {
            *list = roots_.data();
            return static_cast<uint32_t>(roots_.size());
        }
        const Entry &p = entries_[size_t(e.parent)];
        *list = kids_.data() + p.kids;
        return p.kidCount;
    };
    const uint32_t *list = nullptr;
    switch (code) {
    case NAVIGATE_CURRENT:
    case NAVIGATE_CURRENT_HIT:
        return cur >= 0 ? check(cur) : kNone;
    case NAVIGATE_NEXT:
    case NAVIGATE_NEXT_HIT:
        return scan(+1, any);
    case NAVIGATE_PREV:
    case NAVIGATE_PREV_HIT:
        return scan(-1, any);
    case NAVIGATE_PARENT:
        return cur >= 0 ? check(entries_[size_t(cur)].parent) : kNone;
    case NAVIGATE_CHILD:
        if (cur == kBefore)
            return roots_.empty() ? kNone : check(roots_[0]);
        if (cur < 0 || entries_[size_t(cur)].kidCount == 0)
            return kNone;
        return check(kids_[entries_[size_t(cur)].kids]);
    case NAVIGATE_NEXT_PEER: {
        if (cur < 0)
            return kNone;
        const uint32_t count = siblings(cur, &list), at = entries_[size_t(cur)].ordinal;
        return at < count ? check(list[at]) : kNone;
    }
    case NAVIGATE_PREV_PEER: {
        if (cur < 0)
            return kNone;
        siblings(cur, &list);
        const uint32_t at = entries_[size_t(cur)].ordinal;
        return at > 1 ? check(list[at - 2]) : kNone;
    }
    case NAVIGATE_FIRST_PEER:
    case NAVIGATE_LAST_PEER: {
        if (cur < 0)
            return kNone;
        const uint32_t count = siblings(cur, &list);
        return check(list[code == NAVIGATE_FIRST_PEER ? 0 : count - 1]);
    }
    case NAVIGATE_NEXT_UNREAD:
    case NAVIGATE_NEXT_UNREAD_HIT:
        return scan(+1, [&](int64_t j) { return Unread(entries_[size_t(j)], unread); });
    case NAVIGATE_PREV_UNREAD:
    case NAVIGATE_PREV_UNREAD_HIT:
        return scan(-1, [&](int64_t j) { return Unread(entries_[size_t(j)], unread); });
    case NAVIGATE_CURRENT_MAIN: {
        if (cur < 0 || IsCategory(entries_[size_t(cur)]))
            return kNone;
        int64_t j = cur;
        while (entries_[size_t(j)].indent > 0)
            j = entries_[size_t(j)].parent;
        return check(j);
    }
    case NAVIGATE_NEXT_MAIN:
        return scan(+1, [&](int64_t j) { return Main(entries_[size_t(j)]); });
    case NAVIGATE_PREV_MAIN:
        return scan(-1, [&](int64_t j) { return Main(entries_[size_t(j)]); });
    case NAVIGATE_NEXT_UNREAD_MAIN:
        return scan(
            +1, [&](int64_t j) { return Main(entries_[size_t(j)]) && Unread(entries_[size_t(j)], unread); });
    case NAVIGATE_PREV_UNREAD_MAIN:
        return scan(
            -1, [&](int64_t j) { return Main(entries_[size_t(j)]) && Unread(entries_[size_t(j)], unread); });
    case NAVIGATE_ALL_DESCENDANTS: {
        if (cur == kNone || start == kNone)
            return kNone;
        for (int64_t j = cur + 1; j < n && Descends(j, start); ++j)
            if (!deep(j))
                return shallow(j) ? kNone : j;
        return kNone;
    }
    case NAVIGATE_NEXT_PARENT: {
        if (cur < 0)
            return kNone;
        const WORD depth = entries_[size_t(cur)].depth;
        return scan(+1, [&](int64_t j) { return entries_[size_t(j)].depth < depth; });
    }
    case NAVIGATE_PREV_PARENT: {
        if (cur < 0 || entries_[size_t(cur)].parent < 0)
            return kNone;
        const int64_t p = entries_[size_t(cur)].parent;
        siblings(p, &list);
        const uint32_t at = entries_[size_t(p)].ordinal;
        return at > 1 ? check(list[at - 2]) : kNone;
    }
    case NAVIGATE_NEXT_CATEGORY:
        return scan(+1, [&](int64_t j) { return IsCategory(entries_[size_t(j)]); });
    case NAVIGATE_PREV_CATEGORY:
        return scan(-1, [&](int64_t j) { return IsCategory(entries_[size_t(j)]); });
    case NAVIGATE_NEXT_NONCATEGORY:
        return scan(+1, [&](int64_t j) { return !IsCategory(entries_[size_t(j)]); });
    case NAVIGATE_PREV_NONCATEGORY:
        return scan(-1, [&](int64_t j) { return !IsCategory(entries_[size_t(j)]); });
    default:
        return kBad;
    }
}

std::string Snapshot::Summary(const Entry &e) const {
    if (!IsCategory(e))
        return R(size_t(e.row)).summary;
    const IndexRow &row = R(size_t(e.level));
    const CategoryLevel &level = row.levels[e.catLevel];
    const std::string &own = design_.sorts[level.sort].name;
    const int32_t c = categoryIndex_[size_t(&e - entries_.data())];
    const WORD bare = DATATYPE_TEXT;
    std::vector<storage::SummaryItem> items;
    for (size_t t = 0; t < design_.summary.size(); ++t) {
        const std::string &name = design_.summary[t];
        std::string value(reinterpret_cast<const char *>(&bare), 2);
        if (SameName(name, own)) {
            if (level.value.size() >= 2)
                value = level.value;
        } else if (design_.totals[t] != 0 && c >= 0 && t < totals_[size_t(c)].size()) {
            double number = totals_[size_t(c)][t];
            const WORD option = design_.totals[t];
            if ((option == COLUMN_TOTALS_AVERAGE_PARENT || option == COLUMN_TOTALS_AVERAGE_DOCS) &&
                docCount_[size_t(c)] > 0)
                number /= docCount_[size_t(c)];
            const WORD type = DATATYPE_NUMBER;
            value.assign(reinterpret_cast<const char *>(&type), 2);
            value.append(reinterpret_cast<const char *>(&number), 8);
        }
        items.push_back({name, std::move(value)});
    }
    return storage::BuildSummary(items);
}

STATUS Snapshot::Find(const std::vector<std::string> &keys, WORD flags, int64_t *first, DWORD *count) const {
    if (keys.size() > design_.sorts.size())
        return ERR_TOO_MANY_FIND_KEYS;
    const bool partial = (flags & FIND_PARTIAL) != 0;
    const bool caseInsensitive = (flags & FIND_CASE_INSENSITIVE) != 0;
    auto matches = [&](int64_t j) {
        const Entry &e = entries_[size_t(j)];
        if (IsCategory(e) || e.indent != 0)
            return false;
        const IndexRow &row = R(size_t(e.row));
        for (size_t k = 0; k < keys.size(); ++k)
            if (k >= row.sortValues.size() ||
                !KeyMatches(design_.sorts[k], keys[k],
                            row.sortValues[k].empty() ? SummaryValue(row.summary, design_.sorts[k].name)
                                                      : std::string_view(row.sortValues[k]),
                            partial, caseInsensitive))
                return false;
        return true;
    };
    for (int64_t j = 0; j < int64_t(entries_.size()); ++j) {
        if (!matches(j))
            continue;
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
        uint32_t run = 1;
        while (e.ordinal - 1 + run < total && matches(list[e.ordinal - 1 + run]))
            ++run;
        *first = j;
        *count = run;
        return NOERROR;
    }
    return ERR_UNID_NOT_FOUND;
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
    data.AppliedSequence = static_cast<DWORD>(info_.applied);
    data.LastBuilt = info_.built;
    return data;
}

} // namespace folio::collection
