// Compile-time checks that the rich-text handles keep their documented
// member forms (name, arguments, const and result): each line selects the
// exact overload, so a changed form stops the build.
#include <type_traits>

#include "kvapi/kvapi.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

// Turns each listed form into a cast of &C::N to a member pointer of exactly that type, all at
// compile time. The cast picks the matching overload and fails to compile if there is none, so the
// asserted condition itself holds whenever it can be evaluated. ARGS carries its own parentheses,
// which keep its commas within one macro argument, and Q is empty or const. An inherited member
// passes too, since a base member pointer converts to one of the derived class. Constructors have
// no address, so they are checked with std::is_constructible_v instead.
#define KV_FORM(R, C, N, ARGS, Q)                                                                            \
    static_assert(std::is_member_function_pointer_v<decltype(static_cast<R(C::*) ARGS Q>(&C::N))>, #N)

KV_FORM(KVSTATUS, KVRTContainer, AppendChild, (KVRTObject *), );
KV_FORM(KVSTATUS, KVRTContainer, AppendChild, (const KVRTObject &), );
// The time is taken by value. Ordinary calls would still compile if it became a const reference,
// but this cast would not.
KV_FORM(KVSTATUS, KVRTContainer, CreateDatabaseLink,
        (tagTIMEDATE, const KVString &, const KVFolioSession *, KVRTCursor *, KVDatabaseLink *), );
KV_FORM(KVSTATUS, KVRTContainer, CreateViewLink,
        (tagTIMEDATE, const UNIVERSALNOTEID *, const KVString &, const KVFolioSession *, KVRTCursor *,
         KVViewLink *), );
// Two neighbouring parameters have the same type, so swapping their meaning would leave this check
// passing.
KV_FORM(KVSTATUS, KVRTContainer, CreateDocumentLink,
        (tagTIMEDATE, const UNIVERSALNOTEID *, const UNIVERSALNOTEID *, const KVString &,
         const KVFolioSession *, KVRTCursor *, KVDocumentLink *), );
KV_FORM(KVSTATUS, KVRTContainer, CreateAnchorLink,
        (tagTIMEDATE, const UNIVERSALNOTEID *, const UNIVERSALNOTEID *, const KVString &, const KVString &,
         const KVFolioSession *, KVRTCursor *, KVAnchorLink *), );
KV_FORM(KVSTATUS, KVRichText, CreateDatabaseLink,
        (tagTIMEDATE, const KVString &, const KVFolioSession *, KVRTCursor *, KVDatabaseLink *), );
KV_FORM(KVSTATUS, KVRichText, CreateAnchorLink,
        (tagTIMEDATE, const UNIVERSALNOTEID *, const UNIVERSALNOTEID *, const KVString &, const KVString &,
         const KVFolioSession *, KVRTCursor *, KVAnchorLink *), );
KV_FORM(KVSTATUS, KVHorizontalRule, SetFillColor, (KVColor), );
KV_FORM(KVSTATUS, KVHorizontalRule, SetGradientColor, (KVColor), );
KV_FORM(KVSTATUS, KVGraphic, SetImage, (char *, unsigned int, KVGRAPHICTYPE), );
// The result is part of the form: returning a status here would stop the build, though calls that
// ignore it would not notice.
KV_FORM(void, KVPABDefinition, SetInTableCell, (int, KVTableCellBody *), );
KV_FORM(KVSTATUS, KVTable, Outline, (KVCELLBORDERTYPE), );
KV_FORM(KVSTATUS, KVTable, OutlineWithStyle, (KVTABLEBORDERSTYLE), );
KV_FORM(KVSTATUS, KVStylizedText, Append, (const KVRichText &), );
// A default argument is not part of a member's type, so adding or removing one goes unnoticed
// here.
KV_FORM(KVSTATUS, KVStylizedText, Append, (const KVString &, int), );
KV_FORM(KVSTATUS, KVStylizedText, Append, (const KVRTObject &, KVRTObject *), );
KV_FORM(KVSTATUS, KVRTObject, GetText, (const KVRTCursor &, const KVRTCursor &, KVString *), const);
KV_FORM(KVSTATUS, KVRTContainer, GetText, (const KVRTCursor &, const KVRTCursor &, KVString *), const);
// Both GetText forms must be visible in KVStylizedText. If the class declared just one of them
// itself, that would hide an inherited one, and the other line would fail.
KV_FORM(KVSTATUS, KVStylizedText, GetText, (const KVRTCursor &, const KVRTCursor &, KVString *), const);
KV_FORM(KVSTATUS, KVStylizedText, GetText, (KVString *), const);
// Body members read by the library's own families.
KV_FORM(uint32_t, KVRTOutputStream, GetSize, (), const);
KV_FORM(KVSTATUS, KVButtonBody, SetHotspotEnd, (KVHotspotEnd *), );
KV_FORM(KVSTATUS, KVHotspotBody, SetHotspotEnd, (KVHotspotEnd *), );
// The source is the general body pointer, not the class's own. Passing does not show that the
// class overrides the member, as an inherited one fits as well.
KV_FORM(KVSTATUS, KVStylizedTextBody, CopyRTObject, (const KVRTObjectBody *, KVRTCOPYOPTIONS), );
KV_FORM(KVSTATUS, KVPABDefinitionBody, CopyRTObject, (const KVRTObjectBody *, KVRTCOPYOPTIONS), );
KV_FORM(KVSTATUS, KVPABStyleNameBody, CopyRTObject, (const KVRTObjectBody *, KVRTCOPYOPTIONS), );
KV_FORM(KVSTATUS, KVRichTextBody, AddNoteLinkToLinkArray, (const NOTELINK &, uint32_t *), );

// Looser than KV_FORM: it asks whether these arguments are accepted, so implicit conversions and
// defaulted parameters count.
static_assert(std::is_constructible_v<KVRTObject, KVStylizedTextBody *, uint32_t>);
static_assert(std::is_constructible_v<KVDatabaseLink, tagTIMEDATE, const KVString &, const KVFolioSession *>);
static_assert(std::is_constructible_v<KVViewLink, tagTIMEDATE, const UNIVERSALNOTEID *, const KVString &,
                                      const KVFolioSession *>);
// The arguments are those of CreateDocumentLink without the cursor and the handle that come last
// there; the other link classes match their Create members in the same way.
static_assert(std::is_constructible_v<KVDocumentLink, tagTIMEDATE, const UNIVERSALNOTEID *,
                                      const UNIVERSALNOTEID *, const KVString &, const KVFolioSession *>);
static_assert(
    std::is_constructible_v<KVAnchorLink, tagTIMEDATE, const UNIVERSALNOTEID *, const UNIVERSALNOTEID *,
                            const KVString &, const KVString &, const KVFolioSession *>);

#undef KV_FORM

} // namespace
