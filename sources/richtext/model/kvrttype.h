// Rich-text types: the numbers 0 to 106 that classify every object of a
// rich-text tree, and the tree of types that says which type descends from
// which (a raw record is an element, an element is a base container, ...).
// Plain data, no state; usable from any thread.
#ifndef KVRTTYPE_H
#define KVRTTYPE_H
#include <cstdint>

typedef uint32_t KVRTTYPE;

constexpr KVRTTYPE KVRTTYPE_NONE = 0;
constexpr KVRTTYPE KVRTTYPE_OBJECT = 1;
constexpr KVRTTYPE KVRTTYPE_ELEMENT = 2;
constexpr KVRTTYPE KVRTTYPE_COMPOSITEDATA = 3;
constexpr KVRTTYPE KVRTTYPE_COMPOSITECONTAINER = 4;
constexpr KVRTTYPE KVRTTYPE_CHAR = 5;
constexpr KVRTTYPE KVRTTYPE_CONTAINER = 6;
constexpr KVRTTYPE KVRTTYPE_STYLIZEDTEXT = 7;
constexpr KVRTTYPE KVRTTYPE_STYLIZED_TEXT = 7;
constexpr KVRTTYPE KVRTTYPE_NEWPARAGRAPH = 34;
constexpr KVRTTYPE KVRTTYPE_PAB_REFERENCE = 62;
constexpr KVRTTYPE KVRTTYPE_PAB_FORMULA_REFERENCE = 63;
constexpr KVRTTYPE KVRTTYPE_PAB_DEFINITION = 64;
constexpr KVRTTYPE KVRTTYPE_PAB_HIDE = 65;
constexpr KVRTTYPE KVRTTYPE_PAB_STYLE_NAME = 66;
constexpr KVRTTYPE KVRTTYPE_BEGINRECORD = 71;
constexpr KVRTTYPE KVRTTYPE_ENDRECORD = 72;
constexpr KVRTTYPE KVRTTYPE_EXTENDEDFONT = 74;
constexpr KVRTTYPE KVRTTYPE_IDNAME = 81;
constexpr KVRTTYPE KVRTTYPE_TARGETFRAME = 82;
constexpr KVRTTYPE KVRTTYPE_RESOURCE = 83;
constexpr KVRTTYPE KVRTTYPE_CELLRESOURCE = 98;
constexpr KVRTTYPE KVRTTYPE_CELLIDNAME = 100;
constexpr KVRTTYPE KVRTTYPE_TOPCONTAINER = 35;
constexpr KVRTTYPE KVRTTYPE_BASECONTAINER = 73;
constexpr KVRTTYPE KVRTTYPE_PRETABLE = 106;
constexpr KVRTTYPE KVRTTYPE_LAST = 106;
// Tables, sections and horizontal rules, and the records they keep.
constexpr KVRTTYPE KVRTTYPE_SECTION = 33;
constexpr KVRTTYPE KVRTTYPE_TABLE = 36;
constexpr KVRTTYPE KVRTTYPE_TABLECELL = 37;
constexpr KVRTTYPE KVRTTYPE_HORIZONTALRULE = 60;
constexpr KVRTTYPE KVRTTYPE_TABLEEND = 67;
constexpr KVRTTYPE KVRTTYPE_COLORRECORD = 90;
constexpr KVRTTYPE KVRTTYPE_PRETABLEBEGIN = 91;
constexpr KVRTTYPE KVRTTYPE_TABLEROWHEIGHT = 93;
constexpr KVRTTYPE KVRTTYPE_TIMERINFO = 95;

// One rich-text type and the test of descent. Construction before the
// library is started throws KVERR_SESSION_NOT_INITIALIZED.
class KVRichTextType {
public:
    explicit KVRichTextType(KVRTTYPE type);
    KVRTTYPE GetRTType() const { return type_; }
    // 0 to 106; anything else throws KVERR_PARAMETER_OUT_OF_RANGE and keeps
    // the stored type.
    void SetRTType(KVRTTYPE type);
    // TRUE when the stored type is type or descends from it; a type outside
    // 1 to 106 throws KVERR_PARAMETER_OUT_OF_RANGE.
    int IsType(KVRTTYPE type) const;

private:
    KVRTTYPE type_ = KVRTTYPE_NONE;
};

// The parent of a type in the type tree; 0 for types 0 and 1 and for a number
// outside 0 to 106.
KVRTTYPE KVGetRTParentType(KVRTTYPE type);

// TRUE when a is b or descends from it. An a outside 0 to 106 or a b
// outside 1 to 106 throws KVERR_PARAMETER_OUT_OF_RANGE.
int ISRTTYPE(KVRTTYPE a, KVRTTYPE b);

#endif
