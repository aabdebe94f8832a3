// Pages: the page handle's checks and forwarding, and the page body.
#include "kvapi/design/forms/kvpage.h"

#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/foundation/kvcommon.h"

namespace {

// Builds the page body on top of the form body and gives the page handle its operations. Both body
// constructors let KVFormBody do its work first; one then turns the new note into a page, the
// other refuses an existing note of another design type. The handle holds no page properties of
// its own: Body() runs the handle's checks and yields the form body that carries out the
// operation. The database functions at the end hand the making and copying of pages to templates
// shared with other design notes.
const char kSourceName[] = "sources/kvpage";

} // namespace

// ---- The page body ---------------------------------------------------------------------------

KVPageBody::KVPageBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)
    : KVFormBody(db, name, status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", kSourceName, __LINE__);
    // A failure of the base constructor stays in *status, and the page type and flags are not
    // applied to such a note.
    if (*status != KVNOERROR)
        return;
    // The design type is the high half of the note type: 0x30004 >> 16 is 3, the value the
    // constructor for an existing note tests.
    SetNoteType(KVNOTETYPE_PAGE);
    designFlags.SetExcludeFromCreateMenu(1);
    designFlags.SetIsPage(1);
    designFlags.SetIsSavedSearchObject(1);
    designFlags.SetHideFromR3Clients(1);
    designFlags.SetHideFromR4Clients(1);
}

KVPageBody::KVPageBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status)
    : KVFormBody(db, noteHandle, status) {
    // Compared only after the base has succeeded, so an earlier error is not overwritten by the
    // mismatch.
    if (*status == KVNOERROR && (GetNoteType() >> 16) != KVNOTETYPEEXT_PAGE)
        *status = KVERR_NOTE_MISMATCH;
}

// ---- The page handle -------------------------------------------------------------------------

KVPage &KVPage::operator=(KVPageBody *body) {
    TakeBody(body);
    return *this;
}

KVPageBody *KVPage::GetPageBody() const {
    // The class ID is tested before the cast, so a note open with another kind of body gives null
    // too.
    KVNoteBody *body = GetNoteBody();
    return body != nullptr && body->GetClassID() == KVCLASSID_PageBody ? static_cast<KVPageBody *>(body)
                                                                       : nullptr;
}

KVFormBody *KVPage::Body() const {
    // Unchecked() casts without looking at the class, so Check() must have passed first.
    if (KVSTATUS status = Check())
        throw status;
    return Unchecked();
}

KV_FORWARD_STATUS(KVPage, SetName(const KVString &name), SetName(name))
KV_FORWARD_STATUS(KVPage, SetAlias(const KVString &alias), SetAlias(alias))
KV_FORWARD_TEXT(KVPage, Comment)
KV_FORWARD_TEXT(KVPage, InheritsFromTemplateName)
KV_FORWARD_FLAG(KVPage, AllowDesignRefreshToModify)
KV_FORWARD_FLAG(KVPage, PropagateAllowDesignChange)
KV_FORWARD_FLAG(KVPage, AllowPublicAccessUsers)
KV_FORWARD_FLAG(KVPage, HideFromBrowsers)
KV_FORWARD_FLAG(KVPage, HideFromClients)
KV_FORWARD_FLAG(KVPage, TreatContentsAsHTML)
KV_FORWARD_TEXT(KVPage, Frame)
KV_FORWARD_TEXT(KVPage, Frameset)
KV_FORWARD_COLOR(KVPage, BackgroundColor)
KV_FORWARD_COLOR(KVPage, ActiveLinkColor)
KV_FORWARD_COLOR(KVPage, UnvisitedLinkColor)
KV_FORWARD_COLOR(KVPage, VisitedLinkColor)
KVSTATUS KVPage::GetBackgroundGraphic(KVGraphic *graphic) const {
    return Body()->GetBackgroundGraphic(graphic);
}
KV_FORWARD_STATUS(KVPage, SetBackgroundGraphic(const KVGraphic &graphic), SetBackgroundGraphic(graphic))
KV_FORWARD_FLAG(KVPage, DoNotTileBackgroundGraphic)
KV_FORWARD_FLAG(KVPage, HideBackgroundGraphicInDesignMode)
KV_FORWARD_FLAG(KVPage, HideBackgroundGraphicIn16ColorMode)
KV_FORWARD_VALUE(KVPage, KVAUTOLAUNCHOBJECTTYPE, GetAutoLaunchObjectType() const, GetAutoLaunchObjectType())
KV_FORWARD_STATUS(KVPage, SetAutoLaunchObjectType(KVAUTOLAUNCHOBJECTTYPE type), SetAutoLaunchObjectType(type))
KV_FORWARD_STATUS(KVPage, GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const,
                  GetEventFormula(event, formula))
KV_FORWARD_STATUS(KVPage, SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event),
                  SetEventFormula(formula, event))
KV_FORWARD_OUT(KVPage, JavaScript, KVJavaScript)
KV_FORWARD_OUT(KVPage, OrielScript, KVOrielScript)
KV_FORWARD_OUT(KVPage, GlobalOrielScript, KVOrielScript)
KV_FORWARD_STATUS(KVPage, GetActions(KVActions *actions) const, GetActions(actions))
KV_FORWARD_STATUS(KVPage, SetActions(const KVActions &actions), SetActions(actions))
KV_FORWARD_STATUS(KVPage, GetPageBody(KVRichText *richText) const, GetFormBody(richText))

// ---- Database ---------------------------------------------------------------------------------

KV_DATABASE_DESIGN_KIND(PageExists, GetPage, DeletePage, KVPage, KVNOTETYPE_PAGE)

KVSTATUS KVDatabaseBody::CreatePage(const KVString &name, KVPage *page) {
    // A closed database is reported before the name is looked at.
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // Only a null name is refused here; an empty one is passed on.
    if (name.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVCreateFormNote<KVPageBody>(this, name, page);
}

KVSTATUS KVDatabaseBody::CreatePage(KVPage &source, KVPage *page) {
    return KVCopyDesignNote<KVPageBody>(this, KVCLASSID_PageBody, source, page);
}
