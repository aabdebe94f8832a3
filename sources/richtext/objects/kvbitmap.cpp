// Bitmaps: the bitmap over its header record, its four kinds of parts and
// their handles.
#include "kvapi/richtext/objects/kvbitmap.h"

#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/objects/kvpicrec.h"

namespace {
// The first direct child of the type (parts are never nested).
const KVRTObjectBody *FirstPart(const KVRTBaseContainerBody *bitmap, KVRTTYPE type) {
    // Children are tested in the order GetChild gives them, so when a bitmap holds two parts of
    // the same type the earlier one wins. The result still belongs to the bitmap; a null result
    // means that no child has the type.
    for (uint32_t i = 0; i < bitmap->GetChildCount(); ++i)
        if (bitmap->GetChild(i)->IsType(type))
            return bitmap->GetChild(i);
    return nullptr;
}

// Shared search behind the three table getters. The caller's handle is replaced by an empty one
// before the search, so a handle that pointed at another table cannot survive a failed lookup.
// Contrast KVBitmapPartBody::GetBitmap, which leaves its handle unchanged when it finds nothing.
template <class Handle>
KVSTATUS FindTable(const KVRTBaseContainerBody *bitmap, KVRTTYPE type, Handle *table) {
    if (table == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *table = Handle();
    const KVRTObjectBody *found = FirstPart(bitmap, type);
    // A missing table is a warning rather than an error, because a bitmap may have none. It is
    // returned directly, without KVReturnError.
    if (found == nullptr)
        return KVWARN_NOT_FOUND;
    *table = KVRTObject(const_cast<KVRTObjectBody *>(found));
    return KVNOERROR;
}

// Counts the children really held, whatever the header record says. Fixup compares this number
// with the stored one.
uint32_t CountParts(const KVRTBaseContainerBody *bitmap, KVRTTYPE type) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < bitmap->GetChildCount(); ++i)
        count += bitmap->GetChild(i)->IsType(type) ? 1 : 0;
    return count;
}
} // namespace

// --- Bitmap body -------------------------------------------------------------------------------

KVBitmapBody::KVBitmapBody() : KVRTBaseContainerBody(SIG_CD_BITMAPHEADER) {
    SetRTType(KVRTTYPE_BITMAP);
}

// The delegated constructor has finished before the header is written, so the object counts as
// constructed and its destructor runs if the throw below is reached.
KVBitmapBody::KVBitmapBody(CDBITMAPHEADER &header) : KVBitmapBody() {
    KVSTATUS status = WriteODS(ODS_CDBITMAPHEADER, &header, 0, header.Header.Length, 1);
    if (status != KVNOERROR)
        throw status;
}

// Body over a record that already exists in value. Only the type is set here; the header fields
// are read when a getter asks for them.
KVBitmapBody::KVBitmapBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTBaseContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_BITMAP);
}

KVRTObjectBody *KVBitmapBody::Clone() const {
    return KVClonePart(this);
}

KVSTATUS KVBitmapBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    return KVCopyPictureContainer(this, source, options);
}

// Returns a copy of the fixed fields, read anew on each call. Changing the copy does not change
// the record; Fixup has to write its own copy back. Code that needs several fields can call this
// once instead of paying for one read per getter.
CDBITMAPHEADER KVBitmapBody::Header() const {
    return KVReadFixedPart<CDBITMAPHEADER>(this, ODS_CDBITMAPHEADER);
}

uint32_t KVBitmapBody::GetWidth() const {
    return Header().Width;
}
uint32_t KVBitmapBody::GetHeight() const {
    return Header().Height;
}
uint32_t KVBitmapBody::GetBitsPerPixel() const {
    return Header().BitsPerPixel;
}
uint32_t KVBitmapBody::GetDestinationWidth() const {
    return Header().Dest.width;
}
uint32_t KVBitmapBody::GetDestinationHeight() const {
    return Header().Dest.height;
}
uint32_t KVBitmapBody::GetSegmentCount() const {
    return Header().SegmentCount;
}
// The number stored in the bitmap header. The colour table's own GetCount works from the length of
// its record instead, so nothing here forces the two to agree.
uint32_t KVBitmapBody::GetColorCount() const {
    return Header().ColorCount;
}
// Also the header's number; KVBitmapPatternTableBody::GetCount derives its own from the table
// record.
uint32_t KVBitmapBody::GetPatternCount() const {
    return Header().PatternCount;
}

// The type is left unnamed because it is ignored. The bitmap's own lookups are not affected by
// this override: FirstPart, CountParts and operator[] walk the children directly.
KVSTATUS KVBitmapBody::FindFirst(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

KVSTATUS KVBitmapBody::FindLast(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

KVSTATUS KVBitmapBody::GetColorTable(KVBitmapColorTable *table) const {
    return FindTable(this, KVRTTYPE_BITMAP_COLORTABLE, table);
}

KVSTATUS KVBitmapBody::GetPatternTable(KVBitmapPatternTable *table) const {
    return FindTable(this, KVRTTYPE_BITMAP_PATTERNTABLE, table);
}

KVSTATUS KVBitmapBody::GetTransparencyTable(KVBitmapTransparencyTable *table) const {
    return FindTable(this, KVRTTYPE_BITMAP_TRANSPARENCYTABLE, table);
}

KVBitmapSegment KVBitmapBody::operator[](unsigned long index) const {
    // The limit is the header's count, not the number of children. If the header counts fewer
    // segments than are held, the surplus ones cannot be reached until Fixup has corrected the
    // count.
    if (index >= GetSegmentCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // Position among the segments only, since tables share the same child list.
    unsigned long seen = 0;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        KVRTObjectBody *child = GetChild(i);
        // The order of the two tests matters: seen advances only when the child is a segment. With
        // children colour table, segment A, segment B and index 1, the table is skipped with seen
        // at 0, A compares 0 with 1 and moves seen to 1, and B compares 1 with 1 and is returned.
        if (child->IsType(KVRTTYPE_BITMAP_SEGMENT) && seen++ == index)
            return KVBitmapSegment(KVRTObject(child));
    }
    throw KVSTATUS(KVERR_OBJECT_CORRUPTED); // fewer segments held than the header counts
}

// The failure flag is raised before any record access and cleared only at the end, so every early
// return after the null check leaves it at 1. Only the segment count is repaired; the colour and
// pattern counts stay as stored.
KVSTATUS KVBitmapBody::Fixup(int *failed) {
    if (failed == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *failed = 1;
    CDBITMAPHEADER header;
    // Read with a status instead of through Header(), which returns the structure itself and so
    // has no status to hand back.
    KVSTATUS status = ReadODS(ODS_CDBITMAPHEADER, &header, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t held = CountParts(this, KVRTTYPE_BITMAP_SEGMENT);
    // Example: the header counts 3 and two segments are held, so 2 is written. Index 2 then fails
    // as out of range, where before it passed the first check in operator[] and ended in
    // KVERR_OBJECT_CORRUPTED.
    if (held != header.SegmentCount) {
        header.SegmentCount = static_cast<WORD>(held);
        status = WriteODS(ODS_CDBITMAPHEADER, &header, 0, 0, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    *failed = 0;
    return KVNOERROR;
}

// --- Parts -------------------------------------------------------------------------------------

KVBitmapPartBody::KVBitmapPartBody(KVRTTYPE type) : KVRTObjectBody(0) {
    // This type is more than a label: FirstPart finds parts by it, and Component picks the class
    // to cast to by it. It must match the concrete class being constructed.
    SetRTType(type);
}

KVBitmapPartBody::KVBitmapPartBody(KVRTTYPE type, uint16_t signature, const KVRTValueRef &value,
                                   uint32_t offset, uint32_t length)
    : KVRTObjectBody(signature, value, offset, length) {
    SetRTType(type);
}

// A null source is refused before the target is checked, and the base copy runs only when both
// checks pass. The first failing status is the one returned.
KVSTATUS KVBitmapPartBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    KVSTATUS status = source == nullptr ? KVReturnError(KVERR_INVALID_PARAMETER) : KVCheckCopyTarget(this);
    return status != KVNOERROR ? status : KVRTObjectBody::CopyRTObject(source, options);
}

// Goes up to the parent, the reverse of the table getters. The handle is assigned only on success.
KVSTATUS KVBitmapPartBody::GetBitmap(KVBitmap *bitmap) const {
    if (bitmap == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTBaseContainerBody *parent = GetParentBody();
    if (parent == nullptr)
        return KVWARN_NOT_FOUND;
    // A part sitting in some other kind of container is reported as corruption, unlike a part with
    // no parent, which is an ordinary not-found.
    if (!parent->IsType(KVRTTYPE_BITMAP))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    *bitmap = KVRTObject(parent);
    return KVNOERROR;
}

// Used by the constructors that take a structure. They cannot return a status, so a failed write
// is thrown as the KVSTATUS itself.
void KVBitmapPartBody::WriteFixed(uint16_t type, const void *fixed, uint32_t length) {
    KVSTATUS status = WriteODS(type, fixed, 0, length, 1);
    if (status != KVNOERROR)
        throw status;
}

// Reads the whole three-byte entry and picks one byte from it. Example: colour index 2 with green
// gives offset 6, so bytes 6 to 8 are read and byte 7 is returned.
uint8_t KVBitmapPartBody::Component(uint32_t offset, KVBITMAPCOLORVALUE component) const {
    uint8_t entry[3];
    // Through the class's own bounded read: an entry past the table fails.
    KVSTATUS status = KVNOERROR;
    // Read is not virtual, so the class has to be chosen by type to get the right size limit.
    // Anything that is neither a colour nor a pattern table is treated as a transparency table; a
    // new kind of part that calls Component needs its own branch here.
    if (IsType(KVRTTYPE_BITMAP_COLORTABLE))
        status = static_cast<const KVBitmapColorTableBody *>(this)->Read(3, entry, offset);
    else if (IsType(KVRTTYPE_BITMAP_PATTERNTABLE))
        status = static_cast<const KVBitmapPatternTableBody *>(this)->Read(3, entry, offset);
    else
        status = static_cast<const KVBitmapTransparencyTableBody *>(this)->Read(3, entry, offset);
    // The return value is a plain byte with no room for a status, so a failed read is thrown.
    if (status != KVNOERROR)
        throw status;
    // The enum can carry any 32-bit value, and the modulo keeps the subscript within the three
    // bytes: a component of 4 yields entry[1], the green byte.
    return entry[component % 3];
}

KVBitmapSegmentBody::KVBitmapSegmentBody() : KVBitmapPartBody(KVRTTYPE_BITMAP_SEGMENT) {}

// Delegates first so that the segment type is set, then writes the caller's structure as the
// record.
KVBitmapSegmentBody::KVBitmapSegmentBody(CDBITMAPSEGMENT &segment) : KVBitmapSegmentBody() {
    WriteFixed(ODS_CDBITMAPSEGMENT, &segment, segment.Header.Length);
}

KVBitmapSegmentBody::KVBitmapSegmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                         uint32_t length)
    : KVBitmapPartBody(KVRTTYPE_BITMAP_SEGMENT, signature, value, offset, length) {}

KVRTObjectBody *KVBitmapSegmentBody::Clone() const {
    return KVClonePart(this);
}

uint32_t KVBitmapSegmentBody::GetScanlineCount() const {
    return KVReadFixedPart<CDBITMAPSEGMENT>(this, ODS_CDBITMAPSEGMENT).ScanlineCount;
}

// The size stored in the segment record; it is also the limit that Read passes on.
uint32_t KVBitmapSegmentBody::GetDataSize() const {
    return KVReadFixedPart<CDBITMAPSEGMENT>(this, ODS_CDBITMAPSEGMENT).DataSize;
}

// count and offset are in bytes. The buffer is checked before GetDataSize touches the record, so a
// null buffer is reported whatever state the record is in.
KVSTATUS KVBitmapSegmentBody::Read(unsigned long count, void *buffer, unsigned long offset) const {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVReadPictureData(this, ODS_CDBITMAPSEGMENT, GetDataSize(), count, buffer, offset);
}

KVBitmapColorTableBody::KVBitmapColorTableBody() : KVBitmapPartBody(KVRTTYPE_BITMAP_COLORTABLE) {}

KVBitmapColorTableBody::KVBitmapColorTableBody(CDCOLORTABLE &table) : KVBitmapColorTableBody() {
    WriteFixed(ODS_CDCOLORTABLE, &table, table.Header.Length);
}

KVBitmapColorTableBody::KVBitmapColorTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                               uint32_t length)
    : KVBitmapPartBody(KVRTTYPE_BITMAP_COLORTABLE, signature, value, offset, length) {}

KVRTObjectBody *KVBitmapColorTableBody::Clone() const {
    return KVClonePart(this);
}

// No count is taken from the record; it follows from the length beyond the fixed part, three bytes
// to an entry. With 768 bytes beyond it the count is 256, and one or two leftover bytes are
// dropped by the division.
uint32_t KVBitmapColorTableBody::GetCount() const {
    const uint32_t length = KVReadFixedPart<CDCOLORTABLE>(this, ODS_CDCOLORTABLE).Header.Length;
    const uint32_t fixed = ODSLength(ODS_CDCOLORTABLE);
    // The comparison guards the unsigned subtraction: a record shorter than the fixed part would
    // otherwise wrap to a huge count. A record with nothing after the fixed part has count 0.
    return length > fixed ? (length - fixed) / 3 : 0;
}

uint8_t KVBitmapColorTableBody::operator()(unsigned long index, KVBITMAPCOLORVALUE component) const {
    return Component(static_cast<uint32_t>(3 * index), component);
}

// Offsets are bytes from the first entry, so entry n starts at 3 * n. The limit covers whole
// entries only; leftover bytes that GetCount drops are not part of it.
KVSTATUS KVBitmapColorTableBody::Read(unsigned long count, void *buffer, unsigned long offset) const {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVReadPictureData(this, ODS_CDCOLORTABLE, 3ull * GetCount(), count, buffer, offset);
}

KVBitmapPatternTableBody::KVBitmapPatternTableBody() : KVBitmapPartBody(KVRTTYPE_BITMAP_PATTERNTABLE) {}

KVBitmapPatternTableBody::KVBitmapPatternTableBody(CDPATTERNTABLE &table) : KVBitmapPatternTableBody() {
    WriteFixed(ODS_CDPATTERNTABLE, &table, table.Header.Length);
}

KVBitmapPatternTableBody::KVBitmapPatternTableBody(uint16_t signature, const KVRTValueRef &value,
                                                   uint32_t offset, uint32_t length)
    : KVBitmapPartBody(KVRTTYPE_BITMAP_PATTERNTABLE, signature, value, offset, length) {}

KVRTObjectBody *KVBitmapPatternTableBody::Clone() const {
    return KVClonePart(this);
}

// Same derivation as the colour table, with 24 bytes to a pattern: eight entries of three bytes.
// With 100 bytes beyond the fixed part the count is 4, and the last 4 bytes are ignored.
uint32_t KVBitmapPatternTableBody::GetCount() const {
    const uint32_t length = KVReadFixedPart<CDPATTERNTABLE>(this, ODS_CDPATTERNTABLE).Header.Length;
    const uint32_t fixed = ODSLength(ODS_CDPATTERNTABLE);
    return length > fixed ? (length - fixed) / 24 : 0;
}

uint8_t KVBitmapPatternTableBody::operator()(unsigned long pattern, unsigned long entry,
                                             KVBITMAPCOLORVALUE component) const {
    // Example: pattern 2, entry 3 gives 48 + 9 = 57. With entry 0 to 7 the offset stays inside the
    // chosen pattern.
    const uint64_t offset = 24ull * pattern + 3ull * entry;
    // The offset is narrowed to 32 bits below, so a larger one must be refused first or it would
    // wrap to an unrelated entry. Pattern 178956970 still fits with entry 0, at 4294967280; the
    // next pattern does not.
    if (offset > 0xFFFFFFFFull)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return Component(static_cast<uint32_t>(offset), component);
}

// Also addressed in bytes, not patterns, with whole patterns as the limit.
KVSTATUS KVBitmapPatternTableBody::Read(unsigned long count, void *buffer, unsigned long offset) const {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVReadPictureData(this, ODS_CDPATTERNTABLE, 24ull * GetCount(), count, buffer, offset);
}

KVBitmapTransparencyTableBody::KVBitmapTransparencyTableBody()
    : KVBitmapPartBody(KVRTTYPE_BITMAP_TRANSPARENCYTABLE) {}

// The transparency table has no constructor from a structure, unlike the other parts: a body
// starts either empty or over an existing record.
KVBitmapTransparencyTableBody::KVBitmapTransparencyTableBody(uint16_t signature, const KVRTValueRef &value,
                                                             uint32_t offset, uint32_t length)
    : KVBitmapPartBody(KVRTTYPE_BITMAP_TRANSPARENCYTABLE, signature, value, offset, length) {}

KVRTObjectBody *KVBitmapTransparencyTableBody::Clone() const {
    return KVClonePart(this);
}

// Unlike the other two tables, the record's length plays no part here.
uint32_t KVBitmapTransparencyTableBody::GetCount() const {
    return KVReadFixedPart<CDTRANSPARENTTABLE>(this, ODS_CDTRANSPARENTTABLE).TransparentCount;
}

uint8_t KVBitmapTransparencyTableBody::operator()(unsigned long index, KVBITMAPCOLORVALUE component) const {
    return Component(static_cast<uint32_t>(3 * index), component);
}

KVSTATUS KVBitmapTransparencyTableBody::Read(unsigned long count, void *buffer, unsigned long offset) const {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The limit rests on the stored count, so a count of 2 allows 6 bytes. The 3ull makes the
    // product 64 bits wide, so it cannot wrap for any 32-bit count.
    return KVReadPictureData(this, ODS_CDTRANSPARENTTABLE, 3ull * GetCount(), count, buffer, offset);
}

// --- Handles -----------------------------------------------------------------------------------

KV_PICTURE_HANDLE(KVBitmap, KVBitmapBody, GetBitmapBody, KVRTTYPE_BITMAP)
KV_PICTURE_HANDLE(KVBitmapSegment, KVBitmapSegmentBody, GetBitmapSegmentBody, KVRTTYPE_BITMAP_SEGMENT)
KV_PICTURE_HANDLE(KVBitmapColorTable, KVBitmapColorTableBody, GetBitmapColorTableBody,
                  KVRTTYPE_BITMAP_COLORTABLE)
KV_PICTURE_HANDLE(KVBitmapPatternTable, KVBitmapPatternTableBody, GetBitmapPatternTableBody,
                  KVRTTYPE_BITMAP_PATTERNTABLE)
KV_PICTURE_HANDLE(KVBitmapTransparencyTable, KVBitmapTransparencyTableBody, GetBitmapTransparencyTableBody,
                  KVRTTYPE_BITMAP_TRANSPARENCYTABLE)

uint32_t KVBitmap::GetWidth() const {
    // The value getters of the handles keep nothing of their own; each call fetches the body and
    // asks it, so the answer reflects the record as it is now.
    return GetBitmapBody()->GetWidth();
}
uint32_t KVBitmap::GetHeight() const {
    return GetBitmapBody()->GetHeight();
}
uint32_t KVBitmap::GetBitsPerPixel() const {
    return GetBitmapBody()->GetBitsPerPixel();
}
uint32_t KVBitmap::GetDestinationWidth() const {
    return GetBitmapBody()->GetDestinationWidth();
}
uint32_t KVBitmap::GetDestinationHeight() const {
    return GetBitmapBody()->GetDestinationHeight();
}
uint32_t KVBitmap::GetSegmentCount() const {
    return GetBitmapBody()->GetSegmentCount();
}
KVBitmapSegment KVBitmap::operator[](unsigned long index) const {
    // Both exceptions of the body's operator[], out of range and corrupted, pass through to the
    // caller.
    return (*GetBitmapBody())[index];
}

KVSTATUS KVBitmap::GetColorTable(KVBitmapColorTable *table) const {
    // Operations that return a status go through KVForwardPicture, which hands the typed body to
    // the lambda. The output pointer is not checked here; the body does that in FindTable.
    return KVForwardPicture<KVBitmapBody>(*this,
                                          [&](KVBitmapBody *body) { return body->GetColorTable(table); });
}

KVSTATUS KVBitmap::GetPatternTable(KVBitmapPatternTable *table) const {
    return KVForwardPicture<KVBitmapBody>(*this,
                                          [&](KVBitmapBody *body) { return body->GetPatternTable(table); });
}

KVSTATUS KVBitmap::GetTransparencyTable(KVBitmapTransparencyTable *table) const {
    return KVForwardPicture<KVBitmapBody>(
        *this, [&](KVBitmapBody *body) { return body->GetTransparencyTable(table); });
}

uint32_t KVBitmapSegment::GetScanlineCount() const {
    return GetBitmapSegmentBody()->GetScanlineCount();
}
uint32_t KVBitmapSegment::GetDataSize() const {
    return GetBitmapSegmentBody()->GetDataSize();
}

KVSTATUS KVBitmapSegment::Read(unsigned long count, void *buffer, unsigned long offset) const {
    // The null check on buffer and the limit by DataSize are the body's work.
    return KVForwardPicture<KVBitmapSegmentBody>(
        *this, [&](KVBitmapSegmentBody *b) { return b->Read(count, buffer, offset); });
}

KVSTATUS KVBitmapSegment::GetBitmap(KVBitmap *bitmap) const {
    return KVForwardPicture<KVBitmapSegmentBody>(
        *this, [&](KVBitmapSegmentBody *b) { return b->GetBitmap(bitmap); });
}

// Declared without const, unlike the counts of the other two tables, so it needs a handle that is
// not const.
uint32_t KVBitmapColorTable::GetCount() {
    return GetBitmapColorTableBody()->GetCount();
}

uint8_t KVBitmapColorTable::operator()(unsigned long index, KVBITMAPCOLORVALUE component) const {
    // An index past the table ends in a thrown status from Component, not in a returned error. Use
    // Read where a status is wanted.
    return (*GetBitmapColorTableBody())(index, component);
}

KVSTATUS KVBitmapColorTable::Read(unsigned long count, void *buffer, unsigned long offset) const {
    return KVForwardPicture<KVBitmapColorTableBody>(
        *this, [&](KVBitmapColorTableBody *b) { return b->Read(count, buffer, offset); });
}

KVSTATUS KVBitmapColorTable::GetBitmap(KVBitmap *bitmap) const {
    return KVForwardPicture<KVBitmapColorTableBody>(
        *this, [&](KVBitmapColorTableBody *b) { return b->GetBitmap(bitmap); });
}

uint32_t KVBitmapPatternTable::GetCount() const {
    return GetBitmapPatternTableBody()->GetCount();
}

uint8_t KVBitmapPatternTable::operator()(unsigned long pattern, unsigned long entry,
                                         KVBITMAPCOLORVALUE component) const {
    // Can throw for two reasons: the offset does not fit in 32 bits, or the bounded read in
    // Component fails.
    return (*GetBitmapPatternTableBody())(pattern, entry, component);
}

KVSTATUS KVBitmapPatternTable::Read(unsigned long count, void *buffer, unsigned long offset) const {
    return KVForwardPicture<KVBitmapPatternTableBody>(
        *this, [&](KVBitmapPatternTableBody *b) { return b->Read(count, buffer, offset); });
}

KVSTATUS KVBitmapPatternTable::GetBitmap(KVBitmap *bitmap) const {
    // The GetBitmap of all four part handles ends in the one implementation in KVBitmapPartBody,
    // so they share its outcomes.
    return KVForwardPicture<KVBitmapPatternTableBody>(
        *this, [&](KVBitmapPatternTableBody *b) { return b->GetBitmap(bitmap); });
}

uint32_t KVBitmapTransparencyTable::GetCount() const {
    return GetBitmapTransparencyTableBody()->GetCount();
}

uint8_t KVBitmapTransparencyTable::operator()(unsigned long index, KVBITMAPCOLORVALUE component) const {
    return (*GetBitmapTransparencyTableBody())(index, component);
}

KVSTATUS KVBitmapTransparencyTable::Read(unsigned long count, void *buffer, unsigned long offset) const {
    // For a bulk copy of the entries, ask for 3 * GetCount() bytes at offset 0; this takes one
    // call where operator() reads a whole entry for each byte returned.
    return KVForwardPicture<KVBitmapTransparencyTableBody>(
        *this, [&](KVBitmapTransparencyTableBody *b) { return b->Read(count, buffer, offset); });
}

KVSTATUS KVBitmapTransparencyTable::GetBitmap(KVBitmap *bitmap) const {
    return KVForwardPicture<KVBitmapTransparencyTableBody>(
        *this, [&](KVBitmapTransparencyTableBody *b) { return b->GetBitmap(bitmap); });
}
