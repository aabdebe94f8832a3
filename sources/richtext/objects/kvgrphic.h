// Graphics in rich text (rich-text type 8): the graphic record (0x99)
// followed by the records of what the graphic holds (metafiles, bitmaps),
// which are its children and are written after its record in order.
//
// KVGraphicBody is library internal; KVGraphic is its handle. Only the
// graphic that an OLE object element shows as its picture is built by the
// reader so far; other graphic records are kept as raw records.
//
// Ownership: the body holds its children, as every container does.
// Thread rule: a tree belongs to one thread.
#ifndef KVGRPHIC_H
#define KVGRPHIC_H

#include "folio/cdole.h"
#include "kvapi/richtext/model/kvrtelem.h"

// What a graphic shows.
enum KVGRAPHICTYPE : uint32_t {
    KVGRAPHICTYPE_BITMAP = 3,
    KVGRAPHICTYPE_IMAGE_RESOURCE = 4,
    KVGRAPHICTYPE_IMAGE_FORMULA = 5,
    KVGRAPHICTYPE_PLAIN = 6,
};

// Library internal.
class KVGraphicBody : public KVRTElementBody {
public:
    // A new graphic whose record is the given one, written at once (at least
    // the record's own length); a failure is thrown.
    explicit KVGraphicBody(CDGRAPHIC &record);
    // Over a graphic record of a loaded value (the reader's form).
    KVGraphicBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);

    KVCLASSID GetClassID() const override { return KVCLASSID_GraphicBody; }
    KVGRAPHICTYPE GetGraphicType() const { return graphicType_; }
    KVRTObjectBody *Clone() const override;

private:
    struct Empty {};
    explicit KVGraphicBody(Empty);
    KVGRAPHICTYPE graphicType_ = KVGRAPHICTYPE_PLAIN;
};

// Handle of a graphic.
class KVGraphic : public KVRTElement {
public:
    KVGraphic() = default;
    KVGraphic(const KVGraphic &other) : KVRTElement(other) {}
    explicit KVGraphic(KVGraphicBody *body) : KVRTElement(KVRTObject(body)) {}
    ~KVGraphic() = default;
    KVGraphic &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVGraphic &operator=(const KVGraphic &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Graphic; }
    // A null handle or body passes; else rich-text type 8 of the graphic's
    // own class, or KVERR_INVALID_CONVERSION is thrown.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVGraphicBody *GetGraphicBody() const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVGRAPHICTYPE GetGraphicType() const { return GetGraphicBody()->GetGraphicType(); }
};

#endif
