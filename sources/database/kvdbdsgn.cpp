// Design elements of a database found by note ID or universal ID, and the
// letters that tell the kinds of script library apart, and the handle's
// members that make new design elements (the bodies do the work beside
// each kind).
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnote.h"

// Points a caller's note handle at a design element of this database, by note ID or universal ID,
// and gives the pattern string for a kind of script library. Both lookups test in one order, open
// database first, then null pointers, and only then call Assign, so a refused call leaves the
// handle as it was. The handle's members below hold no logic of their own: each wraps its
// arguments in a lambda and passes it to Forward, which supplies the body whose method of the same
// name does the work. Argument checks are therefore left to the body.
KVSTATUS KVDatabaseBody::GetDesignNote(uint32_t noteID, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->Assign(this, noteID);
    return KVNOERROR;
}

// Works like the note ID overload, but hands Assign the universal ID. With the database closed and
// a null unid, the result is KVERR_DATABASE_CLOSED, because the open test comes first.
KVSTATUS KVDatabaseBody::GetDesignNote(const UNIVERSALNOTEID *unid, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (unid == nullptr || note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // KVNOERROR follows whenever Assign returns. A status it throws passes on to the caller, as
    // nothing here catches it.
    note->Assign(this, unid);
    return KVNOERROR;
}

// The answer depends on kind alone, so the database need not be open.
KVString KVDatabaseBody::GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE kind) const {
    switch (kind) {
    case KVSCRIPTLIBRARYTYPE_ALL:
        return KVString("+s");
    case KVSCRIPTLIBRARYTYPE_ORIELSCRIPT:
        return KVString("(+s-jh*");
    case KVSCRIPTLIBRARYTYPE_JAVA:
        return KVString("*sj");
    default:
        // The return type has no room for a status, so the error is only raised through
        // KVReturnError. If that returns, the caller gets a default-constructed string.
        KVReturnError(KVERR_INVALID_PARAMETER);
        return KVString();
    }
}

// ---- New design elements: the handle's members ----

KVSTATUS KVDatabase::CreateAgent(const KVString &name, int shared, KVAgent *agent) {
    // The lambda captures the parameters by reference, so it is valid only during this call and
    // must not be stored for later. The same holds for the members below.
    return Forward([&](KVDatabaseBody *body) { return body->CreateAgent(name, shared, agent); });
}
// The source is a non-const reference here and in the other copying overloads, so the body is free
// to change the source handle's state.
KVSTATUS KVDatabase::CreateAgent(KVAgent &source, KVAgent *copy) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateAgent(source, copy); });
}
KVSTATUS KVDatabase::CreateApplet(const KVString &name, const KVString &directory, const KVText &files,
                                  KVAppletResource *applet) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateApplet(name, directory, files, applet); });
}
KVSTATUS KVDatabase::CreateApplet(KVAppletResource &source, KVAppletResource *applet) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateApplet(source, applet); });
}
KVSTATUS KVDatabase::CreateFrameset(const KVString &name, const KVFrameSplitOptions &options,
                                    KVFrameset *frameset) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateFrameset(name, options, frameset); });
}
KVSTATUS KVDatabase::CreateFrameset(KVFrameset &source, KVFrameset *frameset) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateFrameset(source, frameset); });
}
KVSTATUS KVDatabase::CreateImage(const KVString &name, KVImageResource *image) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateImage(name, image); });
}
KVSTATUS KVDatabase::CreateImage(const KVString &name, const KVString &path, KVImageResource *image) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateImage(name, path, image); });
}
KVSTATUS KVDatabase::CreateImage(KVImageResource &source, KVImageResource *image) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateImage(source, image); });
}
KVSTATUS KVDatabase::CreateNavigator(const KVString &name, KVNavigator *navigator) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateNavigator(name, navigator); });
}
KVSTATUS KVDatabase::CreateNavigator(KVNavigator &source, KVNavigator *navigator) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateNavigator(source, navigator); });
}
KVSTATUS KVDatabase::CreateOutline(const KVString &name, KVOutline *outline) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateOutline(name, outline); });
}
KVSTATUS KVDatabase::CreateOutline(KVOutline &source, KVOutline *outline) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateOutline(source, outline); });
}
KVSTATUS KVDatabase::CreatePage(const KVString &name, KVPage *page) {
    return Forward([&](KVDatabaseBody *body) { return body->CreatePage(name, page); });
}
KVSTATUS KVDatabase::CreatePage(KVPage &source, KVPage *page) {
    return Forward([&](KVDatabaseBody *body) { return body->CreatePage(source, page); });
}
// The kind goes on untested, even KVSCRIPTLIBRARYTYPE_ALL, so any limit on it is the body's to
// set.
KVSTATUS KVDatabase::CreateScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                                         KVScriptLibrary *library) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateScriptLibrary(name, kind, library); });
}
KVSTATUS KVDatabase::CreateScriptLibrary(KVScriptLibrary &source, KVScriptLibrary *library) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateScriptLibrary(source, library); });
}
KVSTATUS KVDatabase::CreateForm(const KVString &name, KVForm *form) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateForm(name, form); });
}
KVSTATUS KVDatabase::CreateForm(KVForm &source, KVForm *form) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateForm(source, form); });
}
// A const member that still hands the lambda a non-const body: the handle's constness does not
// extend to the body, and Forward must stay callable on a const handle.
KVSTATUS KVDatabase::GetDefaultForm(KVForm *form) const {
    return Forward([&](KVDatabaseBody *body) { return body->GetDefaultForm(form); });
}
// The form field is taken as const, unlike the source of the shared field overload below, so it
// can only be read through this reference.
KVSTATUS KVDatabase::CreateSharedField(const KVFormField &field, KVSharedField *sharedField) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSharedField(field, sharedField); });
}
KVSTATUS KVDatabase::CreateSharedField(const KVString &name, KVRTTYPE type, KVSharedField *sharedField) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSharedField(name, type, sharedField); });
}
KVSTATUS KVDatabase::CreateSharedField(KVSharedField &source, KVSharedField *copy) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSharedField(source, copy); });
}
KVSTATUS KVDatabase::CreateSubform(const KVString &name, KVSubform *subform) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSubform(name, subform); });
}
KVSTATUS KVDatabase::CreateSubform(KVSubform &source, KVSubform *subform) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSubform(source, subform); });
}
