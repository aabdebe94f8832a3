// Java applets: the applet body, its files as note attachments, and the
// handle.
#include "kvapi/richtext/objects/kvrtjava.h"

#include <cstring>
#include <string>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvrthots.h"

// Keeps a Java applet's file list, the note attachments that hold the files and the applet's
// stored hotspot record in step. The body does the work: links_ names the files,
// object_.StorageLinkCount counts them, and RewriteHotspotRecord carries a change into the record.
// File operations first find the note through the applet's rich text, so an applet must be
// inserted before files can be imported. The handle, container and rich-text classes forward to
// the body, and the container form builds, inserts and then fills an applet. Copying to another
// note moves the files separately, name by name.
char DefaultCodeBaseString[17] = "folio:///./$FILE";

namespace {
// A null text and a text of length 0 both count as blank. Spaces are not looked at: " " has length
// 1 and is not blank.
bool Blank(const KVString &text) {
    return text.IsNull() || text.GetBufLength() == 0;
}

// A file name that stays inside the directory it is joined to: no
// separators, not "." or "..".
bool SafeName(const KVString &name) {
    // The null and length tests come first, so memchr never gets a null pointer. Both separators
    // are refused on every platform: "a/b" and "a\b" fail, while "..a" passes because only the
    // exact names "." and ".." are excluded.
    const char *p = name.GetTextPtr();
    const uint32_t length = name.GetBufLength();
    if (p == nullptr || length == 0 || std::memchr(p, '/', length) != nullptr ||
        std::memchr(p, '\\', length) != nullptr)
        return false;
    return !(name == ".") && !(name == "..");
}

// Adds a slash only where the directory does not end in one: "/tmp/a" and "/tmp/a/" joined with
// "X.class" both give "/tmp/a/X.class". An empty directory would give "/X.class", at the root, so
// the callers here refuse a blank directory before they join.
KVString JoinPath(const KVString &directory, const KVString &name) {
    std::string path(directory.GetTextPtr(), directory.GetBufLength());
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(name.GetTextPtr(), name.GetBufLength());
    // The cast only fits the pointer type the constructor asks for; the length passed with it
    // still counts bytes, not ints.
    return KVString(reinterpret_cast<const int *>(path.data()), static_cast<uint32_t>(path.size()));
}
} // namespace

// Sets the type alone: unlike the next constructor it fills in no defaults and writes no record.
KVRTJavaAppletBody::KVRTJavaAppletBody(Empty) : KVActiveObjectBody(KVActiveObjectBody::Empty(), 0) {
    SetRTType(KVRTTYPE_JAVAAPPLET);
}

// Builds a new applet with its default fields and writes its first record at once. A failure of
// that write is thrown as a KVSTATUS, which the handle's making macro catches and turns into a
// returned status.
KVRTJavaAppletBody::KVRTJavaAppletBody(uint16_t signature) : KVActiveObjectBody(signature) {
    SetRTType(KVRTTYPE_JAVAAPPLET);
    // Clearing the whole structure starts StorageLinkCount at 0; ImportFile and RemoveFile then
    // step it by one for each file. The fields set below must come after this, or they would be
    // wiped.
    std::memset(&object_, 0, sizeof object_);
    object_.ObjectType = 1;
    object_.Width = 200;
    object_.Height = 200;
    // The length comes from strlen, so the closing NUL of the 17-byte array is left out and 16
    // characters are taken.
    codeBase_ = KVString(reinterpret_cast<const int *>(DefaultCodeBaseString),
                         static_cast<uint32_t>(std::strlen(DefaultCodeBaseString)));
    // Must stay last: the record is written from the fields set above.
    KVSTATUS status = RewriteHotspotRecord();
    if (status != KVNOERROR)
        throw status;
}

// The applet of a loaded value: the base works over the record and only the type is set here. No
// default size or code base is put in, and the record is not rewritten.
KVRTJavaAppletBody::KVRTJavaAppletBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVActiveObjectBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_JAVAAPPLET);
}

KVText KVRTJavaAppletBody::GetFilenames() const {
    KVText names;
    // Works on a copy because this method is const and the list's subscript operator is not usable
    // on a const list. The names come out in list order, the order ReorderFilename changes.
    KVActiveObjectInternalLinks links = links_;
    for (uint32_t i = 0; i < links.GetCount(); ++i)
        names.Append(links[i].GetLinkString());
    return names;
}

KVSTATUS KVRTJavaAppletBody::SetBaseClassName(const KVString &name) {
    return SetStringField(&code_, name);
}

KVSTATUS KVRTJavaAppletBody::SetObjectName(const KVString &name) {
    return SetStringField(&objectName_, name);
}

// Goes from the applet to its rich-text item and on to the note. An item without a body and an
// item in no note both end as KVERR_NOT_NOTE_ITEM, so on KVNOERROR the pointer is not null. It is
// a plain pointer: no counted handle is passed to the caller.
KVSTATUS KVRTJavaAppletBody::FindNote(KVNoteBody **note) const {
    KVRichText item;
    KVSTATUS status = GetRichTextItem(&item);
    if (status != KVNOERROR)
        return status;
    *note = item.GetRichTextBody() != nullptr ? item.GetRichTextBody()->GetNoteBody() : nullptr;
    return *note == nullptr ? KVReturnError(KVERR_NOT_NOTE_ITEM) : KVNOERROR;
}

// Attaches the file to the note under its own name, then lists it, counts it and rewrites the
// record. Every refusal comes before the first change; a failure after the attachment is made is
// undone step by step.
KVSTATUS KVRTJavaAppletBody::ImportFile(const KVString &name, const KVString &directory) {
    if (Blank(name) || Blank(directory) || !SafeName(name))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // FindName answers 0xFFFFFFFF for a name that is not in the list, so any other value means the
    // applet already has the file. Replacing such a file is ReimportFile's task.
    if (links_.FindName(name) != 0xFFFFFFFFu)
        return KVReturnError(KVERR_OBJECT_ALREADY_IN_LIST);
    KVNoteBody *note = nullptr;
    KVSTATUS status = FindNote(&note);
    if (status != KVNOERROR)
        return status;
    // An attachment of that name that is no file of this applet belongs to
    // something else of the note: it is not replaced.
    if (note->FindAttachment(name) != nullptr)
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    KVAttachment attached;
    status = note->CreateJavaAttachment(JoinPath(directory, name), name, &attached);
    if (status != KVNOERROR)
        return status;
    // From here the list, the count and the record must change together. With two files listed,
    // the append makes three and the count goes to 3; if the record cannot be rewritten, the count
    // returns to 2 and entry 3 - 1 = 2, the one just added, is deleted.
    status = links_.Append(KVActiveObjectInternalLink(name));
    if (status == KVNOERROR) {
        ++object_.StorageLinkCount;
        status = RewriteHotspotRecord();
        if (status != KVNOERROR) {
            --object_.StorageLinkCount;
            links_.Delete(links_.GetCount() - 1, 1);
        }
    }
    // Reached for a failed append as well as a failed rewrite. The caller gets the status of that
    // first failure, not the outcome of this delete.
    if (status != KVNOERROR)
        note->DeleteAttachment(name, 0); // the list and the note stay in step
    return status;
}

// Stops at the first file that fails and returns its status. Files imported before it stay in the
// applet, so a repeated call with the same names meets KVERR_OBJECT_ALREADY_IN_LIST at the first
// of them.
KVSTATUS KVRTJavaAppletBody::ImportFiles(const KVText &names, const KVString &directory) {
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        KVSTATUS status = ImportFile(KVString(names[i]), directory);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Replaces the attachment of a file the applet already lists. The list and the count keep their
// values; only the note's attachment is exchanged, and the record is written again at the end.
KVSTATUS KVRTJavaAppletBody::ReimportFile(const KVString &name, const KVString &directory) {
    if (Blank(name) || Blank(directory))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (links_.FindName(name) == 0xFFFFFFFFu)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    // Tested after the look-up, so an unlisted "a/b" answers KVERR_JAVA_CODE_IS_MISSING and a
    // listed one KVERR_INVALID_PARAMETER. ImportFile lets no such name in, but the list of a
    // loaded applet did not go through ImportFile.
    if (!SafeName(name))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVNoteBody *note = nullptr;
    KVSTATUS status = FindNote(&note);
    if (status != KVNOERROR)
        return status;
    // The new file goes in under a passing name first, so that a file that
    // cannot be read leaves the old attachment in place.
    const std::string held = std::string("~reimport~") + std::string(name.GetTextPtr(), name.GetBufLength());
    // For "X.class" the passing name is "~reimport~X.class". It is used for the note attachment
    // alone and never enters links_.
    const KVString passing(reinterpret_cast<const int *>(held.data()), static_cast<uint32_t>(held.size()));
    KVAttachment attached;
    status = note->CreateJavaAttachment(JoinPath(directory, name), passing, &attached);
    if (status != KVNOERROR)
        return status;
    // A listed file whose attachment is already gone skips the delete and is still stored anew, so
    // reimporting also brings back a missing attachment.
    if (note->FindAttachment(name) != nullptr)
        status = note->DeleteAttachment(name, 0);
    if (status == KVNOERROR)
        status = note->DeleteAttachment(passing, 0);
    // The file is read from the directory a second time, now under its real name, so it must still
    // be there after the trial copy has been made and deleted.
    if (status == KVNOERROR)
        status = note->CreateJavaAttachment(JoinPath(directory, name), name, &attached);
    if (status != KVNOERROR)
        return status;
    return RewriteHotspotRecord();
}

KVSTATUS KVRTJavaAppletBody::ReimportAllFiles(const KVString &directory) {
    // ReimportFile neither adds nor removes list entries, so the index stays good through the
    // loop. The first failure ends it, and files before that one keep their new contents.
    for (uint32_t i = 0; i < links_.GetCount(); ++i) {
        KVSTATUS status = ReimportFile(links_[i].GetLinkString(), directory);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Here path is the full path of the file to write, not a directory, and the name is not joined to
// it. The name must be both in the applet's list and among the note's attachments; either one
// missing gives KVERR_JAVA_CODE_IS_MISSING.
KVSTATUS KVRTJavaAppletBody::ExportFile(const KVString &name, const KVString &path) const {
    if (links_.FindName(name) == 0xFFFFFFFFu)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    if (Blank(path))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVNoteBody *note = nullptr;
    KVSTATUS status = FindNote(&note);
    if (status != KVNOERROR)
        return status;
    if (note->FindAttachment(name) == nullptr)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    return note->Detach(name, path);
}

KVSTATUS KVRTJavaAppletBody::ExportAllFiles(const KVString &directory) const {
    // An applet without files succeeds before the directory is looked at, so even a blank
    // directory is accepted then.
    if (links_.GetCount() == 0)
        return KVNOERROR;
    if (Blank(directory))
        return KVReturnError(KVERR_INVALID_PARAMETER); // a status, never thrown past the caller
    for (uint32_t i = 0; i < links_.GetCount(); ++i) {
        // The cast is needed only because the subscript is not const; the entry is read and not
        // changed.
        const KVString name = const_cast<KVActiveObjectInternalLinks &>(links_)[i].GetLinkString();
        // Each name becomes part of a path to write to, and names from a loaded record may contain
        // separators. The test keeps the file within the given directory; a name that fails it
        // ends the export, with the files before it already written.
        if (!SafeName(name))
            return KVReturnError(KVERR_INVALID_PARAMETER);
        KVSTATUS status = ExportFile(name, JoinPath(directory, name));
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVRTJavaAppletBody::RemoveFile(const KVString &name) {
    if (Blank(name))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The index is used again for the delete further down. Nothing between the two may change
    // links_, or another entry would be removed.
    const uint32_t index = links_.FindName(name);
    if (index == 0xFFFFFFFFu)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    KVNoteBody *note = nullptr;
    KVSTATUS status = FindNote(&note);
    if (status != KVNOERROR)
        return status;
    // A file the note no longer holds is reported and stays listed.
    if (note->FindAttachment(name) == nullptr)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    // The attachment goes first: if the note refuses the delete, the list, the count and the
    // record are all still as they were.
    status = note->DeleteAttachment(name, 0);
    if (status != KVNOERROR)
        return status;
    status = links_.Delete(index, 1);
    if (status != KVNOERROR)
        return status;
    --object_.StorageLinkCount;
    return RewriteHotspotRecord();
}

KVSTATUS KVRTJavaAppletBody::RemoveAllFiles() {
    // RemoveFile shortens the list, so the entry to remove is always the first. The loop ends
    // because RemoveFile returns KVNOERROR only after deleting an entry, and any other status
    // leaves the loop.
    while (links_.GetCount() > 0) {
        KVSTATUS status = RemoveFile(links_[0].GetLinkString());
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Only the order of the list and the record change; the note's attachments are not touched, so the
// applet need not lie in a note.
KVSTATUS KVRTJavaAppletBody::ReorderFilename(const KVString &name, unsigned long position) {
    if (position >= links_.GetCount())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    const uint32_t index = links_.FindName(name);
    if (index == 0xFFFFFFFFu)
        return KVReturnError(KVERR_NOT_FOUND);
    // A copy of the link, since the delete below takes the entry out of the list before it is put
    // back.
    const KVActiveObjectInternalLink link = links_[index];
    // The position is the file's index in the finished list. Moving a to 2 in a, b, c: the delete
    // leaves b, c and the insert at 2 gives b, c, a. As position is below the old count, it is at
    // most the length of the shortened list, so the insert can append but not leave a gap.
    KVSTATUS status = links_.Delete(index, 1);
    if (status == KVNOERROR)
        status = links_.Insert(position, link);
    return status != KVNOERROR ? status : RewriteHotspotRecord();
}

// --- Handle ------------------------------------------------------------------------------------

KVRTJavaApplet::KVRTJavaApplet(const KVRTObject &other) : KVActiveObject(other) {
    // The base's test took any active object: a plain one is no applet.
    ValidateRTType(other);
}

// The base operator is named in full; a plain assignment of other here would call this same
// operator again without end.
KVRTJavaApplet &KVRTJavaApplet::operator=(const KVRTObject &other) {
    KVRTObject::operator=(other);
    return *this;
}

KVRTJavaApplet &KVRTJavaApplet::operator=(KVRTJavaAppletBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVRTJavaApplet &KVRTJavaApplet::operator=(const KVRTJavaApplet &other) {
    KVRTObject::operator=(other);
    return *this;
}

void KVRTJavaApplet::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// A null body passes, so a handle may be empty. A body of another type throws
// KVERR_INVALID_CONVERSION.
void KVRTJavaApplet::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_JAVAAPPLET))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// Gives an empty handle a new applet body the first time one is needed, and returns the existing
// body afterwards. The body's constructor can throw, so callers need a try block around this call.
KVRTJavaAppletBody *KVRTJavaApplet::MadeBody() {
    if (GetBody() == nullptr)
        KVRTObject::operator=(new KVRTJavaAppletBody(uint16_t(SIG_CD_HOTSPOTBEGIN)));
    return GetRTJavaAppletBody();
}

// For calls that may start from an empty handle. MadeBody stands inside the try, so a status
// thrown while the body is built, or a lack of memory, comes back as a returned status.
#define KV_APPLET_MAKE(Call)                                                                                 \
    try {                                                                                                    \
        return MadeBody()->Call;                                                                             \
    } catch (KVSTATUS status) {                                                                              \
        return KVReturnError(status);                                                                        \
    } catch (const std::bad_alloc &) {                                                                       \
        return KVReturnError(KVERR_NO_MEMORY);                                                               \
    }
// For calls that make sense only on an existing applet: an empty handle is an error and no body is
// made. There is no try here, so anything the body throws goes on to the caller.
#define KV_APPLET_FORWARD(Call)                                                                              \
    if (GetBody() == nullptr)                                                                                \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return GetRTJavaAppletBody()->Call;

KVSTATUS KVRTJavaApplet::ImportFile(const KVString &n, const KVString &d){
    // On an empty handle this makes a body, but the import still fails, as an applet not yet
    // inserted has no note for FindNote to find.
    KV_APPLET_MAKE(ImportFile(n, d))} KVSTATUS KVRTJavaApplet::ImportFiles(const KVText &n,
                                                                           const KVString &d){
    KV_APPLET_MAKE(ImportFiles(n, d))} KVSTATUS KVRTJavaApplet::ReimportFile(const KVString &n,
                                                                             const KVString &d){
    KV_APPLET_MAKE(ReimportFile(n, d))} KVSTATUS KVRTJavaApplet::ReimportAllFiles(const KVString &d){
    KV_APPLET_MAKE(ReimportAllFiles(d))} KVSTATUS KVRTJavaApplet::SetBaseClassName(const KVString &n){
    KV_APPLET_MAKE(SetBaseClassName(n))} KVSTATUS KVRTJavaApplet::SetObjectName(const KVString &n){
    KV_APPLET_MAKE(SetObjectName(n))} KVSTATUS KVRTJavaApplet::ExportFile(const KVString &n,
                                                                          const KVString &p) const {
    KV_APPLET_FORWARD(ExportFile(n, p))} KVSTATUS KVRTJavaApplet::ExportAllFiles(const KVString &d) const {
    KV_APPLET_FORWARD(ExportAllFiles(d))} KVSTATUS KVRTJavaApplet::RemoveFile(const KVString &n){
    KV_APPLET_FORWARD(RemoveFile(n))} KVSTATUS KVRTJavaApplet::RemoveAllFiles(){
    KV_APPLET_FORWARD(RemoveAllFiles())} KVSTATUS KVRTJavaApplet::ReorderFilename(const KVString &n,
                                                                                  unsigned long p){
    KV_APPLET_FORWARD(ReorderFilename(n, p))}
#undef KV_APPLET_MAKE
#undef KV_APPLET_FORWARD

KVString KVRTJavaApplet::GetBaseClassName() const {
    // The cast is unchecked: it relies on the handle holding applet bodies only, the rule
    // ValidateRTType states.
    return static_cast<KVRTJavaAppletBody *>(GetActiveObjectBody())->GetBaseClassName();
}

KVString KVRTJavaApplet::GetObjectName() const {
    return static_cast<KVRTJavaAppletBody *>(GetActiveObjectBody())->GetObjectName();
}

KVText KVRTJavaApplet::GetFilenames() const {
    return static_cast<KVRTJavaAppletBody *>(GetActiveObjectBody())->GetFilenames();
}

// --- Container forms ---------------------------------------------------------------------------

namespace {
// Makes the applet, inserts it at the cursor and then brings its files in
// (importing needs the note, which the applet has only once inserted).
template <class Import>
KVSTATUS CreateApplet(KVRTContainerBody *container, const KVString &baseClass, const KVString *alternateText,
                      KVRTCursor *cursor, KVRTJavaApplet *result, Import import) {
    // Starts as an empty handle; SetBaseClassName makes the body. Nothing has been inserted yet if
    // this or the alternate text fails, so the container is then unchanged.
    KVRTJavaApplet applet;
    KVSTATUS status = applet.SetBaseClassName(baseClass);
    if (status == KVNOERROR && alternateText != nullptr)
        status = applet.SetAlternateText(*alternateText);
    if (status != KVNOERROR)
        return status;
    // A null cursor: at the end.
    KVRTCursor end;
    // The end cursor is asked for only when the caller gave none; status is assigned inside the
    // condition and keeps the failure to return.
    if (cursor == nullptr && (status = container->GetEndCursor(&end)) != KVNOERROR)
        return status;
    KVRTObject inserted;
    status = container->Insert(applet, cursor != nullptr ? cursor : &end, &inserted);
    if (status != KVNOERROR)
        return status;
    // The import must work on the object Insert reports as inserted, not on the applet made above.
    // The result is set before the import, so the caller holds the placed applet even when a file
    // fails; the applet then stays in the container.
    KVRTJavaApplet placed(inserted);
    if (result != nullptr)
        *result = placed;
    return import(placed);
}
} // namespace

KVSTATUS KVRTContainerBody::CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor,
                                             KVRTJavaApplet *result) {
    // The null alternate text means SetAlternateText is not called at all, which differs from
    // passing an empty text. The import step does nothing, so this form needs no note for files.
    return CreateApplet(this, baseClass, nullptr, cursor, result, [](KVRTJavaApplet &) { return KVNOERROR; });
}

KVSTATUS KVRTContainerBody::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                             const KVString &file, const KVString &directory,
                                             KVRTCursor *cursor, KVRTJavaApplet *result) {
    return CreateApplet(this, baseClass, &alternateText, cursor, result,
                        [&](KVRTJavaApplet &applet) { return applet.ImportFile(file, directory); });
}

KVSTATUS KVRTContainerBody::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                             const KVText &files, const KVString &directory,
                                             KVRTCursor *cursor, KVRTJavaApplet *result) {
    // With several files the import stops at the first failure; the applet and the files imported
    // before it remain.
    return CreateApplet(this, baseClass, &alternateText, cursor, result,
                        [&](KVRTJavaApplet &applet) { return applet.ImportFiles(files, directory); });
}

KVSTATUS KVRTContainer::CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor,
                                         KVRTJavaApplet *result) {
    // The handle form only adds the test for a null body; the work and the other statuses come
    // from the body's form.
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateJavaApplet(baseClass, cursor, result);
}

KVSTATUS KVRTContainer::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                         const KVString &file, const KVString &directory, KVRTCursor *cursor,
                                         KVRTJavaApplet *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr
               ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
               : body->CreateJavaApplet(baseClass, alternateText, file, directory, cursor, result);
}

KVSTATUS KVRTContainer::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                         const KVText &files, const KVString &directory, KVRTCursor *cursor,
                                         KVRTJavaApplet *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr
               ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
               : body->CreateJavaApplet(baseClass, alternateText, files, directory, cursor, result);
}

// --- Rich-text item forwards --------------------------------------------------------------------

KVSTATUS KVRichTextBody::CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor,
                                          KVRTJavaApplet *result) {
    // The applet goes into the container OnTop supplies, with the cursor and result passed through
    // unchanged. The lambda captures by reference, so it must not be kept beyond this call.
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateJavaApplet(baseClass, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                          const KVString &file, const KVString &directory, KVRTCursor *cursor,
                                          KVRTJavaApplet *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateJavaApplet(baseClass, alternateText, file, directory, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                          const KVText &files, const KVString &directory, KVRTCursor *cursor,
                                          KVRTJavaApplet *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateJavaApplet(baseClass, alternateText, files, directory, cursor, result);
    });
}

namespace {
// Holds the null-handle test for the three forms below; call runs only with a body.
template <class Call> KVSTATUS OnRichText(KVRichTextBody *body, Call call) {
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}
} // namespace

KVSTATUS KVRichText::CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor, KVRTJavaApplet *result) {
    return OnRichText(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateJavaApplet(baseClass, cursor, result); });
}

KVSTATUS KVRichText::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                      const KVString &file, const KVString &directory, KVRTCursor *cursor,
                                      KVRTJavaApplet *result) {
    return OnRichText(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateJavaApplet(baseClass, alternateText, file, directory, cursor, result);
    });
}

KVSTATUS KVRichText::CreateJavaApplet(const KVString &baseClass, const KVString &alternateText,
                                      const KVText &files, const KVString &directory, KVRTCursor *cursor,
                                      KVRTJavaApplet *result) {
    return OnRichText(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateJavaApplet(baseClass, alternateText, files, directory, cursor, result);
    });
}

// --- Files of a copy ---------------------------------------------------------------------------

KVSTATUS KVRTJavaAppletBody::CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Works on a copy of the list, so the loop does not depend on links_ while attachments are
    // being made.
    KVActiveObjectInternalLinks links = links_;
    for (uint32_t i = 0; i < links.GetCount(); ++i) {
        KVSTATUS status = CopyOneEmbeddedObject(source, links[i].GetLinkString(), to);
        if (status != KVNOERROR)
            return status;
    }
    // The files are the receiving note's now.
    origin_.clear();
    return KVNOERROR;
}

// Brings one file into the receiving note under the same name, so the copied applet's list and
// record need no change. A missing source attachment is passed over, which lets the remaining
// files still be copied.
KVSTATUS KVRTJavaAppletBody::CopyOneEmbeddedObject(KVNoteBody *source, const KVString &name,
                                                   const KVRichText &to) {
    KVAttachment attachment;
    KVSTATUS status = GetOriginalAttachment(source, name, &attachment);
    if (status == KVWARN_NOT_FOUND)
        return KVNOERROR; // the source no longer has it: nothing to copy
    if (status != KVNOERROR)
        return status;
    KVNoteBody *note = nullptr;
    if ((status = KVRTReceivingNote(to, &note)) != KVNOERROR)
        return status;
    // Already the receiving note's own file.
    if (attachment.GetNote().GetNoteBody() == note)
        return KVNOERROR;
    // This must follow the same-note test above. When source and receiver are one note, the
    // attachment found here would be the very one to copy, and deleting it would destroy the
    // source. In a different note, an attachment of that name is replaced.
    if (note->FindAttachment(name) != nullptr && (status = note->DeleteAttachment(name, 0)) != KVNOERROR)
        return KVReturnError(status);
    KVAttachment copy;
    status = note->CreateAttachment(attachment, &name, &copy);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTJavaAppletBody::GetOriginalAttachment(KVNoteBody *source, const KVString &name,
                                                   KVAttachment *attachment) {
    if (attachment == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    // Declared outside the block because source may point to the body this handle holds; the
    // handle must live until the look-up below is done.
    KVNote original;
    if (source == nullptr) {
        // KVWARN_NOT_FOUND is let through: a note that cannot be found leaves source null, and the
        // look-up below answers KVWARN_NOT_FOUND for a null note. Other failures are returned as
        // they are.
        KVSTATUS status = GetOriginalNote(original);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        source = original.GetNoteBody();
    }
    return KVRTNoteAttachment(source, name, attachment);
}
