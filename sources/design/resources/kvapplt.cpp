// Applet resources and the database's member that creates them.
#include "kvapi/design/resources/kvapplt.h"

#include <string>

#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/notes/kvattach.h"

namespace {
const char kJavaFiles[] = "$JavaFiles";
constexpr uint16_t kJavaFilesFlags = 4;

// A null string becomes an empty one, so the callers below need no null check of their own. The
// length comes from GetByteCount, not from a search for a terminator.
std::string Text(const KVString &text) {
    return text.IsNull() ? std::string() : std::string(text.GetTextPtr(), text.GetByteCount());
}

// Adds no separator: the directory must already have passed through AddSlash. "classes/" and
// "A.class" give "classes/A.class", and an empty directory gives the bare name.
KVString Joined(const KVString &directory, const KVString &name) {
    const std::string path = Text(directory) + Text(name);
    return KVString(reinterpret_cast<const int *>(path.c_str()));
}

// Calls each for the names in list order and stops at the first status other than KVNOERROR, which
// it returns. Names handled before that one keep what each did to them, so a caller that wants all
// or nothing has to check in a separate pass first, as ImportFiles does.
template <class Each> KVSTATUS ForEachName(const KVText &names, Each each) {
    KVText list(names);
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        KVSTATUS status = each(KVString(list[i]));
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}
} // namespace

// Only the exact texts "." and ".." are refused, so "a..b" and ".profile" pass. The colon is
// refused along with the slashes because "C:x" names a drive on Windows.
int KVIsPlainFileName(const KVString &name) {
    const std::string text = Text(name);
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\:") == std::string::npos;
}

// The empty path is left alone because a "/" put there would turn names relative to the current
// directory into names under the root. "a/b" becomes "a/b/", while "a/b/" stays as it is.
void AddSlash(const KVString &path, KVString *result) {
    std::string text = Text(path);
    if (!text.empty() && text.back() != '/')
        text += '/';
    *result = KVString(reinterpret_cast<const int *>(text.c_str()));
}

// ---- Body ------------------------------------------------------------------------------

KVAppletResourceBody::KVAppletResourceBody(KVDatabaseBody *db, const KVString &name,
                                           const KVString &directory, const KVText &files, KVSTATUS *status)
    : KVNamedDesignBody(db, name, KVNOTETYPE_APPLETRESOURCE, status) {
    FinishNew(db, status, "@CQP34", "sources/kvapplt", __LINE__);
    if (*status != KVNOERROR)
        return;
    // Set before the import so that the first SyncFiles runs in full even when files holds no
    // names.
    fileMarks_ = kListChanged;
    *status = ImportFiles(directory, &files);
}

KVAppletResourceBody::KVAppletResourceBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNamedDesignBody(db, noteHandle, status) {
    FinishExisting(KVNOTETYPEEXT_APPLETRESOURCE, status);
    if (*status != KVNOERROR)
        return;
    // LoadFiles does nothing unless kListChanged is set, and fileMarks_ starts at 0, so the mark
    // has to come first. A successful load clears both marks again.
    fileMarks_ = kListChanged | kOrderChanged;
    *status = LoadFiles();
}

KVSTATUS KVAppletResourceBody::Open(uint32_t openFlags) {
    KVSTATUS status = KVNamedDesignBody::Open(openFlags);
    if (status != KVNOERROR)
        return status;
    // Forces a fresh read of the list. LoadFiles empties files_ first, so file changes marked but
    // not yet synced are dropped by opening again.
    fileMarks_ = kListChanged | kOrderChanged;
    return KVReturnError(LoadFiles());
}

KVSTATUS KVAppletResourceBody::Save(uint16_t updateFlags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // The attachments and the list are brought up to date in the note before the base class saves
    // it. When that fails, the base Save is not called, and the marks still set let a later Save
    // take up the rest.
    KVSTATUS status = SyncFiles();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNamedDesignBody::Save(updateFlags);
}

// Entries marked for removal are found too, which lets ImportFiles turn such an entry back into
// one to attach. The pointer belongs to files_, and because the entries are held by unique_ptr it
// stays valid when the vector grows or is reordered, until the entry itself is dropped.
CodeFile *KVAppletResourceBody::Find(const KVString &name) const {
    for (const auto &file : files_)
        if (KVStringCompare(file->name, name, 0) == 0)
            return file.get();
    return nullptr;
}

KVSTATUS KVAppletResourceBody::LoadFiles() {
    if (!(fileMarks_ & kListChanged))
        return KVNOERROR;
    files_.clear();
    if (HasItem(KVString(kJavaFiles))) {
        KVText names;
        KVSTATUS status = GetItem(KVString(kJavaFiles), &names);
        if (status != KVNOERROR)
            return status;
        // Entries start as kAttached on the word of the stored list alone. Whether the attachment
        // exists is checked only by SyncFiles and ExportFiles.
        for (uint32_t i = 0; i < names.GetCount(); ++i) {
            auto file = std::make_unique<CodeFile>();
            file->name = KVString(names[i]);
            file->state = CodeFile::kAttached;
            files_.push_back(std::move(file));
        }
    }
    fileMarks_ = 0;
    return KVNOERROR;
}

KVSTATUS KVAppletResourceBody::ImportFiles(const KVString &directory, const KVText *names) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (names != nullptr) {
        // Every name is checked before any is marked.
        KVSTATUS status = ForEachName(*names, [](const KVString &name) {
            return KVIsPlainFileName(name) ? KVNOERROR : KVERR_INVALID_PARAMETER;
        });
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // Reached only when the names were accepted, so a refused name leaves the directory and the
    // marks as they were. No file is read here: SyncFiles joins this directory with the names
    // later, so the files must still be there at the save.
    AddSlash(directory, &sourceDirectory_);
    if (names == nullptr) {
        for (auto &file : files_)
            file->state = CodeFile::kToAttach;
    } else {
        ForEachName(*names, [this](const KVString &name) {
            // A listed name keeps its place and only changes state. A name given twice is found
            // the second time, so it enters the list once.
            if (CodeFile *file = Find(name)) {
                file->state = CodeFile::kToAttach;
            } else {
                auto added = std::make_unique<CodeFile>();
                added->name = name;
                added->state = CodeFile::kToAttach;
                files_.push_back(std::move(added));
            }
            return KVNOERROR;
        });
    }
    fileMarks_ |= kListChanged;
    return KVNOERROR;
}

KVSTATUS KVAppletResourceBody::RemoveFiles(const KVText *names) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (names == nullptr) {
        for (auto &file : files_)
            file->state = CodeFile::kToRemove;
        // The entries stay in files_, hidden from GetFilenames, until SyncFiles has deleted their
        // attachments. An import before then can still bring them back.
        fileMarks_ |= kListChanged;
        return KVNOERROR;
    }
    KVSTATUS status = ForEachName(*names, [this](const KVString &name) {
        CodeFile *file = Find(name);
        if (file == nullptr)
            return KVSTATUS(KVERR_JAVA_CODE_IS_MISSING);
        file->state = CodeFile::kToRemove;
        return KVSTATUS(KVNOERROR);
    });
    if (status != KVNOERROR)
        return KVReturnError(status);
    fileMarks_ |= kListChanged;
    return KVNOERROR;
}

KVSTATUS KVAppletResourceBody::ReorderFilename(const KVString &name, unsigned long position) {
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (files_.empty())
        return KVReturnError(KVERR_JAVA_FILE_NOT_IN_LIST);
    // The position is an index into files_ as it stands: with three entries 0 to 2 are accepted,
    // and 2 moves the entry to the end.
    if (position >= files_.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    size_t at = 0;
    while (at < files_.size() && KVStringCompare(files_[at]->name, name, 0) != 0)
        ++at;
    if (at == files_.size())
        return KVReturnError(KVERR_JAVA_FILE_NOT_IN_LIST);
    // Nothing moves, so no mark is set and the next save need not rewrite "$JavaFiles".
    if (at == position)
        return KVNOERROR;
    // The position counts in the finished list, so it needs no adjustment after the erase. Moving
    // A in A, B, C, D to 2 leaves B, C, D, and the insert gives B, C, A, D.
    std::unique_ptr<CodeFile> moved = std::move(files_[at]);
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(at));
    files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(position), std::move(moved));
    fileMarks_ |= kOrderChanged;
    return KVNOERROR;
}

// Files still waiting to be attached are included, so an import shows here before the save. A
// failed Append is thrown as a KVSTATUS, since the return value has no room for it; SyncFiles
// catches it and returns it.
KVText KVAppletResourceBody::GetFilenames() const {
    KVText names;
    for (const auto &file : files_)
        if (file->state != CodeFile::kToRemove) {
            KVSTATUS status = names.Append(file->name);
            if (status != KVNOERROR)
                throw status;
        }
    return names;
}

KVSTATUS KVAppletResourceBody::ExportFiles(const KVString &directory, const KVText *names) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVString target;
    AddSlash(directory, &target);
    KVText all;
    if (names == nullptr) {
        if (files_.empty())
            return KVWARN_NOT_FOUND;
        for (const auto &file : files_)
            all.Append(file->name);
    }
    // Names from the note's list choose where files are written: only plain
    // names are written.
    KVSTATUS status = ForEachName(names != nullptr ? *names : all, [&](const KVString &name) {
        if (!KVIsPlainFileName(name))
            return KVSTATUS(KVERR_INVALID_PARAMETER);
        // The export reads the note's attachments, not the source directory. A newly imported file
        // therefore counts as missing until it is synced, and a file imported again is still
        // written with its old contents. Files written before a failure remain.
        if (!HasAttachment(name))
            return KVSTATUS(KVERR_JAVA_CODE_IS_MISSING);
        return Detach(name, Joined(target, name));
    });
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Works in three steps: attachments, "$JavaFiles", then attachments not listed. With A attached, B
// to remove and C to attach, B's attachment is deleted and C's created, the list becomes A, C, and
// an unlisted attachment D is deleted. A change of order alone runs only the middle step.
// kListChanged is cleared last, so a call after a failure goes through the steps again.
KVSTATUS KVAppletResourceBody::SyncFiles() {
    if (fileMarks_ & kListChanged) {
        for (const auto &file : files_) {
            KVSTATUS status = KVNOERROR;
            switch (file->state) {
            case CodeFile::kAttached:
                // Stops the sync before the list is rewritten with a name that has no attachment
                // behind it.
                if (FindAttachment(file->name) == nullptr)
                    return KVERR_JAVA_CODE_IS_MISSING;
                break;
            case CodeFile::kToAttach: {
                const KVString path = Joined(sourceDirectory_, file->name);
                // The old attachment goes only once the new file is known to
                // be readable.
                KVFile check(path);
                if ((status = check.Open(KVFILEOPENMODE_READ_BINARY)) != KVNOERROR)
                    return status;
                check.Close();
                if (FindAttachment(file->name) != nullptr &&
                    (status = DeleteAttachment(file->name, 1)) != KVNOERROR)
                    return status;
                if ((status = CreateAttachment(path, 0, KVString(""), 1, nullptr)) != KVNOERROR)
                    return status;
                // Recorded file by file, so when a later file fails, the next run only checks that
                // this one is present and does not read its source again.
                file->state = CodeFile::kAttached;
                break;
            }
            case CodeFile::kToRemove:
                // An attachment that is already gone is accepted, since an earlier run may have
                // deleted it and then failed on another file.
                if (FindAttachment(file->name) != nullptr &&
                    (status = DeleteAttachment(file->name, 1)) != KVNOERROR)
                    return status;
                break;
            default:
                return KVERR_INVALID_PARAMETER;
            }
        }
        // Entries are dropped only after the whole loop has succeeded; until then a removed entry
        // keeps its state for a repeated run.
        std::vector<std::unique_ptr<CodeFile>> kept;
        for (auto &file : files_)
            if (file->state != CodeFile::kToRemove)
                kept.push_back(std::move(file));
        files_ = std::move(kept);
    }
    // Declared outside the block because the last step compares the attachments with it.
    // kListChanged also leads into the block below, so the names are filled whenever that step
    // runs.
    KVText names;
    if (fileMarks_ & (kListChanged | kOrderChanged)) {
        KVSTATUS status = KVNOERROR;
        try {
            names = GetFilenames();
        } catch (KVSTATUS thrown) {
            return thrown;
        }
        // An empty list is stored as no item at all, which LoadFiles reads back as no files.
        // Deleting an item that was never there gives KVWARN_NOT_FOUND, which is let through
        // below.
        if (names.GetCount() > 0)
            status = CreateItem(KVString(kJavaFiles), names, kJavaFilesFlags, KVITEMOPTION_REPLACE_SAME_NAME,
                                nullptr);
        else
            status = DeleteItem(KVString(kJavaFiles), 1);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        // Only the order is settled here. kListChanged must stay set, as the next step tests it.
        fileMarks_ &= ~kOrderChanged;
    }
    if (fileMarks_ & kListChanged) {
        // After the save the note holds exactly the listed attachments.
        KVAttachmentArray attachments;
        KVSTATUS status = GetAttachments(&attachments);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        // A note without attachments gives KVWARN_NOT_FOUND and skips the loop. Inside it, the
        // first failure ends the loop through status.
        for (uint32_t i = 0; status == KVNOERROR && i < attachments.GetCount(); ++i) {
            KVAttachment attachment = attachments[i];
            uint32_t index = 0;
            // An empty list holds no entry to look in: nothing is listed.
            KVSTATUS found = names.GetCount() == 0 ? KVSTATUS(KVWARN_NOT_FOUND)
                                                   : names.FindEntry(attachment.GetAttachmentName(), &index);
            if (found == KVWARN_NOT_FOUND)
                status = DeleteAttachment(&attachment, 1);
            else if (found != KVNOERROR)
                status = found;
        }
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        fileMarks_ = 0;
    }
    return KVNOERROR;
}

// ---- Handle ----------------------------------------------------------------------------

#define KV_APPLET_RETURNED(Call)                                                                             \
    if (KVSTATUS status = CheckDesign())                                                                     \
        return KVReturnError(status);                                                                        \
    return GetBody()->Call;

// These four differ only in the call they forward. The macro supplies the whole function body,
// including the last semicolon, and declares its own status inside the if.
KVSTATUS KVAppletResource::ImportFiles(const KVString &directory, const KVText *names){
    KV_APPLET_RETURNED(ImportFiles(directory, names))} KVSTATUS
    KVAppletResource::ExportFiles(const KVString &directory, const KVText *names) const {
        KV_APPLET_RETURNED(ExportFiles(directory, names))} KVSTATUS
    KVAppletResource::RemoveFiles(const KVText *names){KV_APPLET_RETURNED(RemoveFiles(names))} KVSTATUS
    KVAppletResource::ReorderFilename(const KVString &name, unsigned long position){
        KV_APPLET_RETURNED(ReorderFilename(name, position))}
#undef KV_APPLET_RETURNED

KVText KVAppletResource::GetFilenames() const {
    if (KVSTATUS status = CheckDesign())
        throw status;
    return GetBody()->GetFilenames();
}

// ---- Database --------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateApplet(const KVString &name, const KVString &directory, const KVText &files,
                                      KVAppletResource *applet) {
    // CreateIn passes on only the database, the name and the status, so the lambda captures the
    // directory and the file names that the constructor also needs.
    return KVNamedDesignNote::CreateIn(
        this, name,
        [&](KVDatabaseBody *db, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
            return new KVAppletResourceBody(db, text, directory, files, status);
        },
        applet);
}

KV_DATABASE_DESIGN_KIND(AppletExists, GetApplet, DeleteApplet, KVAppletResource, KVNOTETYPE_APPLETRESOURCE)

KVSTATUS KVDatabase::GetApplets(KVAppletResourceArray *applets) const {
    return Forward([&](KVDatabaseBody *db) {
        return db->GetDesignNotes(KVNOTETYPE_APPLETRESOURCE, applets, KVString(), 0);
    });
}

KVSTATUS KVDatabaseBody::CreateApplet(KVAppletResource &source, KVAppletResource *applet) {
    // SyncFiles runs on the source itself: its pending files are attached or removed in its own
    // note and its marks cleared, without a call to its Save. If that fails, no copy is made.
    return KVCopyResource(this, KVCLASSID_AppletResourceBody, source, applet,
                          &KVAppletResourceBody::SyncFiles);
}
