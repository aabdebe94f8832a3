// Applet resources: design elements that keep the files of an applet
// (class files, archives and whatever else it loads) as file attachments of
// their note, listed in order by the text list "$JavaFiles". Changes to the
// list are made in memory (files marked to be attached or removed, entries
// moved) and applied to the attachments and the list at the next save.
//
// File names are plain names: a name with a path in it, ".", or "..", is
// refused, so that no file outside the given directory is ever read or
// written, whatever a stored list says. Nothing here runs an applet.
//
// Thread rule: a note and its handles belong to one thread.
#ifndef KVAPPLT_H
#define KVAPPLT_H

#include <memory>
#include <vector>

#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnotea.h"

class KVAppletResourceBody;

class KVAppletResource : public KVDesignHandle<KVAppletResourceBody, KVCLASSID_AppletResource,
                                               KVCLASSID_AppletResourceBody, KVNOTETYPE_APPLETRESOURCE> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;

    // Null when the note is not open.
    KVAppletResourceBody *GetAppletBody() const { return GetBody(); }
    // Each forwards to the open body; the handle's failures (no note:
    // KVERR_OBJECT_NOT_INITIALIZED, not open: KVERR_NOTE_CLOSED) go through
    // KVReturnError, and GetFilenames throws them.
    KVSTATUS ImportFiles(const KVString &directory, const KVText *names);
    KVSTATUS ExportFiles(const KVString &directory, const KVText *names) const;
    KVSTATUS RemoveFiles(const KVText *names);
    KVSTATUS ReorderFilename(const KVString &name, unsigned long position);
    KVText GetFilenames() const;
};

// A note array whose elements are applet resources (KVDatabase::GetApplets).
class KVAppletResourceArray : public KVDesignNoteArray<KVAppletResource, KVCLASSID_AppletResourceArray> {};

// A path with a '/' at its end (an empty path stays empty).
void AddSlash(const KVString &path, KVString *result);
// TRUE for a file name that names no directory: not empty, not "." or "..",
// and without a slash, backslash or colon.
int KVIsPlainFileName(const KVString &name);

// ==== Library internal (not for programs) ====

// One file of an applet.
struct CodeFile {
    enum : uint32_t { kAttached = 0, kToAttach = 1, kToRemove = 2 };
    KVString name;
    uint32_t state = kAttached;
};

class KVAppletResourceBody : public KVNamedDesignBody {
public:
    // A new applet: letters @, C, Q, P, 3 and 4; the named files of the
    // directory are attached at the first save.
    KVAppletResourceBody(KVDatabaseBody *db, const KVString &name, const KVString &directory,
                         const KVText &files, KVSTATUS *status);
    // An existing applet over an open platform note: its list is loaded.
    KVAppletResourceBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_AppletResourceBody; }

    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;

    // Marks the named files (every file without names) to be attached from
    // the directory at the next save; new names join the list at its end.
    KVSTATUS ImportFiles(const KVString &directory, const KVText *names);
    // Marks the named files (every file without names) to be removed; a
    // name not listed: KVERR_JAVA_CODE_IS_MISSING.
    KVSTATUS RemoveFiles(const KVText *names);
    // Moves the entry to the position (counted from 0).
    KVSTATUS ReorderFilename(const KVString &name, unsigned long position);
    // Writes the attachments of the named files (every listed file without
    // names) into the directory.
    KVSTATUS ExportFiles(const KVString &directory, const KVText *names);
    // The names not marked for removal, in list order.
    KVText GetFilenames() const;
    // Applies the marked file changes to the note: files attached and
    // removed, "$JavaFiles" rewritten.
    KVSTATUS SyncFiles();

private:
    enum : uint32_t { kListChanged = 0x01, kOrderChanged = 0x02 };
    KVSTATUS LoadFiles();
    CodeFile *Find(const KVString &name) const;

    std::vector<std::unique_ptr<CodeFile>> files_;
    KVString sourceDirectory_;
    uint32_t fileMarks_ = 0;
};

// A copy into db of an open resource whose body is a Body: the changes the
// body holds in memory (sync) reach its note first, so the copy carries
// what the source shows. The source's failures are those of
// KVNamedDesignNote::CopyIn.
template <class Body, class Handle>
KVSTATUS KVCopyResource(KVDatabaseBody *db, KVCLASSID bodyClass, Handle &source, Handle *copy,
                        KVSTATUS (Body::*sync)()) {
    KVNoteBody *body = source.IsOpen() ? source.GetNoteBody() : nullptr;
    if (body != nullptr && body->GetClassID() == bodyClass)
        if (KVSTATUS status = (static_cast<Body *>(body)->*sync)())
            return KVReturnError(status);
    return KVNamedDesignNote::CopyIn(db, source, bodyClass, copy);
}

#endif
