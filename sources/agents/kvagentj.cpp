// The Java code set of a Java agent as "$AssistAction" stores it: the Java
// record, then the base class name, the code path, the file list and the
// library list (entries separated by one NUL, ended by two).
#include <cstring>

#include "folio/agent.h"
#include "folio/ods.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/agents/kvagent.h"
#include "kvapi/notes/kvattach.h"

namespace {

// The byte count goes along with the pointer, so a NUL inside the string doesn't cut the copy
// short. PlainName depends on that to find one.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}
// The count passed is the size in bytes, not a number of ints, although the pointer is cast to
// int.
KVString FromBytes(const std::string &s) {
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

// The separator goes in front of every entry but the first, then two NULs close the list: "a" and
// "b" become a, NUL, b, NUL, NUL, five bytes. An empty list still takes two bytes.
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

// Splits at each NUL and skips empty pieces, so the closing NULs add no entry. For a, NUL, b, NUL,
// NUL it takes a at 0 and b at 2, finds an empty piece at 4 and stops at 5. A last entry without a
// NUL is kept too.
std::vector<KVString> DecodeList(const std::string &bytes) {
    std::vector<KVString> out;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        const std::string entry =
            bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty())
            out.push_back(FromBytes(entry));
        // Must leave before the step below: npos + 1 wraps to 0 and the scan would start over
        // without end.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// A name from a list must be a plain file name: stored names choose no
// directory.
bool PlainName(const KVString &name) {
    const std::string b = Bytes(name);
    // NUL is refused because it separates list entries: a name holding one would come back from
    // DecodeList as two.
    return !b.empty() && b != "." && b != ".." && b.find_first_of("/\\") == std::string::npos &&
           b.find('\0') == std::string::npos;
}

} // namespace

KVSTATUS KVAgentJava::SetBaseClassName(const KVString &name) {
    baseClass_ = name;
    return KVNOERROR;
}
KVSTATUS KVAgentJava::SetCodePath(const KVString &path) {
    codePath_ = path;
    return KVNOERROR;
}
// Every name is checked before files_ is assigned, so one bad name leaves the former list whole.
KVSTATUS KVAgentJava::SetFileList(const KVText &files) {
    std::vector<KVString> entries = KVTextEntries(files);
    for (const KVString &f : entries)
        if (!PlainName(f))
            return KVReturnError(KVERR_INVALID_PARAMETER);
    files_ = entries;
    return KVNOERROR;
}
KVSTATUS KVAgentJava::SetLibraryList(const KVText &libraries) {
    libraries_ = KVTextEntries(libraries);
    return KVNOERROR;
}

// The sizes are checked before *out is touched, so a refused code set leaves the caller's string
// as it was.
KVSTATUS KVAgentJava::Write(std::string *out) const {
    const std::string parts[4] = {Bytes(baseClass_), Bytes(codePath_), EncodeList(files_),
                                  EncodeList(libraries_)};
    size_t total = ODSLength(ODS_ACTIONJAVA);
    for (const std::string &p : parts) {
        // Each part's length is stored in a WORD, and a larger one would be cut off by the casts
        // below.
        if (p.size() > 0xFFFF)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        total += p.size();
    }
    // The sum needs its own limit, since Header.Length covers the record and all four parts: two
    // lists of 40000 bytes each pass the check above but not this one.
    if (total > 0xFFF0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    ODS_ACTIONJAVA_REC rec{};
    rec.Header.Signature = SIG_ACTION_JAVA;
    rec.Header.Length = static_cast<WORD>(total);
    rec.ClassNameLength = static_cast<WORD>(parts[0].size());
    rec.CodePathLength = static_cast<WORD>(parts[1].size());
    rec.FileListLength = static_cast<WORD>(parts[2].size());
    rec.LibraryListLength = static_cast<WORD>(parts[3].size());
    // The string must have its room before ODSWriteMemory fills it. The record is sized by
    // ODSLength, its stored form, which need not equal sizeof the struct.
    out->assign(ODSLength(ODS_ACTIONJAVA), '\0');
    void *p = out->data();
    ODSWriteMemory(&p, ODS_ACTIONJAVA, &rec, 1);
    for (const std::string &part : parts)
        *out += part;
    return KVNOERROR;
}

// Cuts the parts out in the order Write appends them. The members change only after all four have
// fitted, so corrupt data leaves the object as it was.
KVSTATUS KVAgentJava::Read(const char *data, uint32_t length) {
    if (length < ODSLength(ODS_ACTIONJAVA))
        return KVERR_OBJECT_CORRUPTED;
    ODS_ACTIONJAVA_REC rec{};
    void *p = const_cast<char *>(data);
    ODSReadMemory(&p, ODS_ACTIONJAVA, &rec, 1);
    const size_t lengths[4] = {rec.ClassNameLength, rec.CodePathLength, rec.FileListLength,
                               rec.LibraryListLength};
    size_t at = ODSLength(ODS_ACTIONJAVA);
    std::string parts[4];
    for (size_t i = 0; i < 4; ++i) {
        // at never exceeds length, so the subtraction can't wrap. With length 100 and at 90, a
        // part of 20 bytes is refused because only 10 remain.
        if (lengths[i] > length - at)
            return KVERR_OBJECT_CORRUPTED;
        parts[i].assign(data + at, lengths[i]);
        at += lengths[i];
    }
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
    if (body == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (!body->IsOpen())
        return KVERR_NOTE_CLOSED;
    return KVNOERROR;
}

} // namespace

KVSTATUS KVAgentJava::LoadJavaCodeInfo() {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    uint16_t type = 0;
    std::string value;
    const KVSTATUS found =
        kvaction::ReadItemValue(noteBody_->GetNoteHandle(), "$AssistAction", &type, &value);
    // Corruption is reported as such. Any other failed read, a wrong item type or a value shorter
    // than the action header counts as missing code.
    if (found == KVERR_OBJECT_CORRUPTED)
        return KVReturnError(found);
    if (found != KVNOERROR || type != kDataTypeAssistAction || value.size() < ODSLength(ODS_ACTIONHEADER))
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    const size_t header = ODSLength(ODS_ACTIONHEADER);
    // Decoding goes into a separate object, so a failure leaves this one unchanged.
    KVAgentJava read;
    KVSTATUS status = read.Read(value.data() + header, static_cast<uint32_t>(value.size() - header));
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The binding to the note must be carried over before the whole object is assigned.
    read.noteBody_ = noteBody_;
    *this = read;
    return KVNOERROR;
}

KVSTATUS KVAgentJava::SaveJavaCodeInfo() const {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    std::string description;
    KVSTATUS status = Write(&description);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // LoadJavaCodeInfo skips ODSLength(ODS_ACTIONHEADER) bytes before it calls Read, so
    // ActionHeader() must yield exactly that many.
    const std::string action = kvaction::ActionHeader() + description;
    status = noteBody_->CreateItem(KVString("$AssistAction"), kDataTypeAssistAction, action.data(),
                                   static_cast<uint32_t>(action.size()), KVITEMFLAG_SIGN,
                                   KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status == KVNOERROR)
        status = noteBody_->CreateItem(KVString("$AssistAction_Ex"), kDataTypeObjectCode, "", 0,
                                       KVITEMFLAG_SIGN, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return KVReturnError(status);
}

// Goes by the source's file list and leaves files_ here alone. It stops at the first failure, and
// attachments copied before that stay on this note.
KVSTATUS KVAgentJava::CopyFilesFrom(const KVAgentJava &source) const {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    if (KVSTATUS status = OpenBody(source.noteBody_))
        return KVReturnError(status);
    for (const KVString &name : source.files_) {
        if (!source.noteBody_->HasAttachment(name))
            return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
        KVAttachment file;
        KVSTATUS status = source.noteBody_->GetAttachment(name, &file);
        if (status == KVNOERROR)
            status = noteBody_->CreateAttachment(file, nullptr, nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// Works from the current files_, so call it before the list is replaced. Names without an
// attachment are skipped, which lets a call be repeated after a partial failure; the list itself
// is not cleared.
KVSTATUS KVAgentJava::DeleteFiles() const {
    if (KVSTATUS status = OpenBody(noteBody_))
        return KVReturnError(status);
    for (const KVString &name : files_)
        if (noteBody_->HasAttachment(name))
            if (KVSTATUS status = noteBody_->DeleteAttachment(name, 1))
                return KVReturnError(status);
    return KVNOERROR;
}
