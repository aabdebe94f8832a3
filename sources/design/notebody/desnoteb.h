// KVDesignNoteBody: the common body of the design elements that keep only a
// few design properties in their own items (subforms, shared fields,
// framesets, navigators, outlines, resources, script libraries): the name
// and aliases ("$TITLE"), the comment ("$Comment"), the template the design
// is inherited from ("$Class"), the design flags ("$Flags") and the
// public-access setting ("$PublicAccess").
//
// Each property has a transfer mark: Load reads and Sync writes only the
// marked ones, so a derived body marks what it wants moved and extends
// InitializeFlags, Load and Sync with its own items, calling these.
//
// Library internal: programs reach design elements through their handles.
// Thread rule: used on the thread of the session that made it.
#ifndef KVDESNOTEB_H
#define KVDESNOTEB_H

#include "folio/cddesign.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/notes/kvnote.h"

class KVDesignNoteBody : public KVNoteBody {
public:
    // A new design note of noteType in db: "$TITLE" (the name), "$Flags"
    // (no letter yet) and "$PublicAccess" "1" are written at once.
    KVDesignNoteBody(KVDatabaseBody *db, const KVString &name, unsigned long noteType, KVSTATUS *status);
    // Around an open platform note of an existing design element; every
    // property is read.
    KVDesignNoteBody(KVDatabaseBody *db, unsigned int noteHandle, KVSTATUS *status);
    ~KVDesignNoteBody() override = default;

    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_DesignNoteBody; }
    KVString GetAlias() override { return alias_; }
    KVString GetName() override { return name_; }
    int IsModified() override;
    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS RefreshObjectFromNoteHandle() override;
    KVSTATUS RefreshNoteHandleFromObject() override;

    // Getters: KVERR_NOTE_CLOSED is thrown when not open; a non-zero
    // transfer marks the property and runs Load first (its failure thrown).
    virtual int GetAllowDesignRefreshToModify(int transfer);
    virtual int GetAllowPublicAccessUsers(int transfer);
    virtual KVString GetComment(int transfer);
    virtual int GetHideFromBrowsers(int transfer);
    virtual int GetHideFromClients(int transfer);
    virtual KVString GetInheritsFromTemplateName(int transfer);
    virtual int GetPropagateAllowDesignChange(int transfer);
    // Every mark to the lowest bit of mark.
    virtual void InitializeFlags(int mark);
    virtual KVSTATUS Load();
    virtual KVSTATUS Sync();
    // Setters: store and mark; a non-zero transfer runs Sync after. The
    // int setters throw their failures, the string setters return them.
    virtual KVSTATUS SetAlias(const KVString &alias, int transfer);
    virtual void SetAllowDesignRefreshToModify(int value, int transfer);
    virtual void SetAllowPublicAccessUsers(int value, int transfer);
    virtual KVSTATUS SetComment(const KVString &comment, int transfer);
    virtual void SetHideFromBrowsers(int value, int transfer);
    virtual void SetHideFromClients(int value, int transfer);
    virtual KVSTATUS SetInheritsFromTemplateName(const KVString &name, int transfer);
    virtual KVSTATUS SetName(const KVString &name, int transfer);
    virtual void SetPropagateAllowDesignChange(int value, int transfer);

    // The "$Info" record of a new subform, shared field or shared-actions
    // note; a null record is ignored.
    static void SetInfoItemDefaults(CDDOCUMENT *record);

    KVDesignFlags &GetDesignFlags() { return designFlags_; }

protected:
    int IsDesignOpen() const { return isOpen_; }
    // Marks the design flags to be written by the next Sync.
    void MarkFlags() { flagsTransfer_ = 1; }

private:
    // Throws KVERR_NOTE_CLOSED unless open.
    void RequireOpen() const;
    // Marks the flags and changes one letter of them, then syncs on transfer.
    void SetFlagLetter(void (KVDesignFlags::*setter)(int), int on, int transfer);
    void SyncOrThrow(int transfer);
    KVSTATUS LoadText(const char *item, KVString *into);
    KVSTATUS SyncText(const char *item, const KVString &value, uint16_t flags);
    KVSTATUS SyncTitle();

    KVDesignFlags designFlags_;
    unsigned titleTransfer_ : 1;
    unsigned flagsTransfer_ : 1;
    unsigned commentTransfer_ : 1;
    unsigned templateNameTransfer_ : 1;
    unsigned publicAccessTransfer_ : 1;
    unsigned isOpen_ : 1;
    KVString name_;
    KVString alias_;
    KVString comment_;
    KVString templateName_;
    int allowPublicAccess_ = 0;
};

#endif
