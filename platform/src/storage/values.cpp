// The layout check of item values (see VDBValueCheck).
#include "storage/values.h"

#include <cstring>

#include "folio/list.h"
#include "folio/ods.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "formula/code.h"

namespace folio::storage {

namespace {

constexpr size_t kNumberSize = 8;    // an IEEE double
constexpr size_t kTimeSize = 8;      // a TIMEDATE
constexpr size_t kUnidSize = 16;     // a UNIVERSALNOTEID
constexpr size_t kNoteLinkSize = 40; // replica ID, view UNID, note UNID

static_assert(sizeof(TIMEDATE) == kTimeSize && sizeof(UNIVERSALNOTEID) == kUnidSize,
              "stored entries are the structures' packed forms");

size_t Word(const unsigned char *at) {
    return static_cast<size_t>(at[0] | (at[1] << 8));
}

// A WORD count, then count entries of `entry` bytes and nothing more.
bool CountedEntries(const unsigned char *data, size_t length, size_t entry) {
    return length >= 2 && length == 2 + Word(data) * entry;
}

// Number and time lists: list count, range count, the list entries of
// `entry` bytes, then the ranges (two entries each), and nothing more.
bool ListAndRanges(const unsigned char *data, size_t length, size_t entry) {
    return length >= 4 && length == 4 + Word(data) * entry + Word(data + 2) * 2 * entry;
}

} // namespace

STATUS CheckValue(WORD type, const void *data, size_t length) {
    if (length == 0) {
        // The type word alone: a value without entries. A text list keeps
        // its count in the value, so it needs the count word at least.
        return type == DATATYPE_TEXT_LIST ? STATUS(ERR_INVALID_VALUE) : STATUS(NOERROR);
    }
    if (data == nullptr || length > MAXITEMVALUE - 2)
        return ERR_INVALID_VALUE;
    const auto *p = static_cast<const unsigned char *>(data);
    bool fits = true;
    switch (type) {
    case DATATYPE_NUMBER:
        fits = length == kNumberSize;
        break;
    case DATATYPE_TIME:
        fits = length == kTimeSize;
        break;
    case DATATYPE_NUMBER_RANGE:
        fits = ListAndRanges(p, length, kNumberSize);
        break;
    case DATATYPE_TIME_RANGE:
        fits = ListAndRanges(p, length, kTimeSize);
        break;
    case DATATYPE_TEXT_LIST:
        fits = ListCheck(data, FALSE, static_cast<DWORD>(length)) == NOERROR;
        break;
    case DATATYPE_NOTEREF_LIST:
        fits = CountedEntries(p, length, kUnidSize);
        break;
    case DATATYPE_NOTELINK_LIST:
        fits = CountedEntries(p, length, kNoteLinkSize);
        break;
    case DATATYPE_OBJECT:
        fits = length >= ODSLength(ODS_OBJECT_DESCRIPTOR);
        break;
    case DATATYPE_FORMULA:
        fits = formula::CheckCode(p, length) == NOERROR;
        break;
    default:
        break; // text, composite records ...: opaque bytes here
    }
    return fits ? NOERROR : ERR_INVALID_VALUE;
}

STATUS CheckTypedValue(std::string_view value) {
    if (value.size() < 2)
        return ERR_ITEM_VALUE_TOO_SHORT;
    WORD type;
    std::memcpy(&type, value.data(), sizeof type);
    return CheckValue(type, value.data() + 2, value.size() - 2);
}

// Lays out a summary buffer: the items in order, as many as fit 65,535 bytes.
std::string BuildSummary(const std::vector<SummaryItem> &items) {
    std::vector<const SummaryItem *> fitting;
    size_t total = sizeof(ITEM_TABLE);
    for (const SummaryItem &item : items) {
        const size_t size = sizeof(ITEM) + item.name.size() + item.value.size();
        if (item.value.size() > 0xFFFF || total + size > 0xFFFF)
            continue;
        total += size;
        fitting.push_back(&item);
    }
    std::string table;
    table.reserve(total);
    const ITEM_TABLE head{static_cast<WORD>(total), static_cast<WORD>(fitting.size())};
    table.append(reinterpret_cast<const char *>(&head), sizeof head);
    for (const SummaryItem *item : fitting) {
        const ITEM entry{static_cast<WORD>(item->name.size()), static_cast<WORD>(item->value.size())};
        table.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    }
    for (const SummaryItem *item : fitting)
        table.append(item->name).append(item->value);
    return table;
}

std::vector<std::string> TextEntries(std::string_view value) {
    std::vector<std::string> out;
    if (value.size() < 2)
        return out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
    const size_t type = Word(bytes);
    if (type == DATATYPE_TEXT) {
        out.emplace_back(value.substr(2));
    } else if (type == DATATYPE_TEXT_LIST && value.size() >= 4) {
        const size_t count = Word(bytes + 2);
        size_t texts = 4 + 2 * count;
        for (size_t i = 0; i < count && texts <= value.size(); ++i) {
            const size_t length = Word(bytes + 4 + 2 * i);
            if (texts + length > value.size())
                break;
            out.emplace_back(value.substr(texts, length));
            texts += length;
        }
    }
    return out;
}

std::string TextListValue(const std::vector<std::string> &entries) {
    std::string out;
    auto put = [&out](size_t word) {
        out.push_back(static_cast<char>(word & 0xFF));
        out.push_back(static_cast<char>((word >> 8) & 0xFF));
    };
    put(DATATYPE_TEXT_LIST);
    put(entries.size());
    for (const std::string &entry : entries)
        put(entry.size());
    for (const std::string &entry : entries)
        out += entry;
    return out;
}

} // namespace folio::storage

extern "C" {

FOLIO_API STATUS VDBValueCheck(WORD dataType, const void *data, DWORD length) {
    return folio::storage::CheckValue(dataType, data, length);
}

} // extern "C"
