// The Java code set of a Java agent as "$AssistAction" stores it: the Java
// record, then the base class name, the code path, the file list and the
// library list (entries separated by one NUL, ended by two).
#include <cstring>

#include "folio/agent.h"
#include "folio/ods.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/notes/kvattach.h"

namespace {

// Copies by byte count, so a NUL inside the string is kept. PlainName depends on that to find one.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}
// The reverse of Bytes: the size passed is a count of bytes, not of characters.
KVString FromBytes(const std::string &s) {
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

bool Empty(const KVString &s) {
    return s.IsNull() || s.GetByteCount() == 0;
}

// The entries "a" and "b" become the five bytes a, NUL, b, NUL, NUL. An empty list still takes two
// bytes, the closing NULs.
std::string EncodeList(const std::vector<KVString> &entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out.push_back('\0');
        out += Bytes(entries[i]);
    }
    out.append(2, '\0');
    return out;
}

// The entries of a stored list, each trimmed of white space; empty ones
// are dropped.
std::vector<KVString> DecodeList(const std::string &bytes) {
    // For the bytes a, NUL, b, NUL, NUL the loop finds "a", "b" and an empty entry, which is
    // dropped. A list without its closing NULs is accepted too: the last entry then runs to the
    // end of the bytes.
    std::vector<KVString> out;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        std::string entry = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An entry of nothing but white space has no first character to keep. It is made empty
        // here because substr would throw if given npos as its start.
        const size_t first = entry.find_first_not_of(" \t\r\n");
        entry = first == std::string::npos
                    ? std::string()
                    : entry.substr(first, entry.find_last_not_of(" \t\r\n") - first + 1);
        if (!entry.empty())
            out.push_back(FromBytes(entry));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// A name from a list is read from and written to the directory joined with
// it, so it may name subdirectories below that directory but never leave
// it: no absolute name, no empty, "." or ".." part, no backslash.
bool PlainName(const KVString &name) {
    // Splits the name at each slash and tests the parts one by one. "a/B.java" passes; "/a",
    // "a//b" and "a/" fail on an empty part, and "a/../b" fails on "..".
    const std::string b = Bytes(name);
    // A NUL is refused because it separates the entries of a stored list, so a name holding one
    // would come back from DecodeList as two.
    if (b.empty() || b.find_first_of("\\") != std::string::npos || b.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = b.find('/', start);
        const std::string part =
            b.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace

namespace {
// The order is source, object, resource. The archive constructor and ReimportAllFiles index this
// array in step with their own arrays of paths, so all of them must change together.
const char *const kArchiveNames[] = {"%%source%%.jar", "%%object%%.jar", "%%resource%%.jar"};

// The attachment that holds a listed file: named by the name's last part.
KVString Leaf(const KVString &name) {
    // "src/Main.java" gives "Main.java"; a name without a slash is returned as it is.
    const std::string b = Bytes(name);
    const size_t slash = b.rfind('/');
    return slash == std::string::npos ? name : FromBytes(b.substr(slash + 1));
}
} // namespace

// A constructor cannot return a status, so a name that SetFileList refuses is thrown as a
// KVSTATUS. A null libraries pointer leaves the library list empty.
KVAgentJava::KVAgentJava(const KVString &baseClass, const KVString &codePath, const KVText &filenames,
                         KVNoteBody *body, const KVText *libraries)
    : baseClass_(baseClass), codePath_(codePath), noteBody_(body) {
    if (KVSTATUS status = SetFileList(filenames))
        throw status;
    if (libraries != nullptr)
        libraries_ = KVTextEntries(*libraries);
}

// Builds the set from up to three archives. The members ending in Jar_ keep the paths on disk for
// ReimportAllFiles, while files_ gets the fixed archive names under which they are attached.
KVAgentJava::KVAgentJava(const KVString &baseClass, const KVString &codePath, const KVString &sourceJar,
                         KVNoteBody *body, const KVString *objectJar, const KVString *resourceJar,
                         const KVText *libraries)
    : baseClass_(baseClass), codePath_(codePath), imported_(0), noteBody_(body) {
    // A path that is null or empty adds nothing. With a source and a resource archive but no
    // object archive, files_ holds two names, in that order.
    const KVString *paths[] = {&sourceJar, objectJar, resourceJar};
    KVString *kept[] = {&sourceJar_, &objectJar_, &resourceJar_};
    for (size_t i = 0; i < 3; ++i)
        if (paths[i] != nullptr && paths[i]->GetByteCount() != 0) {
            *kept[i] = *paths[i];
            files_.push_back(KVString(kArchiveNames[i]));
        }
    if (libraries != nullptr)
        libraries_ = KVTextEntries(*libraries);
}

KVAgentJava::KVAgentJava(const KVAgentJava &other) {
    *this = other;
}

KVAgentJava &KVAgentJava::operator=(const KVAgentJava &other) {
    baseClass_ = other.baseClass_;
    codePath_ = other.codePath_;
    files_ = other.files_;
    libraries_ = other.libraries_;
    imported_ = other.imported_;
    // Only the pointer is copied, so both sets are bound to the same note body, and saving either
    // one writes to the same items.
    noteBody_ = other.noteBody_;
    return *this;
}

// A setter keeps its value and writes the description again; unbound, it
// keeps the value and answers that nothing is bound.
KVSTATUS KVAgentJava::SetBaseClassName(const KVString &name) {
    // The check comes before the assignment, so a refused name leaves the old one in place.
    if (Empty(name))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    baseClass_ = name;
    return SaveJavaCodeInfo();
}
KVSTATUS KVAgentJava::SetCodePath(const KVString &path) {
    if (Empty(path))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    codePath_ = path;
    return SaveJavaCodeInfo();
}
// Unlike SetLibraryList, this one also writes the description to the note.
KVSTATUS KVAgentJava::SetLibraryNames(const KVText &libraries) {
    libraries_ = KVTextEntries(libraries);
    return SaveJavaCodeInfo();
}
// Any nonzero value is stored as 1. For an agent, the save also brings the note's source letter in
// line with it.
KVSTATUS KVAgentJava::SetIsImportedJava(int imported) {
    imported_ = imported ? 1 : 0;
    return SaveJavaCodeInfo();
}
// Changes the set in memory only. Every name is checked before files_ is replaced, so one bad name
// leaves the whole old list in place.
KVSTATUS KVAgentJava::SetFileList(const KVText &files) {
    std::vector<KVString> entries = KVTextEntries(files);
    for (const KVString &f : entries)
        if (!PlainName(f))
            return KVReturnError(KVERR_INVALID_PARAMETER);
    files_ = entries;
    return KVNOERROR;
}
// Changes the set in memory only; a later save carries it to the note.
KVSTATUS KVAgentJava::SetLibraryList(const KVText &libraries) {
    libraries_ = KVTextEntries(libraries);
    return KVNOERROR;
}

// Lays out the record, then the four parts in the order of its length fields, which Read relies
// on. The string in out is touched only after the size checks have passed.
KVSTATUS KVAgentJava::Write(std::string *out) const {
    const std::string parts[4] = {Bytes(baseClass_), Bytes(codePath_), EncodeList(files_),
                                  EncodeList(libraries_)};
    // The total counts the record as well. Parts of 10 and 5 bytes with two empty lists, 2 bytes
    // each, add 19 to the record's length.
    size_t total = ODSLength(ODS_ACTIONJAVA);
    for (const std::string &p : parts) {
        // Each part's length is stored in a WORD, so a longer one would be cut down by the casts
        // below.
        if (p.size() > 0xFFFF)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        total += p.size();
    }
    // The total goes into the WORD Header.Length, and the limit keeps it below what that field can
    // hold.
    if (total > 0xFFF0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    ODS_ACTIONJAVA_REC rec{};
    rec.Header.Signature = SIG_ACTION_JAVA;
    rec.Header.Length = static_cast<WORD>(total);
    rec.ClassNameLength = static_cast<WORD>(parts[0].size());
    rec.CodePathLength = static_cast<WORD>(parts[1].size());
    rec.FileListLength = static_cast<WORD>(parts[2].size());
    rec.LibraryListLength = static_cast<WORD>(parts[3].size());
    // The string is sized first because ODSWriteMemory writes into existing bytes. p is not used
    // after this, as the appends below may move the buffer.
    out->assign(ODSLength(ODS_ACTIONJAVA), '\0');
    void *p = out->data();
    ODSWriteMemory(&p, ODS_ACTIONJAVA, &rec, 1);
    for (const std::string &part : parts)
        *out += part;
    return KVNOERROR;
}

// Does not check the signature, which LoadJavaCodeInfo does before calling. Bytes after the fourth
// part are ignored.
KVSTATUS KVAgentJava::Read(const char *data, uint32_t length) {
    if (length < ODSLength(ODS_ACTIONJAVA))
        return KVERR_OFFSET_OUT_OF_RANGE;
    ODS_ACTIONJAVA_REC rec{};
    void *p = const_cast<char *>(data);
    ODSReadMemory(&p, ODS_ACTIONJAVA, &rec, 1);
    const size_t lengths[4] = {rec.ClassNameLength, rec.CodePathLength, rec.FileListLength,
                               rec.LibraryListLength};
    size_t at = ODSLength(ODS_ACTIONJAVA);
    std::string parts[4];
    for (size_t i = 0; i < 4; ++i) {
        // The value at never exceeds length, so the subtraction cannot wrap. If 10 bytes remain
        // and a part claims 12, the description is refused instead of being read past its end.
        if (lengths[i] > length - at)
            return KVERR_OFFSET_OUT_OF_RANGE;
        parts[i].assign(data + at, lengths[i]);
        at += lengths[i];
    }
    // Members are set only after all four parts have been found to fit, so a truncated description
    // leaves the set unchanged.
    baseClass_ = FromBytes(parts[0]);
    codePath_ = FromBytes(parts[1]);
    files_.clear();
    for (const KVString &f : DecodeList(parts[2]))
        if (PlainName(f)) // a stored name that names a directory is dropped
            files_.push_back(f);
    libraries_ = DecodeList(parts[3]);
    return KVNOERROR;
}

// --- The code set on its note ---------------------------------------------------------------

namespace {

constexpr uint16_t kDataTypeAssistAction = 16;
constexpr uint16_t kDataTypeObjectCode = 20;

// The bound body, open; else the status that says why not.
KVSTATUS OpenBody(KVNoteBody *body) {
    // The null test must come first, since IsOpen is called through the pointer.
    if (body == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (!body->IsOpen())
        return KVERR_NOTE_CLOSED;
    return KVNOERROR;
}

// The bound body of an agent or a script library, open.
KVSTATUS OpenHolder(KVNoteBody *body) {
    // A null body skips the class test and gets its status from OpenBody. A body of another class
    // is refused before anyone asks whether it is open.
    if (body != nullptr && body->GetClassID() != KVCLASSID_AgentBody &&
        body->GetClassID() != KVCLASSID_ScriptLibraryBody)
        return KVERR_NOTE_MISMATCH;
    return OpenBody(body);
}

} // namespace

KVSTATUS KVAgentJava::LoadJavaCodeInfo() {
    if (KVSTATUS status = OpenHolder(noteBody_))
        return KVReturnError(status);
    // The class decides three things below: which type check applies, where the description
    // starts, and which cast is valid. OpenHolder has already narrowed it to an agent or a script
    // library.
    const bool agent = noteBody_->GetClassID() == KVCLASSID_AgentBody;
    if (agent) {
        if (static_cast<const KVAgentBody *>(noteBody_)->GetActionType(0) != KVACTIONTYPE_JAVA)
            return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    } else {
        KVSCRIPTLIBRARYTYPE kind = KVSCRIPTLIBRARYTYPE_ORIELSCRIPT;
        // GetType may throw a KVSTATUS; it is caught here so that callers of this method get it as
        // a return value.
        try {
            kind = static_cast<KVScriptLibraryBody *>(noteBody_)->GetType();
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
        if (kind != KVSCRIPTLIBRARYTYPE_JAVA)
            return KVReturnError(KVERR_INVALID_LIBRARY_TYPE);
    }
    uint16_t type = 0;
    std::string value;
    const KVSTATUS found =
        kvaction::ReadItemValue(noteBody_->GetNoteHandle(), "$AssistAction", &type, &value);
    // A note that holds no description yet leaves the set as it is.
    if (found == KVWARN_NOT_FOUND)
        return KVNOERROR;
    if (found != KVNOERROR)
        return KVReturnError(found);
    // An item of another data type holds no description at all.
    if (type != kDataTypeAssistAction)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    // An agent's description follows the action header; a library's has none.
    const size_t start = agent ? ODSLength(ODS_ACTIONHEADER) : 0;
    WORD signature = 0;
    // The size is compared with start first, so the unsigned subtraction in the second test cannot
    // wrap around.
    if (value.size() < start || value.size() - start < sizeof signature)
        return KVReturnError(KVERR_OFFSET_OUT_OF_RANGE);
    // memcpy is used because the bytes at this offset need not be aligned for a WORD.
    std::memcpy(&signature, value.data() + start, sizeof signature);
    if (signature != SIG_ACTION_JAVA)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    // Reading goes into a temporary set, so a damaged description leaves this one unchanged. The
    // parts are then copied one by one, not by assignment, because the temporary is bound to no
    // note and would overwrite noteBody_.
    KVAgentJava read;
    KVSTATUS status = read.Read(value.data() + start, static_cast<uint32_t>(value.size() - start));
    if (status != KVNOERROR)
        return KVReturnError(status);
    baseClass_ = read.baseClass_;
    codePath_ = read.codePath_;
    files_ = read.files_;
    libraries_ = read.libraries_;
    // Letter j: code built from source archives (a library always has it).
    KVDesignFlags flags;
    status = flags.Load(noteBody_);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // imported_ is the opposite of the letter: a set built from source counts as not imported.
    // SaveJavaCodeInfo applies the same rule in the other direction.
    imported_ = !flags.GetIsJavaAgentWithSource();
    return KVNOERROR;
}

// Expects noteBody_ to be bound and open, which SaveJavaCodeInfo checks beforehand.
KVSTATUS KVAgentJava::WriteDescription() const {
    std::string description;
    KVSTATUS status = Write(&description);
    if (status != KVNOERROR)
        return status;
    // An agent's description gets the action header in front, matching the offset LoadJavaCodeInfo
    // skips. A library's starts directly with the Java record.
    if (noteBody_->GetClassID() == KVCLASSID_AgentBody)
        description = kvaction::ActionHeader() + description;
    status = noteBody_->CreateItem(KVString("$AssistAction"), kDataTypeAssistAction, description.data(),
                                   static_cast<uint32_t>(description.size()), KVITEMFLAG_SIGN,
                                   KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    // The second item is replaced by an empty one, so nothing it held before stays beside the new
    // description.
    if (status == KVNOERROR)
        status = noteBody_->CreateItem(KVString("$AssistAction_Ex"), kDataTypeObjectCode, "", 0,
                                       KVITEMFLAG_SIGN, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

KVSTATUS KVAgentJava::CheckDescription() const {
    // A description without its class or its directory names no code.
    if (Empty(baseClass_) || Empty(codePath_))
        return KVERR_INVALID_PARAMETER;
    // Encodes into a string that is thrown away. This way a description too large to store is
    // found before the note is changed.
    std::string description;
    return Write(&description);
}

// Writes in a fixed order: check, description, the agent's own copy, then the design flags. It is
// const because it changes the note and not this set. Setters call it after changing their member,
// so that member keeps its new value even if the save fails.
KVSTATUS KVAgentJava::SaveJavaCodeInfo() const {
    if (KVSTATUS status = OpenHolder(noteBody_))
        return KVReturnError(status);
    if (KVSTATUS status = CheckDescription())
        return KVReturnError(status);
    KVSTATUS status = WriteDescription();
    if (status != KVNOERROR)
        return KVReturnError(status);
    const bool agent = noteBody_->GetClassID() == KVCLASSID_AgentBody;
    // The agent holds what its note holds: the set just written.
    if (agent)
        if (KVSTATUS kept = static_cast<KVAgentBody *>(noteBody_)->KeepJavaCode(*this))
            return KVReturnError(kept);
    KVDesignFlags flags;
    status = flags.Load(noteBody_);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Letters that stay as they are are not written again (in another order).
    const int source = agent ? !imported_ : 1;
    if (flags.GetIsJavaAgentWithSource() == source)
        return KVNOERROR;
    flags.SetIsJavaAgentWithSource(source);
    return KVReturnError(flags.Save(noteBody_));
}

// Copies attachments only; files_ of this set is not touched. It stops at the first failure, and
// attachments copied before that remain on the note.
KVSTATUS KVAgentJava::CopyFilesFrom(const KVAgentJava &source) const {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    if (KVSTATUS status = OpenBody(source.noteBody_))
        return KVReturnError(status);
    for (const KVString &name : source.files_) {
        // A listed file without its attachment gets an error of its own here, before GetAttachment
        // is tried.
        if (!source.noteBody_->HasAttachment(Leaf(name)))
            return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
        KVAttachment file;
        KVSTATUS status = source.noteBody_->GetAttachment(Leaf(name), &file);
        if (status == KVNOERROR)
            status = noteBody_->CreateAttachment(file, nullptr, nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// Names without an attachment are passed over, so calling this again after a partial failure works
// through what is left.
KVSTATUS KVAgentJava::DeleteFiles() const {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    for (const KVString &name : files_)
        if (noteBody_->HasAttachment(Leaf(name)))
            if (KVSTATUS status = noteBody_->DeleteAttachment(Leaf(name), 1))
                return KVReturnError(status);
    return KVNOERROR;
}

// --- Code files on disk ---------------------------------------------------------------------

KVSTATUS PathConstruct(const KVString &directory, const KVString &filename, KVString *path) {
    // A null path is answered with a status, but an empty filename is thrown. Callers here pass a
    // valid pointer and therefore do not look at the returned status.
    if (path == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::string name = Bytes(filename);
    if (name.empty())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    std::string joined = Bytes(directory);
    // Exactly one slash is put at the joint: "/src" and "a/B.java" give "/src/a/B.java", and so do
    // "/src/" and "/a/B.java". With an empty directory the name is used unchanged.
    if (!joined.empty()) {
        if (joined.back() != '/')
            joined += '/';
        if (name.front() == '/')
            name.erase(0, 1);
    }
    *path = FromBytes(joined + name);
    return KVNOERROR;
}

// Methods that change which files are listed pass false and so refuse a script library; refreshing
// and exporting pass true. Whether the note is open is not tested here.
KVSTATUS KVAgentJava::CheckBound(bool librariesToo) const {
    if (noteBody_ == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (!librariesToo && noteBody_->GetClassID() == KVCLASSID_ScriptLibraryBody)
        return KVERR_UNANTICIPATED_FUNCTION_CALLED;
    return KVNOERROR;
}

// An empty argument falls back to the set's own code path.
KVString KVAgentJava::Directory(const KVString &directory) const {
    return directory.GetByteCount() != 0 ? directory : codePath_;
}

// Sets index only on a match, and to the first one. Callers must test the status before using it.
KVSTATUS KVAgentJava::FindFile(const KVString &name, size_t *index) const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (KVStringCompare(files_[i], name, 0) == 0) {
            *index = i;
            return KVNOERROR;
        }
    return KVWARN_NOT_FOUND;
}

// Needs a bound body, which callers ensure through CheckBound. An attachment of the same name is
// deleted first, so the new file replaces it.
KVSTATUS KVAgentJava::AttachFile(const KVString &path, const KVString &name) const {
    if (!noteBody_->IsOpen())
        return KVERR_NOTE_CLOSED;
    if (noteBody_->HasAttachment(Leaf(name)))
        if (KVSTATUS status = noteBody_->DeleteAttachment(Leaf(name), 1))
            return status;
    return noteBody_->CreateAttachment(path, 0, Leaf(name), 1, nullptr);
}

// Wraps the name in a list of one entry, so the checks on names and duplicates live in ImportFiles
// alone.
KVSTATUS KVAgentJava::ImportFile(const KVString &filename, const KVString &directory) {
    if (KVSTATUS status = CheckBound(false))
        return KVReturnError(status);
    if (Empty(filename))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    return ImportFiles(KVMakeText({filename}), directory);
}

// Names are attached and saved one at a time. If one fails, those before it stay imported and the
// rest are not tried.
KVSTATUS KVAgentJava::ImportFiles(const KVText &filenames, const KVString &directory) {
    if (KVSTATUS status = CheckBound(false))
        return KVReturnError(status);
    const std::vector<KVString> names = KVTextEntries(filenames);
    if (names.empty())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    const KVString from = Directory(directory);
    for (const KVString &name : names) {
        // A name that would leave the directory is refused before anything
        // is attached under it.
        if (!PlainName(name))
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // Earlier names of the same call are already in files_, so a name given twice is refused
        // the second time, just like one imported before.
        size_t index = 0;
        if (FindFile(name, &index) == KVNOERROR)
            return KVReturnError(KVERR_OBJECT_ALREADY_IN_LIST);
        files_.push_back(name);
        KVString path;
        PathConstruct(from, name, &path);
        KVSTATUS status = AttachFile(path, name);
        if (status == KVNOERROR)
            status = SaveJavaCodeInfo();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// Turns the KVWARN_NOT_FOUND of FindFile into an error, since its callers cannot go on without a
// listed file.
KVSTATUS KVAgentJava::FindListed(const KVString &filename, bool librariesToo, size_t *index) const {
    if (KVSTATUS status = CheckBound(librariesToo))
        return status;
    if (Empty(filename))
        return KVERR_NULL_STRING_PARAMETER;
    return FindFile(filename, index) == KVNOERROR ? KVNOERROR : KVERR_JAVA_FILE_NOT_IN_LIST;
}

// Replaces the attachment only. The list does not change, so the description needs no new save.
KVSTATUS KVAgentJava::ReimportFile(const KVString &filename, const KVString &directory) {
    size_t index = 0;
    if (KVSTATUS status = FindListed(filename, true, &index))
        return KVReturnError(status);
    KVString path;
    PathConstruct(Directory(directory), filename, &path);
    return KVReturnError(AttachFile(path, filename));
}

// Imported files are read again one by one from the directory. Otherwise the archives are attached
// again from the paths kept by the constructor, and the directory argument is not used.
KVSTATUS KVAgentJava::ReimportAllFiles(const KVString &directory) {
    if (KVSTATUS status = CheckBound(true))
        return KVReturnError(status);
    if (!imported_) {
        // Checked before anything is deleted, so a set that knows no archive path leaves the
        // note's attachments alone.
        if (Empty(sourceJar_) && Empty(objectJar_) && Empty(resourceJar_))
            return KVReturnError(KVWARN_JAVA_FILE_LIST_EMPTY);
        if (!noteBody_->IsOpen())
            return KVReturnError(KVERR_NOTE_CLOSED);
        // Every attachment goes, code file or not; a deletion that fails
        // stops here rather than being tried again.
        while (noteBody_->HasItem(KVString("$FILE")))
            if (KVSTATUS status = noteBody_->DeleteItem(KVString("$FILE"), 0))
                return KVReturnError(status);
        // The attachments get the fixed archive names, whatever the files are called on disk, so
        // they match the names in files_.
        const KVString *jars[] = {&sourceJar_, &objectJar_, &resourceJar_};
        for (size_t i = 0; i < 3; ++i)
            if (!Empty(*jars[i]))
                if (KVSTATUS status =
                        noteBody_->CreateAttachment(*jars[i], 0, KVString(kArchiveNames[i]), 1, nullptr))
                    return KVReturnError(status);
    } else {
        const KVString from = Directory(directory);
        for (const KVString &name : files_) {
            KVString path;
            PathConstruct(from, name, &path);
            if (KVSTATUS status = AttachFile(path, name))
                return KVReturnError(status);
        }
    }
    return SaveJavaCodeInfo();
}

// Needs the attachment, not an entry in files_, so a file can be exported even if the list does
// not name it.
KVSTATUS KVAgentJava::ExportFile(const KVString &filename, const KVString &directory) const {
    if (KVSTATUS status = CheckBound(true))
        return KVReturnError(status);
    if (Empty(filename))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // The name chooses where below the directory the file is written.
    if (!PlainName(filename))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!noteBody_->IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (!noteBody_->HasAttachment(Leaf(filename)))
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    // The full name, subdirectories included, forms the path, while the attachment is looked up by
    // its last part. "a/B.java" is taken from "B.java" and written below the directory as
    // "a/B.java".
    KVString path;
    PathConstruct(Directory(directory), filename, &path);
    return noteBody_->Detach(Leaf(filename), path);
}

// Stops at the first file that fails; files written before it remain on disk. An empty list
// succeeds.
KVSTATUS KVAgentJava::ExportAllFiles(const KVString &directory) const {
    if (KVSTATUS status = CheckBound(true))
        return KVReturnError(status);
    for (const KVString &name : files_)
        if (KVSTATUS status = ExportFile(name, directory))
            return status;
    return KVNOERROR;
}

KVSTATUS KVAgentJava::RemoveFile(const KVString &filename) {
    size_t index = 0;
    if (KVSTATUS status = FindListed(filename, false, &index))
        return KVReturnError(status);
    // The shortened list is saved before the attachment is deleted. If the save fails, the
    // attachment is still there for the description the note may still hold.
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
    if (KVSTATUS status = SaveJavaCodeInfo())
        return status;
    if (noteBody_->HasAttachment(Leaf(filename)))
        return noteBody_->DeleteAttachment(Leaf(filename), 1);
    return KVNOERROR;
}

KVSTATUS KVAgentJava::RemoveAllFiles() {
    if (KVSTATUS status = CheckBound(false))
        return KVReturnError(status);
    // Must come before the list is cleared, because DeleteFiles takes the names from files_. If a
    // deletion fails, the list stays complete.
    if (KVSTATUS status = DeleteFiles())
        return status;
    files_.clear();
    return SaveJavaCodeInfo();
}

// Changes the order in memory only and does not save the description.
KVSTATUS KVAgentJava::ReorderFilename(const KVString &filename, unsigned long position) {
    if (Empty(filename))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (KVSTATUS status = CheckBound(false))
        return KVReturnError(status);
    if (files_.empty())
        return KVReturnError(KVERR_JAVA_FILE_NOT_IN_LIST);
    // Positions count from zero, so with three files the last valid one is 2.
    if (position >= files_.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    size_t index = 0;
    if (FindFile(filename, &index) != KVNOERROR)
        return KVReturnError(KVERR_JAVA_FILE_NOT_IN_LIST);
    if (index == position)
        return KVNOERROR;
    // The name is copied because the erase destroys the element. position is the final index: in
    // A, B, C moving A to 2 leaves B, C and then gives B, C, A. After the erase it is at most the
    // new size, so the insert stays in range.
    const KVString name = files_[index];
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
    files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(position), name);
    return KVNOERROR;
}
