// Pages: design notes of the form class with design type 3 that hold rich
// text and the look of a form, but no fields. A page's properties live in a
// form body (KVPageBody derives from KVFormBody); the KVPage handle offers
// the form operations that make sense for a page.
//
// A handle that names no note answers KVERR_OBJECT_NOT_INITIALIZED, one
// whose note is not open KVERR_NOTE_CLOSED, one open on a note that is not
// a page's body KVERR_NOTE_MISMATCH: members that return a status answer
// these through KVReturnError, the others throw them.
//
// Thread rule: a page belongs to one session's thread.
#ifndef KVPAGE_H
#define KVPAGE_H

#include "kvapi/design/forms/kvformb.h"
#include "kvapi/notes/kvnotea.h"

class KVPageBody;

class KVPage : public KVFormNoteHandle<KVCLASSID_Page, KVCLASSID_PageBody, KVNOTETYPE_PAGE> {
public:
    KVPage() = default;
    // Throw KVERR_NOTE_MISMATCH when the source is not a page.
    KVPage(const KVPage &other) : KVFormNoteHandle(other) {}
    KVPage(const KVNote &other) : KVFormNoteHandle(other) {}
    KVPage(KVDatabaseBody *db, unsigned long noteID) : KVFormNoteHandle(db, noteID) {}
    ~KVPage() override = default;
    KVPage &operator=(const KVPage &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVPage &operator=(const KVNote &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVPage &operator=(KVPageBody *body);

    // Null while the note is not open.
    KVPageBody *GetPageBody() const;

    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    int GetAllowPublicAccessUsers() const;
    void SetAllowPublicAccessUsers(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetTreatContentsAsHTML() const;
    void SetTreatContentsAsHTML(int on);
    KVString GetFrame() const;
    KVSTATUS SetFrame(const KVString &name);
    KVString GetFrameset() const;
    KVSTATUS SetFrameset(const KVString &name);
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(const KVColor &color);
    KVColor GetActiveLinkColor() const;
    KVSTATUS SetActiveLinkColor(const KVColor &color);
    KVColor GetUnvisitedLinkColor() const;
    KVSTATUS SetUnvisitedLinkColor(const KVColor &color);
    KVColor GetVisitedLinkColor() const;
    KVSTATUS SetVisitedLinkColor(const KVColor &color);
    KVSTATUS GetBackgroundGraphic(KVGraphic *graphic) const;
    KVSTATUS SetBackgroundGraphic(const KVGraphic &graphic);
    int GetDoNotTileBackgroundGraphic() const;
    void SetDoNotTileBackgroundGraphic(int value);
    int GetHideBackgroundGraphicInDesignMode() const;
    void SetHideBackgroundGraphicInDesignMode(int on);
    int GetHideBackgroundGraphicIn16ColorMode() const;
    void SetHideBackgroundGraphicIn16ColorMode(int on);
    KVAUTOLAUNCHOBJECTTYPE GetAutoLaunchObjectType() const;
    KVSTATUS SetAutoLaunchObjectType(KVAUTOLAUNCHOBJECTTYPE type);
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    KVSTATUS GetActions(KVActions *actions) const;
    KVSTATUS SetActions(const KVActions &actions);
    // The page's "$Body" (made empty when the note has none).
    KVSTATUS GetPageBody(KVRichText *richText) const;

private:
    KVFormBody *Body() const;
    KVFormBody *Unchecked() const { return static_cast<KVFormBody *>(GetNoteBody()); }
};

// A note array whose elements are pages (KVDatabase::GetPages).
class KVPageArray : public KVDesignNoteArray<KVPage, KVCLASSID_PageArray> {};

// ==== Library internal (not for programs) ====

class KVPageBody : public KVFormBody {
public:
    // A new page of that name in db (note type 0x30004, letters C W O 3 4),
    // open and not yet saved.
    KVPageBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status);
    // Around an open platform note; a design type other than 3 is
    // KVERR_NOTE_MISMATCH.
    KVPageBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_PageBody; }
    KVSTATUS GetPageBody(KVRichText *richText) { return GetFormBody(richText); }
};

#endif
