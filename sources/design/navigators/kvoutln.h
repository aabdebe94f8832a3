// Outlines: named design elements of the filter class whose content the
// library keeps whole; only the name, alias, comment and design flags are
// read and written (see kvscript.h).
#ifndef KVOUTLN_H
#define KVOUTLN_H

#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/notes/kvnotea.h"

class KVOutlineBody;

class KVOutline
    : public KVDesignHandle<KVOutlineBody, KVCLASSID_Outline, KVCLASSID_OutlineBody, KVNOTETYPE_OUTLINE> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;
    // Null when the note is not open.
    KVOutlineBody *GetOutlineBody() const;
};

// ==== Library internal (not for programs) ====

class KVOutlineBody
    : public KVKeptDesignBody<KVCLASSID_OutlineBody, KVNOTETYPEEXT_OUTLINE, KVNOTETYPE_OUTLINE> {
public:
    using KVKeptDesignBody::KVKeptDesignBody;
    // A new outline: letters C, m, O, 3, 4.
    KVOutlineBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)
        : KVKeptDesignBody(db, name, status, "CmO34", "sources/kvoutln") {}
};

// ---- Inline members of the handles above that need the bodies ----
inline KVOutlineBody *KVOutline::GetOutlineBody() const {
    return GetBody();
}

// An array of outlines (KVDatabase::GetOutlines).
class KVOutlineArray : public KVDesignNoteArray<KVOutline, KVCLASSID_OutlineArray> {};

#endif
