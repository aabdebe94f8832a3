// The table of on-disk structure types and the conversion functions.
//
// On this little-endian machine the stored form of a structure is its packed
// in-memory form, so conversion is a byte copy. A port to another byte order
// would convert field by field here; nothing else would change.
#include <cstddef>
#include <cstring>

#include "folio/agent.h"
#include "folio/cdaction.h"
#include "folio/cddesign.h"
#include "folio/cdfield.h"
#include "folio/cdfont.h"
#include "folio/cdole.h"
#include "folio/cdpara.h"
#include "folio/cdrec.h"
#include "folio/cdsimple.h"
#include "folio/cdtable.h"
#include "folio/cdtext.h"
#include "folio/compound.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "folio/vix.h"

// Copies stored records between a caller's structures and a byte buffer, with one table of type
// numbers and sizes behind all of it. The type lists are expanded twice: first into compile-time
// size checks, then into the cases of ODSLength. ODSReadMemory and ODSWriteMemory both take their
// size from ODSLength, so a listed type can be converted with no code of its own. The offset
// assertions before and after the functions pin fields that a size check alone could not. Nothing
// here keeps state between calls; the only thing carried on is the caller's buffer pointer, which
// each successful copy moves past the bytes it handled.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored structures are copied byte for byte");

// Every structure type: X(type number, declared structure, stored size in
// bytes). Adding a type is one line here (and, for a family's first type, the
// include of its header above). The size is checked against the declaration
// at compile time, and a number listed twice does not compile.
#define FOLIO_ODS_TYPES(X)                                                                                   \
    X(ODS_WORD, WORD, 2)                                                                                     \
    X(ODS_DWORD, DWORD, 4)                                                                                   \
    X(ODS_TIMEDATE, TIMEDATE, 8)                                                                             \
    X(ODS_IDTABLE_HEADER, IDTABLE_HEADER, 8)                                                                 \
    X(ODS_IDTABLE_RUN, IDTABLE_RUN, 5)                                                                       \
    X(ODS_OBJECT_DESCRIPTOR, OBJECT_DESCRIPTOR, 6)                                                           \
    X(ODS_FILEOBJECT, FILEOBJECT, 36)                                                                        \
    X(ODS_CDFONTTABLE, CDFONTTABLE, 6)                                                                       \
    X(ODS_CDACTIONBAR, CDACTIONBAR, 28)                                                                      \
    X(ODS_OLEOBJINFO, OLEOBJINFO, 48)                                                                        \
    X(ODS_CDPABDEFINITION, CDPABDEFINITION, 70)                                                              \
    X(ODS_CDTEXT, CDTEXT, 8)                                                                                 \
    X(ODS_VIEW_RECORD, VIEW_RECORD, 10)                                                                      \
    X(ODS_COLUMN_RECORD, COLUMN_RECORD, 36)                                                                  \
    X(ODS_VIEW_RECORD2, VIEW_RECORD2, 40)                                                                    \
    X(ODS_COLLATION_HEADER, COLLATION_HEADER, 6)                                                             \
    X(ODS_COLLATE_DESCRIPTOR, COLLATE_DESCRIPTOR, 8)                                                         \
    X(ODS_COLUMN_RECORD2, COLUMN_RECORD2, 48)                                                                \
    X(ODS_VIEW_RECORD3, VIEW_RECORD3, 68)                                                                    \
    X(ODS_CALENDAR_RECORD, CALENDAR_RECORD, 60)                                                              \
    X(ODS_CALENDAR_RECORD2, CALENDAR_RECORD2, 60)                                                            \
    X(ODS_FRAME_FORMULA_RECORD, FRAME_FORMULA_RECORD, 12)                                                    \
    X(ODS_BSIG, BSIG, 2)                                                                                     \
    X(ODS_WSIG, WSIG, 4)                                                                                     \
    X(ODS_LSIG, LSIG, 6)                                                                                     \
    X(ODS_CDVALUEHEAD, CDVALUEHEAD, 2)                                                                       \
    X(ODS_CDBEGINRECORD, CDBEGINRECORD, 6)                                                                   \
    X(ODS_CDENDRECORD, CDENDRECORD, 6)                                                                       \
    /* action bars */                                                                                        \
    X(ODS_CDACTION, CDACTION, 22)                                                                            \
    X(ODS_CDACTIONBAREXT, CDACTIONBAREXT, 108)                                                               \
    /* Font, colour and border records (folio/cdfont.h). */                                                  \
    X(ODS_CDFACE, CDFACE, 34)                                                                                \
    X(ODS_CDEXTFONT, CDEXTFONT, 8)                                                                           \
    X(ODS_CDBORDERINFO, CDBORDERINFO, 60)                                                                    \
    X(ODS_COLOR_VALUE, COLOR_VALUE, 6)                                                                       \
    X(ODS_LINK_COLOR_RECORD, LINK_COLOR_RECORD, 44)                                                          \
    /* Text-run colour record (folio/cdtext.h). */                                                           \
    X(ODS_CDTEXTCOLOR, CDTEXTCOLOR, 8)                                                                       \
    FOLIO_ODS_TYPES_CDPARA(X)

// The records of resources, ID names and note links.
#define FOLIO_ODS_TYPES_RTRECORDS(X)                                                                         \
    X(ODS_NOTELINK, NOTELINK, 40)                                                                            \
    X(ODS_CDHOTSPOTBEGIN, CDHOTSPOTBEGIN, 12)                                                                \
    X(ODS_CDRESOURCE, CDRESOURCE, 26)                                                                        \
    X(ODS_CDIDNAME, CDIDNAME, 26)                                                                            \
    X(ODS_CDBUTTON, CDBUTTON, 16)

// OLE object records and the picture records (folio/cdole.h).
#define FOLIO_ODS_TYPES_OLE(X)                                                                               \
    X(ODS_CDOLEBEGIN, CDOLEBEGIN, 18)                                                                        \
    X(ODS_CDOLEEND, CDOLEEND, 8)                                                                             \
    X(ODS_CDGRAPHIC, CDGRAPHIC, 28)                                                                          \
    X(ODS_CDWINMETAHEADER, CDWINMETAHEADER, 22)                                                              \
    X(ODS_CDWINMETASEG, CDWINMETASEG, 10)                                                                    \
    X(ODS_CDBITMAPHEADER, CDBITMAPHEADER, 38)                                                                \
    X(ODS_CDBITMAPSEGMENT, CDBITMAPSEGMENT, 18)                                                              \
    X(ODS_CDCOLORTABLE, CDCOLORTABLE, 6)                                                                     \
    X(ODS_CDPATTERNTABLE, CDPATTERNTABLE, 6)                                                                 \
    /* Pictures of graphics. */                                                                              \
    X(ODS_CDIMAGEHEADER, CDIMAGEHEADER, 28)                                                                  \
    X(ODS_CDIMAGESEGMENT, CDIMAGESEGMENT, 10)                                                                \
    X(ODS_CDTRANSPARENTTABLE, CDTRANSPARENTTABLE, 10)                                                        \
    X(ODS_CDPMMETAHEADER, CDPMMETAHEADER, 22)                                                                \
    X(ODS_CDMACMETAHEADER, CDMACMETAHEADER, 16)                                                              \
    X(ODS_CDCGMMETA, CDCGMMETA, 16)                                                                          \
    X(ODS_CDPMMETASEG, CDPMMETASEG, 10)                                                                      \
    X(ODS_CDMACMETASEG, CDMACMETASEG, 10)                                                                    \
    /* Active objects. */                                                                                    \
    X(ODS_CDACTIVEOBJECT, CDACTIVEOBJECT, 52)                                                                \
    X(ODS_CDACTIVEOBJECTPARAM, CDACTIVEOBJECTPARAM, 6)                                                       \
    X(ODS_CDACTIVEOBJECTSTORAGELINK, CDACTIVEOBJECTSTORAGELINK, 8)                                           \
    X(ODS_CDALTTEXT, CDALTTEXT, 12)

// Records of design notes (folio/cddesign.h).
#define FOLIO_ODS_TYPES_DESIGN(X)                                                                            \
    X(ODS_CDDOCUMENT, CDDOCUMENT, 24)                                                                        \
    X(ODS_CDAUTOLAUNCH, CDAUTOLAUNCH, 50)

// Simple-action records (folio/cdsimple.h).
#define FOLIO_ODS_TYPES_SIMPLEACTIONS(X)                                                                     \
    X(ODS_SACT_HEADER, SACT_HEADER, 2)                                                                       \
    X(ODS_SACT_MODIFY_FIELD, SACT_MODIFY_FIELD, 12)                                                          \
    X(ODS_SACT_SEND_REPLY, SACT_SEND_REPLY, 10)                                                              \
    X(ODS_SACT_RUN_FORMULA, SACT_RUN_FORMULA, 10)                                                            \
    X(ODS_SACT_SEND_MAIL, SACT_SEND_MAIL, 18)                                                                \
    X(ODS_SACT_COPY_TO_DATABASE, SACT_COPY_TO_DATABASE, 12)                                                  \
    X(ODS_SACT_DELETE, SACT_DELETE, 6)                                                                       \
    X(ODS_SACT_FIELDS_IN_FORM, SACT_FIELDS_IN_FORM, 12)                                                      \
    X(ODS_SACT_FIELD_ENTRY, SACT_FIELD_ENTRY, 12)                                                            \
    X(ODS_SACT_MARK, SACT_MARK, 6)                                                                           \
    X(ODS_SACT_FOLDER, SACT_FOLDER, 12)                                                                      \
    X(ODS_SACT_SEND_NEWSLETTER, SACT_SEND_NEWSLETTER, 26)                                                    \
    X(ODS_SACT_RUN_AGENT, SACT_RUN_AGENT, 12)                                                                \
    X(ODS_SACT_SEND_DOCUMENT, SACT_SEND_DOCUMENT, 6)

// Tables, sections and horizontal rules (folio/cdtable.h). The colour
// record of cells, sections and rules is the text-run colour record's type.
#define FOLIO_ODS_TYPES_TABLES(X)                                                                            \
    X(ODS_CDTABLEBEGIN, CDTABLEBEGIN, 14)                                                                    \
    X(ODS_CDTABLECELL, CDTABLECELL, 18)                                                                      \
    X(ODS_CDTABLEEND, CDTABLEEND, 8)                                                                         \
    X(ODS_CDSECTION, CDSECTION, 12)                                                                          \
    X(ODS_CDHRULE, CDHRULE, 16)                                                                              \
    X(ODS_CDTIMERINFO, CDTIMERINFO, 14)                                                                      \
    X(ODS_CDTABLEROWHEIGHT, CDTABLEROWHEIGHT, 4)                                                             \
    X(ODS_CDTABLELABEL, CDTABLELABEL, 140)                                                                   \
    X(ODS_CDTRANSITION, CDTRANSITION, 12)                                                                    \
    X(ODS_CDBACKGROUNDDATA, CDBACKGROUNDDATA, 10)                                                            \
    X(ODS_CDPRETABLEBEGIN, CDPRETABLEBEGIN, 48)

// Agent records (folio/agent.h): query, action and run-information records.
// The action header (316), the formula record (332) and the field entry
// (339) are the simple-action records' types, registered with them.
#define FOLIO_ODS_TYPES_AGENT(X)                                                                             \
    X(ODS_ASSISTQUERYHEADER, ODS_ASSISTQUERYHEADER_REC, 8)                                                   \
    X(ODS_QUERYTEXTTERMS, ODS_QUERYTEXTTERMS_REC, 48)                                                        \
    X(ODSTYPE_ASSISTINFO, ODS_ASSISTINFO, 102)                                                                   \
    X(ODSTYPE_ASSISTRUNINFO, ODS_ASSISTRUNINFO, 36)                                                              \
    X(ODS_ACTIONSCRIPT, ODS_ACTIONSCRIPT_REC, 12)                                                            \
    X(ODS_QUERYBYFIELD, ODS_QUERYBYFIELD_REC, 48)                                                            \
    X(ODS_QUERYFIELDSINFORM, ODS_QUERYFIELDSINFORM_REC, 12)                                                  \
    X(ODS_ASSISTRUNOBJECTHEADER, ODS_ASSISTRUNOBJECTHEADER_REC, 8)                                           \
    X(ODS_ASSISTRUNOBJECTENTRY, ODS_ASSISTRUNOBJECTENTRY_REC, 8)                                             \
    X(ODS_QUERYINFOLDER, ODS_QUERYINFOLDER_REC, 12)                                                          \
    X(ODS_QUERYFORMUSED, ODS_QUERYFORMUSED_REC, 8)                                                           \
    X(ODS_ACTIONJAVA, ODS_ACTIONJAVA_REC, 20)                                                                \
    X(ODS_CDQSOBJECT, CDQSOBJECT, 8) /* action hotspots' script-object record (folio/cdaction.h) */

// Form-field records (folio/cdfield.h) and the list header of a choices list.
#define FOLIO_ODS_TYPES_FIELDS(X)                                                                            \
    X(ODS_LIST, LIST, 2)                                                                                     \
    X(ODS_CDFIELD_PRE_36, CDFIELD_PRE_36, 34)                                                                \
    X(ODS_CDFIELD, CDFIELD, 36)                                                                              \
    X(ODS_CDEXTFIELD, CDEXTFIELD, 20)                                                                        \
    X(ODS_CDEMBEDDEDCTL, CDEMBEDDEDCTL, 36)                                                                  \
    X(ODS_CDEXT2FIELD, CDEXT2FIELD, 80)

// Framesets and JavaScript event scripts (folio/cddesign.h).
#define FOLIO_ODS_TYPES_FRAMESETS(X)                                                                         \
    X(ODS_CDFRAMESETHEADER, CDFRAMESETHEADER, 24)                                                            \
    X(ODS_CDFRAMESET, CDFRAMESET, 50)                                                                        \
    X(ODS_CDFRAME, CDFRAME, 36)                                                                              \
    X(ODS_CDEVENTENTRY, CDEVENTENTRY, 24)                                                                    \
    X(ODS_CDBLOBPART, CDBLOBPART, 20)

// Turns one list entry into an assertion that the compiler's layout has the stored size. If
// padding took IDTABLE_RUN from 5 bytes to 6, the build would stop with "IDTABLE_RUN must be 5
// bytes as stored". The semicolon belongs to the macro because the lists put nothing between their
// entries. The type number plays no part in this expansion, so a repeated number shows up only in
// the switch of ODSLength.
#define FOLIO_ODS_CHECK_SIZE(number, structure, size)                                                        \
    static_assert(sizeof(structure) == (size), #structure " must be " #size " bytes as stored");
// The macro's name is passed without parentheses, so it is expanded only where a list body writes
// X(...). The nine lists expanded here must be the same nine as in ODSLength: a list left out here
// would still convert, but with a size that nobody has compared with the declaration.
// FOLIO_ODS_TYPES ends with FOLIO_ODS_TYPES_CDPARA, so the paragraph entries are checked along
// with it.
FOLIO_ODS_TYPES(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_RTRECORDS(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_OLE(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_DESIGN(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_SIMPLEACTIONS(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_TABLES(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_AGENT(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_FIELDS(FOLIO_ODS_CHECK_SIZE)
FOLIO_ODS_TYPES_FRAMESETS(FOLIO_ODS_CHECK_SIZE)
#undef FOLIO_ODS_CHECK_SIZE

// Field offsets of the item-value records, as stored.
#define FOLIO_ODS_AT(structure, field, offset)                                                               \
    static_assert(offsetof(structure, field) == (offset), #structure "." #field " must be at " #offset);
FOLIO_ODS_AT(FILEOBJECT, NameLength, 6)
FOLIO_ODS_AT(FILEOBJECT, AttachmentType, 8)
FOLIO_ODS_AT(FILEOBJECT, Compression, 10)
FOLIO_ODS_AT(FILEOBJECT, FileFlags, 12)
FOLIO_ODS_AT(FILEOBJECT, AttachmentFlags, 14)
FOLIO_ODS_AT(FILEOBJECT, FileSize, 16)
FOLIO_ODS_AT(FILEOBJECT, Created, 20)
FOLIO_ODS_AT(FILEOBJECT, LastModified, 28)
FOLIO_ODS_AT(CDFONTTABLE, Fonts, 4)
FOLIO_ODS_AT(CDACTIONBAR, Flags, 12)
FOLIO_ODS_AT(CDACTIONBAR, BtnHeight, 24)
FOLIO_ODS_AT(OLEOBJINFO, AttachmentNameLength, 4)
FOLIO_ODS_AT(OLEOBJINFO, ClassID, 12)
FOLIO_ODS_AT(OLEOBJINFO, AuxWord1, 28)
FOLIO_ODS_AT(OLEOBJINFO, ClipboardFormat, 30)
FOLIO_ODS_AT(OLEOBJINFO, Flags, 32)
FOLIO_ODS_AT(OLEOBJINFO, AuxWord2, 36)
FOLIO_ODS_AT(OLEOBJINFO, Reserved2, 44)
FOLIO_ODS_AT(BSIG, Length, 1)
FOLIO_ODS_AT(WSIG, Length, 2)
FOLIO_ODS_AT(LSIG, Length, 2)
FOLIO_ODS_AT(CDBEGINRECORD, Version, 2)
FOLIO_ODS_AT(CDBEGINRECORD, Signature, 4)
FOLIO_ODS_AT(CDENDRECORD, Version, 2)
FOLIO_ODS_AT(CDENDRECORD, Signature, 4)
FOLIO_ODS_AT(CDHOTSPOTBEGIN, Type, 4)
FOLIO_ODS_AT(CDHOTSPOTBEGIN, Flags, 6)
FOLIO_ODS_AT(CDHOTSPOTBEGIN, DataLength, 10)
FOLIO_ODS_AT(CDBUTTON, Width, 6)
FOLIO_ODS_AT(CDBUTTON, FontID, 12)
FOLIO_ODS_AT(NOTELINK, View, 8)
FOLIO_ODS_AT(NOTELINK, Note, 24)
FOLIO_ODS_AT(CDRESOURCE, Flags, 4)
FOLIO_ODS_AT(CDRESOURCE, Type, 8)
FOLIO_ODS_AT(CDRESOURCE, ResourceClass, 10)
FOLIO_ODS_AT(CDRESOURCE, Length1, 12)
FOLIO_ODS_AT(CDRESOURCE, ServerHintLength, 14)
FOLIO_ODS_AT(CDRESOURCE, FileHintLength, 16)
FOLIO_ODS_AT(CDIDNAME, Length, 4)
FOLIO_ODS_AT(CDIDNAME, Reserved, 16)
// Field offsets of the action-bar records, as stored.
FOLIO_ODS_AT(CDACTION, Length, 2)
FOLIO_ODS_AT(CDACTION, Flags, 10)
FOLIO_ODS_AT(CDACTION, ShareId, 18)
FOLIO_ODS_AT(CDACTIONBAREXT, BtnBorderDisplay, 28)
// Font, colour and border records.
FOLIO_ODS_AT(CDFACE, Name, 2)
FOLIO_ODS_AT(CDEXTFONT, FontID, 4)
FOLIO_ODS_AT(CDBORDERINFO, BorderStyle, 8)
FOLIO_ODS_AT(CDBORDERINFO, BorderWidthRight, 16)
FOLIO_ODS_AT(CDBORDERINFO, BorderFlags, 24)
FOLIO_ODS_AT(CDBORDERINFO, DropShadowWidth, 26)
FOLIO_ODS_AT(CDBORDERINFO, InnerWidthTop, 28)
FOLIO_ODS_AT(CDBORDERINFO, OuterWidthTop, 36)
FOLIO_ODS_AT(CDBORDERINFO, OuterWidthRight, 42)
FOLIO_ODS_AT(CDBORDERINFO, Color, 44)
FOLIO_ODS_AT(CDBORDERINFO, Reserved3, 50)
FOLIO_ODS_AT(COLOR_VALUE, Component1, 2)
FOLIO_ODS_AT(COLOR_VALUE, Component4, 5)
FOLIO_ODS_AT(LINK_COLOR_RECORD, UnvisitedLinkColorValue, 8)
FOLIO_ODS_AT(LINK_COLOR_RECORD, VisitedLinkColorValue, 20)
FOLIO_ODS_AT(CDTEXTCOLOR, Color, 2)
FOLIO_ODS_AT(CDOLEBEGIN, Flags, 6)
FOLIO_ODS_AT(CDOLEBEGIN, ClipFormat, 10)
FOLIO_ODS_AT(CDOLEBEGIN, TemplateNameLength, 16)
FOLIO_ODS_AT(CDGRAPHIC, DestSize, 6)
FOLIO_ODS_AT(CDGRAPHIC, fResize, 22)
FOLIO_ODS_AT(CDGRAPHIC, Version, 24)
FOLIO_ODS_AT(CDWINMETAHEADER, MetafileSize, 16)
FOLIO_ODS_AT(CDBITMAPHEADER, Width, 22)
FOLIO_ODS_AT(CDBITMAPHEADER, PatternCount, 36)
FOLIO_ODS_AT(CDBITMAPSEGMENT, ScanlineCount, 14)
// Tables, sections and rules.
FOLIO_ODS_AT(CDTABLECELL, FractionalWidth, 8)
FOLIO_ODS_AT(CDTABLECELL, BorderWidth, 12)
FOLIO_ODS_AT(CDTABLECELL, BackgroundColor, 16)
FOLIO_ODS_AT(CDPRETABLEBEGIN, ViewerType, 20)
FOLIO_ODS_AT(CDPRETABLEBEGIN, MinRowHeight, 22)
FOLIO_ODS_AT(CDPRETABLEBEGIN, StyleColor1, 28)
FOLIO_ODS_AT(CDPRETABLEBEGIN, InnerBorderColor, 36)
FOLIO_ODS_AT(CDPRETABLEBEGIN, NameLength, 42)
FOLIO_ODS_AT(CDTABLELABEL, Reserved, 132)
FOLIO_ODS_AT(CDTABLELABEL, Flags, 138)
FOLIO_ODS_AT(CDHRULE, Width, 8)
// Form-field records.
FOLIO_ODS_AT(CDFIELD, FontID, 18)
FOLIO_ODS_AT(CDFIELD, TextValueLength, 34)
FOLIO_ODS_AT(CDEXT2FIELD, DateTimeFlags, 56)
FOLIO_ODS_AT(CDEXT2FIELD, DateDisplay, 72)
FOLIO_ODS_AT(CDEMBEDDEDCTL, Percentage, 22)
// Framesets and JavaScript event scripts.
FOLIO_ODS_AT(CDFRAMESET, BorderColor, 22)
FOLIO_ODS_AT(CDFRAMESET, Rows, 34)
FOLIO_ODS_AT(CDFRAMESET, BackgroundColor, 42)
FOLIO_ODS_AT(CDFRAME, ScrollType, 12)
FOLIO_ODS_AT(CDFRAME, NameLength, 22)
FOLIO_ODS_AT(CDFRAME, TargetLength, 26)
FOLIO_ODS_AT(CDEVENTENTRY, HTMLEvent, 8)
FOLIO_ODS_AT(CDEVENTENTRY, TextLength, 12)
FOLIO_ODS_AT(CDBLOBPART, DataLength, 6)
#undef FOLIO_ODS_AT

extern "C" {

// Answers the stored size in bytes of one structure of the given type, or 0 for a number that no
// list holds. ODS_CDTEXT gives 8 and ODS_CDTABLELABEL gives 140. The size covers the declared
// structure alone; data that follows a record in the buffer is not counted, and the caller has to
// step over it separately.
FOLIO_API WORD ODSLength(WORD type) {
    // All the lists expand into this single switch, and that is what makes a type number unique
    // across lists and not just within one: two equal case labels in one switch are a compile
    // error. Splitting it into a switch for each family would lose that check.
    switch (type) {
// Each entry becomes a case that returns at once, so the order of entries has no effect; the
// FILEOBJECT entry, for example, becomes "case ODS_FILEOBJECT: return 36;". Returning the listed
// number is as good as returning sizeof, because the assertions above have already proved the two
// equal. The result is a WORD, so a listed size must stay below 65536.
#define FOLIO_ODS_CASE(number, structure, size)                                                              \
    case number:                                                                                             \
        return size;
        // A new list has to be added here as well as in the block of size checks. Left out here,
        // its types would compile and pass their checks, yet ODSLength would answer 0 for them and
        // both conversion functions would copy nothing.
        FOLIO_ODS_TYPES(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_RTRECORDS(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_OLE(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_DESIGN(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_SIMPLEACTIONS(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_TABLES(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_AGENT(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_FIELDS(FOLIO_ODS_CASE)
        FOLIO_ODS_TYPES_FRAMESETS(FOLIO_ODS_CASE)
#undef FOLIO_ODS_CASE
    default:
        // Zero is the mark of an unknown type. The conversion functions turn it into a byte count
        // of 0 and return without copying, and as they have no result of their own, a caller that
        // must tell an unknown type from a finished copy can ask for the length first.
        return 0;
    }
}

// Copies count consecutive structures from *ppSrc to pDest and moves *ppSrc past them, so
// successive calls walk through a buffer. Three ODS_CDACTION structures take 3 * 22 = 66 bytes.
// There is no length parameter: the caller must know beforehand that the source holds that many
// bytes and that pDest has room for them. The values read are not examined, so lengths and counts
// inside a record are still to be checked by whoever uses them.
FOLIO_API void ODSReadMemory(void **ppSrc, WORD type, void *pDest, WORD count) {
    // The cast makes the multiplication run in size_t. Two 16-bit operands would otherwise be
    // promoted to int, where 65535 * 65535 does not fit in 32 bits. The product must not be kept
    // in a WORD either: 500 structures of 140 bytes are 70000 bytes, which would wrap to 4464.
    size_t bytes = static_cast<size_t>(ODSLength(type)) * count;
    // ppSrc is tested before it is dereferenced, so the order of these conditions matters. A byte
    // count of 0 stands for either an unknown type or a count of 0. In each of these cases neither
    // the destination nor the source pointer changes, so an unmoved pointer is the only sign that
    // nothing was read.
    if (ppSrc == nullptr || *ppSrc == nullptr || pDest == nullptr || bytes == 0)
        return;
    // memmove allows the two ranges to overlap, as when records are read to another place in the
    // same buffer; memcpy would be undefined there. Copying bytes also puts no alignment demand on
    // the source, which may well be odd: after one 5-byte IDTABLE_RUN the pointer stands 5 bytes
    // further on. No pad byte is skipped, so a caller whose data is padded to an even length must
    // move the pointer itself.
    std::memmove(pDest, *ppSrc, bytes);
    *ppSrc = static_cast<char *>(*ppSrc) + bytes;
}

// The counterpart of ODSReadMemory: stores count structures from pSrc at *ppDest, one after
// another, and moves *ppDest to the first byte behind them. One ODS_CDBEGINRECORD followed by two
// ODS_TIMEDATE values moves it by 6 + 16 = 22 bytes. The caller must provide that room, and must
// keep its own copy of the starting address if it needs the beginning of the buffer or the total
// length later.
FOLIO_API void ODSWriteMemory(void **ppDest, WORD type, const void *pSrc, WORD count) {
    // This must stay the same calculation as in ODSReadMemory, so that a write and a read of equal
    // type and count move their pointers equally far. Two ODS_FILEOBJECT structures give 2 * 36 =
    // 72 bytes either way.
    size_t bytes = static_cast<size_t>(ODSLength(type)) * count;
    // On a null argument, an unknown type or a count of 0 the buffer and its pointer stay as they
    // were. A caller that works out the written length from the pointer then gets 0 for this call.
    if (ppDest == nullptr || *ppDest == nullptr || pSrc == nullptr || bytes == 0)
        return;
    // Every byte of the structure goes into the buffer, reserved and spare fields included, such
    // as CDIDNAME.Reserved at offset 16. The caller should therefore set those fields before
    // writing, or whatever memory held there ends up in the stored record. Overlapping ranges are
    // allowed here too, so records can be shifted within one buffer.
    std::memmove(*ppDest, pSrc, bytes);
    *ppDest = static_cast<char *>(*ppDest) + bytes;
}

} // extern "C"

// Field offsets of the view format records, as they are stored.
#include <cstddef>
// The size checks cannot see two fields of equal width changing places, since the total stays the
// same; the offsets can. Here ViewFlags must start at 6, which leaves 4 of the record's 10 bytes
// from there to the end.
static_assert(offsetof(VIEW_RECORD, ViewFlags) == 6, "VIEW_RECORD layout");
// The four positions share one message, so a failure names the structure but not the field that
// moved. The last of them, ListSeparator at 32, leaves 4 bytes to the record's end at 36.
static_assert(offsetof(COLUMN_RECORD, FontID) == 16 && offsetof(COLUMN_RECORD, Flags2) == 20 &&
                  offsetof(COLUMN_RECORD, TimeFormat) == 26 && offsetof(COLUMN_RECORD, ListSeparator) == 32,
              "COLUMN_RECORD layout");
// Spare4 is pinned although it is a spare field, because it fixes the tail: from 32 it leaves 8
// bytes to the full 40. A new field has to be carved out of spare space and must not push the
// later ones along.
static_assert(offsetof(VIEW_RECORD2, BorderFontID) == 8 && offsetof(VIEW_RECORD2, ExtensionMarker) == 24 &&
                  offsetof(VIEW_RECORD2, LinesPerHeading) == 30 && offsetof(VIEW_RECORD2, Spare4) == 32,
              "VIEW_RECORD2 layout");
// HeadingSortViewUNID has 16 bytes before SecondarySortColumn begins at 24, and ExtFlags follows 2
// bytes later. From there 22 bytes remain to the record's 48.
static_assert(offsetof(COLUMN_RECORD2, HeadingSortViewUNID) == 8 &&
                  offsetof(COLUMN_RECORD2, SecondarySortColumn) == 24 &&
                  offsetof(COLUMN_RECORD2, ExtFlags) == 26,
              "COLUMN_RECORD2 layout");
// The first two colours lie 6 bytes apart, as do the last two (48 and 54), which is the size
// checked for COLOR_VALUE. Aligning each colour to 4 bytes would move the second from 14 to 16 and
// stop the build here.
static_assert(offsetof(VIEW_RECORD3, BackgroundColorValue) == 8 &&
                  offsetof(VIEW_RECORD3, AlternateRowColorValue) == 14 &&
                  offsetof(VIEW_RECORD3, UnreadColorValue) == 48 &&
                  offsetof(VIEW_RECORD3, TotalsColorValue) == 54,
              "VIEW_RECORD3 layout");
// NameOffset splits the 8-byte descriptor in half, with 4 bytes before it and 4 from its start to
// the end.
static_assert(offsetof(COLLATE_DESCRIPTOR, NameOffset) == 4, "COLLATE_DESCRIPTOR layout");
// These sizes are asserted directly and not through a list entry. An assertion alone gives
// ODSLength no case, so it does not make a type convertible by ODSReadMemory or ODSWriteMemory.
static_assert(sizeof(COLLECTIONPOSITION) == 132 && sizeof(COLLECTIONDATA) == 36, "collection records");

// Paragraph records of rich text (folio/cdpara.h, folio/compound.h), as stored.
static_assert(offsetof(CDPABDEFINITION, PABID) == 4 && offsetof(CDPABDEFINITION, LeftMargin) == 14 &&
                  offsetof(CDPABDEFINITION, TabCount) == 20 && offsetof(CDPABDEFINITION, Tab) == 22 &&
                  offsetof(CDPABDEFINITION, Flags) == 62 && offsetof(CDPABDEFINITION, TabTypes) == 64 &&
                  offsetof(CDPABDEFINITION, Flags2) == 68,
              "CDPABDEFINITION layout");
// PABID sits at 2 here, but at 4 in CDPABDEFINITION and CDPABHIDE and at 6 in CDSTYLENAME. Code
// that looks for the paragraph number must know the record type first; no single offset serves
// them all.
static_assert(offsetof(CDPABREFERENCE, PABID) == 2, "CDPABREFERENCE layout");
// The two numbers are neighbours, 2 bytes apart. Swapping their declarations would keep the size
// and still compile everywhere else, while source and destination would change roles in stored
// data; this check catches it.
static_assert(offsetof(CDPABFORMULAREF, SourcePABID) == 2 && offsetof(CDPABFORMULAREF, DestPABID) == 4,
              "CDPABFORMULAREF layout");
// PABID takes the 2 bytes from 4 to 6, and Reserved must begin right behind it with no gap.
static_assert(offsetof(CDPABHIDE, PABID) == 4 && offsetof(CDPABHIDE, Reserved) == 6, "CDPABHIDE layout");
// Four bytes lie between Flags and PABID, starting at an offset that is not a multiple of 4. A
// layout that aligned a four-byte Flags would put it at 4 and push PABID to 8 and StyleName to 10,
// so this also guards the packing.
static_assert(offsetof(CDSTYLENAME, Flags) == 2 && offsetof(CDSTYLENAME, PABID) == 6 &&
                  offsetof(CDSTYLENAME, StyleName) == 8,
              "CDSTYLENAME layout");
