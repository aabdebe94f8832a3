// Bitmaps in rich text: a raster picture held by a graphic, as the bitmap
// header record (0x95) followed by its segment records (0x96), a colour
// table (0x97) and a pattern table (0x98) when the header announces them,
// and a transparency table (0xC5). The bitmap is a base container whose
// children are its parts in record order; every value is read from the
// records when asked, nothing is cached.
//
// Handles (KVBitmap and its parts) are for reading; the bodies are library
// internal. Searches from outside never enter a bitmap: its parts are found
// only through its own operations.
//
// Ownership: the bitmap holds its parts, as every container holds its
// children. Thread rule: a tree belongs to one thread.
#ifndef KVBITMAP_H
#define KVBITMAP_H

#include "folio/cdole.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVBitmap;
class KVBitmapSegment;
class KVBitmapColorTable;
class KVBitmapPatternTable;
class KVBitmapTransparencyTable;

// One byte of a three-byte colour entry.
enum KVBITMAPCOLORVALUE : uint32_t {
    KVBITMAPCOLORVALUE_RED = 0,
    KVBITMAPCOLORVALUE_GREEN = 1,
    KVBITMAPCOLORVALUE_BLUE = 2,
};

constexpr KVRTTYPE KVRTTYPE_BITMAP = 17;
constexpr KVRTTYPE KVRTTYPE_BITMAP_SEGMENT = 18;
constexpr KVRTTYPE KVRTTYPE_BITMAP_COLORTABLE = 19;
constexpr KVRTTYPE KVRTTYPE_BITMAP_PATTERNTABLE = 20;
constexpr KVRTTYPE KVRTTYPE_BITMAP_TRANSPARENCYTABLE = 21;

// --- Handles -----------------------------------------------------------------------------------

// A bitmap. Value getters throw KVERR_OBJECT_NOT_INITIALIZED on a null
// handle; status operations return it.
class KVBitmap : public KVRTObject {
public:
    KVBitmap() = default;
    KVBitmap(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVBitmap(const KVBitmap &other) : KVRTObject(other) {}
    KVBitmap &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVBitmap &operator=(const KVBitmap &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Bitmap; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    class KVBitmapBody *GetBitmapBody() const;

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetBitsPerPixel() const;
    uint32_t GetDestinationWidth() const;
    uint32_t GetDestinationHeight() const;
    uint32_t GetSegmentCount() const;
    KVSTATUS GetColorTable(KVBitmapColorTable *table) const;
    KVSTATUS GetPatternTable(KVBitmapPatternTable *table) const;
    KVSTATUS GetTransparencyTable(KVBitmapTransparencyTable *table) const;
    // Index not below the header's count: KVERR_SUBSCRIPT_OUT_OF_RANGE;
    // fewer segments held than counted: KVERR_OBJECT_CORRUPTED (thrown).
    KVBitmapSegment operator[](unsigned long index) const;
};

// A segment of pixel data.
class KVBitmapSegment : public KVRTObject {
public:
    KVBitmapSegment() = default;
    KVBitmapSegment(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVBitmapSegment(const KVBitmapSegment &other) : KVRTObject(other) {}
    KVBitmapSegment &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVBitmapSegment &operator=(const KVBitmapSegment &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapSegment; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    class KVBitmapSegmentBody *GetBitmapSegmentBody() const;

    uint32_t GetScanlineCount() const;
    uint32_t GetDataSize() const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
};

// The colour table: entries of red, green, blue.
class KVBitmapColorTable : public KVRTObject {
public:
    KVBitmapColorTable() = default;
    KVBitmapColorTable(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVBitmapColorTable(const KVBitmapColorTable &other) : KVRTObject(other) {}
    KVBitmapColorTable &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVBitmapColorTable &operator=(const KVBitmapColorTable &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapColorTable; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    class KVBitmapColorTableBody *GetBitmapColorTableBody() const;

    uint32_t GetCount();
    // One byte of the entry; components above 2 are taken modulo 3.
    uint8_t operator()(unsigned long index, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
};

// The pattern table: patterns of eight colour entries.
class KVBitmapPatternTable : public KVRTObject {
public:
    KVBitmapPatternTable() = default;
    KVBitmapPatternTable(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVBitmapPatternTable(const KVBitmapPatternTable &other) : KVRTObject(other) {}
    KVBitmapPatternTable &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVBitmapPatternTable &operator=(const KVBitmapPatternTable &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapPatternTable; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    class KVBitmapPatternTableBody *GetBitmapPatternTableBody() const;

    uint32_t GetCount() const;
    uint8_t operator()(unsigned long pattern, unsigned long entry, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
};

// The transparency table: its count is the stored field.
class KVBitmapTransparencyTable : public KVRTObject {
public:
    KVBitmapTransparencyTable() = default;
    KVBitmapTransparencyTable(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVBitmapTransparencyTable(const KVBitmapTransparencyTable &other) : KVRTObject(other) {}
    KVBitmapTransparencyTable &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVBitmapTransparencyTable &operator=(const KVBitmapTransparencyTable &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapTransparencyTable; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    class KVBitmapTransparencyTableBody *GetBitmapTransparencyTableBody() const;

    uint32_t GetCount() const;
    uint8_t operator()(unsigned long index, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the bitmap handles above; they stay in this header
// because the library's own sources build and read them; programs never name
// them.

// --- Bodies (library internal) -----------------------------------------------------------------

class KVBitmapBody : public KVRTBaseContainerBody {
public:
    KVBitmapBody();
    // The header written from the structure (its own length at least); a
    // failure is thrown.
    explicit KVBitmapBody(CDBITMAPHEADER &header);
    KVBitmapBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapBody; }
    int IsSearchedInside() const override { return 0; }
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Nothing is found in or at a bitmap by these two, whatever the type
    // (its own parts' types too): a null result and KVWARN_NOT_FOUND. Its
    // segments and tables are reached only through the operations below.
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const override;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const override;
    void CopyPartInto(KVBitmapBody *other) const { CopyContentInto(other); }

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetBitsPerPixel() const;
    uint32_t GetDestinationWidth() const;
    uint32_t GetDestinationHeight() const;
    uint32_t GetSegmentCount() const;
    uint32_t GetColorCount() const;
    uint32_t GetPatternCount() const;
    KVSTATUS GetColorTable(KVBitmapColorTable *table) const;
    KVSTATUS GetPatternTable(KVBitmapPatternTable *table) const;
    KVSTATUS GetTransparencyTable(KVBitmapTransparencyTable *table) const;
    KVBitmapSegment operator[](unsigned long index) const;
    // Makes the header's segment count the number of segments held (written
    // only when they differ); *failed stays 1 when the repair failed.
    virtual KVSTATUS Fixup(int *failed);

private:
    CDBITMAPHEADER Header() const;
};

// The base of the four parts: a plain record and the bitmap that holds it.
class KVBitmapPartBody : public KVRTObjectBody {
public:
    KVBitmapPartBody(KVRTTYPE type);
    KVBitmapPartBody(KVRTTYPE type, uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                     uint32_t length);
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    void CopyPartInto(KVRTObjectBody *other) const { CopyRecordInto(other); }
    // The holding bitmap; none: KVWARN_NOT_FOUND with the handle unchanged.
    KVSTATUS GetBitmap(KVBitmap *bitmap) const;

protected:
    // Writes the fixed part of a prepared record (at least its own length).
    void WriteFixed(uint16_t type, const void *fixed, uint32_t length);
    // One of three bytes at offset of the entries, read through Read.
    uint8_t Component(uint32_t offset, KVBITMAPCOLORVALUE component) const;
};

class KVBitmapSegmentBody : public KVBitmapPartBody {
public:
    KVBitmapSegmentBody();
    explicit KVBitmapSegmentBody(CDBITMAPSEGMENT &segment);
    KVBitmapSegmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapSegmentBody; }
    KVRTObjectBody *Clone() const override;
    uint32_t GetScanlineCount() const;
    uint32_t GetDataSize() const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
};

class KVBitmapColorTableBody : public KVBitmapPartBody {
public:
    KVBitmapColorTableBody();
    explicit KVBitmapColorTableBody(CDCOLORTABLE &table);
    KVBitmapColorTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapColorTableBody; }
    KVRTObjectBody *Clone() const override;
    uint32_t GetCount() const;
    uint8_t operator()(unsigned long index, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
};

class KVBitmapPatternTableBody : public KVBitmapPartBody {
public:
    KVBitmapPatternTableBody();
    explicit KVBitmapPatternTableBody(CDPATTERNTABLE &table);
    KVBitmapPatternTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapPatternTableBody; }
    KVRTObjectBody *Clone() const override;
    uint32_t GetCount() const;
    uint8_t operator()(unsigned long pattern, unsigned long entry, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
};

class KVBitmapTransparencyTableBody : public KVBitmapPartBody {
public:
    KVBitmapTransparencyTableBody();
    KVBitmapTransparencyTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                  uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_BitmapTransparencyTableBody; }
    KVRTObjectBody *Clone() const override;
    uint32_t GetCount() const;
    uint8_t operator()(unsigned long index, KVBITMAPCOLORVALUE component) const;
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
};

#endif
