// Reading the Composite Data records of a stored rich-text value: their
// headers and the walk from one record to the next. Compound text copies
// records with it and the full-text index reads a rich text's plain text
// with it, so both accept and refuse the same values.
#ifndef FOLIO_COMPOUND_RECORDS_H
#define FOLIO_COMPOUND_RECORDS_H

#include <cstddef>
#include <string>

#include "folio/global.h"

namespace folio::compound {

// The length of the record at p (of at most `room` bytes), from its header;
// 0 when the header does not fit or the record is shorter than its header
// or longer than the room.
size_t RecordLength(const unsigned char *p, size_t room);

// The record's signature as the record headers name it: the whole first
// word for the word and long forms (high byte 0xFF or 0x00), the low byte
// for the byte form (whose high byte is its length). p holds 2 bytes.
inline WORD RecordSignature(const unsigned char *p) {
    return p[1] == 0x00 || p[1] == 0xFF ? WORD(p[0] | p[1] << 8) : WORD(p[0]);
}

// Calls fn(record, length) for each record of a composite value (the `size`
// bytes after its type word), in order; a record of odd length is followed
// by a pad byte. false when a record does not fit the value (the records
// before it have been handed to fn).
template <typename Fn> bool ForEachRecord(const unsigned char *data, size_t size, Fn fn) {
    size_t offset = 0;
    while (offset < size) {
        const size_t length = RecordLength(data + offset, size - offset);
        if (length == 0)
            return false;
        fn(data + offset, length);
        offset += length + (length % 2);
    }
    return true;
}

// The value of a text, text-list (entries joined by ", "), number or
// date-time item as one line of text (data after the type word); false for
// other types. Rendering and the agents' newsletters show values so.
bool ValueAsText(WORD type, const char *data, DWORD size, std::string *text);

// Appends whole records (each with its header; a record of odd length
// followed by a pad byte, as ForEachRecord walks them) to an open context,
// inside its current paragraph: a link after a paragraph's text, say.
// ERR_COMPOUND_RECORD, and nothing added, when they do not walk;
// ERR_COMPOUND_HANDLE for a handle that names no context.
STATUS AddRecords(DHANDLE context, const void *records, size_t size);

} // namespace folio::compound

#endif
