// Graphics in rich text (rich-text type 8): the graphic record (0x99)
// followed by the records of the picture it shows: a bitmap, a metafile,
// an image header with the segments that carry GIF or JPEG data, or an
// image header with a resource record naming an image resource design
// element (by name or by formula). Records the graphic holds beside its
// picture (border information, float position, vertical alignment, event
// scripts) stay children in the place they were read, so a graphic is
// written back as it was read.
//
// KVGraphicBody is library internal; KVGraphic is its handle. Searches from
// outside never enter a graphic.
//
// Ownership: the body holds its children, as every container does.
// Thread rule: a tree belongs to one thread.
#ifndef KVGRPHIC_H
#define KVGRPHIC_H

#include <functional>
#include <vector>

#include "folio/cdole.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVBitmap;
class KVJavaScript;
class KVMetafile;
class KVFormula;
class KVString;
class KVGraphicBody;

// What a graphic shows.
enum KVGRAPHICTYPE : uint32_t {
    KVGRAPHICTYPE_GIF = 1,
    KVGRAPHICTYPE_JPEG = 2,
    KVGRAPHICTYPE_BITMAP = 3,
    KVGRAPHICTYPE_IMAGE_RESOURCE = 4,
    KVGRAPHICTYPE_IMAGE_FORMULA = 5,
    KVGRAPHICTYPE_PLAIN = 6,
};

// The image format of an image-resource reference.
enum KVIMAGEFORMAT : uint32_t {
    KVIMAGEFORMAT_GIF = 0,
    KVIMAGEFORMAT_JPEG = 1,
};

constexpr KVRTTYPE KVRTTYPE_GRAPHIC = 8;
constexpr KVRTTYPE KVRTTYPE_IMAGEHEADER = 84;
constexpr KVRTTYPE KVRTTYPE_IMAGESEGMENT = 85;
constexpr KVRTTYPE KVRTTYPE_GRAPHIC_PLACEMENT = 102; // float-position and vertical-alignment records

// Records that lay out a graphic, kept where they were read.
constexpr uint16_t SIG_CD_VERTICALALIGN = 0xDF;
constexpr uint16_t SIG_CD_FLOATPOSITION = 0xE0;

// Handle of a graphic.
class KVGraphic : public KVRTElement {
public:
    KVGraphic() = default;
    KVGraphic(const KVGraphic &other) : KVRTElement(other) {}
    // Throws KVERR_INVALID_CONVERSION unless the object is null or a graphic.
    explicit KVGraphic(const KVRTObject &other);
    explicit KVGraphic(KVGraphicBody *body);
    explicit KVGraphic(const KVFormula &formula);
    ~KVGraphic() = default;
    KVGraphic &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVGraphic &operator=(const KVGraphic &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested: a body that is no graphic throws KVERR_INVALID_CONVERSION.
    KVGraphic &operator=(KVGraphicBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_Graphic; }
    // A null handle or body passes; else rich-text type 8 of the graphic's
    // own class, or KVERR_INVALID_CONVERSION is thrown.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle; so does every
    // member below.
    KVGraphicBody *GetGraphicBody() const;
    KVGRAPHICTYPE GetGraphicType() const;
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
    KVSTATUS GetMetafile(KVMetafile *metafile) const;
    // The display size, read and set in one place: a reference to an image
    // resource by name (type 4) keeps it in its image header, in pixels;
    // every other picture in its graphic record, in pixels when *pixels
    // (pixels for the setters) is non-zero. One unit serves both sides, the
    // last setter's. A null pointer throws KVERR_NULL_POINTER_PARAMETER; a
    // size above 65535 is KVERR_INVALID_PARAMETER.
    unsigned long GetDestinationWidth(int *pixels) const;
    unsigned long GetDestinationHeight(int *pixels) const;
    KVSTATUS SetDestinationWidth(unsigned long width, int pixels);
    KVSTATUS SetDestinationHeight(unsigned long height, int pixels);
    unsigned long GetGraphicFormat() const;
    int IsResized() const;
    KVSTATUS SetImageFormat(KVIMAGEFORMAT format);
    KVSTATUS SetImage(const char *data, uint32_t length, KVGRAPHICTYPE type);
    KVSTATUS SetImage(char *data, uint32_t length, KVGRAPHICTYPE type) {
        return SetImage(static_cast<const char *>(data), length, type);
    }
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
};

// ==== Library internal (not for programs) ====
// The body behind KVGraphic, the reader's factory and the body's inline
// members. They stay in this header because the handles' inline members and
// the library's own sources need them; a program names only the body's
// constructor from a graphic record, to make a new picture
// (KVGraphic graphic(new KVGraphicBody(record)), then SetImage).

// Library internal.
class KVGraphicBody : public KVRTElementBody {
public:
    // An empty graphic (no record yet), for copies.
    KVGraphicBody();
    // A new graphic whose record is the given one, written at once (at least
    // the record's own length); a failure is thrown.
    explicit KVGraphicBody(CDGRAPHIC &record);
    // Over a graphic record of a loaded value (the reader's form).
    KVGraphicBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A reference to the image resource the formula names (type 5).
    explicit KVGraphicBody(const KVFormula &formula);
    // A reference to the image resource of the name, its size in pixels and
    // image type (1 GIF, 2 JPEG) (type 4). Sizes above 65535 and names the
    // record cannot hold are refused (thrown KVERR_INVALID_PARAMETER), a
    // null or empty name too (thrown KVERR_NULL_STRING_PARAMETER).
    KVGraphicBody(const KVString &name, unsigned long width, unsigned long height, KVGRAPHICTYPE type);

    KVCLASSID GetClassID() const override { return KVCLASSID_GraphicBody; }
    int IsSearchedInside() const override { return 0; }
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    // Nothing is found in or at a graphic by these two, whatever the type: a
    // null result and KVWARN_NOT_FOUND. The graphic's own operations (its
    // bitmap, metafile and image header) look at its children themselves.
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const override;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const override;

    KVGRAPHICTYPE GetGraphicType() const { return graphicType_; }
    void SetGraphicType(KVGRAPHICTYPE type) { graphicType_ = type; }

    // --- Event scripts: the script-event (0xFFF9) and blob-part (0xFFDC)
    // records among the children, kept where they were read ---
    // KVWARN_NOT_FOUND and a null value without any; a null pointer:
    // KVERR_NULL_POINTER_PARAMETER; records that do not read as a script:
    // their status, the caller's value unchanged.
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    // Replaces the records by those of the script's events 0 to 9 and 19,
    // after the picture; a null value removes them. The graphic gets its
    // begin and end records. KVWARN_UNSUPPORTED_EVENT when a script of
    // another event was left out.
    KVSTATUS SetJavaScript(const KVJavaScript &script);

    // Appends an image header and the segments of the data (whole GIF or
    // JPEG file bytes, never decoded). Type 3: KVERR_BMP_IMAGE_NOT_SUPPORTED,
    // other types: KVERR_UNSUPPORTED_FILE_FORMAT, the graphic unchanged.
    KVSTATUS SetImage(const char *data, uint32_t length, KVGRAPHICTYPE type);
    // The same from a reader of the data, piece by piece. read(buffer,
    // count) fills count bytes or answers a status. Each segment is read
    // straight into its record; a picture of recordFileFrom bytes or more
    // keeps the records in a record file until the save, a smaller one in
    // memory. The records, and so the values a save writes, are the same
    // either way.
    template <class Reader>
    KVSTATUS SetImageFrom(uint64_t length, KVGRAPHICTYPE type, Reader read,
                          uint64_t recordFileFrom = KVRT_RECORD_FILE_FROM);
    // The same, for a graphic written once at once (an image resource made
    // from a file): the image header now, and the segments read from read
    // by the next write, each straight into the item value being written,
    // so that the picture's bytes are neither held nor kept anywhere else.
    // read must stay valid until that write, which lets it go whatever its
    // outcome; until then the graphic counts the segments in its size but
    // holds none, and a scratch write answers KVERR_OBJECT_NOT_INITIALIZED,
    // as does every write after a failed one (the segments are gone: the
    // header counting them is never written without them).
    KVSTATUS SetImageWrittenFrom(uint64_t length, KVGRAPHICTYPE type,
                                 std::function<KVSTATUS(char *buffer, uint32_t count)> read);

    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
    KVSTATUS GetMetafile(KVMetafile *metafile) const;
    unsigned long GetDestinationWidth(int *pixels) const;
    unsigned long GetDestinationHeight(int *pixels) const;
    KVSTATUS SetDestinationWidth(unsigned long width, int pixels);
    KVSTATUS SetDestinationHeight(unsigned long height, int pixels);
    unsigned long GetGraphicFormat() const;
    int IsResized() const;
    KVSTATUS SetImageFormat(KVIMAGEFORMAT format);

    // The layout records read inside the graphic: a null pointer
    // KVERR_NULL_POINTER_PARAMETER, none KVWARN_NOT_FOUND.
    KVSTATUS GetBorderInfoRecord(KVRTObject *record) const;
    KVSTATUS GetFloatPositionRecord(KVRTObject *record) const;
    KVSTATUS GetVerticalAlignRecord(KVRTObject *record) const;

    // Makes the header of the bitmap or metafile held count the segments
    // held; *failed stays 1 when a repair failed.
    virtual KVSTATUS Fixup(int *failed);

private:
    struct Empty {};
    explicit KVGraphicBody(Empty);
    KVSTATUS FindImageHeader(KVRTObjectBody **header) const;
    KVSTATUS ChangeImageHeader(uint32_t field, unsigned long value);
    // The display size, where the graphic's kind keeps it (width or height).
    unsigned long GetDestination(bool width, int *pixels) const;
    KVSTATUS ChangeDestination(bool width, unsigned long value, int pixels);
    KVSTATUS FindRecord(uint16_t signature, KVRTObject *record) const;
    KVSTATUS AppendImageHeader(uint64_t length, KVGRAPHICTYPE type);
    // Whether the kind and length can be imported: KVNOERROR or the refusal.
    static KVSTATUS CheckImportable(uint64_t length, KVGRAPHICTYPE type);
    // Writes an image segment's fixed part for size data bytes at record
    // (and the pad byte of an odd size behind the data); its stored length.
    static uint32_t WriteImageSegmentFixed(uint8_t *record, uint32_t size);
    // The records SetImageWrittenFrom left to the write: their stored bytes,
    // and writing them.
    uint32_t GetWrittenFromSize() const;
    KVSTATUS WriteSegmentsFrom(KVRTOutputStream &out);
    // Appends an image segment whose size data bytes already lie in record
    // behind room for its fixed part (and a pad byte): the fixed part is
    // written there and the record appended over record's bytes. With a
    // record file, the record goes there (kept in memory when the file
    // refuses it).
    KVSTATUS AppendImageSegmentRecord(std::shared_ptr<std::vector<uint8_t>> record, uint32_t size,
                                      const std::shared_ptr<KVRTRecordFile> &file);
    // The stored length of an image segment's fixed part.
    static uint32_t ImageSegmentFixedSize();
    // The graphic record and brackets of an image-resource reference, then
    // its header and resource record.
    void BuildReference(const CDIMAGEHEADER &header, const class KVResource &resource);
    KVGRAPHICTYPE graphicType_ = KVGRAPHICTYPE_PLAIN;
    // Left to the next write by SetImageWrittenFrom: the reader and the
    // bytes it gives (0: nothing left; with no reader: a write failed).
    std::function<KVSTATUS(char *, uint32_t)> writtenFrom_;
    uint64_t writtenFromLength_ = 0;
};

// Reads a whole graphic from the stored records at offset (a begin record
// bracketing the graphic record, or the graphic record): the graphic with
// its picture built into bitmaps, metafiles and image records. Null when
// the records there are no graphic; *end receives the offset after its
// last record.
//
// A picture whose parts do not match its headers is built all the same,
// and damage (when given) tells what is wrong with it: the reader then
// reports it and repairs or drops the graphic.
struct KVGraphicDamage {
    uint16_t Errors = 0;    // kSegmentCount, kOutOfOrder (0: sound)
    uint32_t Offset = 0;    // the first faulty record's offset in the value
    uint16_t Signature = 0; // and its signature and length
    uint32_t Length = 0;
    KVRTTYPE Type = 0; // the type of the bitmap or metafile that record belongs to
    enum : uint16_t {
        kSegmentCount = 0x0001, // more segments held than the header counts
        kOutOfOrder = 0x0002,   // picture parts out of order
    };
};
KVRTObjectBody *KVNewGraphicFromRecords(const KVRTValueRef &value, uint32_t offset, uint32_t *end,
                                        KVGraphicDamage *damage = nullptr);
// A graphic built from its records laid end to end as stored (the graphic
// record first, then the records of its picture), as the reader builds it
// from an item: the pictures the library carries with it (an attachment's
// icon, an OLE object's default picture) are so the same objects before a
// save as after. KVERR_OBJECT_CORRUPTED when the bytes are not one whole,
// sound graphic.
KVSTATUS KVNewGraphicFromStored(std::vector<uint8_t> records, KVRTObject *graphic);
// A graphic longer than one item value goes on in the next: when last is a
// graphic read so far (no end or ID-name record yet) and the record (at
// offset of the value) carries on its picture (an image segment after image
// segments, a part of the bitmap it ends with, a segment of the metafile it
// ends with), the record is appended where it belongs. KVWARN_NOT_FOUND
// when it carries nothing on; a failed append: its status.
KVSTATUS KVContinueGraphic(KVRTObjectBody *last, uint16_t signature, const KVRTValueRef &value,
                           uint32_t offset, uint32_t length);

// --- Inline members ----------------------------------------------------------------------------

template <class Reader>
KVSTATUS KVGraphicBody::SetImageFrom(uint64_t length, KVGRAPHICTYPE type, Reader read,
                                     uint64_t recordFileFrom) {
    if (KVSTATUS refused = CheckImportable(length, type))
        return KVReturnError(refused);
    KVSTATUS status = AppendImageHeader(length, type);
    // A large picture's segments wait for the save in a record file (held in
    // memory all the same when no file can be made). Held in memory, a
    // 64 MB picture took longer: each record's fresh pages are faulted in
    // and zero-filled, where the file's pages take the bytes once.
    const std::shared_ptr<KVRTRecordFile> file =
        length >= recordFileFrom ? KVRTRecordFile::Create() : nullptr;
    // Each segment is read straight into its record. In memory the record
    // is the segment's own; with a file, its bytes serve the next segment
    // once they are in the file.
    const uint32_t fixed = ImageSegmentFixedSize();
    std::shared_ptr<std::vector<uint8_t>> record;
    for (uint64_t stored = 0; status == KVNOERROR && stored < length;) {
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(length - stored, CDIMAGESEGMENT_MAX));
        if (file == nullptr)
            record = std::make_shared<std::vector<uint8_t>>(fixed + ((size + 1) & ~1u));
        else if (record == nullptr || record.use_count() != 1) // kept by a record the file refused
            record = std::make_shared<std::vector<uint8_t>>(fixed + CDIMAGESEGMENT_MAX + 1);
        status = read(reinterpret_cast<char *>(record->data() + fixed), size);
        if (status == KVNOERROR)
            status = AppendImageSegmentRecord(record, size, file);
        stored += size;
        if (status == KVNOERROR)
            graphicType_ = type;
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// ---- Inline members of the handles above that need the bodies ----

inline KVGraphic::KVGraphic(KVGraphicBody *body) : KVRTElement(KVRTObject(body)) {}

inline KVGraphic &KVGraphic::operator=(KVGraphicBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

inline KVGRAPHICTYPE KVGraphic::GetGraphicType() const {
    return GetGraphicBody()->GetGraphicType();
}

inline KVSTATUS KVGraphic::GetBitmap(KVBitmap *bitmap) const {
    return GetGraphicBody()->GetBitmap(bitmap);
}

inline KVSTATUS KVGraphic::GetMetafile(KVMetafile *metafile) const {
    return GetGraphicBody()->GetMetafile(metafile);
}

inline unsigned long KVGraphic::GetDestinationWidth(int *pixels) const {
    return GetGraphicBody()->GetDestinationWidth(pixels);
}

inline unsigned long KVGraphic::GetDestinationHeight(int *pixels) const {
    return GetGraphicBody()->GetDestinationHeight(pixels);
}

inline KVSTATUS KVGraphic::SetDestinationWidth(unsigned long width, int pixels) {
    return GetGraphicBody()->SetDestinationWidth(width, pixels);
}

inline KVSTATUS KVGraphic::SetDestinationHeight(unsigned long height, int pixels) {
    return GetGraphicBody()->SetDestinationHeight(height, pixels);
}

inline unsigned long KVGraphic::GetGraphicFormat() const {
    return GetGraphicBody()->GetGraphicFormat();
}

inline int KVGraphic::IsResized() const {
    return GetGraphicBody()->IsResized();
}

inline KVSTATUS KVGraphic::SetImageFormat(KVIMAGEFORMAT format) {
    return GetGraphicBody()->SetImageFormat(format);
}

inline KVSTATUS KVGraphic::SetImage(const char *data, uint32_t length, KVGRAPHICTYPE type) {
    return GetGraphicBody()->SetImage(data, length, type);
}

inline KVSTATUS KVGraphic::GetHTMLTags(KVHTMLTags *tags) const {
    return GetGraphicBody()->GetHTMLTags(tags);
}

inline KVSTATUS KVGraphic::SetHTMLTags(const KVHTMLTags &tags) {
    return GetGraphicBody()->SetHTMLTags(tags, SIG_CD_IDNAME);
}

inline KVSTATUS KVGraphic::GetJavaScript(KVJavaScript *script) const {
    return GetGraphicBody()->GetJavaScript(script);
}

inline KVSTATUS KVGraphic::SetJavaScript(const KVJavaScript &script) {
    return GetGraphicBody()->SetJavaScript(script);
}

#endif
