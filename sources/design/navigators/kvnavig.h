// Navigators: named design elements of the view class whose content the
// library keeps whole; only the name, alias, comment and design flags are
// read and written (see kvscript.h).
#ifndef KVNAVIG_H
#define KVNAVIG_H

#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/notes/kvnotea.h"

class KVNavigatorBody;

class KVNavigator : public KVDesignHandle<KVNavigatorBody, KVCLASSID_Navigator, KVCLASSID_NavigatorBody,
                                          KVNOTETYPE_NAVIGATOR> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;
    // Null when the note is not open.
    KVNavigatorBody *GetNavigatorBody() const;
};

// ==== Library internal (not for programs) ====

class KVNavigatorBody
    : public KVKeptDesignBody<KVCLASSID_NavigatorBody, KVNOTETYPEEXT_NAVIGATOR, KVNOTETYPE_NAVIGATOR> {
public:
    using KVKeptDesignBody::KVKeptDesignBody;
    // A new navigator: letters C, G, O, 3, 4.
    KVNavigatorBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)
        : KVKeptDesignBody(db, name, status, "CGO34", "sources/kvnavig") {}
};

// ---- Inline members of the handles above that need the bodies ----
inline KVNavigatorBody *KVNavigator::GetNavigatorBody() const {
    return GetBody();
}

// An array of navigators (KVDatabase::GetNavigators).
class KVNavigatorArray : public KVDesignNoteArray<KVNavigator, KVCLASSID_NavigatorArray> {};

#endif
