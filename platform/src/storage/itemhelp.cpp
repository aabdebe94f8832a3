// The item helpers agents use: a number, text-list entries and the plain
// text of a value (folio/vdb.h).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/textcut.h"
#include "folio/compound.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"
#include "storage/note.h"

using namespace folio::storage;

namespace {

// The value of the note's first item of the name (data-type word first).
bool FirstValue(NOTEHANDLE note, const char *itemName, std::string *bytes) {
    // The shared pointer keeps the note alive while its item is read. A bad handle, a missing item
    // and an unreadable value all end in the same false, which the callers turn into their default
    // or 0.
    std::shared_ptr<Note> n;
    if (itemName == nullptr || LookupNote(note, &n) != NOERROR)
        return false;
    const long index = n->Find(itemName, false, 0);
    // At least two bytes are required so that TypeOf can read the type word without a check of its
    // own.
    return index >= 0 && n->ReadValue(n->At(static_cast<size_t>(index)), bytes) == NOERROR &&
           bytes->size() >= 2;
}

WORD TypeOf(const std::string &bytes) {
    WORD type = 0;
    // The caller must have made sure of two bytes. Copying avoids a misaligned read.
    std::memcpy(&type, bytes.data(), sizeof type);
    return type;
}

// The entries of a text or text-list value; false for other types. Values
// of an open note passed their check, so the counts fit the bytes.
bool TextEntries(const std::string &bytes, std::vector<std::string> *entries) {
    const WORD type = TypeOf(bytes);
    if (type == DATATYPE_TEXT) {
        // A plain text counts as one entry, even when it is empty.
        entries->assign(1, bytes.substr(2));
        return true;
    }
    if (type != DATATYPE_TEXT_LIST)
        return false;
    entries->clear();
    if (bytes.size() < 4)
        return true;
    WORD count = 0;
    std::memcpy(&count, bytes.data() + 2, sizeof count);
    // The type and count words take 4 bytes, then comes one length word per entry, then the texts
    // without separators. For "red" and "blue" the texts start at 8, with "blue" at 11.
    size_t text = 4 + size_t{count} * 2;
    // The texts start behind the length table, so text lying within the bytes also proves that the
    // table does. It keeps the subtraction below from wrapping as well.
    for (WORD i = 0; i < count && text <= bytes.size(); ++i) {
        WORD length = 0;
        std::memcpy(&length, bytes.data() + 4 + size_t{i} * 2, sizeof length);
        if (length > bytes.size() - text)
            return false;
        entries->push_back(bytes.substr(text, length));
        text += length;
    }
    return true;
}

// Appends the text records' text of Composite Data; false when a record
// overruns the bytes.
bool CompositeText(const char *data, size_t length, const char *delimiter, std::string *out) {
    size_t at = 0;
    bool first = true;
    while (at + 2 <= length) {
        // The second byte selects the form of the length: 0xFF means a 16-bit length follows, 0x00
        // a 32-bit one, and any other value is itself the record's length. Each length counts the
        // header too.
        const BYTE low = static_cast<BYTE>(data[at]);
        const BYTE high = static_cast<BYTE>(data[at + 1]);
        size_t recordLength = 0;
        if (high == 0xFF) {
            if (at + 4 > length)
                return false;
            WORD l = 0;
            std::memcpy(&l, data + at + 2, sizeof l);
            recordLength = l;
        } else if (high == 0x00) {
            if (at + 6 > length)
                return false;
            DWORD l = 0;
            std::memcpy(&l, data + at + 2, sizeof l);
            recordLength = l;
        } else {
            recordLength = high;
        }
        // Rejecting lengths below 2 also guarantees progress, since a zero length would keep the
        // loop at the same record.
        if (recordLength < 2 || recordLength > length - at)
            return false;
        const WORD signature = static_cast<WORD>(low | (high << 8));
        if (signature == SIG_CD_TEXT && recordLength >= ODSLength(ODS_CDTEXT)) {
            // The delimiter goes between text records only, so none leads or trails; other kinds
            // of record add nothing.
            if (!first && delimiter)
                out->append(delimiter);
            first = false;
            out->append(data + at + ODSLength(ODS_CDTEXT), recordLength - ODSLength(ODS_CDTEXT));
        }
        // Records start at even offsets: one of 7 bytes is followed by a pad byte, and the next
        // begins 8 further on. If the last pad is absent, at ends up one past length and the loop
        // stops.
        at += recordLength + (recordLength & 1);
    }
    return true;
}

} // namespace

extern "C" {

FOLIO_API int32_t VDBItemGetLong(NOTEHANDLE note, const char *itemName, int32_t defaultValue) {
    try {
        std::string bytes;
        if (!FirstValue(note, itemName, &bytes))
            return defaultValue;
        double number = 0;
        const WORD type = TypeOf(bytes);
        // Ten bytes are the type word and one 8-byte number.
        if (type == DATATYPE_NUMBER && bytes.size() >= 10) {
            // The number is copied out because it sits at offset 2, where a double may be
            // misaligned.
            std::memcpy(&number, bytes.data() + 2, sizeof number);
        } else if (type == DATATYPE_NUMBER_RANGE && bytes.size() >= 14) {
            // In a range the first number starts at byte 6, hence the minimum of 14 bytes. Later
            // numbers are ignored, and a range with a count of 0 gives the default.
            WORD count = 0;
            std::memcpy(&count, bytes.data() + 2, sizeof count);
            if (count == 0)
                return defaultValue;
            std::memcpy(&number, bytes.data() + 6, sizeof number);
        } else {
            return defaultValue;
        }
        // NaN and the infinities have no integer value, and casting them would be undefined.
        if (!std::isfinite(number))
            return defaultValue;
        // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
        number = std::trunc(number);
        // The limits are applied before the cast, which is undefined for values outside the range;
        // 3,000,000,000 gives INT32_MAX.
        if (number >= 2147483647.0)
            return INT32_MAX;
        if (number <= -2147483648.0)
            return INT32_MIN;
        return static_cast<int32_t>(number);
    } catch (...) {
        // No exception may leave a function with C linkage, so running out of memory also gives
        // the default.
        return defaultValue;
    }
}

FOLIO_API WORD VDBItemGetTextListEntries(NOTEHANDLE note, const char *itemName) {
    try {
        std::string bytes;
        std::vector<std::string> entries;
        if (!FirstValue(note, itemName, &bytes) || !TextEntries(bytes, &entries))
            return 0;
        // The cast loses nothing, as the list's own count is a 16-bit word. A result of 0 can mean
        // an empty list, a missing item or another type.
        return static_cast<WORD>(entries.size());
    } catch (...) {
        return 0;
    }
}

FOLIO_API WORD VDBItemGetTextListEntry(NOTEHANDLE note, const char *itemName, WORD index, char *buf,
                                       WORD bufLength) {
    if (buf == nullptr)
        return 0;
    // The buffer is made an empty string before anything can fail, so even a bufLength of 0 needs
    // one writable byte.
    buf[0] = '\0';
    try {
        std::string bytes;
        std::vector<std::string> entries;
        if (!FirstValue(note, itemName, &bytes) || !TextEntries(bytes, &entries) || index >= entries.size())
            return 0;
        const std::string &entry = entries[index];
        // bufLength does not include the terminator: up to bufLength bytes are copied and the NUL
        // follows them, so the buffer must have bufLength + 1 bytes.
        const size_t length = folio::CutAtCharacter(entry.data(), entry.size(), bufLength);
        std::memcpy(buf, entry.data(), length);
        buf[length] = '\0';
        return static_cast<WORD>(length);
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

FOLIO_API STATUS ConvertItemToText(BLOCKID value, DWORD valueLength, const char *lineDelimiter, WORD,
                                   DHANDLE *retText, DWORD *retLength, BOOL) {
    if (retText == nullptr || retLength == nullptr)
        return ERR_BAD_PARAMETER;
    *retText = NULLHANDLE;
    *retLength = 0;
    // The value has to begin with its type word, which valueLength includes.
    if (valueLength < 2)
        return ERR_ITEM_VALUE_TOO_SHORT;
    const char *base = static_cast<const char *>(OSLockObject(value.pool));
    if (base == nullptr)
        return ERR_BAD_HANDLE;
    DWORD blockSize = 0;
    STATUS status = OSMemGetSize(value.pool, &blockSize);
    std::string text;
    try {
        // The offset is tested first so that the subtraction cannot wrap. In a block of 100 bytes,
        // offset 40 allows a length of 60 but not 61.
        if (status == NOERROR && (value.block > blockSize || valueLength > blockSize - value.block))
            status = ERR_INVALID_VALUE;
        if (status == NOERROR) {
            const std::string bytes(base + value.block, valueLength);
            std::vector<std::string> entries;
            if (TypeOf(bytes) == DATATYPE_COMPOSITE) {
                if (!CompositeText(bytes.data() + 2, bytes.size() - 2, lineDelimiter, &text))
                    status = ERR_INVALID_VALUE;
            } else if (TextEntries(bytes, &entries)) {
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (i > 0 && lineDelimiter)
                        text.append(lineDelimiter);
                    text.append(entries[i]);
                }
            } else {
                status = ERR_INVALID_VALUE;
            }
        }
    } catch (...) {
        // The exception becomes a status here, so that control still reaches the unlock below.
        status = ERR_MEMORY;
    }
    OSUnlockObject(value.pool);
    if (status != NOERROR)
        return status;
    DHANDLE block = NULLHANDLE;
    // An empty text still gets a block, of one byte, so success comes with a real handle and a
    // length of 0. The text carries no terminator; the caller must go by retLength.
    status = OSMemAlloc(0, static_cast<DWORD>(text.size() ? text.size() : 1), &block);
    if (status != NOERROR)
        return status;
    std::memcpy(OSLockObject(block), text.data(), text.size());
    OSUnlockObject(block);
    *retText = block;
    *retLength = static_cast<DWORD>(text.size());
    return NOERROR;
}

} // extern "C"
