// Text runs: the text record group, text edits that keep character handles
// on their text, splitting, and writing the group back.
#include "kvapi/richtext/model/kvrttext.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "folio/cdrec.h"
#include "folio/nls.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

// Both types are given by SetRTType() to records built from stored bytes and to those made here
// for writing, so type tests treat the two alike.
constexpr KVRTTYPE kExtFontType = 74;
constexpr KVRTTYPE kColorType = 90;

// Size of the record's fixed part as stored. ODSLength gives the stored length, which need not
// equal sizeof the in-memory struct, so text offsets must be counted from this value.
uint32_t FixedPart() {
    return ODSLength(ODS_CDTEXT);
}

// The font ID a text record stores when the full one needs the
// extended-font record: the attribute byte masked.
uint32_t StoredFontID(uint32_t fontID) {
    if ((fontID & CD_FONT_ID_EXTENDED) == 0)
        return fontID;
    // The attributes sit in bits 8 to 15. For an extended ID whose low bytes are 0x0B01, 0x0B is
    // masked while the face byte 0x01 and the upper two bytes go back unchanged. The unmasked ID
    // is kept in the extended-font record that Update() writes ahead of the text.
    uint32_t attributes = (fontID >> 8) & CD_FONT_ATTRIB_STORED_MASK;
    return (fontID & ~0xFF00u) | (attributes << 8);
}

// Character count of OMBCS bytes; KVERR_CANNOT_GET_STRING_SIZE thrown.
uint32_t CountChars(const std::string &bytes) {
    if (bytes.empty())
        return 0;
    WORD chars = 0;
    // The size goes to NLS as a 16-bit WORD, so it is tested before the cast: 65537 bytes would
    // otherwise be passed as 1 and give a wrong count.
    if (bytes.size() > 0xFFFE ||
        NLS_string_chars(bytes.data(), static_cast<WORD>(bytes.size()), &chars, OSGetOMBCSCLS()) != NOERROR)
        throw KVSTATUS(KVERR_CANNOT_GET_STRING_SIZE);
    // Characters and bytes differ in OMBCS text. Offsets in handles and cursors count characters,
    // while record lengths and string edits count bytes.
    return chars;
}

// Byte count of the first chars characters; KVERR_CANNOT_GET_STRING_SIZE thrown.
uint32_t BytesOfChars(const std::string &bytes, uint32_t chars) {
    // Zero characters take zero bytes, also for empty text, so an insertion at the start needs no
    // NLS call.
    if (chars == 0)
        return 0;
    WORD count = 0;
    // Callers keep chars within the text's character count. If the second character of three takes
    // two bytes and the others one each, asking for 2 characters gives 3 bytes.
    if (chars > 0xFFFE ||
        NLS_string_bytes(bytes.data(), static_cast<WORD>(chars), &count, OSGetOMBCSCLS()) != NOERROR)
        throw KVSTATUS(KVERR_CANNOT_GET_STRING_SIZE);
    return count;
}

// The string's OMBCS bytes, each newline stored as NUL.
std::string StoredForm(const KVString &text) {
    std::string bytes(text.GetTextPtr(), text.GetByteCount());
    // One byte replaces one byte, so the size stays that of the string and can go straight into
    // CheckSize().
    std::replace(bytes.begin(), bytes.end(), '\n', '\0');
    return bytes;
}

int HasNewline(const KVString &text) {
    // The search runs over the byte count and not up to a terminator, so a NUL inside the text
    // does not hide a newline behind it.
    return std::memchr(text.GetTextPtr(), '\n', text.GetByteCount()) != nullptr;
}

} // namespace

// --- Construction ------------------------------------------------------------------------------

KVStylizedTextBody::KVStylizedTextBody(uint16_t signature) : KVRTContainerBody(signature) {
    SetRTType(KVRTTYPE_STYLIZEDTEXT);
}

// A new run has no content yet, so InsertText() starts from the default font ID that ReadHeader()
// supplies. The size warning is let through because the text is already stored by then; any other
// status is thrown, since a constructor cannot return it.
KVStylizedTextBody::KVStylizedTextBody(const KVString &text) : KVRTContainerBody(SIG_CD_TEXT) {
    SetRTType(KVRTTYPE_STYLIZEDTEXT);
    KVSTATUS status = InsertText(0, text);
    if (status != KVNOERROR && status != KVWARN_TEXT_TOO_BIG_FOR_FOLIO)
        throw status;
}

// Builds a run from stored bytes. The record must be a text record that holds at least its fixed
// part; anything else throws. The bytes are kept as read, and the style is set up beside them for
// later queries and edits.
KVStylizedTextBody::KVStylizedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length, KVRTObjectBody *extendedFont,
                                       const KVFontTable *fontTable)
    : KVRTContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_STYLIZEDTEXT);
    // The held size is tested before the header is read, so that the fixed part is there to read.
    if (signature != SIG_CD_TEXT || GetHeldSize() < FixedPart())
        throw KVSTATUS(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    // The fixed part read whole also gives the signature word (the record's
    // first two bytes, held as read).
    Header header;
    if (ReadHeader(&header) != KVNOERROR || header.signature != SIG_CD_TEXT || header.length < FixedPart())
        throw KVSTATUS(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    // The style combines the stored font ID with the extended-font record
    // met just before the text record, and takes a table face's entry from
    // the font table as it is now. The style keeps no reference back to the
    // run (that would keep the run alive through its own part).
    const uint8_t face = static_cast<uint8_t>(header.fontID);
    // The face is the lowest byte of the font ID. A table face can be resolved only with a font
    // table that has a body; without one the ID goes to plainFontID_ and Style() makes the style
    // on demand.
    const bool tableFace =
        face >= KVFIRSTTABLEFACE && fontTable != nullptr && fontTable->GetFontTableBody() != nullptr;
    // The type must be set before AppendChild(), because CheckNewChild() accepts a child by its
    // type.
    if (extendedFont != nullptr)
        extendedFont->SetRTType(kExtFontType);
    if (extendedFont != nullptr || tableFace) {
        style_ = new KVFontStyleBody(header.fontID, fontTable, nullptr, extendedFont);
        style_.GetFontStyleBody()->SetHolder(this);
    }
    else if (face >= KVFIRSTTABLEFACE)
        plainFontID_ = (header.fontID & ~uint32_t(0xFF)) | 1; // no table to name the face: face 1
    else
        plainFontID_ = header.fontID;
    if (extendedFont != nullptr) {
        KVSTATUS status = AppendChild(extendedFont);
        if (status != KVNOERROR)
            throw status;
        // The extended-font record was read together with the run, so adopting it is not a change
        // and must not leave the run marked for rewriting.
        SetDirty(0);
    }
    // Until it changes, the run writes its records as they were read: a
    // font ID whose extended-font record is missing, or one the style
    // would store otherwise, stays as it is.
    KeepReadBytes();
}

// Gives the run's style, made on first use from plainFontID_. It is const because asking for the
// style changes nothing in the record, though it may fill style_.
KVFontStyle &KVStylizedTextBody::Style() const {
    // A closed run gets no new style: Close() has dropped the old one, and the caller receives the
    // null handle.
    if (style_.IsNull() && !IsClosed()) {
        style_ = new KVFontStyleBody(plainFontID_, static_cast<const KVFontTable *>(nullptr));
        // The style knows its run, so that a face set on it enters the font
        // table of the note the run is in.
        style_.GetFontStyleBody()->SetHolder(const_cast<KVStylizedTextBody *>(this));
    }
    return style_;
}

KVStylizedTextBody::~KVStylizedTextBody() {
    // Within the destructor the call reaches this class's Close(). A run closed earlier skips it,
    // which also covers the deletion that Close() itself performs.
    if (!IsClosed())
        Close();
}

// Detaches the handles, the style and the base content from the run. A second call changes nothing
// and returns KVWARN_NOT_OPEN. A caller that holds no reference of its own must not touch the body
// afterwards, as it may be deleted here.
KVSTATUS KVStylizedTextBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    // Releasing the character handles drops their references; keep this
    // body alive until the end.
    const bool counted = GetRefCount() > 0;
    // With a count of zero, as for a body no handle owns, no reference is taken and nothing is
    // deleted at the end; otherwise a Close() from the destructor would delete the body a second
    // time.
    if (counted)
        IncRef();
    chars_.Close();
    // The style's link to its run is a plain pointer. Another handle may keep the style body alive
    // longer than the run, so the link is cut before the run lets go of it.
    if (!style_.IsNull())
        style_.GetFontStyleBody()->SetHolder(nullptr);
    style_ = static_cast<KVFontStyleBody *>(nullptr);
    KVSTATUS status = KVRTContainerBody::Close();
    SetEndIndexValue(KVRTINDEX_UNPLACED);
    // The extra reference is given back last. If the handles released above were the last owners,
    // the count reaches zero here and the body goes; status is a local, so returning it is still
    // valid.
    if (counted && DecRef() == 0)
        delete this;
    return status;
}

// --- Record access -----------------------------------------------------------------------------

KVSTATUS KVStylizedTextBody::ReadHeader(Header *header) const {
    // A run without content reports a bare text record with the default font ID, so InsertText()
    // and SetValue() need no special case for a first text.
    if (!HasContent()) {
        header->signature = SIG_CD_TEXT;
        header->length = static_cast<uint16_t>(FixedPart());
        header->fontID = CD_DEFAULT_FONT_ID;
        return KVNOERROR;
    }
    CDTEXT text = {};
    KVSTATUS status = ReadODS(ODS_CDTEXT, &text, 0, 1);
    if (status != KVNOERROR)
        return status;
    header->signature = text.Signature;
    header->length = text.Length;
    header->fontID = text.FontID;
    return KVNOERROR;
}

// The throwing form of ReadHeader(), for methods that have no status to return. It also insists on
// the text signature.
KVStylizedTextBody::Header KVStylizedTextBody::TextHeader() const {
    Header header;
    KVSTATUS status = ReadHeader(&header);
    if (status != KVNOERROR)
        throw status;
    if (header.signature != SIG_CD_TEXT)
        throw KVSTATUS(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    return header;
}

// The record's text without the padding byte. Characters are counted and edits are made on this
// copy, which WriteRecord() then stores as a whole.
std::string KVStylizedTextBody::StoredText() const {
    if (!HasContent())
        return std::string();
    // TextHeader() throws on an unreadable or foreign record before any byte of the text is used.
    Header header = TextHeader();
    // The length field is bounded by the bytes held (a damaged record never
    // reads past them).
    uint32_t end = std::min<uint32_t>(std::max<uint32_t>(header.length, FixedPart()), GetHeldSize());
    const uint8_t *bytes = GetBytes();
    // With a fixed part of 8 bytes, a length field of 13 and 14 bytes held, this gives 5 bytes and
    // leaves out the padding. A length of 40 is cut to the 14 held and gives 6; a length of 4 is
    // raised to 8 and gives none.
    return std::string(reinterpret_cast<const char *>(bytes) + FixedPart(),
                       reinterpret_cast<const char *>(bytes) + end);
}

// Replaces the whole record by one with this font ID and text. The callers must have kept the text
// within the limit of CheckSize(), as the length is narrowed to 16 bits here.
KVSTATUS KVStylizedTextBody::WriteRecord(uint32_t fontID, const std::string &text) {
    uint32_t length = FixedPart() + static_cast<uint32_t>(text.size());
    // Records take an even number of bytes, but the length field holds the true length. With a
    // fixed part of 8 bytes, 5 bytes of text give a length of 13 in a record of 14, so
    // StoredText() can tell the padding from the text.
    std::string record(length + (length & 1), '\0');
    CDTEXT header = {SIG_CD_TEXT, static_cast<WORD>(length), fontID};
    void *p = &record[0];
    // ODSWriteMemory puts the fixed part in its stored form and moves p forward, so the text is
    // placed by its own offset into the record and not through p.
    ODSWriteMemory(&p, ODS_CDTEXT, &header, 1);
    if (!text.empty())
        std::memcpy(&record[FixedPart()], text.data(), text.size());
    // The storage takes the record's exact (even) size: a shorter text drops
    // the old tail.
    KVRTValueRef value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    SetRecordInPlace(value, 0, static_cast<uint32_t>(record.size()));
    KVSTATUS status = Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0);
    KVAssert(GetRecordSize() % 2 == 0, "KVRTObjectBody::GetSize()%2 == 0", "sources/kvrttext", __LINE__);
    return status;
}

KVSTATUS KVStylizedTextBody::CheckSize(uint64_t textBytes) {
    // The padding byte counts toward the limits. The sum is made in 64 bits, so a large text
    // cannot wrap around to a small size.
    uint64_t size = FixedPart() + textBytes + (textBytes & 1);
    if (size > KVRT_TEXT_RECORD_LIMIT)
        return KVERR_TEXT_TOO_BIG;
    // The warning does not stop an edit: callers store the text and hand the warning back. Only
    // KVERR_TEXT_TOO_BIG means that nothing was written.
    return size > KVRT_TEXT_RECORD_WARNING ? KVWARN_TEXT_TOO_BIG_FOR_FOLIO : KVNOERROR;
}

// The text's bytes alone, without the fixed part and the padding.
uint32_t KVStylizedTextBody::GetByteCount() const {
    return static_cast<uint32_t>(StoredText().size());
}

// Counting needs a copy of the text and an NLS call, so the result is kept together with the held
// size it was taken at. SetDirty() discards it.
uint32_t KVStylizedTextBody::CountCharacters() const {
    const uint32_t count = CountChars(StoredText());
    countKept_ = count;
    countedHeld_ = GetHeldSize();
    return count;
}

KVSTATUS KVStylizedTextBody::SetDirty(int dirty) {
    // The kept count is dropped for either value of dirty. Text can change without a change in the
    // record's size, so the size alone would not show that the count is stale.
    countKept_ = kNotCounted;
    return KVRTContainerBody::SetDirty(dirty);
}

// The ID in the record as it stands. It can differ from the style's ID until Update() writes the
// style back, and its attribute byte may be masked even then.
uint32_t KVStylizedTextBody::GetFontID() const {
    return TextHeader().fontID;
}

KVSTATUS KVStylizedTextBody::GetText(KVString *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // The text is fetched before out is touched, so a damaged record leaves the caller's
        // string as it was.
        std::string text = StoredText();
        *out = text.empty()
                   ? KVString()
                   : KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// --- Editing -----------------------------------------------------------------------------------

KVSTATUS KVStylizedTextBody::InsertText(uint32_t offset, const KVString &text) {
    // The offset is the number of characters before the new text: 0 puts it first, and the
    // character count puts it last. All checks and conversions come before WriteRecord(), so a
    // refused insertion leaves record and handles as they were.
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (!IsInsertableType(KVRTTYPE_STYLIZEDTEXT))
        return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
    try {
        std::string old = StoredText();
        uint32_t count = CountChars(old);
        // An empty run takes any offset and treats it as 0. In a run with text, an offset past the
        // count is an error and is not clamped.
        if (count != 0 && offset > count)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (count == 0)
            offset = 0;
        std::string added = StoredForm(text);
        uint32_t newChars = CountChars(added);
        // The size is tested on the joined text, since the limit applies to the whole record and
        // not to the part added.
        KVSTATUS size = CheckSize(old.size() + added.size());
        if (size == KVERR_TEXT_TOO_BIG)
            return KVReturnError(size);
        Header header;
        KVSTATUS status = ReadHeader(&header);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The character offset is turned into a byte offset on the old text. If the first two
        // characters take 3 bytes, an offset of 2 inserts at byte 3, so no character is cut apart.
        uint32_t at = BytesOfChars(old, offset);
        old.insert(at, added);
        // The font ID read from the old record is written back, so new text takes the look of the
        // run it joins.
        status = WriteRecord(header.fontID, old);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Handles after the insertion point move with their characters; the
        // handle after the last character, when text is added at the end,
        // becomes a handle before the first new character, where it stood.
        // Handles after earlier characters stay after them.
        for (uint32_t i = 0; i < chars_.GetCount(); ++i) {
            KVRTChar *handle = chars_.Get(i);
            uint32_t raw = handle->GetRawOffset();
            if (handle->IsAfterElement() && offset >= count && raw >= count && newChars != 0) {
                handle->MoveTo(offset + 1);
                handle->SetAfterElement(0);
            } else if (handle->GetNormalizedOffset() > offset + 1) {
                handle->MoveTo(raw + newChars);
            }
        }
        return size; // 0 or the warning, not raised
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// Inserts at the cursor and leaves the cursor after the last new character, so that repeated calls
// add text in reading order.
KVSTATUS KVStylizedTextBody::Insert(const KVString &text, KVRTCursor *cursor, int newParagraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The cursor must stand in this very run. One on another element would bring an offset that
    // counts in other text.
    if (cursor == nullptr || !cursor->IsValid(this) ||
        cursor->GetRTCursorBody()->GetElement().GetBody() != static_cast<const KVBody *>(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    if (!IsInsertableType(KVRTTYPE_STYLIZEDTEXT))
        return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
    // A newline is stored as a NUL byte inside the run, which is not a paragraph. A caller that
    // asks for paragraphs is refused before anything changes.
    if (newParagraphs && HasNewline(text))
        return KVReturnError(KVERR_CANNOT_CONVERT_NULLS);
    uint32_t count;
    try {
        count = GetCharacterCount();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // The character before which the text goes: the one just after the
    // cursor's position, never past the end.
    uint32_t pos = count == 0 ? 1 : std::min(cursor->GetOffset(), count + 1);
    // pos counts from 1 and InsertText() counts the characters before the new text, hence the
    // minus one. In "abc", a cursor at offset 2 puts the text between a and b.
    KVSTATUS status = InsertText(pos - 1, text);
    if (status != KVNOERROR && status != KVWARN_TEXT_TOO_BIG_FOR_FOLIO)
        return status;
    uint32_t n = text.GetCharacterCount();
    if (n > 0) {
        // Inserting "XY" at pos 2 of "abc" gives "aXYbc"; the cursor goes after character 2 + 2 -
        // 1 = 3, the Y. Empty text leaves the cursor alone.
        KVSTATUS placed = cursor->Assign(this, pos + n - 1, 1);
        if (placed != KVNOERROR)
            return placed;
    }
    return status;
}

KVSTATUS KVStylizedTextBody::Append(const KVString &text, int newParagraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (!IsInsertableType(KVRTTYPE_STYLIZEDTEXT))
        return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
    if (newParagraphs && HasNewline(text))
        return KVReturnError(KVERR_CANNOT_CONVERT_NULLS);
    try {
        // The character count as offset means the end of the text. Counting can throw, hence the
        // catch around a call that returns its own errors.
        return InsertText(GetCharacterCount(), text);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// A run holds plain text with one style, so rich text and other objects are refused whatever they
// contain.
KVSTATUS KVStylizedTextBody::Append(const KVRichText &) {
    return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
}

KVSTATUS KVStylizedTextBody::Append(const KVRTObject &, KVRTObject *) {
    return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
}

// Sets to null the handles whose normalized offset lies beyond limit. With a limit of 3, a handle
// at 3 stays and one at 4 is released.
void KVStylizedTextBody::ReleaseCharsBeyond(uint32_t limit) {
    // A released handle leaves the list, so the loop runs from the end: a removal then moves none
    // of the entries still to be visited.
    for (uint32_t i = chars_.GetCount(); i-- > 0;) {
        KVRTChar *handle = chars_.Get(i);
        if (handle->GetNormalizedOffset() > limit)
            *handle = static_cast<KVRTElementBody *>(nullptr);
    }
}

// Replaces the text and keeps the font ID. When the new text passes the warning size it is still
// stored, and the warning is the return value.
KVSTATUS KVStylizedTextBody::SetValue(const KVString &text, int newParagraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (newParagraphs && HasNewline(text))
        return KVReturnError(KVERR_CANNOT_CONVERT_NULLS);
    std::string bytes(text.GetTextPtr(), text.GetByteCount());
    // The length field is 16 bits: the limits of InsertText keep the record
    // whole.
    KVSTATUS size = CheckSize(bytes.size());
    if (size == KVERR_TEXT_TOO_BIG)
        return KVReturnError(size);
    try {
        Header header;
        KVSTATUS status = ReadHeader(&header);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The characters are counted before any handle is released, so text that NLS cannot count
        // is refused with the run unchanged.
        uint32_t count = CountChars(bytes);
        KVRTObject hold(this); // releasing the handles may drop the last outside reference
        // Handles beyond the new end go before the shorter text is written, so none is left
        // pointing past it. The others keep their offsets and now name the characters found there.
        ReleaseCharsBeyond(count);
        status = WriteRecord(header.fontID, bytes);
        if (status != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return size;
}

// Cuts the run before the character at offset, counted from 1, and makes the rest its next sibling
// with the same style and colour. In "abcdef" an offset of 4 leaves "abc" here and puts "def" in
// the new run. The new run is complete and in place before this one is shortened, so a failure up
// to then keeps the text whole here.
KVSTATUS KVStylizedTextBody::SplitText(uint32_t offset) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    try {
        std::string text = StoredText();
        if (text.empty())
            return KVReturnError(KVERR_INVALID_PARAMETER);
        uint32_t count = CountChars(text);
        // A run of one character cannot be cut inside, so any offset counts as its end and an
        // empty run follows it.
        if (count < 2)
            offset = count + 1;
        KVStylizedTextBody *next;
        std::string second;
        uint32_t firstBytes = 0;
        // Offsets from 2 to count leave at least one character on each side. Any other offset
        // keeps the whole text here and adds an empty run after it.
        const bool inside = offset >= 2 && offset <= count;
        if (!inside) {
            next = new KVStylizedTextBody(KVString());
        } else {
            firstBytes = BytesOfChars(text, offset - 1);
            second = text.substr(firstBytes);
            next = new KVStylizedTextBody(uint16_t(0));
        }
        // The handle owns the new body from here on, so an early return frees it unless it has
        // found another owner.
        KVRTObject nextHandle(next);
        if (inside) {
            // The children are cloned and not shared, because Update() writes into a run's
            // extended-font record and each run needs its own.
            for (uint32_t i = 0; i < GetChildCount(); ++i) {
                KVSTATUS status = next->AppendChild(GetChild(i)->Clone());
                if (status != KVNOERROR)
                    return KVReturnError(status);
            }
            KVSTATUS status = next->WriteRecord(GetFontID(), second);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        KVSTATUS status = next->Style().SetFontStyle(Style(), KVSETFONTSTYLEFLAGS_ALL);
        if (status != KVNOERROR)
            return KVReturnError(status);
        next->FixupCDColorRecords(this);
        status = InsertNextSibling(&nextHandle);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (!inside)
            return KVNOERROR;
        // Handles on the characters that moved follow them; a handle after
        // the last character that stays is a boundary and stays too.
        for (uint32_t i = 0; i < chars_.GetCount();) {
            KVRTChar *handle = chars_.Get(i);
            uint32_t raw = handle->GetRawOffset();
            // After a cut at 4, a handle at 5 becomes offset 5 - 4 + 1 = 2 in the new run. The
            // test uses the raw offset, so a handle after character 3 stays here.
            if (raw >= offset)
                handle->SetRTChar(next, raw - offset + 1); // leaves this list: same index next
            else
                ++i;
        }
        // This run is shortened only after the handles have moved, so none of them names a
        // character that is gone.
        status = WriteRecord(GetFontID(), text.substr(0, firstBytes));
        if (status != KVNOERROR)
            return KVReturnError(status);
        SetDirty(1);
        next->SetDirty(1);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// Gives the part of the text between two cursors, which may stand in other elements. Equal
// cursors, an empty run and a run outside the range give an empty string without an error; cursors
// in reverse order are an error.
KVSTATUS KVStylizedTextBody::GetText(const KVRTCursor &c1, const KVRTCursor &c2, KVString *out) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *out = KVString();
    try {
        if (c1 == c2)
            return KVNOERROR;
        if (c2 < c1)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        uint32_t count = GetCharacterCount();
        if (count == 0)
            return KVNOERROR;
        KVRTCursor start, end;
        KVSTATUS status = GetCursor(&start);
        if (status == KVNOERROR)
            status = GetEndCursor(&end);
        if (status != KVNOERROR)
            return status;
        // A run that only touches the range at one end has no character in it.
        if (end <= c1 || start >= c2)
            return KVNOERROR;
        KVString whole;
        status = GetText(&whole);
        if (status != KVNOERROR)
            return status;
        // Offsets of cursors outside this run do not apply: the run's own
        // ends stand in for them.
        uint32_t from = start >= c1 ? 1 : c1.GetOffset();
        uint32_t to = end <= c2 ? count + 1 : c2.GetOffset();
        if (to <= from)
            return KVNOERROR;
        // From is the first character taken and to is the one after the last. In "abcdef", cursors
        // at 2 and 5 give GetSubString(1, 3), which is "bcd".
        return whole.GetSubString(from - 1, to - from, out);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Makes this run a copy of another one. Handles, children and colour record are dropped first, so
// a failure further on leaves the run without them.
KVSTATUS KVStylizedTextBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsClosed() || source->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Both the C++ class and the rich text type are tested: the cast gives access to the source's
    // style and colour, and the type test refuses an object that no longer counts as a text run.
    const auto *run = dynamic_cast<const KVStylizedTextBody *>(source);
    if (run == nullptr || !source->IsType(KVRTTYPE_STYLIZEDTEXT))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    try {
        // The handles refer to the old text, and their offsets would mean nothing in the copied
        // one.
        chars_.Close();
        RemoveAllChildren();
        color_ = static_cast<KVRTObjectBody *>(nullptr);
        KVSTATUS status = Style().Copy(run->Style());
        if (status != KVNOERROR)
            return status;
        // The records (the text record, its brackets) and, by the options,
        // the extended-font record; then the colour record the source has.
        if ((status = KVRTContainerBody::CopyRTObject(source, options)) != KVNOERROR)
            return status;
        FixupCDColorRecords(run);
        SetDirty(1);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// Trims a copied run to the selection it was copied for. It works on the copy's own text, while
// the selection still refers to copiedFrom.
KVSTATUS KVStylizedTextBody::CopyAndPasteSelection(const KVRTSelection &selection,
                                                   const KVRTObject &copiedFrom, KVRTObject *before) {
    if (before != nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        const std::string text = StoredText();
        const uint32_t count = CountChars(text);
        // The copy keeps the characters from the selection's first position
        // when the selection starts in the copied run, and up to its last
        // character when it ends there. The last object names the last
        // character taken (after a character, that character itself).
        uint32_t first = 1, last = count;
        const KVRTObjectBody *from = copiedFrom.GetRTObjectBody();
        if (selection.First.HasOffset() && selection.First.GetRTObjectBody() == from)
            first = std::max<uint32_t>(selection.First.GetNormalizedOffset(), 1);
        if (selection.Last.HasOffset() && selection.Last.GetRTObjectBody() == from)
            last = std::min(selection.Last.GetRawOffset(), count);
        // A copy taken whole is not rewritten. In "abcdef" with first 3 and last 4, the bytes of 2
        // characters are skipped and the bytes up to character 4 kept, which leaves "cd".
        if (last < count || first > 1) {
            if (text.empty())
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            // BytesOfChars() needs a character count that the text can satisfy, so first - 1 is
            // held to count. When first lies just past the end, nothing is kept.
            const uint32_t trimStartByteCount = BytesOfChars(text, std::min(first - 1, count));
            const uint32_t trimEndByteCount = BytesOfChars(text, last);
            KVAssert(trimStartByteCount <= trimEndByteCount, "trimStartByteCount <= trimEndByteCount",
                     "sources/kvrttext", __LINE__);
            KVSTATUS status = WriteRecord(
                GetFontID(), text.substr(trimStartByteCount, trimEndByteCount - trimStartByteCount));
            if (status != KVNOERROR)
                return KVReturnError(status);
            SetDirty(1);
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    // A copy made without its children takes the run's own (the
    // extended-font record) back; a full copy holds them already.
    if (HasChildren())
        return KVNOERROR;
    return KVRTContainerBody::CopyAndPasteSelection(selection, copiedFrom, nullptr);
}

// --- Characters --------------------------------------------------------------------------------

KVSTATUS KVStylizedTextBody::GetCursor(KVRTCursor *out) const {
    // The start position is before character 1, in an empty run too, where no such character
    // exists.
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        *out = new KVRTCursorBody(const_cast<KVStylizedTextBody *>(this), 1, 0);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// The end is the position after the last character. An empty run has none and uses offset 1 with
// the after mark, so its start and end are still two different cursors.
KVSTATUS KVStylizedTextBody::GetEndCursor(KVRTCursor *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        uint32_t count = GetCharacterCount();
        *out = new KVRTCursorBody(const_cast<KVStylizedTextBody *>(this), count == 0 ? 1 : count, 1);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVStylizedTextBody::FindFirst(KVRTTYPE type, KVRTChar *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *out = static_cast<KVRTElementBody *>(nullptr);
    // A search for a text run or one of its base types finds the run itself, with no offset. A
    // search for any object or for characters gives the first character instead.
    if (type != KVRTTYPE_OBJECT && IsType(type)) {
        out->SetElement(KVRTObject(const_cast<KVStylizedTextBody *>(this)));
        return KVNOERROR;
    }
    if (type == KVRTTYPE_OBJECT || ISRTTYPE(KVRTTYPE_CHAR, type)) {
        out->SetRTChar(const_cast<KVStylizedTextBody *>(this), 1);
        return KVNOERROR;
    }
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVStylizedTextBody::FindLast(KVRTTYPE type, KVRTChar *out) const {
    KVSTATUS status = FindFirst(type, out);
    // A result without an offset names the run itself, which is first and last alike. Only a
    // character result has to move to the end.
    if (status != KVNOERROR || !out->HasOffset())
        return status;
    try {
        uint32_t count = GetCharacterCount();
        out->SetRTChar(const_cast<KVStylizedTextBody *>(this), count == 0 ? 1 : count);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

int KVStylizedTextBody::IsInsertableType(KVRTTYPE type) const {
    return ISRTTYPE(type, KVRTTYPE_STYLIZEDTEXT);
}

// The run's single use for a child is the extended-font record, which Update() takes from child 0.
KVSTATUS KVStylizedTextBody::CheckNewChild(const KVRTObjectBody *child) const {
    // Anything else would be written as the extended-font record, or
    // dropped, at the next write.
    return child->IsType(KVRTTYPE_EXTENDEDFONT) ? KVNOERROR : KVERR_CANNOT_ACCESS_RTCHAR;
}

// Tells whether the references to the run are covered by one for each child, one for each
// character handle and one more. With 1 child and 2 handles, a count of 4 still is an island and 5
// is not.
int KVStylizedTextBody::IsIsland() const {
    if (IsClosed())
        return 0;
    return GetRefCount() <= GetChildCount() + 1 + chars_.GetCount();
}

// --- Font and colour ---------------------------------------------------------------------------

namespace {
// Whether a colour is written as a colour record.
bool NeedsRecord(const KVColor &color) {
    // A colour with none of these marks makes FixupCDColorRecords() take an existing colour record
    // away.
    return color.GetIsRGB() || color.GetHasNoColor() || color.GetUseSystemDefaultColor();
}

// The colour value as a record stores it: RGB set, the application flag
// cleared.
COLOR_VALUE StoredColor(COLOR_VALUE value) {
    // Applying this twice gives the same value, so a colour may pass through SetCDColorRecord()
    // and again through Update().
    value.Flags = static_cast<WORD>((value.Flags | COLOR_VALUE_FLAGS_ISRGB) & ~COLOR_VALUE_FLAGS_APPLICATION);
    return value;
}
} // namespace

KVSTATUS KVStylizedTextBody::GetFontStyle(KVFontStyle *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *out = static_cast<KVFontStyleBody *>(nullptr);
    // The caller gets a copy, so changing it does not restyle the run; that takes SetFontStyle().
    return out->Copy(Style());
}

// Restyles the whole run. Errors from FixupCDColorRecords() are thrown and not caught here, so a
// caller must be ready for both a status and an exception.
KVSTATUS KVStylizedTextBody::SetFontStyle(const KVFontStyle &style) {
    if (style.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVColor color = style.GetColor();
    SetDirty(1);
    KVSTATUS status = Style().SetFontStyle(style, KVSETFONTSTYLEFLAGS_ALL);
    if (status != KVNOERROR)
        return status;
    return FixupCDColorRecords(color);
}

// Restyles the run from the cursor to its end. The text before the cursor stays in this run, and
// the part after it becomes a new sibling that takes the style.
KVSTATUS KVStylizedTextBody::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    if (cursor.IsNull() ||
        cursor.GetRTCursorBody()->GetElement().GetBody() != static_cast<const KVBody *>(this))
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    try {
        uint32_t offset = cursor.GetOffset();
        // With nothing before the cursor, or no text at all, the whole run takes the style and no
        // split is needed.
        if (offset <= 1 || GetCharacterCount() == 0)
            return SetFontStyle(style);
        // A cursor after the last character makes SplitText() add an empty run. That run takes the
        // style, so text inserted there later has it.
        KVSTATUS status = SplitText(offset);
        if (status != KVNOERROR)
            return status;
        KVRTObject next;
        // SplitText() returns no pointer to the new run, so it is found again as the next sibling.
        if (GetNextSibling(&next) != KVNOERROR || !next.IsType(KVRTTYPE_STYLIZEDTEXT))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        return static_cast<KVStylizedTextBody *>(next.GetRTObjectBody())->SetFontStyle(style);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

namespace {
// The innermost base container holding the cursor's element (its run for a
// character); null when there is none.
const KVRTObjectBody *EnclosingContainer(const KVRTCursor &cursor) {
    const KVRTObjectBody *body = cursor.GetRTCursorBody()->GetElement().GetRTObjectBody();
    if (body == nullptr)
        return nullptr;
    if (body->IsType(KVRTTYPE_STYLIZEDTEXT))
        return body;
    return body->GetParentBody();
}
} // namespace

// Restyles the part of the run that lies between the cursors, splitting off the text before and
// after it. The mask selects which properties change. The range may reach over other elements; a
// run outside it is left as it is.
KVSTATUS KVStylizedTextBody::SetFontStyle(const KVRTCursor &c1, const KVRTCursor &c2,
                                          const KVFontStyle &style, uint32_t mask) {
    if (style.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    try {
        KVColor color = style.GetColor();
        if (c2 < c1)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        KVStylizedTextBody *target = this;
        if (GetCharacterCount() != 0) {
            KVRTCursor start, end;
            KVSTATUS status = GetCursor(&start);
            if (status == KVNOERROR)
                status = GetEndCursor(&end);
            if (status != KVNOERROR)
                return status;
            if (end <= c1 || start >= c2)
                return KVNOERROR; // outside the range: nothing changes
            // The end first: its offset counts in this run until the run is
            // cut at the start.
            if (end > c2 && (status = SplitText(c2.GetOffset())) != KVNOERROR)
                return status;
            // For "abcdef" with cursors at 3 and 5, the first cut at 5 leaves "abcd" here and the
            // second at 3 leaves "ab". The next sibling is then "cd", which becomes the target.
            if (start < c1) {
                if ((status = SplitText(c1.GetOffset())) != KVNOERROR)
                    return status;
                KVRTObject next;
                if (GetNextSibling(&next) != KVNOERROR || !next.IsType(KVRTTYPE_STYLIZEDTEXT))
                    return KVReturnError(KVERR_OBJECT_CORRUPTED);
                target = static_cast<KVStylizedTextBody *>(next.GetRTObjectBody());
            }
        } else {
            const KVRTObjectBody *first = EnclosingContainer(c1), *last = EnclosingContainer(c2);
            if (first == nullptr || last == nullptr)
                return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
            // An empty run has no characters to compare with the cursors, so its place among the
            // containers decides: it is in the range when it is one of the two ends or lies
            // between them.
            const bool inside = this == first || this == last ||
                                (!IsLeftOf(KVRTObject(const_cast<KVRTObjectBody *>(first))) &&
                                 IsLeftOf(KVRTObject(const_cast<KVRTObjectBody *>(last))));
            if (!inside)
                return KVNOERROR;
        }
        KVSTATUS status = target->Style().SetFontStyle(style, mask);
        if (status != KVNOERROR)
            return status;
        // The mask says what changes: a run restyled without the colour bit
        // keeps its colour and so its colour record.
        if (mask & KVSETFONTSTYLEFLAGS_COLOR)
            target->FixupCDColorRecords(color);
        target->SetDirty(1);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

// Enters the run's face in the font table of the rich text it is now in and takes the resulting
// style. A target that is no note item is left alone and this is not an error.
KVSTATUS KVStylizedTextBody::ResetFonts(const KVRichText &target) {
    if (target.IsNull() || !target.IsNoteItem())
        return KVNOERROR;
    KVFontStyle source;
    // The style is copied because the call below reads the source while it writes into Style().
    KVSTATUS status = source.Copy(Style());
    if (status == KVNOERROR)
        status =
            KVRTAddCDFaceToFontTable(target.GetRichTextBody(), source, &Style(), KVSETFONTSTYLEFLAGS_ALL);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVStylizedTextBody::GetCDColorRecord(KVRTObject *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (color_.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *out = color_;
    return KVNOERROR;
}

// Reads the colour from the record and not from the style. It throws without a colour record, so
// callers test HasCDColorRecord() or have just set one.
KVColor KVStylizedTextBody::GetCDColorData() const {
    if (color_.IsNull())
        throw KVSTATUS(KVERR_ILLEGAL_OPERATION);
    CDTEXTCOLOR record = {};
    KVSTATUS status = color_.GetRTObjectBody()->ReadODS(ODS_CDTEXTCOLOR, &record, 0, 1);
    if (status != KVNOERROR)
        throw status;
    record.Color.Flags &= static_cast<WORD>(~COLOR_VALUE_FLAGS_APPLICATION);
    return KVColor(record.Color);
}

// Begin and end records naming the text record bracket a run with a colour
// record.
static KVSTATUS Bracket(KVStylizedTextBody *run) {
    KVSTATUS status = KVNOERROR;
    // Records that are already there are kept, so brackets that came with a run are not replaced.
    if (run->GetBeginRecord() == nullptr)
        status = run->SetBeginRecord(uint16_t(SIG_CD_TEXT));
    if (status == KVNOERROR && run->GetEndRecord() == nullptr)
        status = run->SetEndRecord(uint16_t(SIG_CD_TEXT));
    return status;
}

// Gives the run a new colour record, the brackets around it and the same colour in its style,
// which is where Update() takes the colour from when it rewrites the record.
KVSTATUS KVStylizedTextBody::SetCDColorRecord(const KVColor &color) {
    CDTEXTCOLOR record = {};
    record.Signature = SIG_CD_TEXTCOLOR;
    record.Length = static_cast<BYTE>(ODSLength(ODS_CDTEXTCOLOR));
    record.Color = StoredColor(color.GetColorValue());
    KVRTObject handle(new KVRTObjectBody(SIG_CD_TEXTCOLOR));
    handle.GetRTObjectBody()->SetRTType(kColorType);
    KVSTATUS status = handle.GetRTObjectBody()->WriteODS(ODS_CDTEXTCOLOR, &record, 0, 0, 1);
    if (status != KVNOERROR)
        return status;
    // The new record takes its place only once it has been written, so a failed write leaves the
    // old colour.
    color_ = handle;
    if ((status = Bracket(this)) != KVNOERROR)
        return status;
    SetDirty(1);
    return Style().SetColor(KVColor(record.Color));
}

// Adopts an existing colour record, such as one from KVNewCDColorRecordBody(), and copies its
// colour into the style. The object is shared and not cloned, so its type is set on the caller's
// object too.
KVSTATUS KVStylizedTextBody::SetCDColorRecord(KVRTObject *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (record->IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVRTObjectBody *body = record->GetRTObjectBody();
    // The size is tested here because the record is later read through ReadODS as a whole
    // structure.
    if (body->GetCDSignature() != SIG_CD_TEXTCOLOR || body->GetHeldSize() < ODSLength(ODS_CDTEXTCOLOR))
        return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    body->SetRTType(kColorType);
    color_ = *record;
    KVSTATUS status = Bracket(this);
    if (status != KVNOERROR)
        return status;
    try {
        return Style().SetColor(GetCDColorData());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVStylizedTextBody::RemoveCDColorRecord() {
    // The brackets belong to the colour record, so they go with it. The RGB mark is then cleared
    // in the style, so that the style no longer asks for a record on that ground.
    color_ = static_cast<KVRTObjectBody *>(nullptr);
    SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
    SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
    SetDirty(1);
    KVColor color = Style().GetColor();
    color.SetIsRGB(0);
    return Style().SetColor(color);
}

// Brings the colour record into line with a colour: written when the colour needs one, removed
// when it does not. Errors are thrown and warnings pass, so the return value is KVNOERROR.
KVSTATUS KVStylizedTextBody::FixupCDColorRecords(const KVColor &color) {
    KVSTATUS status = KVNOERROR;
    if (NeedsRecord(color))
        status = SetCDColorRecord(color);
    else if (HasCDColorRecord())
        status = RemoveCDColorRecord();
    if (KVIsError(status))
        throw status;
    return KVNOERROR;
}

// Takes over the colour record of another run, or removes this run's record when the source has
// none. SplitText() and CopyRTObject() use it after copying the style, which does not carry the
// record.
KVSTATUS KVStylizedTextBody::FixupCDColorRecords(const KVStylizedTextBody *source) {
    if (source == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVSTATUS status = KVNOERROR;
    if (source->HasCDColorRecord())
        status = SetCDColorRecord(source->GetCDColorData());
    else if (HasCDColorRecord())
        status = RemoveCDColorRecord();
    if (KVIsError(status))
        throw status;
    return KVNOERROR;
}

// --- Output ------------------------------------------------------------------------------------

uint32_t KVStylizedTextBody::GetSize() const {
    // In raw-record mode the object is what its records say.
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    // The sum must match what Update() writes, as Update() passes it to KeepTogether() before the
    // first record goes out.
    uint32_t size = GetRecordSize();
    if (GetBeginRecord() != nullptr && GetEndRecord() != nullptr && !color_.IsNull())
        size += GetBeginRecord()->GetSize() + GetEndRecord()->GetSize();
    if (KeepsReadBytes()) {
        for (uint32_t i = 0; i < GetChildCount(); ++i)
            size += GetChild(i)->GetSize();
    } else if ((GetStyleFontID() & CD_FONT_ID_EXTENDED) != 0) {
        // The extended-font record may not exist yet, since Update() makes it when needed. Its
        // fixed size is counted in advance.
        size += GetChildCount() != 0 ? GetChild(0)->GetSize() : ODSLength(ODS_CDEXTFONT);
    }
    if (!color_.IsNull())
        size += color_.GetRTObjectBody()->GetSize();
    return size;
}

// Writes the run in stored order: extended-font record, begin bracket, text record, colour record,
// end bracket. A run that keeps its read bytes sends its records out untouched; for any other, the
// font ID, extended-font record and colour are renewed from the style first.
KVSTATUS KVStylizedTextBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    Header header;
    KVSTATUS status = ReadHeader(&header);
    // The whole size is announced before anything is written, because the records of one run
    // depend on each other.
    if (status == KVNOERROR)
        status = out.KeepTogether(GetSize());
    if (status != KVNOERROR)
        return status;
    // A run unchanged since it was read writes its records as read; any
    // other is written from its style.
    const bool asRead = KeepsReadBytes() != 0;
    const uint32_t fontID = GetStyleFontID();
    uint32_t stored = StoredFontID(fontID);
    if (asRead) {
        for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
            status = GetChild(i)->Update(out);
        if (status != KVNOERROR)
            return status;
    } else if ((fontID & CD_FONT_ID_EXTENDED) != 0) {
        if (GetChildCount() == 0) {
            KVRTObjectBody *ext = new KVRTObjectBody(SIG_CD_EXTFONT);
            ext->SetRTType(kExtFontType);
            // The handle keeps the new record alive while AppendChild() takes it over, and frees
            // it if that fails.
            KVRTObject hold(ext);
            status = AppendChild(ext);
            if (status != KVNOERROR)
                return status;
        }
        KVRTObjectBody *ext = GetChild(0);
        CDEXTFONT record = {};
        record.Header.Signature = SIG_CD_EXTFONT;
        record.Header.Length = static_cast<WORD>(ODSLength(ODS_CDEXTFONT));
        // The full ID goes here, including the attribute bits that StoredFontID() masks out of the
        // text record.
        record.FontID = fontID;
        status = ext->WriteODS(ODS_CDEXTFONT, &record, 0, 0, 1);
        if (status == KVNOERROR)
            status = ext->Update(out);
        if (status != KVNOERROR)
            return status;
    } else {
        // The style no longer needs an extended font, so an old record is dropped; written out, it
        // would still apply to the text record after it. Child 0 is removed until none is left, as
        // the list shrinks with each removal.
        while (GetChildCount() != 0)
            RemoveChild(GetChild(0));
    }
    const bool bracketed = !color_.IsNull() && GetBeginRecord() != nullptr && GetEndRecord() != nullptr;
    if (bracketed && (status = GetBeginRecord()->Update(out)) != KVNOERROR)
        return status;
    // The text record is rewritten only when its font ID is out of date. The text itself is passed
    // through unchanged.
    if (!asRead && HasContent() && header.fontID != stored) {
        status = WriteRecord(stored, StoredText());
        if (status != KVNOERROR)
            return status;
    }
    status = WriteOwnRecord(out);
    if (status != KVNOERROR)
        return status;
    if (!color_.IsNull()) {
        KVRTObjectBody *record = color_.GetRTObjectBody();
        if (!asRead) {
            CDTEXTCOLOR color = {};
            status = record->ReadODS(ODS_CDTEXTCOLOR, &color, 0, 1);
            // The style holds the current colour. The record is read first so that its other
            // fields are written back as they were.
            color.Color = StoredColor(Style().GetColor().GetColorValue());
            if (status == KVNOERROR)
                status = record->WriteODS(ODS_CDTEXTCOLOR, &color, 0, 0, 1);
        }
        if (status == KVNOERROR)
            status = record->Update(out);
        if (status == KVNOERROR && bracketed)
            status = GetEndRecord()->Update(out);
        if (status != KVNOERROR)
            return status;
    }
    // A stream that keeps marks leaves the run dirty, so a later write still treats it as changed.
    if (!out.KeepsMarks())
        SetDirty(0);
    return KVNOERROR;
}

KVRTObjectBody *KVStylizedTextBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The unique_ptr frees the half-made copy if one of the steps below throws. The caller
    // receives a body that no handle owns yet.
    std::unique_ptr<KVStylizedTextBody> copy(new KVStylizedTextBody(uint16_t(0)));
    CopyContentInto(copy.get());
    if (style_.IsNull()) {
        copy->plainFontID_ = plainFontID_; // the copy makes the same style when asked
    } else {
        copy->Style().Copy(style_);
    }
    if (!color_.IsNull())
        copy->color_ = color_.GetRTObjectBody()->Clone();
    return copy.release();
}

// --- Factories for the reader ------------------------------------------------------------------

KVRTObjectBody *KVNewStylizedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length, KVRTObjectBody *extendedFont,
                                      const KVFontTable *fontTable) {
    // The constructor throws when the bytes are not a usable text record, so a returned body has
    // passed those checks. It belongs to no handle yet.
    return new KVStylizedTextBody(signature, value, offset, length, extendedFont, fontTable);
}

KVRTObjectBody *KVNewEmptyStylizedTextBody() {
    return new KVStylizedTextBody(KVString());
}

// The size is not tested here. SetCDColorRecord() does that when the record is attached to a run.
KVRTObjectBody *KVNewCDColorRecordBody(const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    KVRTObjectBody *body = new KVRTObjectBody(SIG_CD_TEXTCOLOR, value, offset, length);
    body->SetRTType(kColorType);
    return body;
}

KVRTObjectBody *KVNewCDExtFontBody(const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    KVRTObjectBody *body = new KVRTObjectBody(SIG_CD_EXTFONT, value, offset, length);
    body->SetRTType(kExtFontType);
    return body;
}

// --- Handle ------------------------------------------------------------------------------------

KVStylizedText::KVStylizedText(const KVString &text) {
    // Tested before the body is made, because counting the text's characters already calls the
    // library.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVSmartPtr::operator=(new KVStylizedTextBody(text));
}

KVStylizedText::KVStylizedText(KVStylizedTextBody *body)
    : KVRTContainer(static_cast<KVRTContainerBody *>(body)) {}

KVStylizedText &KVStylizedText::operator=(const KVRTObject &other) {
    KVRTContainer::operator=(other); // the virtual type test refuses other types
    return *this;
}

KVStylizedText &KVStylizedText::operator=(const KVStylizedText &other) {
    if (this != &other)
        KVRTContainer::operator=(other);
    return *this;
}

void KVStylizedText::ValidateRTType(const KVRTObject &other) const {
    // A null handle passes, so assigning null empties this handle instead of throwing.
    if (!other.IsNull() && !other.IsType(KVRTTYPE_STYLIZEDTEXT))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

void KVStylizedText::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_STYLIZEDTEXT))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVSTATUS KVStylizedText::Append(const KVString &text, int newParagraphs) {
    if (!IsNull()) {
        KVSTATUS status = GetStylizedTextBody()->Append(text, newParagraphs);
        // The warning becomes success here, while the body's Append() reports it. Callers of the
        // body can tell the two cases apart; callers of the handle cannot.
        return status == KVWARN_TEXT_TOO_BIG_FOR_FOLIO ? KVNOERROR : status; // the text went in
    }
    if (newParagraphs && HasNewline(text))
        return KVReturnError(KVERR_CANNOT_CONVERT_NULLS);
    // An empty handle makes its run from the text. The newline test above repeats the one in the
    // body's Append(), as the constructor takes no paragraph flag.
    KVSmartPtr::operator=(new KVStylizedTextBody(text));
    return KVNOERROR;
}

KVSTATUS KVStylizedText::Append(const KVRichText &) {
    return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
}

KVSTATUS KVStylizedText::Append(const KVRTObject &, KVRTObject *) {
    return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
}

KVSTATUS KVStylizedText::Insert(const KVString &text, KVRTCursor *cursor, int newParagraphs) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = GetStylizedTextBody()->Insert(text, cursor, newParagraphs);
    return status == KVWARN_TEXT_TOO_BIG_FOR_FOLIO ? KVNOERROR : status;
}

KVSTATUS KVStylizedText::SetValue(const KVString &text, int newParagraphs) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->SetValue(text, newParagraphs);
}

KVSTATUS KVStylizedText::GetText(KVString *out) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->GetText(out);
}

KVSTATUS KVStylizedText::GetCursor(KVRTCursor *out) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->GetCursor(out);
}

KVSTATUS KVStylizedText::GetEndCursor(KVRTCursor *out) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->GetEndCursor(out);
}

uint32_t KVStylizedText::GetByteCount() const {
    // A plain count leaves no room for an error status, so the body is checked before it is used.
    CheckBody();
    return GetStylizedTextBody()->GetByteCount();
}

uint32_t KVStylizedText::GetCharacterCount() const {
    CheckBody();
    return GetStylizedTextBody()->GetCharacterCount();
}

uint32_t KVStylizedText::GetFontID() const {
    CheckBody();
    // This is the style's ID, which includes changes not yet written, while the body's GetFontID()
    // gives the one in the record.
    return GetStylizedTextBody()->GetStyleFontID();
}

KVSTATUS KVStylizedText::GetFontStyle(KVFontStyle *out) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->GetFontStyle(out);
}

KVSTATUS KVStylizedText::SetFontStyle(const KVFontStyle &style) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The body's SetFontStyle() lets errors of the colour record escape as exceptions; they are
    // turned into a returned status here.
    try {
        return GetStylizedTextBody()->SetFontStyle(style);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVStylizedText::SplitText(uint32_t offset) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetStylizedTextBody()->SplitText(offset);
}
