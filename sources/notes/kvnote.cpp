// The note handle and the note type word: design types from "$Flags"
// letters, the body factory, binding a handle to a note, opening, closing
// and the information a handle keeps while its note is closed.
#include "kvapi/notes/kvnote.h"

#include <cstring>

#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvoleobj.h"
#include "kvapi/views/vdesign.h"

namespace {

// Handed to KVAssert together with __LINE__, to say where an assertion failed.
const char kSourceName[] = "sources/kvnote";
const char kFlagsItem[] = "$Flags";

// The class word as a note type word keeps it: bit 0x8000 only for the
// default form and the default view.
uint32_t TypeWordClass(uint16_t noteClass) {
    // These are whole-value comparisons, so a form or view class that carries any further bit
    // besides the default one loses 0x8000 as well.
    if (noteClass == (KVNOTECLASS_DEFAULT | KVNOTECLASS_FORM) ||
        noteClass == (KVNOTECLASS_DEFAULT | KVNOTECLASS_VIEW))
        return noteClass;
    return noteClass & ~KVNOTECLASS_DEFAULT;
}

// Packs the class into the low 16 bits and the design type into the high 16. Design type 7 with
// class word 0x0004 gives 0x00070004. TakeBodyInfo and BindStored take the word apart again with &
// 0xFFFF and >> 16, so the layout must stay the same in all three places.
uint32_t MakeTypeWord(uint16_t noteClass, uint32_t designType) {
    return TypeWordClass(noteClass) | ((designType & 0xFFFFu) << 16);
}

// The first of the letters (in the order given) found in flags, as its design
// type; fallback when none is there.
KVNOTETYPEEXT FirstLetter(const KVString &flags, const char *letters, const KVNOTETYPEEXT *types,
                          KVNOTETYPEEXT fallback) {
    // The order of letters sets the priority, not the order inside flags. With letters "@#iWyU"
    // and flags "Wi", '@' and '#' are not found, then 'i' is, so types[2] is returned although 'W'
    // stands first in the flags. The two arrays run in parallel: each letter needs its type at the
    // same index.
    for (size_t i = 0; letters[i] != '\0'; ++i) {
        // FindChar wants somewhere to put the position. The value is not used, as presence alone
        // decides.
        uint32_t position = 0;
        if (flags.FindChar(letters[i], 0, &position) == KVNOERROR)
            return types[i];
    }
    return fallback;
}

} // namespace

// --- Note type word -------------------------------------------------------------------------

int KVValidateNoteTypes(KVNOTETYPEEXT designType, uint16_t noteClass) {
    // Tells whether a design type can belong to a class. The class is tested bit by bit, so a
    // default form or default view passes like an ordinary one. The range checks here and for the
    // filter class depend on the numeric order of the enum: a new design type must be placed
    // inside the range of its class.
    if (noteClass & KVNOTECLASS_FORM)
        return designType >= KVNOTETYPEEXT_FORM && designType <= KVNOTETYPEEXT_SHAREDACTIONS;
    if (noteClass & KVNOTECLASS_VIEW)
        return designType == KVNOTETYPEEXT_VIEWFOLDER || designType == KVNOTETYPEEXT_NAVIGATOR;
    if (noteClass & KVNOTECLASS_FILTER)
        return designType >= KVNOTETYPEEXT_AGENT && designType <= KVNOTETYPEEXT_OUTLINE;
    // Class 0 and every non-design class.
    return designType == KVNOTETYPEEXT_NONE;
}

// Turns "$Flags" letters into a design type without touching the note. Flags that are missing,
// null or empty give the basic type of the class: agent, form, or view and folder. Letters that
// match nothing in the list for the class end at that same basic type through the fallback.
KVNOTETYPEEXT _GetNoteTypeExt(KVString *flags, uint16_t noteClass) {
    if (flags == nullptr || flags->IsNull() || flags->GetLength() == 0) {
        if (noteClass & KVNOTECLASS_FILTER)
            return KVNOTETYPEEXT_AGENT;
        if (noteClass & KVNOTECLASS_FORM)
            return KVNOTETYPEEXT_FORM;
        if (noteClass & KVNOTECLASS_VIEW)
            return KVNOTETYPEEXT_VIEWFOLDER;
        return KVNOTETYPEEXT_NONE;
    }
    if (noteClass & KVNOTECLASS_FORM) {
        // Listed in the order of the letters in the call below: '@' is the applet resource, '#'
        // the frameset, 'i' the image resource, 'W' the page, 'y' the shared actions and 'U' the
        // subform.
        static const KVNOTETYPEEXT types[] = {KVNOTETYPEEXT_APPLETRESOURCE, KVNOTETYPEEXT_FRAMESET,
                                              KVNOTETYPEEXT_IMAGERESOURCE,  KVNOTETYPEEXT_PAGE,
                                              KVNOTETYPEEXT_SHAREDACTIONS,  KVNOTETYPEEXT_SUBFORM};
        return FirstLetter(*flags, "@#iWyU", types, KVNOTETYPEEXT_FORM);
    }
    if (noteClass & KVNOTECLASS_VIEW) {
        static const KVNOTETYPEEXT types[] = {KVNOTETYPEEXT_NAVIGATOR};
        return FirstLetter(*flags, "G", types, KVNOTETYPEEXT_VIEWFOLDER);
    }
    if (noteClass & KVNOTECLASS_FILTER) {
        // Parallel to "XtmOs". The outline letter 'm' is tried before 'O' and 's', so a note
        // carrying both 'm' and 's' counts as an outline and not as a script library.
        static const KVNOTETYPEEXT types[] = {KVNOTETYPEEXT_FILTER_X, KVNOTETYPEEXT_FILTER_T,
                                              KVNOTETYPEEXT_OUTLINE, KVNOTETYPEEXT_FILTER_O,
                                              KVNOTETYPEEXT_SCRIPTLIBRARY};
        return FirstLetter(*flags, "XtmOs", types, KVNOTETYPEEXT_AGENT);
    }
    return KVNOTETYPEEXT_NONE;
}

// Reads "$Flags" from an open note and has _GetNoteTypeExt interpret it. KVNOTETYPEEXT_NONE comes
// back both for a failure and for a class without design types, so a caller that has to tell them
// apart must pass error. A null error is allowed.
KVNOTETYPEEXT KVGetNoteTypeExt(DHANDLE noteHandle, uint16_t noteClass, KVSTATUS *error) {
    if (error != nullptr)
        *error = KVNOERROR;
    if (noteHandle == 0) {
        if (error != nullptr)
            *error = KVERR_INVALID_PARAMETER;
        return KVNOTETYPEEXT_NONE;
    }
    BLOCKID item = {}, value = {};
    WORD datatype = 0;
    DWORD length = 0;
    // The length passed leaves out the terminating zero: sizeof gives 7 for "$Flags", so 6 goes to
    // the platform.
    STATUS status =
        VDBItemInfo(noteHandle, kFlagsItem, sizeof kFlagsItem - 1, &item, &datatype, &value, &length);
    // A note without the item is normal and no error: the class alone then settles the design
    // type.
    if (ERR(status) == ERR_ITEM_NOT_FOUND)
        return _GetNoteTypeExt(nullptr, noteClass);
    // Any other failure, a value of another type, or one too short to hold
    // its type word: the item cannot be read as letters.
    if (status != NOERROR || (datatype != TYPE_TEXT && datatype != TYPE_TEXT_LIST) || length < 2) {
        if (error != nullptr)
            *error = KVERR_OBJECT_CORRUPTED;
        return KVNOTETYPEEXT_NONE;
    }
    // Nothing follows the two-byte type word, so the text is empty and counts like a missing item.
    // From here on length is at least 3, and length - 2 below cannot wrap round.
    if (length == 2)
        return _GetNoteTypeExt(nullptr, noteClass);
    // The locked value begins with its type word, so the letters start at p + 2. A value of length
    // 5 holds 3 letters.
    const char *p = static_cast<const char *>(OSLockBlock(value));
    if (p == nullptr) {
        if (error != nullptr)
            *error = KVERR_OBJECT_CORRUPTED;
        return KVNOTETYPEEXT_NONE;
    }
    KVString letters;
    // Building the string can throw while the block is locked. The catch gives the lock back and
    // passes the exception on, so that each successful lock is matched by one unlock.
    try {
        letters = KVString(reinterpret_cast<const int *>(p + 2), length - 2);
    } catch (...) {
        OSUnlockBlock(value);
        throw;
    }
    // The block is unlocked before the letters are looked at, which relies on the string holding
    // its own copy of them.
    OSUnlockBlock(value);
    return _GetNoteTypeExt(&letters, noteClass);
}

uint32_t KVBuildNoteType(uint16_t noteClass, KVNOTETYPEEXT designType, DHANDLE noteHandle, DHANDLE dbHandle,
                         uint32_t noteID) {
    // When the design type already fits the class, the word is put together without any access to
    // the database. Passing KVNOTETYPEEXT_NONE with a design class does not fit, and so makes the
    // function read the type from the note.
    if (KVValidateNoteTypes(designType, noteClass))
        return MakeTypeWord(noteClass, designType);
    // Documents and other non-design classes have no design type to look up. A design type that
    // does not belong is dropped: the upper half of the result is 0.
    if ((noteClass & (KVNOTECLASS_FORM | KVNOTECLASS_VIEW | KVNOTECLASS_FILTER)) == 0)
        return noteClass & ~KVNOTECLASS_DEFAULT;
    // The design type must be read from the note.
    DHANDLE handle = noteHandle;
    // A note handle from the caller takes precedence over the ID. Without one, the note is opened
    // here, which needs both a database and a nonzero ID. A result of 0 means that the type could
    // not be found out.
    if (handle == 0) {
        if (noteID == 0 || dbHandle == 0)
            return 0;
        if (VDBNoteOpen(dbHandle, noteID, OPEN_SUMMARY, &handle) != NOERROR)
            return 0;
    }
    // The class is read from the note too, and the result is built from this one and not from the
    // noteClass argument, so both halves of the word describe the same note.
    WORD readClass = 0;
    KVSTATUS status = KVMakeKVSTATUS(VDBNoteGetInfo(handle, NOTE_INFO_CLASS, &readClass));
    KVNOTETYPEEXT readType = KVNOTETYPEEXT_NONE;
    if (status == KVNOERROR) {
        // A thrown status is turned into a plain one here so that control still reaches the close
        // below.
        try {
            readType = KVGetNoteTypeExt(handle, readClass, &status);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
    }
    // Closes the note only if it was opened above. A handle passed in still belongs to the caller.
    if (noteHandle == 0)
        VDBNoteClose(handle);
    if (status != KVNOERROR || !KVValidateNoteTypes(readType, readClass))
        return 0;
    return MakeTypeWord(readClass, readType);
}

// Opens a note, reads one item and closes the note again. Both outputs are optional. dataType
// receives the type as soon as the item is found, and value receives the data without its leading
// type word. An item that is not found comes back as the platform's error, with both outputs left
// as they were.
KVSTATUS KVReadSummaryItem(DHANDLE dbHandle, uint32_t noteID, KVString itemName, uint16_t *dataType,
                           KVBuffer *value) {
    DHANDLE note = 0;
    STATUS status = VDBNoteOpen(dbHandle, noteID, OPEN_SUMMARY, &note);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    try {
        BLOCKID item = {}, block = {};
        WORD type = 0;
        DWORD length = 0;
        // The platform is given the name's length in bytes, which differs from the number of
        // characters when the name holds multibyte characters.
        status = VDBItemInfo(note, itemName.GetTextPtr(), static_cast<WORD>(itemName.GetByteCount()), &item,
                             &type, &block, &length);
        if (dataType != nullptr && status == NOERROR)
            *dataType = type;
        if (status == NOERROR && value != nullptr) {
            uint32_t typeWord = ODSLength(ODS_WORD);
            // An item of length 10 with a 2-byte type word yields 8 bytes. A length no greater
            // than the type word yields 0 instead of wrapping round to a huge unsigned count.
            uint32_t copy = length > typeWord ? length - typeWord : 0;
            if (copy == 0) {
                // An item without data empties the buffer, so nothing from an earlier read stays
                // in it.
                value->Free();
            } else {
                // The buffer is enlarged before the block is locked: if the allocation throws, no
                // lock is left behind and the handlers only have to close the note.
                unsigned char *out = value->Reallocate(copy, 0);
                const char *p = static_cast<const char *>(OSLockBlock(block));
                if (p == nullptr) {
                    status = ERR_BAD_HANDLE;
                } else {
                    memcpy(out, p + typeWord, copy);
                    OSUnlockBlock(block);
                }
            }
        }
    } catch (KVSTATUS thrown) {
        VDBNoteClose(note);
        return thrown;
    } catch (...) {
        // Exceptions that are not a KVSTATUS must not leave the note open either. They carry no
        // status to pass on, so a fixed one is returned.
        VDBNoteClose(note);
        return KVERR_EXPECTED_DATA_NOT_FOUND;
    }
    STATUS closed = VDBNoteClose(note);
    // A failure of the read goes before a failure of the close. The close status is reported only
    // when the read went well.
    return KVMakeKVSTATUS(status != NOERROR ? status : closed);
}

// --- The database reference --------------------------------------------------------------

void KVNoteDatabaseRef::Set(KVDatabaseBody *body) {
    // The cast selects the base assignment that takes a KVBody pointer, so the smart pointer does
    // the bookkeeping for the old and the new body. A null body unbinds the reference.
    KVSmartPtr::operator=(static_cast<KVBody *>(body));
}

KVDatabaseBody *KVNoteDatabaseRef::Get() const {
    // The downcast holds because Set takes nothing but database bodies.
    return static_cast<KVDatabaseBody *>(GetBody());
}

DHANDLE KVNoteDatabaseRef::GetDbHandle() const {
    // Only a missing body is caught here. A body whose database is closed answers for itself in
    // its own GetDbHandle.
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    return Get()->GetDbHandle();
}

int KVNoteDatabaseRef::IsOpen() const {
    return GetBody() != nullptr && Get()->IsOpen();
}

// Answers 1 or 0 only when the platform gives a clear answer. Any other failure, such as an ID
// that names no note, is thrown, so a 0 can be relied on to mean that the note's information could
// be read.
int KVNoteDatabaseRef::IsNoteDeleted(uint32_t noteID) const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    WORD noteClass = 0;
    STATUS status = VDBDbGetNoteInfo(GetDbHandle(), noteID, nullptr, nullptr, &noteClass);
    if (status == NOERROR)
        return 0;
    if (ERR(status) == ERR_NOTE_DELETED)
        return 1;
    throw KVMakeKVSTATUS(status);
}

// --- Construction, assignment, binding ------------------------------------------------------

KVNote::KVNote(KVDatabaseBody *db, uint32_t noteID) {
    if (db == nullptr)
        return;
    // Bit 0x80000000 of a note ID is this handle's own mark for a deleted note, so it is masked
    // off before the platform sees the ID: 0x800008FA is looked up as 0x000008FA. The platform
    // fills the members directly, and BindStored relies on that.
    STATUS status = VDBDbGetNoteInfo(db->GetDbHandle(), noteID & 0x7FFFFFFFu, &originatorID_, &lastModified_,
                                     &noteClass_);
    BindStored(db, noteID, status, 0);
}

KVNote::KVNote(const KVNote &other)
    : KVSmartPtr(other), database_(other.database_), noteID_(other.noteID_),
      lastModified_(other.lastModified_), noteClass_(other.noteClass_), designType_(other.designType_),
      originatorID_(other.originatorID_) {
    // The table is not copied in the initializer list, because the new handle must count its own
    // reference to it, which SetIDTable does.
    SetIDTable(other.idTable_);
}

KVNote::~KVNote() {
    SetIDTable(nullptr);
    // The base destructor would let go without the island rule.
    DeleteBody();
}

KVNote &KVNote::operator=(const KVNote &other) {
    if (this == &other)
        return *this;
    // The check comes first because it may throw: a refused note then leaves this handle as it
    // was.
    ValidateNoteType(other);
    // Must run while this handle still holds its old body. Naming the other handle's body keeps a
    // note that both share from being closed.
    CloseIsland(other.GetBody());
    KVSmartPtr::operator=(other);
    // Unlike the copy constructor, assignment does not take over the other handle's table. The
    // handle just leaves the one it was in.
    SetIDTable(nullptr);
    database_ = other.database_;
    noteID_ = other.noteID_;
    noteClass_ = other.noteClass_;
    designType_ = other.designType_;
    lastModified_ = other.lastModified_;
    originatorID_ = other.originatorID_;
    return *this;
}

KVNote &KVNote::operator=(KVNoteBody *body) {
    Share(body);
    // Whoever built the body hands it over here: from now on it closes once
    // nothing but its own items holds it.
    if (body != nullptr)
        body->SetAdopted();
    return *this;
}

// Takes a body without marking it adopted, which is the difference from assigning the body. A null
// body empties the handle.
void KVNote::Share(KVNoteBody *body) {
    if (body == nullptr) {
        Empty();
        return;
    }
    // May throw, so it stands before the first change to this handle.
    ValidateNoteType(body);
    SetIDTable(nullptr);
    TakeBodyInfo(body);
    CloseIsland(body);
    KVSmartPtr::operator=(body);
}

// Gives the current body the chance to close itself before this handle lets go of it. next is the
// body the handle will hold afterwards: if it is the same one, it is left alone, since the handle
// goes on using it. Call this before the smart pointer changes.
void KVNote::CloseIsland(const KVBody *next) {
    KVNoteBody *body = GetNoteBody();
    if (body != nullptr && body != next)
        body->CloseIfIsland(1);
}

void KVNote::DeleteBody() {
    // No body follows, so whichever one is held is put to the island rule.
    CloseIsland(nullptr);
    KVSmartPtr::DeleteBody();
}

// Copies what the handle must still know when the body is gone. A type word of 0x00070004 is split
// into class 0x0004 and design type 7.
void KVNote::TakeBodyInfo(const KVNoteBody *body) {
    uint32_t word = body->GetNoteType();
    noteID_ = body->GetNoteID();
    database_.Set(body->GetDatabaseBody());
    noteClass_ = static_cast<uint16_t>(word & 0xFFFFu);
    designType_ = static_cast<KVNOTETYPEEXT>(word >> 16);
    lastModified_ = body->GetLastModifiedStamp();
    originatorID_ = *body->GetOriginatorID();
}

void KVNote::Empty() {
    // The body goes first, while the database reference is still in place. Clearing the remaining
    // fields brings the handle back to the state that IsNull reports as null.
    DeleteBody();
    SetIDTable(nullptr);
    database_.Set(nullptr);
    noteID_ = 0;
    lastModified_ = {};
    noteClass_ = 0;
    designType_ = KVNOTETYPEEXT_NONE;
    originatorID_ = {};
}

int KVNote::IsNull() const {
    // The class decides, not the body or the ID, so a closed handle that is still bound is not
    // null. A deletion stub also counts as bound, even if its class is 0.
    return noteClass_ == 0 && !IsDeletionStub();
}

// The handle owns one counted reference to its table, and whoever drops the last reference deletes
// the table. idTable_ already holds the new value when the old table is deleted, so it does not
// point to a dying object. Setting the same table again changes nothing.
void KVNote::SetIDTable(KVIDTable *table) {
    if (table == idTable_)
        return;
    if (table != nullptr)
        table->IncRef();
    KVIDTable *old = idTable_;
    idTable_ = table;
    if (old != nullptr && old->DecRef() == 0)
        delete old;
}

// Second half of each binding. The caller has already had the platform write the class, originator
// ID and time stamp into the members and passes on the status of that call; this adds the ID, the
// database and the design type. On failure the handle is emptied before the throw, so no
// half-filled binding remains.
void KVNote::BindStored(KVDatabaseBody *db, uint32_t noteID, STATUS status, int checkType) {
    // A deleted note binds as a deletion stub and keeps the class the
    // platform reports for it, so a handle of that kind accepts it.
    const int stub = ERR(status) == ERR_NOTE_DELETED;
    if (stub) {
        // Marks the ID as deleted: 0x000008FA is kept as 0x800008FA. Code that hands the ID to a
        // lookup masks the bit off again.
        noteID |= 0x80000000u;
    } else if (status != NOERROR) {
        Empty();
        throw KVMakeKVSTATUS(status);
    }
    noteID_ = noteID;
    database_.Set(db);
    if (!checkType)
        return;
    // A stub has no items to read a design type from: its class decides.
    uint32_t word =
        stub ? noteClass_
             : KVBuildNoteType(noteClass_, KVNOTETYPEEXT_NONE, 0, db->GetDbHandle(), noteID & 0x7FFFFFFFu);
    designType_ = static_cast<KVNOTETYPEEXT>(word >> 16);
    // The check goes through GetNoteType, which reads the class, design type, ID and database of
    // this handle. All of them must therefore be set before this line.
    KVSTATUS check = CheckNoteType();
    if (check != KVNOERROR) {
        Empty();
        throw check;
    }
}

void KVNote::Assign(KVDatabaseBody *db, uint32_t noteID) {
    // The old binding is given up before the lookup, so a failed assignment leaves an empty handle
    // and not the former note. With a null db the call simply clears the handle.
    Empty();
    if (db == nullptr)
        return;
    STATUS status = VDBDbGetNoteInfo(db->GetDbHandle(), noteID & 0x7FFFFFFFu, &originatorID_, &lastModified_,
                                     &noteClass_);
    // Note IDs and platform note handles are both 32-bit words, so a handle
    // given here compiles. When the word names no note but an open platform
    // note, the caller meant AssignNoteHandle: refuse it rather than report
    // a missing note.
    DBHANDLE owner = NULLHANDLE;
    if (ERR(status) == ERR_NOTE_NOT_FOUND && VDBNoteGetInfo(noteID, NOTE_INFO_DB, &owner) == NOERROR) {
        Empty();
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    }
    BindStored(db, noteID, status, 1);
}

void KVNote::Assign(KVDatabaseBody *db, const UNIVERSALNOTEID *unid) {
    Empty();
    if (db == nullptr)
        return;
    // The handle has already been emptied here, so a null ID also costs it the old binding.
    if (unid == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    NOTEID noteID = 0;
    // The platform supplies the note ID along with the other information. From there on the path
    // is the same as for an assignment by ID, including the stub mark and the type check.
    STATUS status =
        VDBDbGetNoteInfoByUNID(db->GetDbHandle(), unid, &noteID, &originatorID_, &lastModified_, &noteClass_);
    BindStored(db, noteID, status, 1);
}

// Binds to a platform note that is already open and takes it over: the caller must not close
// noteHandle afterwards, whether the call succeeds or throws a status from the steps below.
void KVNote::AssignNoteHandle(KVDatabaseBody *db, DHANDLE noteHandle) {
    Empty();
    KVAssert(db != nullptr, "db", kSourceName, __LINE__);
    WORD noteClass = 0;
    STATUS info = VDBNoteGetInfo(noteHandle, NOTE_INFO_CLASS, &noteClass);
    // No error is asked for here. A damaged "$Flags" shows up when CreateNoteBody reads the item
    // again and returns the error.
    KVNOTETYPEEXT designType = KVGetNoteTypeExt(noteHandle, noteClass, nullptr);
    // Put together directly and not with MakeTypeWord, so the default bit stays for whatever class
    // the note has.
    uint32_t word = noteClass | (uint32_t(designType) << 16);
    try {
        if (info != NOERROR)
            throw KVMakeKVSTATUS(info);
        ValidateNoteType(word);
    } catch (...) {
        // The platform note was handed over: it is closed on every failure.
        VDBNoteClose(noteHandle);
        throw;
    }
    database_.Set(db);
    // Must be set before the body is made, because CreateNoteBody checks the design type against
    // noteClass_.
    noteClass_ = noteClass;
    designType_ = designType;
    KVSTATUS status = CreateNoteBody(db, word, noteHandle, 0, 0);
    if (status != KVNOERROR) {
        // noteHandle is not closed here: the failure paths of CreateNoteBody have already done it,
        // and a second close would hit a handle that is no longer valid.
        Empty();
        throw status;
    }
    VDBNoteGetInfo(noteHandle, NOTE_INFO_ID, &noteID_);
    VDBNoteGetInfo(noteHandle, NOTE_INFO_OID, &originatorID_);
    VDBNoteGetInfo(noteHandle, NOTE_INFO_MODIFIED, &lastModified_);
}

// --- Type checks ----------------------------------------------------------------------------

void KVNote::ValidateNoteType(const KVNote &) const {}
// A plain KVNote accepts every note. The three forms serve the three moments of checking: another
// handle, a body, or just a type word. A check refuses by throwing a KVSTATUS, which CheckNoteType
// relies on.
void KVNote::ValidateNoteType(const KVNoteBody *) const {}
void KVNote::ValidateNoteType(uint32_t) const {}

// Turns a refusal into a return value, so callers can clean up before they report it. GetNoteType
// is called inside the try, so its own exception for a null handle comes back as a status too.
KVSTATUS KVNote::CheckNoteType() {
    try {
        ValidateNoteType(GetNoteType());
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}

// --- The body factory -------------------------------------------------------------------------

namespace {

// The body classes a note can be opened with, by its class and design type.
enum class NoteBodyKind {
    Document,
    ViewFolder,
    Navigator,
    Agent,
    Outline,
    ScriptLibrary,
    AppletResource,
    ImageResource,
    Form,
    Frameset,
    Page,
    Subform,
    SharedField,
    Plain,
};

// Maps class and design type to a body kind. The class is tested by bits, so the default form and
// default view go with their ordinary kinds. A design type with no case of its own falls out of
// its block, passes the remaining tests and normally ends as Plain.
NoteBodyKind ChooseNoteBodyKind(uint32_t noteClass, KVNOTETYPEEXT designType) {
    if (noteClass & (KVNOTECLASS_DOCUMENT | KVNOTECLASS_INFO | KVNOTECLASS_HELP))
        return NoteBodyKind::Document;
    if (noteClass & KVNOTECLASS_VIEW) {
        if (designType == KVNOTETYPEEXT_VIEWFOLDER)
            return NoteBodyKind::ViewFolder;
        if (designType == KVNOTETYPEEXT_NAVIGATOR)
            return NoteBodyKind::Navigator;
    }
    if (noteClass & KVNOTECLASS_FILTER) {
        switch (designType) {
        case KVNOTETYPEEXT_AGENT:
            return NoteBodyKind::Agent;
        case KVNOTETYPEEXT_OUTLINE:
            return NoteBodyKind::Outline;
        case KVNOTETYPEEXT_SCRIPTLIBRARY:
            return NoteBodyKind::ScriptLibrary;
        default:
            break; // 10 to 12: plain
        }
    }
    if (noteClass & KVNOTECLASS_FORM) {
        switch (designType) {
        case KVNOTETYPEEXT_APPLETRESOURCE:
            return NoteBodyKind::AppletResource;
        case KVNOTETYPEEXT_IMAGERESOURCE:
            return NoteBodyKind::ImageResource;
        case KVNOTETYPEEXT_FORM:
            return NoteBodyKind::Form;
        case KVNOTETYPEEXT_FRAMESET:
            return NoteBodyKind::Frameset;
        case KVNOTETYPEEXT_PAGE:
            return NoteBodyKind::Page;
        case KVNOTETYPEEXT_SUBFORM:
            return NoteBodyKind::Subform;
        default:
            break; // 7, shared actions: plain
        }
    }
    // A field note counts as a shared field only without a design type.
    if ((noteClass & KVNOTECLASS_FIELD) && designType == KVNOTETYPEEXT_NONE)
        return NoteBodyKind::SharedField;
    return NoteBodyKind::Plain;
}

} // namespace

KVNoteBody *KVNote::MakeNoteBody(KVDatabaseBody *db, uint32_t noteClass, KVNOTETYPEEXT designType,
                                 DHANDLE noteHandle, uint32_t viewOpenFlags, int useViewOpenFlags,
                                 KVSTATUS *status) {
    *status = KVNOERROR;
    // noteHandle is handed over to this function. On success the new body holds it; if the body
    // cannot be made or reports an error, the note is closed, null is returned and status says
    // why.
    KVNoteBody *body = nullptr;
    // The view body takes viewOpenFlags when useViewOpenFlags is set.
    const uint32_t viewFlags = useViewOpenFlags ? viewOpenFlags : 0;
    try {
        switch (ChooseNoteBodyKind(noteClass, designType)) {
        // Every kind gets the body class of its own subsystem here, one case
        // each, when that subsystem lands (documents, views and folders,
        // navigators, agents, outlines, script libraries, resources, forms,
        // framesets, pages, subforms, shared fields). Until then a plain note
        // body serves it, as it serves shared actions and the filter-class
        // notes without a class of their own.
        case NoteBodyKind::Document:
            body = new KVDocumentBody(db, noteHandle, status);
            break;
        case NoteBodyKind::ViewFolder:
            // The only body that takes open flags of its own. They are 0 unless the caller set
            // useViewOpenFlags.
            body = new KVViewFolderBody(db, noteHandle, status, KVVFTYPE_UNKNOWN, viewFlags);
            break;
        // Navigators, outlines, script libraries and framesets (sources/design).
        case NoteBodyKind::Navigator:
            body = new KVNavigatorBody(db, noteHandle, status);
            break;
        case NoteBodyKind::Outline:
            body = new KVOutlineBody(db, noteHandle, status);
            break;
        case NoteBodyKind::ScriptLibrary:
            body = new KVScriptLibraryBody(db, noteHandle, status);
            break;
        case NoteBodyKind::Frameset:
            body = new KVFramesetBody(db, noteHandle, status);
            break;
        case NoteBodyKind::Agent:
            body = new KVAgentBody(db, noteHandle, status);
            break;
        // Forms, default forms and pages (sources/design).
        case NoteBodyKind::Form:
            body = new KVFormBody(db, noteHandle, status);
            break;
        case NoteBodyKind::Page:
            body = new KVPageBody(db, noteHandle, status);
            break;
        case NoteBodyKind::Subform:
            body = new KVSubformBody(db, noteHandle, status);
            break;
        case NoteBodyKind::SharedField:
            body = new KVSharedFieldBody(db, noteHandle, status);
            break;
        // Image and applet resources (sources/design).
        case NoteBodyKind::ImageResource:
            body = new KVImageResourceBody(db, noteHandle, status);
            break;
        case NoteBodyKind::AppletResource:
            body = new KVAppletResourceBody(db, noteHandle, status);
            break;
        default:
            // Plain is the one kind without a case above. Mind the argument order: this
            // constructor takes the handle before the database, the others the database first.
            body = new KVNoteBody(noteHandle, db, status);
            break;
        }
    } catch (KVSTATUS thrown) {
        // No body was made (no memory): the note is closed here instead.
        VDBNoteClose(noteHandle);
        *status = thrown;
        return nullptr;
    }
    // Constructors report a failed start through status without throwing, so a non-null body alone
    // does not mean success.
    if (*status != KVNOERROR) {
        // Deleting the failed body closes the platform note it holds.
        delete body;
        return nullptr;
    }
    return body;
}

// Wraps an open platform note in a body and takes the note over. noteClass may carry a design type
// in its upper half, as AssignNoteHandle passes it; the cast cuts that off, and the design type is
// read afresh from the note.
KVSTATUS KVNote::CreateNoteBody(KVDatabaseBody *db, uint32_t noteClass, DHANDLE noteHandle,
                                uint32_t viewOpenFlags, int useViewOpenFlags) {
    KVSTATUS status = KVNOERROR;
    KVNOTETYPEEXT designType =
        KVGetNoteTypeExt(noteHandle, static_cast<uint16_t>(noteClass & 0xFFFFu), &status);
    // Compares with the class kept in the handle, not with the argument. A design type that does
    // not belong to that class means this is not the note the handle was bound to.
    if (status == KVNOERROR && !KVValidateNoteTypes(designType, noteClass_))
        status = KVERR_NOTE_MISMATCH;
    if (status != KVNOERROR) {
        // No body holds the platform note yet: close it rather than leave it
        // open with nobody to close it.
        VDBNoteClose(noteHandle);
        return status;
    }
    KVNoteBody *body =
        MakeNoteBody(db, noteClass, designType, noteHandle, viewOpenFlags, useViewOpenFlags, &status);
    if (body == nullptr)
        return status;
    // The handle itself built this body, so the body is marked adopted just as when a body is
    // assigned from outside.
    body->SetAdopted();
    KVSmartPtr::operator=(body);
    // A handle that belongs to a table registers its new body there. If that fails the error is
    // returned, but the handle keeps the body.
    if (idTable_ != nullptr)
        return idTable_->AddNoteBody(body);
    return KVNOERROR;
}

KVSTATUS KVNote::CreateNoteBody(uint32_t openFlags) {
    // With the last argument 0, the view flags are ignored.
    return CreateNoteBody(openFlags, 0, 0);
}

KVSTATUS KVNote::CreateNoteBody(uint32_t openFlags, uint32_t viewOpenFlags, int useViewOpenFlags) {
    // An existing body is enough, and openFlags has no effect on it. Open treats that case itself
    // before it gets here.
    if (body_ != nullptr)
        return KVNOERROR;
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (!database_.IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // Done before the platform opens anything, so a note of the wrong type is refused without a
    // handle to clean up.
    KVSTATUS status = CheckNoteType();
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVAssert(noteID_ != 0, "NoteID", kSourceName, __LINE__);
    DHANDLE db = database_.GetDbHandle();
    DHANDLE note = 0;
    STATUS error = VDBNoteOpenExt(db, noteID_, openFlags, &note);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    WORD noteClass = 0;
    error = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass);
    if (error != NOERROR) {
        VDBNoteClose(note);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    // The default bit is left out of the comparison, since a form or view may have become or
    // ceased to be the default since it was bound. Any other difference in class is a mismatch.
    if ((noteClass & ~KVNOTECLASS_DEFAULT) != (noteClass_ & ~KVNOTECLASS_DEFAULT)) {
        VDBNoteClose(note);
        return KVReturnError(KVERR_NOTE_MISMATCH);
    }
    // From this call on the platform note belongs to the callee, which closes it on failure. That
    // is why there is no close here.
    return KVReturnError(CreateNoteBody(database_.Get(), noteClass, note, viewOpenFlags, useViewOpenFlags));
}

// --- Opening and closing ------------------------------------------------------------------------

KVSTATUS KVNote::Open(uint32_t openFlags) {
    // A body can outlive the closing of its note, when it asks to be kept. It is then reopened in
    // place and no second one is made.
    if (body_ != nullptr)
        return GetNoteBody()->Open(openFlags);
    return CreateNoteBody(openFlags);
}

int KVNote::IsOpen() const {
    // Holding a body is not enough, as a kept body may be closed.
    return body_ != nullptr && GetNoteBody()->IsOpen();
}

KVSTATUS KVNote::Close() {
    KVNoteBody *body = GetNoteBody();
    // Remains the result when there is no body or its note is not open. The clean-up below is
    // still done.
    KVSTATUS result = KVWARN_NOT_OPEN;
    if (body != nullptr) {
        int empty = 0;
        if (body->IsOpen()) {
            DHANDLE note = body->GetNoteHandle();
            // The ID is asked for again because a note that was new when it was bound may have
            // been saved since.
            NOTEID id = 0;
            VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
            noteID_ = id;
            // With ID 0 or a deletion on closing there is no stored note to come back to, so the
            // handle is emptied below and does not stay bound.
            if (id == 0 || body->GetDeleteOnClose()) {
                empty = 1;
            } else {
                // Last chance to refresh what the closed handle will answer from: after
                // body->Close the platform handle can no longer be asked.
                VDBNoteGetInfo(note, NOTE_INFO_OID, &originatorID_);
                VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass_);
                VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &lastModified_);
            }
            result = body->Close();
        }
        // The table must forget the body before the handle lets go of it below.
        if (idTable_ != nullptr)
            idTable_->RemoveNoteBody(body);
        // Three outcomes: nothing stored, so the whole handle is emptied; a body that wants to be
        // kept stays; otherwise only the body goes, and the handle stays bound and can be opened
        // again.
        if (empty)
            Empty();
        else if (!body->GetKeepBodyOnClose())
            DeleteBody();
    }
    SetIDTable(nullptr);
    return result;
}

// With keepOpen set, the returned handle still belongs to the body. With 0, the caller takes over
// the platform note and must close it, and this handle ends up empty.
DHANDLE KVNote::GetNoteHandle(int keepOpen) {
    if (noteClass_ == 0)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVNoteBody *body = GetNoteBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // Brings the platform note up to date with the object before its handle is given out. A
    // failure is thrown before anything is released.
    KVSTATUS status = body->RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        throw status;
    DHANDLE note = body->GetNoteHandle();
    if (!keepOpen) {
        if (idTable_ != nullptr)
            idTable_->RemoveNoteBody(body);
        // Reset must come before Empty: otherwise the island rule applied in Empty could close the
        // very note that is being handed to the caller.
        body->Reset();
        Empty();
    }
    return note;
}

// --- Information ---------------------------------------------------------------------------------

uint32_t KVNote::GetNoteID() const {
    // The getters for kept information share this pattern: a body answers with its current values,
    // and without one the handle answers from the fields taken at binding or closing. For a
    // deletion stub the kept ID includes the 0x80000000 mark.
    if (body_ != nullptr)
        return GetNoteBody()->GetNoteID();
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return noteID_;
}

uint16_t KVNote::GetNoteClass() const {
    if (body_ != nullptr)
        return GetNoteBody()->GetNoteClass();
    // Does not throw for an empty handle: the class is then 0.
    return noteClass_;
}

const ORIGINATORID *KVNote::GetOriginatorID() const {
    if (body_ != nullptr)
        return GetNoteBody()->GetOriginatorID();
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // Points into the handle itself, or into the body in the case above, so the pointer must not
    // be used after the handle is emptied, reassigned or destroyed.
    return &originatorID_;
}

const UNIVERSALNOTEID *KVNote::GetUniversalID() const {
    // Works because an originator ID begins with the fields that make up the universal ID. The
    // pointer lives as long as the one from GetOriginatorID.
    return reinterpret_cast<const UNIVERSALNOTEID *>(GetOriginatorID());
}

KVDatetime KVNote::GetLastModified() const {
    if (body_ != nullptr)
        return GetNoteBody()->GetLastModified();
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return KVDatetime(lastModified_);
}

uint32_t KVNote::GetNoteType() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetNoteBody()->GetNoteType();
    // Without an open database a closed handle gives 0, which stands for an unknown type and is
    // not an error.
    if (!database_.IsOpen())
        return 0;
    // The kept class and design type normally fit together, so the word is built without opening
    // the note. Only a design type that does not fit makes KVBuildNoteType read it.
    return KVBuildNoteType(noteClass_, designType_, 0, database_.GetDbHandle(), noteID_ & 0x7FFFFFFFu);
}

KVDatetime KVNote::GetCreated() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetNoteBody()->GetCreated();
    // The creation time is not among the kept fields, so for a closed note it is worked out from
    // the database, the unmarked ID and the originator ID.
    return KVNoteBody::ReadCreated(database_.Get(), noteID_ & 0x7FFFFFFFu, originatorID_);
}

int KVNote::IsDeleted() {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (body_ != nullptr)
        return GetNoteBody()->IsDeleted();
    if (IsDeletionStub())
        return 1;
    // Throws if the database is not open or the platform gives no clear answer.
    const int deleted = database_.IsNoteDeleted(noteID_);
    // Remembers the deletion by marking the ID, in the same way as BindStored. This is why the
    // method is not const.
    if (deleted)
        noteID_ |= 0x80000000u;
    return deleted;
}

KVDatabase KVNote::GetDatabase() const {
    KVDatabase database;
    // Goes through assignment from the body. A handle without a database passes null here.
    database = database_.Get();
    return database;
}

// --- Forwarders ------------------------------------------------------------------------------------

KVSTATUS KVNote::CheckForward() const {
    if (noteClass_ == 0)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (body_ == nullptr)
        return KVERR_NOTE_CLOSED;
    return KVNOERROR;
}

// Used by the forwarders that return a value and have no room for a status: they throw what the
// others return. Both kinds get their answer from CheckForward, whose success value must be 0 for
// the test in the if to work.
KVNoteBody *KVNote::Body() const {
    if (KVSTATUS status = CheckForward())
        throw status;
    return GetNoteBody();
}

KVSTATUS KVNote::GetItem(const KVString &name, KVItem *item) const {
    // Only the handle's own errors go through KVReturnError here. Whatever the body returns is
    // passed on unchanged, and the other status forwarders do the same.
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetItem(name, item);
}

KVSTATUS KVNote::GetItems(KVItemArray *items, uint32_t type) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetItems(items, type);
}

KVSTATUS KVNote::RefreshNoteHandleFromObject() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->RefreshNoteHandleFromObject();
}

KVSTATUS KVNote::RefreshObjectFromNoteHandle() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->RefreshObjectFromNoteHandle();
}

KVSTATUS KVNote::Save(uint16_t updateFlags) {
    // A closed note is not opened for saving: without a body this gives KVERR_NOTE_CLOSED.
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Save(updateFlags);
}

uint32_t KVNote::GetItemCount() const {
    return Body()->GetItemCount();
}

uint32_t KVNote::GetItemType(const KVString &name) const {
    return Body()->GetItemType(name);
}

int KVNote::HasItem(const KVString &name) const {
    // Because Body throws on a closed handle, a 0 means that the item is not there and not that
    // the note could not be asked.
    return Body()->HasItem(name);
}

int KVNote::IsModified() const {
    return Body()->IsModified();
}

int KVNote::IsSigned() const {
    return Body()->IsSigned();
}

// --- File attachments, OLE objects and note size, forwarded ----------------------------------------

KVSTATUS KVNote::CreateAttachment(const KVString &path, KVAttachment *result) {
    // Turns compression on and leaves the check of the handle to the overload it calls.
    return CreateAttachment(path, KVString(""), 1, result);
}

KVSTATUS KVNote::CreateAttachment(const KVString &path, const KVString &name, int compress,
                                  KVAttachment *result) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    // The body takes one more argument than the handle offers. It is fixed at 0 here.
    return GetNoteBody()->CreateAttachment(path, 0, name, compress, result);
}

KVSTATUS KVNote::CreateAttachment(const KVAttachment &source, KVAttachment *result) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    // The null pointer tells the body that no name was given, which differs from the overload
    // below, where even an empty name is passed on as a name.
    return GetNoteBody()->CreateAttachment(source, nullptr, result);
}

KVSTATUS KVNote::CreateAttachment(const KVAttachment &source, const KVString &name, KVAttachment *result) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateAttachment(source, &name, result);
}

KVSTATUS KVNote::CreateOLEObject(const KVOLEObject &source, const KVString &fieldName,
                                 const KVString &attachmentName, KVOLEObject *result) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateOLEObject(source, fieldName, attachmentName, result);
}

KVSTATUS KVNote::DeleteAttachment(const KVString &name, int alsoFromRichText) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteAttachment(name, alsoFromRichText);
}

KVSTATUS KVNote::DeleteAttachment(KVAttachment *attachment, int alsoFromRichText) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteAttachment(attachment, alsoFromRichText);
}

KVSTATUS KVNote::DeleteOLEObject(const KVString &attachmentName, int alsoFromRichText) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteOLEObject(attachmentName, alsoFromRichText);
}

KVSTATUS KVNote::DeleteOLEObject(KVOLEObject *object, int alsoFromRichText) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteOLEObject(object, alsoFromRichText);
}

KVSTATUS KVNote::Detach(const KVString &name, const KVString &path) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Detach(name, path);
}

KVSTATUS KVNote::GetAttachment(const KVString &name, KVAttachment *result) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetAttachment(name, result);
}

KVSTATUS KVNote::GetAttachments(KVAttachmentArray *result) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetAttachments(result);
}

KVSTATUS KVNote::GetOLEObject(const KVString &attachmentName, KVOLEObject *result) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetOLEObject(attachmentName, result);
}

KVSTATUS KVNote::GetOLEObjects(KVOLEObjectArray *result) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetOLEObjects(result);
}

int KVNote::HasAttachment(const KVString &name) const {
    // Throws for an unbound or bodiless handle, like the other queries here that return a plain
    // value, so a 0 is a real answer from the body.
    return Body()->HasAttachment(name);
}

int KVNote::HasAttachments() const {
    return Body()->HasAttachments();
}

int KVNote::HasOLEObject(const KVString &attachmentName) const {
    return Body()->HasOLEObject(attachmentName);
}

int KVNote::HasOLEObjects() const {
    return Body()->HasOLEObjects();
}

uint32_t KVNote::GetSize() const {
    // The size is not kept in the handle. Once the body is gone this throws, while the ID and
    // class can still be read.
    return Body()->GetSize();
}

// --- End of file attachments, OLE objects and note size ------------------------------------------

// --- Signing, encryption and note information, forwarded -----------------------------

KVSTATUS KVNote::Sign() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Sign();
}

KVSTATUS KVNote::Unsign() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Unsign();
}

KVSTATUS KVNote::Encrypt(KVENCRYPTOPTION option) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    // The three Encrypt overloads differ only in what they pass on: an option, one key name or a
    // list of key names. The choice between them is made by argument type.
    return GetNoteBody()->Encrypt(option);
}

KVSTATUS KVNote::Encrypt(const KVString &keyName) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Encrypt(keyName);
}

KVSTATUS KVNote::Encrypt(const KVText &keyNames) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Encrypt(keyNames);
}

KVSTATUS KVNote::Decrypt() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->Decrypt();
}

int KVNote::IsEncrypted() const {
    return Body()->IsEncrypted();
}

KVString KVNote::GetSigner() const {
    // Needs a body like the other queries on signing and authorship: the handle keeps none of this
    // for a closed note.
    return Body()->GetSigner();
}

KVString KVNote::GetVerifier() const {
    return Body()->GetVerifier();
}

KVString KVNote::GetAuthor() const {
    return Body()->GetAuthor();
}

KVDatetime KVNote::GetAddedToFile() const {
    // Unlike GetCreated and GetLastModified, this and GetLastAccessed have no way to answer
    // without a body, so they throw KVERR_NOTE_CLOSED on a bound but closed handle.
    return Body()->GetAddedToFile();
}

KVDatetime KVNote::GetLastAccessed() const {
    return Body()->GetLastAccessed();
}

// --- End of signing, encryption and note information ---------------------------------
