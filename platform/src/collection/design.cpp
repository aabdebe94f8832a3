// Reading a view's design and building sort keys (collection/design.h).
#include "collection/design.h"

#include <unicode/ucol.h>

#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "folio/ods.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "nls/nlsinternal.h"
#include "storage/values.h"

namespace folio::collection {

namespace {

template <typename T> bool Take(std::string_view *rest, T *out) {
    if (rest->size() < sizeof(T))
        return false;
    std::memcpy(out, rest->data(), sizeof(T));
    rest->remove_prefix(sizeof(T));
    return true;
}

const storage::StoredItem *FindItem(const std::vector<storage::StoredItem> &items, std::string_view name) {
    for (const storage::StoredItem &item : items)
        if (SameName(item.name, name))
            return &item;
    return nullptr;
}

// The byte between the levels of an ICU sort key.
constexpr char kLevelSeparator = 1;

// Per-thread collators, one per (case, accent) rule.
class Collators {
public:
    ~Collators() {
        for (UCollator *c : collators_)
            if (c)
                ucol_close(c);
    }
    UCollator *Get(bool caseSensitive, bool accentSensitive) {
        UCollator *&c = collators_[(caseSensitive ? 1 : 0) | (accentSensitive ? 2 : 0)];
        if (c == nullptr) {
            UErrorCode err = U_ZERO_ERROR;
            c = ucol_open("", &err);
            if (U_FAILURE(err)) {
                if (c)
                    ucol_close(c);
                return c = nullptr;
            }
            ucol_setStrength(c, accentSensitive ? (caseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY)
                                                : UCOL_PRIMARY);
            if (caseSensitive && !accentSensitive)
                ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &err);
        }
        return c;
    }
    nls::Utf16Text text;
    std::vector<uint8_t> buffer;

private:
    UCollator *collators_[4] = {};
};

thread_local Collators t_collators;

// The collation key of a text without its terminating 0 byte (ICU keys
// hold no other 0 byte); the bytes themselves when ICU gives no collator.
void TextKey(bool caseSensitive, bool accentSensitive, std::string_view text, std::string *out) {
    Collators &c = t_collators;
    UCollator *coll = c.Get(caseSensitive, accentSensitive);
    nls::OmbcsToUtf16(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &c.text, false);
    if (coll == nullptr) {
        for (char ch : text)
            out->push_back(ch == 0 ? 1 : ch);
        return;
    }
    if (c.buffer.size() < 64)
        c.buffer.resize(64);
    int32_t n = ucol_getSortKey(coll, c.text.units.data(), int32_t(c.text.units.size()), c.buffer.data(),
                                int32_t(c.buffer.size()));
    if (n > int32_t(c.buffer.size())) {
        c.buffer.resize(size_t(n));
        n = ucol_getSortKey(coll, c.text.units.data(), int32_t(c.text.units.size()), c.buffer.data(), n);
    }
    if (n > 0)
        out->append(reinterpret_cast<const char *>(c.buffer.data()), size_t(n - 1));
}

// The primary level of the collation key of a text under the rule's
// collator (ucol_getBound), appended without its terminating 0 byte; false
// when ICU gives no collator.
bool PrimaryKey(bool caseSensitive, bool accentSensitive, std::string_view text, std::string *out) {
    if (t_collators.Get(caseSensitive, accentSensitive) == nullptr)
        return false;
    std::string key;
    TextKey(caseSensitive, accentSensitive, text, &key);
    // A key of ignorable characters has no primary weights: it is empty or
    // starts with the level separator, which the bound would take as a
    // weight.
    if (key.empty() || key[0] == kLevelSeparator)
        return true;
    // Terminated twice: the bound's scan reads one byte past the terminator
    // of a key with fewer levels than it asks for.
    key.append(2, '\0');
    std::vector<uint8_t> bound(key.size() + 2);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucol_getBound(reinterpret_cast<const uint8_t *>(key.data()), int32_t(key.size() - 1),
                                    UCOL_BOUND_LOWER, 1, bound.data(), int32_t(bound.size()), &err);
    if (U_FAILURE(err) || n < 1 || size_t(n) > bound.size())
        return false;
    // The bound ends at its first 0 byte (a key shorter than the levels
    // asked for keeps its own terminator before the bound's).
    const auto *begin = reinterpret_cast<const char *>(bound.data());
    out->append(begin, strnlen(begin, size_t(n)));
    return true;
}

void BigEndian(uint64_t v, int bytes, std::string *out) {
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Kinds of value, in sort order.
enum : char { kNone = 0x10, kNumber = 0x20, kTime = 0x30, kText = 0x40 };

} // namespace

bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

STATUS LoadForReading(storage::Database &db, NOTEID id, storage::NoteRow *row,
                      std::vector<storage::StoredItem> *items, bool *skip) {
    const STATUS status = db.LoadNote(id, row, items);
    *skip = status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND ||
            (status == ERR_FILE_CORRUPT && !db.FileDamaged());
    return *skip ? NOERROR : status;
}

std::string UserOf(const storage::DbEntry &entry) {
    return entry.user.empty() ? ProcessIdentity() : entry.user;
}

bool ViewDesign::Hierarchy() const {
    return (viewFlags & VIEW_FLAG_FLAT) == 0;
}

STATUS ParseViewFormat(std::string_view rest, WORD *viewFlags, std::vector<Column> *columns) {
    VIEW_RECORD view;
    if (!Take(&rest, &view) || view.FormatVersion != 1 || view.FormatType != 0)
        return ERR_VIX_VIEW_FORMAT;
    *viewFlags = view.ViewFlags;
    std::vector<COLUMN_RECORD> records(view.ColumnCount);
    for (COLUMN_RECORD &record : records)
        if (!Take(&rest, &record) || record.Signature != COLUMN_RECORD_SIGNATURE)
            return ERR_VIX_VIEW_FORMAT;
    columns->clear();
    for (const COLUMN_RECORD &record : records) {
        const size_t need =
            size_t(record.ItemNameSize) + record.TitleSize + record.FormulaSize + record.ConstantValueSize;
        if (rest.size() < need)
            return ERR_VIX_VIEW_FORMAT;
        Column column;
        column.flags1 = record.Flags1;
        column.flags2 = record.Flags2;
        column.name.assign(rest.data(), record.ItemNameSize);
        column.code.assign(rest.data() + record.ItemNameSize + record.TitleSize, record.FormulaSize);
        column.constant = record.ConstantValueSize > 0;
        rest.remove_prefix(need);
        columns->push_back(std::move(column));
    }
    // The second records are optional; when all of them are there, take
    // their case and accent rules.
    if (rest.size() >= sizeof(VIEW_RECORD2) + records.size() * sizeof(COLUMN_RECORD2)) {
        rest.remove_prefix(sizeof(VIEW_RECORD2));
        for (Column &column : *columns) {
            COLUMN_RECORD2 second{};
            Take(&rest, &second);
            if (second.Signature != COLUMN_RECORD2_SIGNATURE)
                return ERR_VIX_VIEW_FORMAT;
            column.extFlags = second.ExtFlags;
        }
    }
    return NOERROR;
}

STATUS ParseCollation(std::string_view value, std::vector<SortColumn> *sorts) {
    std::string_view rest = value;
    COLLATION_HEADER header;
    if (!Take(&rest, &header) || header.Signature != COLLATION_SIGNATURE)
        return ERR_VIX_VIEW_FORMAT;
    std::vector<COLLATE_DESCRIPTOR> descriptors(header.Items);
    for (COLLATE_DESCRIPTOR &d : descriptors)
        if (!Take(&rest, &d) || d.Signature != COLLATE_DESCRIPTOR_SIGNATURE)
            return ERR_VIX_VIEW_FORMAT;
    sorts->clear();
    for (const COLLATE_DESCRIPTOR &d : descriptors) {
        if (size_t(d.NameOffset) + d.NameLength > rest.size())
            return ERR_VIX_VIEW_FORMAT;
        SortColumn sort;
        sort.name.assign(rest.data() + d.NameOffset, d.NameLength);
        sort.descending = (d.Flags & COLLATE_FLAG_DESCENDING) != 0;
        sort.category = d.KeyType == COLLATE_KEYTYPE_CATEGORY;
        sort.permuted = sort.category || (d.Flags & COLLATE_FLAG_PERMUTED) != 0;
        sort.caseSensitive = (d.Flags & COLLATE_FLAG_CASE_SENSITIVE) != 0;
        sort.accentSensitive = (d.Flags & COLLATE_FLAG_ACCENT_SENSITIVE) != 0;
        sorts->push_back(std::move(sort));
    }
    return NOERROR;
}

std::string ItemText(const std::vector<storage::StoredItem> &items, std::string_view name) {
    const storage::StoredItem *item = FindItem(items, name);
    if (item == nullptr)
        return std::string();
    if (item->type == DATATYPE_TEXT)
        return item->data;
    if (item->type == DATATYPE_TEXT_LIST) {
        std::string value(reinterpret_cast<const char *>(&item->type), 2);
        value += item->data;
        std::vector<std::string> parts = SingleValues(value);
        return parts.empty() ? std::string() : parts[0].substr(2);
    }
    return std::string();
}

std::vector<std::string> TitleNames(const std::vector<storage::StoredItem> &items) {
    std::vector<std::string> names;
    const storage::StoredItem *item = FindItem(items, "$TITLE");
    if (item == nullptr)
        return names;
    std::string value(reinterpret_cast<const char *>(&item->type), 2);
    value += item->data;
    for (const std::string &single : SingleValues(value)) {
        if (single.size() < 2)
            continue;
        std::string_view text(single.data() + 2, single.size() - 2);
        size_t start = 0;
        while (start <= text.size()) {
            size_t bar = text.find('|', start);
            if (bar == std::string_view::npos)
                bar = text.size();
            std::string_view part = text.substr(start, bar - start);
            while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
                part.remove_prefix(1);
            while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
                part.remove_suffix(1);
            names.emplace_back(part);
            start = bar + 1;
        }
    }
    return names;
}

STATUS ReadDesign(const storage::NoteRow &row, const std::vector<storage::StoredItem> &items,
                  ViewDesign *design) {
    if ((row.noteClass & NOTE_CLASS_VIEW) == 0)
        return ERR_VIX_NOT_VIEW;
    *design = ViewDesign();
    design->folder = ItemText(items, "$Flags").find('F') != std::string::npos;
    std::vector<std::string> names = TitleNames(items);
    design->title = names.empty() ? std::string() : names[0];
    if (const storage::StoredItem *format = FindItem(items, "$ViewFormat")) {
        if (format->type != DATATYPE_VIEW_FORMAT)
            return ERR_VIX_VIEW_FORMAT;
        const STATUS status = ParseViewFormat(format->data, &design->viewFlags, &design->columns);
        if (status != NOERROR)
            return status;
    }
    const storage::StoredItem *collation = FindItem(items, "$Collation");
    if (collation != nullptr && collation->type == DATATYPE_COLLATION) {
        const STATUS status = ParseCollation(collation->data, &design->sorts);
        if (status != NOERROR)
            return status;
    } else {
        for (const Column &column : design->columns) {
            if (!(column.flags1 & (COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)) || column.name.empty() ||
                column.constant)
                continue;
            SortColumn sort;
            sort.name = column.name;
            sort.descending = (column.flags1 & COLUMN_FLAG_DESCENDING) != 0;
            sort.category = (column.flags1 & COLUMN_FLAG_CATEGORY) != 0;
            sort.permuted = sort.category || (column.flags2 & COLUMN_FLAG2_SEPARATE_MULTIPLE) != 0;
            sort.caseSensitive = (column.extFlags & COLUMN_EXT_CASE_SENSITIVE) != 0;
            sort.accentSensitive = (column.extFlags & COLUMN_EXT_ACCENT_SENSITIVE) != 0;
            design->sorts.push_back(std::move(sort));
        }
    }
    if (const storage::StoredItem *formula = FindItem(items, "$Formula");
        formula != nullptr && formula->type == DATATYPE_FORMULA)
        design->formula = formula->data;
    // The summary names, in column order, as the merged code lists them.
    for (const Column &column : design->columns) {
        if (column.constant || column.name.empty())
            continue;
        design->summary.push_back(column.name);
        design->totals.push_back(column.flags2 & COLUMN_FLAG2_TOTALS_MASK);
    }
    if (design->viewFlags & VIEW_FLAG_CONFLICTS) {
        design->summary.push_back("$Conflict");
        design->totals.push_back(0);
    }
    if (!(design->viewFlags & VIEW_FLAG_FLAT)) {
        design->summary.push_back("$REF");
        design->totals.push_back(0);
    }
    // Every design item counts: the note's modification and sequence.
    design->stamp.assign(reinterpret_cast<const char *>(&row.modified), sizeof row.modified);
    design->stamp.append(reinterpret_cast<const char *>(&row.oid.Sequence), sizeof row.oid.Sequence);
    return NOERROR;
}

std::vector<std::string> SingleValues(std::string_view value) {
    std::vector<std::string> out;
    WORD type;
    if (value.size() < 2)
        return out;
    std::memcpy(&type, value.data(), 2);
    std::string_view data = value.substr(2);
    auto single = [&](WORD t, std::string_view bytes) {
        std::string v(reinterpret_cast<const char *>(&t), 2);
        out.push_back(v.append(bytes));
    };
    if (type == DATATYPE_TEXT_LIST) {
        WORD count;
        if (!Take(&data, &count) || data.size() < size_t(count) * 2)
            return out;
        std::string_view texts = data.substr(size_t(count) * 2);
        for (WORD i = 0; i < count; ++i) {
            WORD length;
            std::memcpy(&length, data.data() + 2 * i, 2);
            if (length > texts.size())
                break;
            single(DATATYPE_TEXT, texts.substr(0, length));
            texts.remove_prefix(length);
        }
    } else if (type == DATATYPE_NUMBER_RANGE || type == DATATYPE_TIME_RANGE) {
        WORD count, ranges;
        if (!Take(&data, &count) || !Take(&data, &ranges))
            return out;
        for (WORD i = 0; i < count && data.size() >= 8; ++i) {
            single(type == DATATYPE_NUMBER_RANGE ? DATATYPE_NUMBER : DATATYPE_TIME, data.substr(0, 8));
            data.remove_prefix(8);
        }
    } else if (type == DATATYPE_TEXT ||
               ((type == DATATYPE_NUMBER || type == DATATYPE_TIME) && data.size() == 8)) {
        out.emplace_back(value);
    }
    return out;
}

// The case tie-break of a text whose key without case (its levels, each
// ending in a 0 byte and a marker) is written: the text's collation key with
// case, and a 0 byte. The tie-break only orders rows whose keys without
// case are equal, so for a text of one level, whose key with case is the
// key without case, a level separator and the levels that hold case, those
// levels alone are kept: the same order in a few bytes instead of the
// whole key again.
static void AppendTieBreak(const SortColumn &column, std::string_view text, std::string_view written,
                           std::string *key) {
    std::string withCase;
    TextKey(true, column.accentSensitive, text, &withCase);
    std::string_view kept = withCase;
    const std::string_view without = written.substr(0, written.size() >= 2 ? written.size() - 2 : 0);
    if (written.size() >= 2 && without.find('\0') == std::string_view::npos && kept.size() > without.size() &&
        kept.compare(0, without.size(), without) == 0 && kept[without.size()] == kLevelSeparator)
        kept.remove_prefix(without.size() + 1);
    key->append(kept);
    key->push_back(0);
}

void AppendKey(const SortColumn &column, std::string_view single, std::string *key,
               std::vector<size_t> *levels, bool tieBreak) {
    const size_t start = key->size();
    WORD type = 0;
    if (single.size() >= 2)
        std::memcpy(&type, single.data(), 2);
    std::string_view data = single.size() >= 2 ? single.substr(2) : std::string_view();
    auto finish = [&] {
        if (column.descending)
            for (size_t i = start; i < key->size(); ++i)
                (*key)[i] = static_cast<char>(~static_cast<unsigned char>((*key)[i]));
    };
    if (type == DATATYPE_NUMBER && data.size() == 8) {
        double d;
        std::memcpy(&d, data.data(), 8);
        if (d == 0)
            d = 0; // -0 sorts with 0
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
        key->push_back(kNumber);
        BigEndian(bits, 8, key);
    } else if (type == DATATYPE_TIME && data.size() == 8) {
        TIMEDATE td;
        std::memcpy(&td, data.data(), 8);
        key->push_back(kTime);
        BigEndian(td.Innards[1] & 0x00FFFFFF, 4, key);
        BigEndian(td.Innards[0], 4, key);
    } else if (type == DATATYPE_TEXT && !data.empty()) {
        key->push_back(kText);
        size_t from = 0;
        for (;;) {
            size_t slash = column.category ? data.find('\\', from) : std::string_view::npos;
            std::string_view part =
                data.substr(from, slash == std::string_view::npos ? data.size() - from : slash - from);
            TextKey(column.caseSensitive, column.accentSensitive, part, key);
            key->push_back(0);
            // A category level ends here: the part's key and its 0 byte say
            // it whole, whether deeper levels follow (marker 2) or not (1).
            if (levels && column.category)
                levels->push_back(key->size() - start);
            key->push_back(slash == std::string_view::npos ? 1 : 2);
            if (slash == std::string_view::npos)
                break;
            from = slash + 1;
        }
        if (levels && !column.category)
            levels->push_back(key->size() - start);
        // Texts equal without case are ordered by case after it, so each
        // spelling's rows lie together (a find that matches case counts a
        // run of them).
        if (!column.caseSensitive && tieBreak)
            AppendTieBreak(column, data, std::string_view(*key).substr(start + 1), key);
        finish();
        return;
    } else {
        key->push_back(kNone);
    }
    finish();
    if (levels)
        levels->push_back(key->size() - start);
}

bool KeyMatches(const SortColumn &column, std::string_view key, std::string_view value, bool partial,
                bool caseInsensitive) {
    WORD keyType = 0;
    if (key.size() < 2)
        return false;
    std::memcpy(&keyType, key.data(), 2);
    for (const std::string &single : SingleValues(value)) {
        WORD type;
        std::memcpy(&type, single.data(), 2);
        std::string_view data(single.data() + 2, single.size() - 2);
        std::string_view wanted = key.substr(2);
        if (keyType == DATATYPE_NUMBER && type == DATATYPE_NUMBER && wanted.size() == 8) {
            double a, b;
            std::memcpy(&a, wanted.data(), 8);
            std::memcpy(&b, data.data(), 8);
            if (a == b)
                return true;
        } else if (keyType == DATATYPE_TIME && type == DATATYPE_TIME && wanted.size() == 8) {
            TIMEDATE a, b;
            std::memcpy(&a, wanted.data(), 8);
            std::memcpy(&b, data.data(), 8);
            if (a.Innards[0] == b.Innards[0] && (a.Innards[1] & 0xFFFFFF) == (b.Innards[1] & 0xFFFFFF))
                return true;
        } else if (keyType == DATATYPE_TEXT && type == DATATYPE_TEXT) {
            // The find says whether case counts, whatever the column sorts
            // by: the column's collation orders the rows, the find compares.
            const bool cs = !caseInsensitive;
            std::string a, b;
            TextKey(cs, column.accentSensitive, wanted, &a);
            if (partial) {
                // The value's leading characters, as many as the key has.
                nls::Utf16Text &units = t_collators.text;
                nls::OmbcsToUtf16(reinterpret_cast<const uint8_t *>(wanted.data()), wanted.size(), &units,
                                  false);
                const size_t want = units.units.size();
                nls::Utf16Text full;
                nls::OmbcsToUtf16(reinterpret_cast<const uint8_t *>(data.data()), data.size(), &full, true);
                if (full.units.size() < want)
                    continue;
                data = data.substr(0, full.offsets[want]);
            }
            TextKey(cs, column.accentSensitive, data, &b);
            if (a == b)
                return true;
        }
    }
    return false;
}

size_t KeyPartEnd(const SortColumn &column, std::string_view key, size_t at) {
    const unsigned char flip = column.descending ? 0xFF : 0;
    auto byte = [&](size_t i) {
        return static_cast<unsigned char>(static_cast<unsigned char>(key[i]) ^ flip);
    };
    if (at >= key.size())
        return std::string::npos;
    switch (byte(at)) {
    case kNone:
        return at + 1;
    case kNumber:
    case kTime:
        return at + 9 <= key.size() ? at + 9 : std::string::npos;
    case kText: {
        // The next 0 byte as stored (0xFF in a descending column) from i on,
        // or the key's size. A reopen checks every row's key parts, so the
        // search runs at memchr's pace rather than a byte at a time.
        auto terminator = [&](size_t i) {
            const void *found = std::memchr(key.data() + i, flip, key.size() - i);
            return found ? size_t(static_cast<const char *>(found) - key.data()) : key.size();
        };
        // Each level: collation key bytes (never 0), a 0 byte, a marker (2:
        // a deeper level follows).
        size_t i = at + 1;
        for (;;) {
            i = terminator(i);
            if (i + 1 >= key.size())
                return std::string::npos;
            const unsigned char marker = byte(i + 1);
            i += 2;
            if (marker != 2)
                break;
        }
        // The case tie-break of a column that sorts without case.
        if (!column.caseSensitive) {
            if ((i = terminator(i)) >= key.size())
                return std::string::npos;
            ++i;
        }
        return i;
    }
    default:
        return std::string::npos;
    }
}

bool LooseKey(const SortColumn &column, std::string_view key, bool caseInsensitive, bool partial,
              std::string *bytes, bool *complete) {
    WORD type = 0;
    if (key.size() >= 2)
        std::memcpy(&type, key.data(), 2);
    if (type != DATATYPE_TEXT || key.size() == 2)
        return false;
    std::string_view text = key.substr(2);
    std::string out(1, kText);
    *complete = true;
    const size_t last = column.category ? text.rfind('\\') : std::string_view::npos;
    if (last != std::string_view::npos) {
        if (column.caseSensitive && caseInsensitive) {
            // The levels' bytes hold case, which the match ignores: only the
            // first level's primary weights are known.
            text = text.substr(0, text.find('\\'));
            *complete = false;
        } else {
            // The levels before the last, as AppendKey writes them.
            for (size_t from = 0; from <= last;) {
                const size_t slash = text.find('\\', from);
                TextKey(column.caseSensitive, column.accentSensitive, text.substr(from, slash - from), &out);
                out.push_back(0);
                out.push_back(2);
                from = slash + 1;
            }
            text = text.substr(last + 1);
        }
    }
    if (!PrimaryKey(column.caseSensitive, column.accentSensitive, text, &out) || out.size() == 1)
        return false;
    // A whole key compared without case in a column that sorts by case: the
    // primary weights end where the column's next level starts.
    if (!partial && *complete)
        out.push_back(kLevelSeparator);
    if (column.descending)
        for (char &c : out)
            c = static_cast<char>(~static_cast<unsigned char>(c));
    *bytes = std::move(out);
    return true;
}

} // namespace folio::collection
