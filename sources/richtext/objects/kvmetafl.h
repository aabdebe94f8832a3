// Metafiles in rich text: a vector picture held by a graphic. A Windows,
// PM or Macintosh metafile is a header record followed by the segment
// records that carry its data (the header counts them); a CGM metafile is
// one record. The metafile is a base container whose children are its
// segments in record order; values are read from the records when asked,
// nothing is cached, and the data is never interpreted.
//
// Handles are for reading; bodies are library internal.
// Ownership: a metafile holds its segments. Thread rule: a tree belongs to
// one thread.
#ifndef KVMETAFL_H
#define KVMETAFL_H

#include "folio/cdole.h"
#include "kvapi/richtext/model/kvrtelem.h"

// Gives each of the four picture kinds a handle class whose getters fetch the body behind it and
// pass the question on. The metafile bodies share one base class and the segment bodies another;
// each base learns its kind through a reference to a constant KVMetafileKind, so the derived
// bodies add just constructors, a class ID and Clone. An index on a metafile goes from handle to
// body to GetSegment, and the object that comes back is type-tested as it turns into a segment
// handle. Macros generate the repeated parts, and the forwarding getters wait until the body
// classes are complete.
class KVMetafileBodyBase;
class KVWinMetafileBody;
class KVPMMetafileBody;
class KVMacMetafileBody;
class KVCGMMetafileBody;
class KVMetafileSegmentBodyBase;
class KVWinMetafileSegmentBody;
class KVPMMetafileSegmentBody;
class KVMacMetafileSegmentBody;

// These values have no fixed distance from the KVRTTYPE codes below: PM is 1 here and 10 there,
// MAC 2 and 14, WIN 3 and 12, CGM 0 and 16. Going from one to the other takes a case for each
// kind, not arithmetic.
enum KVMETAFILETYPE : uint32_t {
    KVMETAFILETYPE_CGM = 0,
    KVMETAFILETYPE_PM = 1,
    KVMETAFILETYPE_MAC = 2,
    KVMETAFILETYPE_WIN = 3,
};

// The codes run from 9 to 16 without a gap. A kind with segments has its segment code right behind
// its own (10 and 11, 12 and 13, 14 and 15); CGM, at 16, has no partner.
constexpr KVRTTYPE KVRTTYPE_METAFILE = 9;
constexpr KVRTTYPE KVRTTYPE_PMMETAFILE = 10;
constexpr KVRTTYPE KVRTTYPE_PMMETAFILE_SEGMENT = 11;
constexpr KVRTTYPE KVRTTYPE_WINMETAFILE = 12;
constexpr KVRTTYPE KVRTTYPE_WINMETAFILE_SEGMENT = 13;
constexpr KVRTTYPE KVRTTYPE_MACMETAFILE = 14;
constexpr KVRTTYPE KVRTTYPE_MACMETAFILE_SEGMENT = 15;
constexpr KVRTTYPE KVRTTYPE_CGMMETAFILE = 16;

// --- Handles -----------------------------------------------------------------------------------

// Any metafile: takes a body of any of the four kinds.
class KVMetafile : public KVRTObject {
public:
    KVMetafile() = default;
    // The base takes the object first and the test follows. A virtual call made in a constructor
    // reaches the version of the class under construction, so this always runs KVMetafile's own
    // test, even while a KVWinMetafile is being built.
    KVMetafile(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    // No test is needed here: the source is already a KVMetafile or a class derived from it.
    // Overload resolution prefers this constructor to the KVRTObject one for such sources.
    KVMetafile(const KVMetafile &other) : KVRTObject(other) {}
    // Calls KVRTObject's assignment directly and adds no test of its own at this level.
    KVMetafile &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // The overload above does not count as a copy assignment in C++, so without this one the
    // compiler would declare its own for assignments between two metafile handles. Both overloads
    // take the same path.
    KVMetafile &operator=(const KVMetafile &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Metafile; }
    // Two forms of one type test, for an object held by a handle and for a bare body. A class that
    // overrides one must override both, since overriding a single overload hides the other.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Throws KVERR_OBJECT_NOT_INITIALIZED on a null handle and
    // KVERR_INVALID_CONVERSION for an object of no metafile kind.
    KVMETAFILETYPE GetMetafileType() const;

protected:
    // Returns the body by its shared base class, so code for any kind can ask for the kind without
    // knowing which of the four it has.
    KVMetafileBodyBase *GetMetafileBodyBase() const;
};

// The handles of one kind: the header getters (a kind answers only its
// own), the segment at an index, and the segment class.
#define KV_METAFILE_HANDLE_COMMON(Name, Base, ClassID)                                                       \
    Name() = default;                                                                                        \
    Name(const KVRTObject &other) : Base(other) {                                                            \
        ValidateRTType(other);                                                                               \
    }                                                                                                        \
    Name(const Name &other) : Base(other) {}                                                                 \
    Name &operator=(const KVRTObject &other) {                                                               \
        KVRTObject::operator=(other);                                                                        \
        return *this;                                                                                        \
    }                                                                                                        \
    Name &operator=(const Name &other) {                                                                     \
        KVRTObject::operator=(other);                                                                        \
        return *this;                                                                                        \
    }                                                                                                        \
    KVCLASSID GetClassID() const override {                                                                  \
        return ClassID;                                                                                      \
    }                                                                                                        \
    void ValidateRTType(const KVRTObject &object) const override;                                            \
    void ValidateRTType(const KVRTObjectBody *body) const override;

// Declared ahead because the classes refer to each other: a segment's GetMetafile names its
// metafile, and a metafile's operator[] names its segment.
class KVWinMetafile;
class KVPMMetafile;
class KVMacMetafile;

// Accessor becomes the name of the method that returns the typed body, such as
// GetWinMetafileSegmentBody. The two size getters are just declared in the class, because Body is
// still an incomplete type here and cannot be called through.
#define KV_METAFILE_SEGMENT_HANDLE(Name, Metafile, Body, Accessor, ClassID)                                  \
    class Name : public KVRTObject {                                                                         \
    public:                                                                                                  \
        KV_METAFILE_HANDLE_COMMON(Name, KVRTObject, ClassID)                                                 \
        Body *Accessor() const;                                                                              \
        KVSTATUS GetMetafile(Metafile *metafile) const;                                                      \
        uint32_t GetDataSize() const;                                                                        \
        uint32_t GetSegmentSize() const;                                                                     \
        KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;                        \
    };
// These three must come before the metafile classes, which return the segment handles by value
// from operator[].
KV_METAFILE_SEGMENT_HANDLE(KVWinMetafileSegment, KVWinMetafile, KVWinMetafileSegmentBody,
                           GetWinMetafileSegmentBody, KVCLASSID_WinMetafileSegment)
KV_METAFILE_SEGMENT_HANDLE(KVPMMetafileSegment, KVPMMetafile, KVPMMetafileSegmentBody,
                           GetPMMetafileSegmentBody, KVCLASSID_PMMetafileSegment)
KV_METAFILE_SEGMENT_HANDLE(KVMacMetafileSegment, KVMacMetafile, KVMacMetafileSegmentBody,
                           GetMacMetafileSegmentBody, KVCLASSID_MacMetafileSegment)
#undef KV_METAFILE_SEGMENT_HANDLE

class KVWinMetafile : public KVMetafile {
public:
    // An object converted to this handle is tested twice: the KVMetafile constructor runs the test
    // for any metafile, then this constructor runs the one for this class. The order follows from
    // base classes being built first.
    KV_METAFILE_HANDLE_COMMON(KVWinMetafile, KVMetafile, KVCLASSID_WinMetafile)
    KVWinMetafileBody *GetWinMetafileBody() const;
    int16_t GetMappingMode() const;
    int32_t GetDrawingWidth() const;
    int32_t GetDrawingHeight() const;
    uint32_t GetOriginalWidth() const;
    uint32_t GetOriginalHeight() const;
    uint32_t GetMetafileSize() const;
    uint32_t GetSegmentCount() const;
    // The segment is returned as a new handle by value. The errors GetSegment throws for a bad
    // index pass through to the caller, so there is no status to test.
    KVWinMetafileSegment operator[](unsigned long index) const;
};

class KVPMMetafile : public KVMetafile {
public:
    // PM offers the same questions as Windows, but its handles and bodies are separate types, so a
    // function written for one does not accept the other without a converting test.
    KV_METAFILE_HANDLE_COMMON(KVPMMetafile, KVMetafile, KVCLASSID_PMMetafile)
    KVPMMetafileBody *GetPMMetafileBody() const;
    int16_t GetMappingMode() const;
    int32_t GetDrawingWidth() const;
    int32_t GetDrawingHeight() const;
    uint32_t GetOriginalWidth() const;
    uint32_t GetOriginalHeight() const;
    uint32_t GetMetafileSize() const;
    uint32_t GetSegmentCount() const;
    KVPMMetafileSegment operator[](unsigned long index) const;
};

class KVMacMetafile : public KVMetafile {
public:
    // Has no getters for mapping mode or drawing size, because this kind's header lacks them. The
    // body base still has those methods and answers 0.
    KV_METAFILE_HANDLE_COMMON(KVMacMetafile, KVMetafile, KVCLASSID_MacMetafile)
    KVMacMetafileBody *GetMacMetafileBody() const;
    uint32_t GetOriginalWidth() const;
    uint32_t GetOriginalHeight() const;
    uint32_t GetMetafileSize() const;
    uint32_t GetSegmentCount() const;
    KVMacMetafileSegment operator[](unsigned long index) const;
};

class KVCGMMetafile : public KVMetafile {
public:
    // Has no segment count and no operator[], in line with a SegmentType of 0: the whole picture
    // is in one record.
    KV_METAFILE_HANDLE_COMMON(KVCGMMetafile, KVMetafile, KVCLASSID_CGMMetafile)
    KVCGMMetafileBody *GetCGMMetafileBody() const;
    int16_t GetMappingMode() const;
    int32_t GetDrawingWidth() const;
    int32_t GetDrawingHeight() const;
    uint32_t GetOriginalWidth() const;
    uint32_t GetOriginalHeight() const;
};
#undef KV_METAFILE_HANDLE_COMMON

// ==== Library internal (not for programs) ====
// The bodies behind the metafile handles above; they stay in this header
// because the handles' inline members and the library's own sources need
// them; programs never name them.

// --- Bodies (library internal) -----------------------------------------------------------------

// What tells the kinds apart: their types and records.
struct KVMetafileKind {
    // The code that identifies a metafile of this kind. The three header members describe its
    // first record, the three segment members the records after it.
    KVRTTYPE Type;
    uint16_t HeaderODS;
    uint16_t HeaderSignature;
    KVRTTYPE SegmentType; // 0: no segments (CGM)
    // Has a meaning just when SegmentType is not 0; test that member before using this one or the
    // signature below.
    uint16_t SegmentODS;
    uint16_t SegmentSignature;
};

// Bodies keep a reference to one of these and do not copy it, so the constants must outlive every
// body. The extern is needed because a const object at namespace level is otherwise private to
// each source file.
extern const KVMetafileKind KVWinMetafileKind, KVPMMetafileKind, KVMacMetafileKind, KVCGMMetafileKind;

// The body of any metafile kind; the kind decides which header fields
// exist (a field the kind lacks reads as 0).
class KVMetafileBodyBase : public KVRTBaseContainerBody {
public:
    // Takes the kind alone, for a body that starts without an existing record. The reference is
    // kept, so never pass a temporary.
    explicit KVMetafileBodyBase(const KVMetafileKind &kind);
    // For a record that already exists: the value, offset and length say where it lies, and the
    // signature says what was found there.
    KVMetafileBodyBase(const KVMetafileKind &kind, uint16_t signature, const KVRTValueRef &value,
                       uint32_t offset, uint32_t length);
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Returns the shared constant itself, so the reference stays good after the body is gone.
    const KVMetafileKind &GetKind() const { return kind_; }

    // For a Macintosh metafile this and both drawing sizes are 0, which cannot be told from a
    // stored 0 by the value alone; ask GetKind when the difference matters.
    int16_t GetMappingMode() const;
    int32_t GetDrawingWidth() const;
    int32_t GetDrawingHeight() const;
    uint32_t GetOriginalWidth() const;
    uint32_t GetOriginalHeight() const;
    uint32_t GetMetafileSize() const;
    // This is the header's claim, not a count of the children. With 5 in the header and 4 segments
    // held it returns 5, asking GetSegment for the missing one throws KVERR_OBJECT_CORRUPTED, and
    // after a successful Fixup it returns 4. For CGM it is 0, so no index is valid.
    uint32_t GetSegmentCount() const;
    // The segment at the index: past the header's count
    // KVERR_SUBSCRIPT_OUT_OF_RANGE, fewer held than counted
    // KVERR_OBJECT_CORRUPTED (thrown).
    KVRTObject GetSegment(unsigned long index) const;
    // Makes the header's count the number of segments held; *failed stays 1
    // when the repair failed.
    virtual KVSTATUS Fixup(int *failed);

protected:
    // Writes a prepared header (its own length at least); failure thrown.
    void WriteHeader(const void *header, uint32_t length);
    // Copies from this body into other, which must already exist. The source is const and stays as
    // it was.
    void CopyPartInto(KVMetafileBodyBase *other) const { CopyContentInto(other); }

private:
    // One shape for the headers of all four kinds. The zero initializers carry the rule that a
    // missing field reads as 0: whatever Read does not fill in keeps its default.
    struct Fields {
        // Signed 16-bit values, while the getters return the drawing width and height as int32_t.
        // Widening keeps the sign, so -1 stays -1.
        int16_t mappingMode = 0, width = 0, height = 0;
        uint32_t originalWidth = 0, originalHeight = 0, size = 0, count = 0;
    };
    // Returns a fresh copy by value, so changing the result does not change the record.
    Fields Read() const;
    // A reference member must be bound in every constructor and cannot be bound again, so a body
    // keeps its kind for life and has no implicit copy assignment.
    const KVMetafileKind &kind_;
};

// None of the three constructors takes a kind, so each class has to pass its own constant to the
// base. HeaderType comes in by non-const reference: a temporary cannot be given, and the caller's
// structure may be changed.
#define KV_METAFILE_BODY(Name, HeaderType, ClassID)                                                          \
    class Name : public KVMetafileBodyBase {                                                                 \
    public:                                                                                                  \
        Name();                                                                                              \
        explicit Name(HeaderType &header);                                                                   \
        Name(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);               \
        KVCLASSID GetClassID() const override { return ClassID; }                                            \
        KVRTObjectBody *Clone() const override;                                                              \
    };
// The class IDs here are those of the bodies, distinct from the IDs the handles return:
// KVCLASSID_WinMetafileBody against KVCLASSID_WinMetafile.
KV_METAFILE_BODY(KVWinMetafileBody, CDWINMETAHEADER, KVCLASSID_WinMetafileBody)
KV_METAFILE_BODY(KVPMMetafileBody, CDPMMETAHEADER, KVCLASSID_PMMetafileBody)
KV_METAFILE_BODY(KVMacMetafileBody, CDMACMETAHEADER, KVCLASSID_MacMetafileBody)
KV_METAFILE_BODY(KVCGMMetafileBody, CDCGMMETA, KVCLASSID_CGMMetafileBody)
#undef KV_METAFILE_BODY

// A segment of any kind.
class KVMetafileSegmentBodyBase : public KVRTObjectBody {
public:
    // Uses the same kind constant as the metafile, of which the three segment members apply here.
    // No segment body class exists for CGM.
    explicit KVMetafileSegmentBodyBase(const KVMetafileKind &kind);
    KVMetafileSegmentBodyBase(const KVMetafileKind &kind, uint16_t signature, const KVRTValueRef &value,
                              uint32_t offset, uint32_t length);
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    uint32_t GetDataSize() const;
    uint32_t GetSegmentSize() const;
    // Count and offset have the same type with the buffer between them, so the compiler will not
    // notice if they are swapped. The count comes first.
    KVSTATUS Read(unsigned long count, void *buffer, unsigned long offset) const;
    // The holding metafile into the handle (type-tested); none:
    // KVWARN_NOT_FOUND with the handle unchanged.
    KVSTATUS GetMetafile(KVRTObject *metafile) const;

protected:
    // One writer serves all three kinds, so PM and Macintosh segments must also be handed over in
    // the CDWINMETASEG layout.
    void WriteSegment(const CDWINMETASEG &segment);

private:
    // Bound at construction like the metafile's own kind_, with the same need for the constant to
    // outlive the body.
    const KVMetafileKind &kind_;
};

// Follows the pattern of KV_METAFILE_BODY, with the segment record in place of the header.
#define KV_METAFILE_SEGMENT_BODY(Name, Segment, ClassID)                                                     \
    class Name : public KVMetafileSegmentBodyBase {                                                          \
    public:                                                                                                  \
        Name();                                                                                              \
        explicit Name(Segment &segment);                                                                     \
        Name(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);               \
        KVCLASSID GetClassID() const override { return ClassID; }                                            \
        KVRTObjectBody *Clone() const override;                                                              \
    };
KV_METAFILE_SEGMENT_BODY(KVWinMetafileSegmentBody, CDWINMETASEG, KVCLASSID_WinMetafileSegmentBody)
KV_METAFILE_SEGMENT_BODY(KVPMMetafileSegmentBody, CDPMMETASEG, KVCLASSID_PMMetafileSegmentBody)
KV_METAFILE_SEGMENT_BODY(KVMacMetafileSegmentBody, CDMACMETASEG, KVCLASSID_MacMetafileSegmentBody)
#undef KV_METAFILE_SEGMENT_BODY

// ---- Inline members of the handles above that need the bodies ----

inline uint32_t KVWinMetafileSegment::GetDataSize() const {
    // The returned pointer is used without a test, here and in the forwarders below. The accessor
    // therefore has to throw on an unusable handle and must never return null.
    return GetWinMetafileSegmentBody()->GetDataSize();
}
inline uint32_t KVWinMetafileSegment::GetSegmentSize() const {
    return GetWinMetafileSegmentBody()->GetSegmentSize();
}
inline uint32_t KVPMMetafileSegment::GetDataSize() const {
    return GetPMMetafileSegmentBody()->GetDataSize();
}
inline uint32_t KVPMMetafileSegment::GetSegmentSize() const {
    return GetPMMetafileSegmentBody()->GetSegmentSize();
}
inline uint32_t KVMacMetafileSegment::GetDataSize() const {
    return GetMacMetafileSegmentBody()->GetDataSize();
}
inline uint32_t KVMacMetafileSegment::GetSegmentSize() const {
    return GetMacMetafileSegmentBody()->GetSegmentSize();
}

// Fetches the body anew on each call, so the answer follows the handle when it is assigned another
// metafile.
inline int16_t KVWinMetafile::GetMappingMode() const {
    return GetWinMetafileBody()->GetMappingMode();
}

inline int32_t KVWinMetafile::GetDrawingWidth() const {
    return GetWinMetafileBody()->GetDrawingWidth();
}

inline int32_t KVWinMetafile::GetDrawingHeight() const {
    return GetWinMetafileBody()->GetDrawingHeight();
}

inline uint32_t KVWinMetafile::GetOriginalWidth() const {
    return GetWinMetafileBody()->GetOriginalWidth();
}

inline uint32_t KVWinMetafile::GetOriginalHeight() const {
    return GetWinMetafileBody()->GetOriginalHeight();
}

inline uint32_t KVWinMetafile::GetMetafileSize() const {
    return GetWinMetafileBody()->GetMetafileSize();
}

inline uint32_t KVWinMetafile::GetSegmentCount() const {
    return GetWinMetafileBody()->GetSegmentCount();
}

// GetSegment returns a general KVRTObject; the return statement converts it through the segment
// handle's KVRTObject constructor, which tests the type. A child of the wrong type is thus caught
// here and not at first use.
inline KVWinMetafileSegment KVWinMetafile::operator[](unsigned long index) const {
    return GetWinMetafileBody()->GetSegment(index);
}

inline int16_t KVPMMetafile::GetMappingMode() const {
    return GetPMMetafileBody()->GetMappingMode();
}

inline int32_t KVPMMetafile::GetDrawingWidth() const {
    return GetPMMetafileBody()->GetDrawingWidth();
}

inline int32_t KVPMMetafile::GetDrawingHeight() const {
    return GetPMMetafileBody()->GetDrawingHeight();
}

inline uint32_t KVPMMetafile::GetOriginalWidth() const {
    return GetPMMetafileBody()->GetOriginalWidth();
}

inline uint32_t KVPMMetafile::GetOriginalHeight() const {
    return GetPMMetafileBody()->GetOriginalHeight();
}

inline uint32_t KVPMMetafile::GetMetafileSize() const {
    return GetPMMetafileBody()->GetMetafileSize();
}

inline uint32_t KVPMMetafile::GetSegmentCount() const {
    return GetPMMetafileBody()->GetSegmentCount();
}

// The same implicit conversion as for Windows, but tested against the PM segment type. Making the
// handle's constructor explicit would stop this line from compiling.
inline KVPMMetafileSegment KVPMMetafile::operator[](unsigned long index) const {
    return GetPMMetafileBody()->GetSegment(index);
}

inline uint32_t KVMacMetafile::GetOriginalWidth() const {
    return GetMacMetafileBody()->GetOriginalWidth();
}

inline uint32_t KVMacMetafile::GetOriginalHeight() const {
    return GetMacMetafileBody()->GetOriginalHeight();
}

inline uint32_t KVMacMetafile::GetMetafileSize() const {
    return GetMacMetafileBody()->GetMetafileSize();
}

// Loop up to this value with care: it comes from the header, so operator[] can still throw when
// fewer segments are held.
inline uint32_t KVMacMetafile::GetSegmentCount() const {
    return GetMacMetafileBody()->GetSegmentCount();
}

inline KVMacMetafileSegment KVMacMetafile::operator[](unsigned long index) const {
    return GetMacMetafileBody()->GetSegment(index);
}

// CGM shares the body base's getters with the other kinds, though its single record serves as both
// header and data.
inline int16_t KVCGMMetafile::GetMappingMode() const {
    return GetCGMMetafileBody()->GetMappingMode();
}

inline int32_t KVCGMMetafile::GetDrawingWidth() const {
    return GetCGMMetafileBody()->GetDrawingWidth();
}

inline int32_t KVCGMMetafile::GetDrawingHeight() const {
    return GetCGMMetafileBody()->GetDrawingHeight();
}

inline uint32_t KVCGMMetafile::GetOriginalWidth() const {
    return GetCGMMetafileBody()->GetOriginalWidth();
}

inline uint32_t KVCGMMetafile::GetOriginalHeight() const {
    return GetCGMMetafileBody()->GetOriginalHeight();
}

#endif
