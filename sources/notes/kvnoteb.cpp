// The note body: opening, the item cache, saving and closing; item lookup,
// the walks over the platform note's items, the item-body factories, the
// content tests of item values and the append wrappers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "folio/nls.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvoleobj.h"
#include "kvapi/notes/kvstoele.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"

namespace {

const char kSourceName[] = "sources/kvnoteb";

// Platform record types read by the content tests; their sizes come from
// ODSLength at run time (0: the platform does not know the record, and the
// test answers "no").
constexpr WORD kOdsFileObject = 58;
constexpr WORD kOdsFontTable = 119;
constexpr WORD kOdsActionBar = 360;
constexpr WORD kOdsOleObjectInfo = 379;

// Signatures of the records that lead an action-bar value.
constexpr uint16_t kSigActionBar = 0xBD;
constexpr uint16_t kSigFontTable = 0xFF8B;
constexpr uint16_t kOleObjectInfoWord = 0xFFC1;

// Library item types of the composite kinds.
constexpr uint32_t kTypeRichText = 1;
constexpr uint32_t kTypeFontTable = 0x80000001u;
constexpr uint32_t kTypeActions = 0xA0000001u;
constexpr uint32_t kTypeOleObject = 0xC0000001u;

const char kFontsItem[] = "$Fonts";
const char kOleObjectItem[] = "$OLEOBJINFO";
const char kAssistVersionItem[] = "$AssistVersion";
const char kCreatedItem[] = "$Created";
const char kEncryptionKeysItem[] = "SecretEncryptionKeys";

// Locks a BLOCKID for the length of a scope.
class BlockLock {
public:
    explicit BlockLock(BLOCKID id) : id_(id), ptr_(static_cast<const char *>(OSLockBlock(id))) {}
    ~BlockLock() {
        if (ptr_ != nullptr)
            OSUnlockBlock(id_);
    }
    BlockLock(const BlockLock &) = delete;
    BlockLock &operator=(const BlockLock &) = delete;
    const char *Get() const { return ptr_; }

private:
    BLOCKID id_;
    const char *ptr_;
};

// Keeps a body counted for the length of a scope without ever deleting it:
// closing item bodies releases their note handles, which must not take the
// note body's last count while one of its own operations runs.
class CountHold {
public:
    explicit CountHold(KVBody *body) : body_(body) { body_->IncRef(); }
    ~CountHold() { body_->DecRef(); }
    CountHold(const CountHold &) = delete;
    CountHold &operator=(const CountHold &) = delete;

private:
    KVBody *body_;
};

int IsNullBlock(BLOCKID id) {
    return id.pool == 0 && id.block == 0;
}

int IsSummaryDataType(uint16_t datatype) {
    switch (datatype) {
    case TYPE_TEXT:
    case TYPE_TEXT_LIST:
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
        return 1;
    default:
        return 0;
    }
}

// The signature and length of the Composite Data record at p, with
// remaining bytes available there. False when the header or the record it
// announces does not fit, or the record is shorter than its own header.
bool ReadRecordHeader(const char *p, uint32_t remaining, uint16_t *signature, uint32_t *length) {
    if (remaining < 2)
        return false;
    uint8_t high = static_cast<uint8_t>(p[1]);
    uint32_t header = high == 0x00 ? 6 : high == 0xFF ? 4 : 2;
    if (remaining < header)
        return false;
    *signature = KVGetCDSignatureAndLength(const_cast<char *>(p), length);
    return *length >= header && *length <= remaining;
}

// Copies at most KVITEMNAMESIZE bytes of name into out and a NUL; answers
// the length kept (0 when the platform could not read the name).
uint16_t CopyName(const char *name, uint32_t length, STATUS status, char *out) {
    if (status != NOERROR)
        length = 0;
    if (length > KVITEMNAMESIZE)
        length = KVITEMNAMESIZE;
    if (name != out)
        memcpy(out, name, length);
    out[length] = '\0';
    return static_cast<uint16_t>(length);
}

// Whether body's name is the name of length bytes: the same bytes, or the
// same text to the string comparison (case and accents aside).
int HasName(const KVItemBody *body, const char *name, uint32_t length) {
    if (body->GetNameLength() != length)
        return 0;
    const char *own = body->GetNamePtr();
    if (memcmp(own, name, length) == 0)
        return 1;
    // The string comparison is the platform's text comparison of the two
    // texts: asked directly, it needs no pair of strings built for each
    // name compared. A string holds a NUL byte as a line feed, so a name
    // with one takes the string path.
    if (memchr(own, '\0', length) == nullptr && memchr(name, '\0', length) == nullptr)
        return IntlTextCompare(own, static_cast<WORD>(length), name, static_cast<WORD>(length), 0) == 0;
    return KVString(reinterpret_cast<const int *>(own), length) ==
           KVString(reinterpret_cast<const int *>(name), length);
}

// The key of the cache's index by name under which a name of printable
// ASCII bytes is entered: its length and its letters and digits in lower
// case. The comparison above finds two such names equal only when their
// letters agree but for case and their digits agree (punctuation aside), so
// every name equal to this one has the same key. False for any other name.
bool RegularNameKey(const char *name, uint32_t length, std::string *key) {
    key->assign(reinterpret_cast<const char *>(&length), sizeof length);
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
        if (c >= 'A' && c <= 'Z')
            key->push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key->push_back(static_cast<char>(c));
    }
    return true;
}

// The hash under which the name index enters a regular key.
uint64_t KeyHash(const std::string &key) {
    return std::hash<std::string>()(key);
}

int NameIs(const char *name, const char *literal) {
    return strcmp(name, literal) == 0;
}

// An item block as GetItem's index keys it: pool and block.
uint64_t BlockKey(BLOCKID block) {
    return (static_cast<uint64_t>(block.pool) << 16) | block.block;
}

} // namespace

// --- Content tests ---------------------------------------------------------------------------

int IsAttachment(uint16_t datatype, BLOCKID value, uint32_t size) {
    WORD fileObject = ODSLength(kOdsFileObject);
    WORD descriptor = ODSLength(ODS_OBJECT_DESCRIPTOR);
    if (datatype != TYPE_OBJECT || IsNullBlock(value) || fileObject == 0 || descriptor == 0)
        return 0;
    if (size < uint32_t(fileObject) + 2 || size < uint32_t(descriptor) + 2)
        return 0;
    BlockLock lock(value);
    if (lock.Get() == nullptr)
        return 0;
    OBJECT_DESCRIPTOR object = {};
    void *p = const_cast<char *>(lock.Get() + 2);
    ODSReadMemory(&p, ODS_OBJECT_DESCRIPTOR, &object, 1);
    return (object.ObjectType & 0x3FFF) == 0;
}

int IsOLEObject(uint16_t datatype, BLOCKID value, uint32_t size) {
    WORD record = ODSLength(kOdsOleObjectInfo);
    if (datatype != TYPE_COMPOSITE || IsNullBlock(value) || record < 2 || size < uint32_t(record) + 2)
        return 0;
    BlockLock lock(value);
    if (lock.Get() == nullptr)
        return 0;
    WORD first = 0;
    void *p = const_cast<char *>(lock.Get() + 2);
    ODSReadMemory(&p, ODS_WORD, &first, 1);
    return first == kOleObjectInfoWord;
}

int IsFormViewActionsObject(uint16_t datatype, BLOCKID value, uint32_t size) {
    WORD actionBar = ODSLength(kOdsActionBar);
    if (datatype != TYPE_COMPOSITE || IsNullBlock(value) || actionBar == 0 || size < uint32_t(actionBar) + 2)
        return 0;
    BlockLock lock(value);
    if (lock.Get() == nullptr)
        return 0;
    // Every record is checked against the bytes that are really there: a
    // stored value is outside data.
    const char *p = lock.Get() + 2;
    uint32_t remaining = size - 2;
    uint16_t signature = 0;
    uint32_t length = 0;
    if (!ReadRecordHeader(p, remaining, &signature, &length))
        return 0;
    if (signature == kSigActionBar)
        return 1;
    if (signature != kSigFontTable)
        return 0;
    WORD fontTable = ODSLength(kOdsFontTable);
    if (fontTable == 0 || size < uint32_t(fontTable) + actionBar + 2)
        return 0;
    uint32_t skip = length + (length & 1);
    if (skip >= remaining)
        return 0;
    if (!ReadRecordHeader(p + skip, remaining - skip, &signature, &length))
        return 0;
    return signature == kSigActionBar;
}

int IsItemCompatible(KVCLASSID classID, uint16_t datatype, BLOCKID value, uint32_t size, const char *name) {
    switch (classID) {
    case KVCLASSID_Actions:
    case KVCLASSID_ActionsBody:
        return IsFormViewActionsObject(datatype, value, size);
    case KVCLASSID_Attachment:
    case KVCLASSID_AttachmentBody:
        return IsAttachment(datatype, value, size);
    case KVCLASSID_Datetimes:
    case KVCLASSID_DatetimesBody:
        return datatype == TYPE_TIME || datatype == TYPE_TIME_RANGE;
    case KVCLASSID_FontTable:
    case KVCLASSID_FontTableBody:
        return name != nullptr && NameIs(name, kFontsItem) && datatype == TYPE_COMPOSITE;
    case KVCLASSID_Item:
    case KVCLASSID_ItemBody:
        return 1;
    case KVCLASSID_Links:
        return datatype == TYPE_NOTELINK_LIST;
    case KVCLASSID_Numbers:
    case KVCLASSID_NumbersBody:
        return datatype == TYPE_NUMBER || datatype == TYPE_NUMBER_RANGE;
    case KVCLASSID_OLEObject:
    case KVCLASSID_OLEObjectBody:
        return IsOLEObject(datatype, value, size);
    case KVCLASSID_RichText:
    case KVCLASSID_RichTextBody:
        return datatype == TYPE_COMPOSITE;
    case KVCLASSID_Text:
    case KVCLASSID_TextBody:
        return datatype == TYPE_TEXT || datatype == TYPE_TEXT_LIST;
    default:
        return 0;
    }
}

// --- Construction ------------------------------------------------------------------------------

KVNoteBody::KVNoteBody(KVDatabaseBody *db, uint32_t noteType, KVSTATUS *error)
    : KVBody(db != nullptr ? db->GetSession() : nullptr) {
    Init(db);
    KVAssert(error != nullptr, "kverror", kSourceName, __LINE__);
    KVAssert(db != nullptr, "db", kSourceName, __LINE__);
    const uint16_t accepted = KVNOTECLASS_FILTER | KVNOTECLASS_DOCUMENT | KVNOTECLASS_FIELD |
                              KVNOTECLASS_FORM | KVNOTECLASS_INFO | KVNOTECLASS_HELP_INDEX |
                              KVNOTECLASS_HELP | KVNOTECLASS_ICON | KVNOTECLASS_REPLFORMULA |
                              KVNOTECLASS_PRIVATE | KVNOTECLASS_VIEW;
    uint16_t classWord = static_cast<uint16_t>(noteType & 0xFFFFu & ~uint32_t(KVNOTECLASS_DEFAULT));
    if ((classWord & accepted) == 0) {
        *error = KVERR_INVALID_PARAMETER;
        return;
    }
    DHANDLE note = 0;
    STATUS status = VDBNoteCreate(GetDbHandle(), &note);
    *error = KVMakeKVSTATUS(status);
    if (status != NOERROR)
        return;
    noteHandle_ = note;
    noteClass_ = static_cast<uint16_t>(noteType & 0xFFFFu);
    designType_ = static_cast<KVNOTETYPEEXT>(noteType >> 16);
    status = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass_);
    if (status != NOERROR) {
        *error = KVMakeKVSTATUS(status);
        return;
    }
    *error = ReadNoteInfo(1);
    if (*error == KVNOERROR)
        *error = db->AddObjectToList(this);
}

KVNoteBody::KVNoteBody(DHANDLE noteHandle, KVDatabaseBody *db, KVSTATUS *error)
    : KVBody(db != nullptr ? db->GetSession() : nullptr) {
    Init(db);
    KVAssert(noteHandle != 0, "hnote", kSourceName, __LINE__);
    KVAssert(error != nullptr, "kverror", kSourceName, __LINE__);
    KVAssert(db != nullptr, "db", kSourceName, __LINE__);
    noteHandle_ = noteHandle;
    ReadNoteInfo(1);
    designType_ = KVGetNoteTypeExt(noteHandle_, noteClass_, error);
    // The item bodies made here count this body through their note handles;
    // the reference taken meanwhile keeps a failure among them from
    // deleting it.
    IncRef();
    try {
        *error = SetupBody();
    } catch (KVSTATUS status) {
        *error = status;
    }
    DecRef();
    if (*error == KVNOERROR)
        *error = db->AddObjectToList(this);
}

KVNoteBody::~KVNoteBody() {
    // The item bodies release their note handles while they close: a count
    // that is never given back keeps them from deleting this body again.
    IncRef();
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing; the note is closed as far as it could be.
    }
}

void KVNoteBody::Init(KVDatabaseBody *db) {
    attachmentCount_ = 0;
    oleObjectCount_ = 0;
    signOnSave_ = 0;
    hasAttachmentKey_ = 0;
    decrypted_ = 0;
    handleNotOwned_ = 0;
    modified_ = 0;
    deleteOnClose_ = 0;
    noteHandle_ = 0;
    noteID_ = 0;
    noteClass_ = 0;
    designType_ = KVNOTETYPEEXT_NONE;
    openFlags_ = 0;
    fontTableBody_ = nullptr;
    database_.Set(db);
}

KVSTATUS KVNoteBody::GetInfo(uint16_t member, void *out) const {
    return KVMakeKVSTATUS(VDBNoteGetInfo(noteHandle_, member, out));
}

KVSTATUS KVNoteBody::ReadNoteInfo(int readID) {
    KVSTATUS status = KVNOERROR;
    if (readID)
        status = GetInfo(NOTE_INFO_ID, &noteID_);
    if (status == KVNOERROR)
        status = GetInfo(NOTE_INFO_OID, &originatorID_);
    if (status == KVNOERROR)
        status = GetInfo(NOTE_INFO_CLASS, &noteClass_);
    if (status == KVNOERROR)
        status = GetInfo(NOTE_INFO_MODIFIED, &lastModified_);
    return status;
}

// --- Item cache -------------------------------------------------------------------------------

// Forgets the walked name when a walk over the platform note ends, however
// it ends: the name is only known to belong to its item while the walk runs.
class KVNoteBody::WalkScope {
public:
    explicit WalkScope(KVNoteBody *body) : body_(body) {}
    ~WalkScope() { body_->EndWalk(); }
    WalkScope(const WalkScope &) = delete;
    WalkScope &operator=(const WalkScope &) = delete;

private:
    KVNoteBody *body_;
};

KVSTATUS KVNoteBody::SetupBody() {
    WalkScope walk(this);
    BLOCKID item = {}, value = {};
    WORD datatype = 0, flags = 0;
    DWORD size = 0;
    // The walk learns each item's type as it steps. An item whose body is
    // made here is then asked for its name, flags, size and value at once
    // (not its type again: reading it locks the value once more); a
    // composite item first for its name alone: a note may leave a large
    // value unread until it is asked for, and the continuation items of a
    // rich text need none here.
    STATUS status = VDBItemInfo(noteHandle_, nullptr, 0, &item, &datatype, nullptr, nullptr);
    while (status == NOERROR) {
        value = BLOCKID{};
        if (datatype == TYPE_COMPOSITE) {
            QueryWalkedItem(item, nullptr, &flags, nullptr, &size);
            char name[KVITEMNAMESIZE + 1];
            GetItemName(item, name);
            // A composite body already covers every item of its name, except
            // that every "$OLEOBJINFO" item has a body of its own.
            if (FindItem(name, TYPE_COMPOSITE) == nullptr || NameIs(name, kOleObjectItem)) {
                status =
                    VDBItemQuery(noteHandle_, item, nullptr, 0, nullptr, nullptr, nullptr, &value, nullptr);
                if (status != NOERROR)
                    break;
                KVSTATUS added = AddItem(CreateRichTextBody(item, flags, value, size));
                if (added != KVNOERROR)
                    return added;
            }
        } else {
            if ((status = QueryWalkedItem(item, nullptr, &flags, &value, &size)) != NOERROR)
                break;
            KVItemBody *body = CreateItemBody(item, datatype, flags, value, size);
            if ((openFlags_ & OPEN_EXPAND) == 0 && body->IsList() && body->GetCount() < 2)
                body->SetExpandOnSave(1);
        }
        status = VDBItemInfoNext(noteHandle_, item, nullptr, 0, &item, &datatype, nullptr, nullptr);
    }
    if (ERR(status) == ERR_ITEM_NOT_FOUND)
        return KVNOERROR;
    return KVMakeKVSTATUS(status);
}

KVSTATUS KVNoteBody::AddItem(KVItemBody *item) {
    KVSTATUS status;
    try {
        status = itemList_.AddObject(item);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete item;
        return KVReturnError(status);
    }
    item->IncRef();
    IndexItem(item);
    IndexItemName(item);
    if (item->GetClassID() == KVCLASSID_AttachmentBody)
        ++attachmentCount_;
    else if (item->GetClassID() == KVCLASSID_OLEObjectBody)
        ++oleObjectCount_;
    return KVNOERROR;
}

KVSTATUS KVNoteBody::RemoveItem(KVItemBody *item) {
    KVAssert(item != nullptr, "item", kSourceName, __LINE__);
    CountHold hold(this);
    DropItemIndex();
    UnindexItemName(item);
    if (item == fontTableBody_)
        ReleaseFontTableBody();
    item->Close();
    item->DecRef();
    if (item->GetClassID() == KVCLASSID_AttachmentBody && attachmentCount_ > 0)
        --attachmentCount_;
    else if (item->GetClassID() == KVCLASSID_OLEObjectBody && oleObjectCount_ > 0)
        --oleObjectCount_;
    return itemList_.DeleteObject(item);
}

void KVNoteBody::Free() {
    CountHold hold(this);
    DropItemIndex();
    DropNameIndex();
    objectList_.DeleteAllObjects();
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        // What a handle still holds is closed below and then answers as an
        // item of a closed note.
        static_cast<KVItemBody *>(object)->MarkNoteClosed();
        static_cast<KVItemBody *>(object)->DecRef();
    }
    itemList_.DeleteAllObjects();
}

void KVNoteBody::SetFontTableBody(KVItemBody *body) {
    if (fontTableBody_ != nullptr || body == nullptr)
        return;
    fontTableBody_ = body;
    body->IncRef();
}

void KVNoteBody::ReleaseFontTableBody() {
    KVItemBody *body = fontTableBody_;
    fontTableBody_ = nullptr;
    if (body != nullptr && body->DecRef() == 0)
        delete body;
}

// --- Lifetime ---------------------------------------------------------------------------------

int KVNoteBody::IsIsland(uint32_t held) const {
    const uint32_t count = GetRefCount();
    // Each cached item body holds at most one reference: more than that
    // comes from outside, which is the common case and costs no walk.
    if (count < held || count - held > itemList_.GetCount())
        return 0;
    // A dependent object still listed may be on its way out, letting go of
    // this note as it goes: closing now would free it a second time.
    if (objectList_.GetCount() != 0)
        return 0;
    uint32_t inner = 0;
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        const KVItemBody *item = static_cast<const KVItemBody *>(object);
        if (item->GetNoteBody() != this)
            continue;
        // The cache's reference, and the font table's own one.
        const uint32_t own = item == fontTableBody_ ? 2 : 1;
        if (item->GetRefCount() != own)
            return 0; // a handle still reaches the note through this item
        ++inner;
    }
    return count - held == inner;
}

void KVNoteBody::CloseIfIsland(uint32_t held) {
    if (!adopted_ || !IsOpen() || !IsIsland(held))
        return;
    try {
        Close();
    } catch (KVSTATUS) {
        // Nobody is left to report to; the note is closed as far as it could be.
    }
}

void KVNoteBody::Release(KVNoteBody *body) {
    if (body == nullptr)
        return;
    body->CloseIfIsland(1);
    if (body->DecRef() == 0)
        delete body;
}

KVSTATUS KVNoteBody::AddObjectToList(KVFolioClass *object) {
    return objectList_.AddObject(object);
}

KVSTATUS KVNoteBody::RemoveObjectFromList(KVFolioClass *object) {
    return objectList_.RemoveObject(object);
}

// --- Opening and closing ---------------------------------------------------------------------

KVSTATUS KVNoteBody::Open(uint32_t openFlags) {
    if (IsOpen())
        return KVWARN_ALREADY_OPEN;
    if (!database_.IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    DHANDLE note = 0;
    STATUS error = VDBNoteOpenExt(GetDbHandle(), noteID_, openFlags, &note);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    noteHandle_ = note;
    KVSTATUS status = ReadNoteInfo(0);
    openFlags_ = openFlags;
    // A database that closed the body took it off its list: list it again,
    // so that the database closes it before itself once more.
    if (status == KVNOERROR && GetElement() == nullptr)
        status = database_.Get()->AddObjectToList(this);
    if (status == KVNOERROR) {
        try {
            status = SetupBody();
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    signOnSave_ = IsSigned();
    return KVNOERROR;
}

KVSTATUS KVNoteBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    DHANDLE note = noteHandle_;
    noteHandle_ = 0;
    Free();
    attachmentCount_ = 0;
    oleObjectCount_ = 0;
    signOnSave_ = 0;
    hasAttachmentKey_ = 0;
    decrypted_ = 0;
    modified_ = 0;
    ReleaseFontTableBody();
    openFlags_ = 0;
    if (!handleNotOwned_) {
        STATUS status = VDBNoteClose(note);
        if (status != NOERROR) {
            deleteOnClose_ = 0;
            return KVReturnError(KVMakeKVSTATUS(status));
        }
        if (deleteOnClose_) {
            // A note never saved has nothing to delete; the deletion's status
            // is not reported.
            if (noteID_ != 0 && database_.IsOpen())
                VDBNoteDelete(GetDbHandle(), noteID_, 0);
            deleteOnClose_ = 0;
        }
    }
    return KVNOERROR;
}

void KVNoteBody::Reset() {
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        throw status;
    handleNotOwned_ = 1;
    Close();
    Init(nullptr);
}

// --- Saving -------------------------------------------------------------------------------------

int KVNoteBody::IsModified() {
    if (modified_)
        return 1;
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        if (static_cast<KVItemBody *>(object)->IsDirty()) {
            modified_ = 1;
            return 1;
        }
    }
    return 0;
}

int KVNoteBody::IsSigned() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // A failed test answers "not signed" rather than an unset flag.
    BOOL isSigned = FALSE;
    if (VDBNoteIsSignedOrSealed(noteHandle_, &isSigned, nullptr) != NOERROR)
        return 0;
    return isSigned ? 1 : 0;
}

KVSTATUS KVNoteBody::SignNote() {
    if (!IsOpen())
        return KVERR_NOTE_CLOSED;
    return KVMakeKVSTATUS(VDBNoteSign(noteHandle_));
}

KVSTATUS KVNoteBody::CompactOrExpandItems() {
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        KVSTATUS status = static_cast<KVItemBody *>(object)->CompactOrExpand();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::UpdateAssistVersion() {
    if ((noteClass_ & KVNOTECLASS_FILTER) == 0)
        return KVNOERROR;
    KVString name(kAssistVersionItem);
    if (!HasItem(name))
        return KVNOERROR;
    KVDatetimes stamp;
    KVSTATUS status = GetItem(name, &stamp);
    if (status != KVNOERROR)
        return status;
    KVFolioSession *session = const_cast<KVFolioSession *>(GetSession());
    if (session == nullptr)
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    return stamp.SetValue(session->GetCurrentDatetime());
}

KVSTATUS KVNoteBody::Save(uint16_t updateFlags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVDatabaseBody *db = database_.Get();
    if (db == nullptr)
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (db->GetDelayCommit())
        updateFlags |= UPDATE_NOCOMMIT;
    if (noteClass_ != KVNOTECLASS_DOCUMENT && !db->GetSignDesignNotes())
        signOnSave_ = 0;
    else if (!signOnSave_)
        signOnSave_ = IsSigned();
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status == KVNOERROR)
        status = UpdateAssistVersion();
    if (status == KVNOERROR)
        status = CompactOrExpandItems();
    // A note decrypted here is stored sealed again, never in the clear: for
    // the keys it names, or, naming none (sealed by its writer for herself
    // alone), for the saver. A copy is sealed and stored; the open note is
    // kept until the store succeeds.
    const bool reseal = status == KVNOERROR && decrypted_;
    DHANDLE plain = 0;
    if (reseal) {
        const WORD option =
            HasItem(KVString(kEncryptionKeysItem)) ? KVENCRYPTOPTION_SECRET_KEYS : KVENCRYPTOPTION_PLATFORM_1;
        DHANDLE sealed = 0;
        status = KVMakeKVSTATUS(VDBNoteCopyAndEncrypt(noteHandle_, option, &sealed));
        if (status == KVNOERROR) {
            plain = noteHandle_;
            noteHandle_ = sealed;
        }
    }
    if (status == KVNOERROR && signOnSave_)
        // Signed once before storing: without an identity to sign with, the
        // save fails with nothing stored and the body open as it was. The
        // stored note is signed again below, over what the store wrote.
        status = SignNote();
    STATUS error = status == KVNOERROR ? VDBNoteUpdate(noteHandle_, updateFlags) : NOERROR;
    if (plain != 0) {
        // Failed, the body keeps the open note; stored, the sealed one.
        const bool stored = status == KVNOERROR && error == NOERROR;
        VDBNoteClose(stored ? plain : noteHandle_);
        noteHandle_ = stored ? noteHandle_ : plain;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    deleteOnClose_ = 0;
    if (signOnSave_) {
        if (noteID_ == 0)
            GetInfo(NOTE_INFO_ID, &noteID_);
        // A view that is not the default view reopens with its own open
        // flags once the view body exists; every other note with its own.
        uint32_t reopenFlags = openFlags_;
        // The note is read anew: the objects of its rich texts are closed,
        // so that a handle taken before answers KVERR_OBJECT_CLOSED rather
        // than keep changing an object the note no longer holds.
        for (KVFolioClass *item = itemList_.GetFirst(); item != nullptr; item = itemList_.GetNext(item))
            if (item->GetClassID() == KVCLASSID_RichTextBody)
                static_cast<KVRichTextBody *>(item)->CloseObjects();
        // Only the platform note is closed here: a derived body's Close may
        // do more (a document may close its database) and the note must be
        // opened again from the same database.
        KVNoteBody::Close();
        DHANDLE note = 0;
        error = VDBNoteOpenExt(GetDbHandle(), noteID_, OPEN_EXPAND, &note);
        if (error == NOERROR) {
            noteHandle_ = note;
            status = SignNote();
            if (status == KVNOERROR)
                status = KVMakeKVSTATUS(VDBNoteContract(noteHandle_));
            if (status == KVNOERROR)
                status = KVMakeKVSTATUS(VDBNoteUpdate(noteHandle_, 0));
            // The signing handle is closed on every path, so a failure leaves
            // the body closed rather than open with an empty cache.
            STATUS closed = VDBNoteClose(note);
            noteHandle_ = 0;
            if (status == KVNOERROR)
                status = KVMakeKVSTATUS(closed);
        } else {
            status = KVMakeKVSTATUS(error);
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
        status = Open(reopenFlags);
        if (status != KVNOERROR)
            return status;
    } else {
        status = RefreshObjectFromNoteHandle();
        if (status != KVNOERROR)
            return status;
        status = ReadNoteInfo(1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The body goes on showing the note opened, as before the save, while
    // this identity still holds one of the keys it is now sealed for;
    // otherwise it holds the note sealed, as stored.
    if (reseal && VDBNoteDecrypt(noteHandle_, 0, attachmentKey_) == NOERROR) {
        hasAttachmentKey_ = 1;
        decrypted_ = 1;
        status = RefreshObjectFromNoteHandle();
        if (status != KVNOERROR)
            return status;
    }
    modified_ = 0;
    return KVNOERROR;
}

KVSTATUS KVNoteBody::RefreshNoteHandleFromObject() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        KVItemBody *body = static_cast<KVItemBody *>(object);
        if (body == fontTableBody_ || !body->IsDirty())
            continue;
        KVSTATUS status = body->Save(nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The font table is always written after every other item.
    if (fontTableBody_ != nullptr && fontTableBody_->IsDirty()) {
        KVSTATUS status = fontTableBody_->Save(nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::RefreshObjectFromNoteHandle() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    CountHold hold(this);
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object))
        static_cast<KVItemBody *>(object)->SetUnused(1);
    // The font-table body is looked for again after the walk; its reference
    // is kept meanwhile so that it outlives being dropped from the cache.
    KVItemBody *oldFontTable = fontTableBody_;
    fontTableBody_ = nullptr;
    KVSTATUS status = KVNOERROR;
    try {
        WalkScope scope(this);
        BLOCKID item = {}, value = {};
        WORD datatype = 0, flags = 0;
        DWORD size = 0;
        // Each item's value is asked for only where a body needs it: the
        // further items of a rich text need none, and a note may leave a
        // large value unread until it is asked for.
        auto valueOf = [&]() -> KVSTATUS {
            value = BLOCKID{};
            STATUS error =
                VDBItemQuery(noteHandle_, item, nullptr, 0, nullptr, nullptr, nullptr, &value, nullptr);
            return error == NOERROR ? KVNOERROR : KVReturnError(KVMakeKVSTATUS(error));
        };
        STATUS walk = GetFirstItemBlock(&item, &datatype, &flags, nullptr, &size);
        while (walk == NOERROR && status == KVNOERROR) {
            char name[KVITEMNAMESIZE + 1];
            uint16_t length = GetItemName(item, name);
            // The body this item matches: the unmatched body of its name that
            // already stands for this very item, else the first unmatched
            // body of its name, so that several items of one name keep their
            // bodies in order.
            KVItemBody *cached = nullptr;
            KVItemBody *byName = nullptr;
            ForEachItemNamed(name, length, [&](KVItemBody *body) {
                if (byName == nullptr)
                    byName = body;
                if (!body->IsUnused())
                    return false;
                if (body->IsBlockID(item)) {
                    cached = body;
                    return true;
                }
                if (cached == nullptr)
                    cached = body;
                return false;
            });
            if (byName == nullptr) {
                if ((status = valueOf()) == KVNOERROR)
                    CreateItemBody(item, datatype, flags, value, size);
            } else if (cached == nullptr) {
                // A further item of a name whose bodies are all matched: a
                // composite one belongs to the body of its name, except that
                // every "$OLEOBJINFO" item has a body of its own, as when the
                // note opens.
                if ((datatype != TYPE_COMPOSITE || NameIs(name, kOleObjectItem)) &&
                    (status = valueOf()) == KVNOERROR)
                    CreateItemBody(item, datatype, flags, value, size);
            } else if ((status = valueOf()) == KVNOERROR) {
                cached->SetUnused(0);
                // A rich-text body is matched by its first item (its
                // continuation items answer to IsBlockID and are passed over
                // above); what is compared is that item's own value, whose
                // size is the item body's, not the size of the record stream
                // the rich-text body answers.
                int unchanged = IsBlockIDEqual(cached->GetItemBlockID(), item) &&
                                !cached->IsValueBlockIDNull() &&
                                IsBlockIDEqual(cached->GetValueBlockID(), value) &&
                                cached->KVItemBody::GetValueSize() == size;
                if (!unchanged) {
                    // A plain body made for a type no typed body serves (a
                    // sealed value) is made anew once its item takes such a
                    // type (the value decrypted), so typed handles meet typed
                    // bodies only.
                    if (cached->GetVDBType() != datatype &&
                        (cached->GetClassID() == KVCLASSID_ItemBody ||
                         !IsItemCompatible(cached->GetClassID(), datatype, value, size, name))) {
                        status = RemoveItem(cached);
                        if (status == KVNOERROR)
                            CreateItemBody(item, datatype, flags, value, size);
                    } else {
                        cached->UpdateItemBody(item, datatype, flags, value, size);
                    }
                }
            }
            if (status == KVNOERROR)
                walk = GetNextItemBlock(item, datatype, &item, &datatype, &flags, nullptr, &size);
        }
        if (status == KVNOERROR && ERR(walk) != ERR_ITEM_NOT_FOUND)
            status = KVMakeKVSTATUS(walk);
        // Bodies left unmatched stand for items that have gone from the note.
        KVFolioClass *object = itemList_.GetFirst();
        while (status == KVNOERROR && object != nullptr) {
            KVFolioClass *next = itemList_.GetNext(object);
            KVItemBody *body = static_cast<KVItemBody *>(object);
            if (body->IsUnused()) {
                // Handles that still hold the body learn that its item is gone.
                body->IncRef();
                status = RemoveItem(body);
                body->SetDeleted(1);
                if (body->DecRef() == 0)
                    delete body;
            }
            object = next;
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (fontTableBody_ == nullptr && oldFontTable != nullptr) {
        // A table the note body built itself (from a design's own form of
        // "$Fonts") is no item of the note and stays.
        SetFontTableBody(oldFontTable->IsNoteItem() ? FindItem(kFontsItem, TYPE_COMPOSITE) : oldFontTable);
    }
    if (oldFontTable != nullptr && oldFontTable->DecRef() == 0)
        delete oldFontTable;
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

// --- Item lookup --------------------------------------------------------------------------------

KVSTATUS KVNoteBody::GetItem(const KVString &name, KVItem *item) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (item == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    BLOCKID block = {}, value = {};
    WORD datatype = 0;
    DWORD size = 0;
    STATUS error = VDBItemInfo(noteHandle_, name.GetTextPtr(), static_cast<WORD>(name.GetByteCount()), &block,
                               &datatype, &value, &size);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    if (!IsItemCompatible(item->GetClassID(), datatype, value, size, name.GetTextPtr()))
        return KVReturnError(KVERR_ITEM_MISMATCH);
    KVSTATUS status = GetItem(block, item);
    if (status == KVNOERROR)
        return KVNOERROR;
    if (status != KVERR_NOT_FOUND)
        return KVReturnError(status);
    WORD flags = 0;
    VDBItemQuery(noteHandle_, block, nullptr, 0, nullptr, &flags, nullptr, nullptr, &size);
    KVItemBody *body;
    try {
        body = CreateItemBody(block, datatype, flags, value, size);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    item->KVItem::Assign(this, body);
    return KVNOERROR;
}

void KVNoteBody::IndexItem(KVItemBody *item) {
    if (!itemIndexBuilt_)
        return;
    const BLOCKID block = item->GetItemBlockID();
    // A body that answers to the block already keeps it: the cache's first.
    auto entry = itemIndex_.try_emplace(BlockKey(block), item);
    if (!entry.second && !entry.first->second->IsBlockID(block))
        entry.first->second = item;
}

void KVNoteBody::DropItemIndex() {
    if (!itemIndexBuilt_)
        return;
    itemIndex_.clear();
    itemIndexBuilt_ = false;
}

KVSTATUS KVNoteBody::GetItem(BLOCKID itemBlock, KVItem *item) {
    // Entries of bodies whose blocks moved on are only dead weight; the
    // index starts afresh once they outnumber the bodies.
    if (itemIndexBuilt_ && itemIndex_.size() > 2 * static_cast<size_t>(itemList_.GetCount()) + 64)
        DropItemIndex();
    if (!itemIndexBuilt_) {
        itemIndexBuilt_ = true;
        for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr;
             object = itemList_.GetNext(object))
            IndexItem(static_cast<KVItemBody *>(object));
    }
    KVItemBody *body = nullptr;
    const auto entry = itemIndex_.find(BlockKey(itemBlock));
    if (entry != itemIndex_.end() && entry->second->IsBlockID(itemBlock)) {
        body = entry->second;
    } else {
        // Not entered yet (a body that took a new block, a rich text's
        // further values) or not cached at all.
        for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr;
             object = itemList_.GetNext(object)) {
            if (static_cast<KVItemBody *>(object)->IsBlockID(itemBlock)) {
                body = static_cast<KVItemBody *>(object);
                break;
            }
        }
        if (body == nullptr)
            return KVERR_NOT_FOUND;
        itemIndex_[BlockKey(itemBlock)] = body;
    }
    if (item == nullptr)
        return KVNOERROR;
    if (item->GetClassID() != KVCLASSID_Item) {
        uint32_t type = 0;
        MapClassToType(item->GetClassID(), &type, nullptr);
        if (type != body->GetType())
            return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    item->KVItem::Assign(this, body);
    return KVNOERROR;
}

void KVNamedBodies::PushBack(KVItemBody *body) {
    if (many_) {
        many_->push_back(body);
    } else if (one_ == nullptr) {
        one_ = body;
    } else {
        auto many = std::make_unique<std::vector<KVItemBody *>>();
        many->reserve(2);
        many->push_back(one_);
        many->push_back(body);
        many_ = std::move(many);
        one_ = nullptr;
    }
}

void KVNamedBodies::Erase(const KVItemBody *body) {
    if (!many_) {
        if (one_ == body)
            one_ = nullptr;
        return;
    }
    many_->erase(std::remove(many_->begin(), many_->end(), body), many_->end());
    // Back in place once one is left, as if it had been filed alone.
    if (many_->size() == 1) {
        one_ = many_->front();
        many_.reset();
    } else if (many_->empty()) {
        many_.reset();
    }
}

void KVNoteBody::BuildNameIndex() const {
    if (nameIndexBuilt_)
        return;
    nameIndexBuilt_ = true;
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object))
        IndexItemName(static_cast<KVItemBody *>(object));
}

void KVNoteBody::IndexItemName(KVItemBody *item) const {
    if (!nameIndexBuilt_)
        return;
    // Bodies are added at the end of the cache: each takes the next place.
    item->SetCachePlace(nextItemPlace_++);
    std::string key;
    if (RegularNameKey(item->GetNamePtr(), item->GetNameLength(), &key))
        namedItems_[KeyHash(key)].PushBack(item);
    else
        oddlyNamedItems_[item->GetNameLength()].PushBack(item);
}

void KVNoteBody::UnindexItemName(KVItemBody *item) {
    if (!nameIndexBuilt_)
        return;
    auto remove = [item](auto &index, const auto &key) {
        const auto found = index.find(key);
        if (found == index.end())
            return;
        KVNamedBodies &bodies = found->second;
        bodies.Erase(item);
        if (bodies.empty())
            index.erase(found);
    };
    std::string key;
    if (RegularNameKey(item->GetNamePtr(), item->GetNameLength(), &key))
        remove(namedItems_, KeyHash(key));
    else
        remove(oddlyNamedItems_, uint32_t(item->GetNameLength()));
}

void KVNoteBody::DropNameIndex() const {
    namedItems_.clear();
    oddlyNamedItems_.clear();
    nextItemPlace_ = 0;
    nameIndexBuilt_ = false;
}

template <class Visit>
void KVNoteBody::ForEachItemNamed(const char *name, uint32_t length, Visit visit) const {
    std::string key;
    if (!RegularNameKey(name, length, &key)) {
        // A name the collation may find equal to names of every kind.
        for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr;
             object = itemList_.GetNext(object)) {
            KVItemBody *body = static_cast<KVItemBody *>(object);
            if (HasName(body, name, length) && visit(body))
                return;
        }
        return;
    }
    BuildNameIndex();
    static const KVNamedBodies none;
    const auto regular = namedItems_.find(KeyHash(key));
    const auto odd = oddlyNamedItems_.find(length);
    const KVNamedBodies &a = regular != namedItems_.end() ? regular->second : none;
    const KVNamedBodies &b = odd != oddlyNamedItems_.end() ? odd->second : none;
    // Both lists are in cache order: merged by place.
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        KVItemBody *body;
        if (j == b.size() || (i < a.size() && a[i]->GetCachePlace() < b[j]->GetCachePlace()))
            body = a[i++];
        else
            body = b[j++];
        if (HasName(body, name, length) && visit(body))
            return;
    }
}

KVItemBody *KVNoteBody::GetItemBody(const char *name, uint32_t length) const {
    KVItemBody *first = nullptr;
    ForEachItemNamed(name, length, [&](KVItemBody *body) {
        first = body;
        return true;
    });
    return first;
}

KVItemBody *KVNoteBody::FindItem(const char *name, uint16_t datatype) const {
    const size_t length = strlen(name);
    KVItemBody *first = nullptr;
    // The same bytes are the same name to HasName too.
    ForEachItemNamed(name, static_cast<uint32_t>(length), [&](KVItemBody *body) {
        if (body->GetVDBType() != datatype || memcmp(body->GetNamePtr(), name, length) != 0)
            return false;
        first = body;
        return true;
    });
    return first;
}

KVSTATUS KVNoteBody::FindLastItem(const char *name, uint32_t length, BLOCKID *item, uint16_t *datatype,
                                  BLOCKID *value, uint32_t *size) const {
    KVAssert(noteHandle_ != 0, "NoteHandle", kSourceName, __LINE__);
    if (length > 0xFFFFu)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    WORD nameLength = static_cast<WORD>(length);
    STATUS status = VDBItemInfo(noteHandle_, name, nameLength, item, datatype, value, size);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    for (;;) {
        BLOCKID nextItem = {}, nextValue = {};
        WORD nextType = 0;
        DWORD nextSize = 0;
        status = VDBItemInfoNext(noteHandle_, *item, name, nameLength, &nextItem, &nextType, &nextValue,
                                 &nextSize);
        if (status != NOERROR)
            break;
        *item = nextItem;
        *datatype = nextType;
        *value = nextValue;
        *size = nextSize;
    }
    if (ERR(status) == ERR_ITEM_NOT_FOUND)
        return KVNOERROR;
    return KVReturnError(KVMakeKVSTATUS(status));
}

STATUS KVNoteBody::GetFirstItemBlock(BLOCKID *item, uint16_t *datatype, uint16_t *flags, BLOCKID *value,
                                     uint32_t *size) {
    STATUS status = VDBItemInfo(noteHandle_, nullptr, 0, item, nullptr, nullptr, nullptr);
    if (status == NOERROR)
        QueryWalkedItem(*item, datatype, flags, value, size);
    return status;
}

STATUS KVNoteBody::GetNextItemBlock(BLOCKID prev, uint16_t, BLOCKID *item, uint16_t *datatype,
                                    uint16_t *flags, BLOCKID *value, uint32_t *size) {
    STATUS status = VDBItemInfoNext(noteHandle_, prev, nullptr, 0, item, nullptr, nullptr, nullptr);
    if (status == NOERROR)
        QueryWalkedItem(*item, datatype, flags, value, size);
    return status;
}

STATUS KVNoteBody::QueryWalkedItem(BLOCKID item, uint16_t *datatype, uint16_t *flags, BLOCKID *value,
                                   uint32_t *size) {
    // Without a value its status tells nothing (the item was just found), so
    // the flags default to none; a value asked for may fail to be read back.
    // The name comes in the same call: the body made for the item next takes
    // it from here (GetItemName).
    *flags = 0;
    WORD length = 0;
    STATUS status =
        VDBItemQuery(noteHandle_, item, walkedName_, KVITEMNAMESIZE, &length, flags, datatype, value, size);
    walkedNameLength_ = CopyName(walkedName_, length, status, walkedName_);
    walkedItem_ = status == NOERROR ? item : BLOCKID{0, 0, 0};
    return status;
}

void KVNoteBody::EndWalk() {
    walkedItem_ = {0, 0, 0};
}

uint16_t KVNoteBody::GetItemName(BLOCKID item, char *name) const {
    if (!IsNullBlock(walkedItem_) && IsBlockIDEqual(item, walkedItem_))
        return CopyName(walkedName_, walkedNameLength_, NOERROR, name);
    WORD length = 0;
    STATUS status =
        VDBItemQuery(noteHandle_, item, name, KVITEMNAMESIZE, &length, nullptr, nullptr, nullptr, nullptr);
    return CopyName(name, length, status, name);
}

KVSTATUS KVNoteBody::GetUpdatedItemInfo(const char *name, uint16_t length, BLOCKID *item, uint16_t *datatype,
                                        BLOCKID *value, uint32_t *size) {
    STATUS status = VDBItemInfo(noteHandle_, name, length, item, datatype, value, size);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    while (GetItem(*item, nullptr) != KVERR_NOT_FOUND) {
        BLOCKID current = *item;
        status = VDBItemInfoNext(noteHandle_, current, name, length, item, datatype, value, size);
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
    }
    return KVNOERROR;
}

uint32_t KVNoteBody::GetItemCount() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return itemList_.GetCount();
}

KVSTATUS KVNoteBody::GetItems(KVItemArray *items, uint32_t type) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (items == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVItemArrayBody *array;
    try {
        array = new KVItemArrayBody(this, type);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVSTATUS status;
    try {
        status = AddObjectToList(array);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete array;
        return KVReturnError(status);
    }
    items->Assign(this, array);
    return array->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}

uint32_t KVNoteBody::GetItemType(const KVString &name) const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    KVItemBody *body = GetItemBody(name.GetTextPtr(), name.GetByteCount());
    return body != nullptr ? body->GetType() : KVITEMTYPE_NOT_FOUND;
}

int KVNoteBody::HasItem(const KVString &name) {
    if (name.IsNull()) {
        if (!IsOpen())
            throw KVSTATUS(KVERR_NOTE_CLOSED);
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    }
    return HasItem(name.GetTextPtr(), name.GetByteCount());
}

int KVNoteBody::HasItem(const char *name, uint32_t length) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (length > MAXITEMNAME)
        return 0; // no item has a name that long
    return VDBItemInfo(noteHandle_, name, static_cast<WORD>(length), nullptr, nullptr, nullptr, nullptr) ==
           NOERROR;
}

void KVNoteBody::MapClassToType(KVCLASSID classID, uint32_t *type, uint16_t *datatype) {
    uint32_t itemType = 0;
    uint16_t dataType = 0;
    switch (classID) {
    case KVCLASSID_Actions:
        itemType = kTypeActions;
        dataType = TYPE_COMPOSITE;
        break;
    case KVCLASSID_Attachment:
        itemType = 3;
        dataType = TYPE_OBJECT;
        break;
    case KVCLASSID_Datetimes:
        itemType = 0x401;
        dataType = TYPE_TIME_RANGE;
        break;
    case KVCLASSID_FontTable:
        itemType = kTypeFontTable;
        dataType = TYPE_COMPOSITE;
        break;
    case KVCLASSID_Links:
        itemType = 7;
        dataType = TYPE_NOTELINK_LIST;
        break;
    case KVCLASSID_Numbers:
        itemType = 0x301;
        dataType = TYPE_NUMBER_RANGE;
        break;
    case KVCLASSID_OLEObject:
        itemType = kTypeOleObject;
        dataType = TYPE_COMPOSITE;
        break;
    case KVCLASSID_RichText:
        itemType = kTypeRichText;
        dataType = TYPE_COMPOSITE;
        break;
    case KVCLASSID_Text:
        itemType = 0x501;
        dataType = TYPE_TEXT_LIST;
        break;
    default:
        break;
    }
    if (type != nullptr)
        *type = itemType;
    if (datatype != nullptr)
        *datatype = dataType;
}

// --- Item-body factories ----------------------------------------------------------------------

// The body classes by library item type: the one place that chooses them.
// Rich text never comes here: CreateRichTextBody makes its body (joined with
// the continuation items of its name) and passes the other composite kinds
// (font table, OLE object information) on; a type that no typed body serves
// gets a plain item body, so the note's items are all reachable.
KVItemBody *KVNoteBody::NewItemBody(uint32_t type, BLOCKID item, uint16_t datatype, uint16_t flags,
                                    BLOCKID value, uint32_t size) {
    switch (type) {
    case 0x301:
        return new KVNumbersBody(this, item, datatype, flags, value, size);
    case 0x401:
        return new KVDatetimesBody(this, item, datatype, flags, value, size);
    case 0x501:
        return new KVTextBody(this, item, datatype, flags, value, size);
    case 3:
        // An object item holding a file object is an attachment; other
        // objects stay plain items.
        if (IsAttachment(datatype, value, size))
            return new KVAttachmentBody(this, item, datatype, flags, value, size);
        return new KVItemBody(this, item, datatype, flags, value, size);
    case kTypeOleObject:
        return new KVOLEObjectBody(this, item, datatype, flags, value, size);
    case kTypeActions:
        return new KVActionsBody(this, item, datatype, flags, value, size);
    case kTypeFontTable: {
        // The first "$Fonts" body of the note is its font table.
        KVItemBody *body = new KVFontTableBody(this, item, datatype, flags, value, size);
        if (NameIs(body->GetNamePtr(), kFontsItem))
            SetFontTableBody(body);
        return body;
    }
    default:
        return new KVItemBody(this, item, datatype, flags, value, size);
    }
}

KVItemBody *KVNoteBody::CreateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                       uint32_t size) {
    uint32_t type = KVMapItemType(datatype, flags, KVCLASSID_ItemBody);
    KVItemBody *body;
    if (type == kTypeRichText)
        body = CreateRichTextBody(item, flags, value, size);
    else if (type == 0x401)
        body = CreateDatetimesBody(item, datatype, flags, value, size);
    else
        body = NewItemBody(type, item, datatype, flags, value, size);
    KVSTATUS status = AddItem(body);
    if (status != KVNOERROR)
        throw status;
    return body;
}

KVItemBody *KVNoteBody::CreateNewItemBody(uint32_t type, BLOCKID item, uint16_t datatype, uint16_t flags,
                                          BLOCKID value, uint32_t size) {
    KVItemBody *body = type == kTypeRichText ? CreateRichTextBody(item, flags, value, size)
                                             : NewItemBody(type, item, datatype, flags, value, size);
    KVSTATUS status = AddItem(body);
    if (status != KVNOERROR)
        throw status;
    return body;
}

KVItemBody *KVNoteBody::CreateRichTextBody(BLOCKID item, uint16_t flags, BLOCKID value, uint32_t size) {
    char name[KVITEMNAMESIZE + 1];
    GetItemName(item, name);
    // By name: "$Fonts" (the font table), "$OLEOBJINFO" (one body per item),
    // "$ACTIONS" and "$V5ACTIONS" (the action bar), anything else rich text
    // joined with the later composite items of its name.
    uint32_t type = KVMapItemType(TYPE_COMPOSITE, flags, KVCLASSID_ItemBody);
    if (NameIs(name, kOleObjectItem) && IsOLEObject(TYPE_COMPOSITE, value, size))
        type = kTypeOleObject;
    if (type == kTypeRichText && !NameIs(name, kFontsItem) && !NameIs(name, "$ACTIONS") &&
        !NameIs(name, "$V5ACTIONS"))
        return CreateJoinedRichTextBody(item, flags, value, size, name);
    if (NameIs(name, "$ACTIONS") || NameIs(name, "$V5ACTIONS"))
        return NewActionsBody(name, item, flags, value, size);
    // "$Fonts" is the note's font table.
    if (NameIs(name, kFontsItem))
        type = kTypeFontTable;
    KVItemBody *body = NewItemBody(type, item, TYPE_COMPOSITE, flags, value, size);
    if (NameIs(name, kFontsItem))
        SetFontTableBody(body);
    return body;
}

KVItemBody *KVNoteBody::CreateJoinedRichTextBody(BLOCKID item, uint16_t flags, BLOCKID value, uint32_t size,
                                                 const char *name) {
    // One body for the item and every later composite item of its name: the
    // segments of one rich text.
    KVRichTextBody *body = new KVRichTextBody(this, item, TYPE_COMPOSITE, flags, value, size);
    WORD length = static_cast<WORD>(std::strlen(name));
    BLOCKID at = item;
    for (;;) {
        // The continuation values are asked for when the body reads them.
        BLOCKID next = {}, nextValue = {};
        WORD datatype = 0;
        DWORD nextSize = 0;
        STATUS error =
            VDBItemInfoNext(GetNoteHandle(), at, name, length, &next, &datatype, nullptr, &nextSize);
        if (ERR(error) == ERR_ITEM_NOT_FOUND)
            break;
        if (error != NOERROR) {
            delete body;
            throw KVMakeKVSTATUS(error);
        }
        if (datatype == TYPE_COMPOSITE) {
            KVSTATUS status = body->AddItemInfo(next, nextValue, nextSize);
            if (status != KVNOERROR) {
                delete body;
                throw status;
            }
        }
        at = next;
    }
    return body;
}

KVItemBody *KVNoteBody::CreateDatetimesBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                            uint32_t size) {
    if (size < 2)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    const char *p = static_cast<const char *>(OSLockBlock(value));
    if (p == nullptr)
        throw KVMakeKVSTATUS(ERR_BAD_HANDLE);
    KVItemBody *body;
    try {
        uint16_t type;
        memcpy(&type, p, sizeof type);
        KVAssert(type == TYPE_TIME || type == TYPE_TIME_RANGE,
                 "*ptype == TYPE_TIME || *ptype == TYPE_TIME_RANGE", kSourceName, __LINE__);
        body = new KVDatetimesBody(this, item, datatype, flags, value, size);
    } catch (...) {
        OSUnlockBlock(value);
        throw;
    }
    OSUnlockBlock(value);
    return body;
}

// --- Append wrappers ------------------------------------------------------------------------------

STATUS KVNoteBody::VDBItemAppend(DHANDLE note, uint16_t flags, const char *name, uint16_t namelength,
                                 uint16_t datatype, const void *value, uint32_t size) {
    uint16_t plain = flags & ~KVITEMFLAG_SUMMARY_IF_ALLOWED;
    if ((flags & KVITEMFLAG_SUMMARY_IF_ALLOWED) && !(flags & KVITEMFLAG_SUMMARY) &&
        IsSummaryDataType(datatype)) {
        STATUS status =
            ::VDBItemAppend(note, plain | KVITEMFLAG_SUMMARY, name, namelength, datatype, value, size);
        if (ERR(status) != ERR_SUMMARY_TOO_BIG)
            return status;
    }
    return ::VDBItemAppend(note, plain, name, namelength, datatype, value, size);
}

STATUS KVNoteBody::VDBItemAppendByBLOCKID(DHANDLE note, uint16_t flags, const char *name, uint16_t namelength,
                                          BLOCKID value, uint32_t size, BLOCKID *item) {
    uint16_t plain = flags & ~KVITEMFLAG_SUMMARY_IF_ALLOWED;
    if ((flags & KVITEMFLAG_SUMMARY_IF_ALLOWED) && !(flags & KVITEMFLAG_SUMMARY) && size >= 2) {
        uint16_t datatype = 0;
        {
            BlockLock lock(value);
            if (lock.Get() != nullptr)
                memcpy(&datatype, lock.Get(), sizeof datatype);
        }
        if (IsSummaryDataType(datatype)) {
            // A refusal leaves the block with the caller, so it can be offered
            // again without the summary flag.
            STATUS status = ::VDBItemAppendByBLOCKID(note, plain | KVITEMFLAG_SUMMARY, name, namelength,
                                                     value, size, item);
            if (ERR(status) != ERR_SUMMARY_TOO_BIG)
                return status;
        }
    }
    return ::VDBItemAppendByBLOCKID(note, plain, name, namelength, value, size, item);
}

// --- Accessors --------------------------------------------------------------------------------------

DHANDLE KVNoteBody::GetNoteHandle() const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return noteHandle_;
}

uint32_t KVNoteBody::GetOpenFlags() const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return openFlags_;
}

uint32_t KVNoteBody::GetNoteType() const {
    DHANDLE db = database_.IsOpen() ? database_.GetDbHandle() : 0;
    return KVBuildNoteType(noteClass_, designType_, noteHandle_, db, noteID_);
}

void KVNoteBody::SetNoteType(uint32_t noteType) {
    KVAssert(noteHandle_ != 0, "NoteHandle", kSourceName, __LINE__);
    noteClass_ = static_cast<uint16_t>(noteType & 0xFFFFu);
    designType_ = static_cast<KVNOTETYPEEXT>(noteType >> 16);
    VDBNoteSetInfo(noteHandle_, NOTE_INFO_CLASS, &noteClass_);
}

KVDatetime KVNoteBody::GetLastModified() const {
    return KVDatetime(lastModified_);
}

KVDatetime KVNoteBody::GetCreated() {
    if (!IsOpen())
        return ReadCreated(database_.Get(), noteID_, originatorID_);
    try {
        KVString name(kCreatedItem);
        if (HasItem(name)) {
            KVDatetimes created;
            if (GetItem(name, &created) == KVNOERROR && created.GetCount() > 0)
                return created[0];
        }
    } catch (KVSTATUS) {
        // Unreadable: the creation time kept in the universal ID answers.
    }
    return KVDatetime(originatorID_.Note);
}

KVDatetime KVNoteBody::ReadCreated(KVDatabaseBody *db, uint32_t noteID, const ORIGINATORID &oid) {
    if (db != nullptr && db->IsOpen() && noteID != 0) {
        KVBuffer value;
        uint16_t datatype = 0;
        if (KVReadSummaryItem(db->GetDbHandle(), noteID, KVString(kCreatedItem), &datatype, &value) ==
                KVNOERROR &&
            value.GetByteCount() >= sizeof(TIMEDATE)) {
            TIMEDATE stamp;
            memcpy(&stamp, value.GetBufferPtr(), sizeof stamp);
            return KVDatetime(stamp);
        }
    }
    return KVDatetime(oid.Note);
}

int KVNoteBody::IsDeleted() const {
    return database_.IsNoteDeleted(noteID_);
}

// --- File attachments, OLE objects and note size ------------------------------------------------

namespace {

const char kFileItem[] = "$FILE";
constexpr WORD kFileItemLength = 5;
constexpr uint32_t kTransferBlock = 65535;
constexpr uint16_t kEncodingCompress = 0x0001;
constexpr uint16_t kEncodingRichText = 0x1000;
constexpr uint16_t kEncodingJava = 0x0900;

// The file-name part of a name; null when nothing names a file.
KVString AttachmentNameOf(const KVString &path) {
    if (path.IsNull() || path.GetByteCount() == 0)
        return KVString();
    KVString name = KVExtractFilename(path);
    if (name.IsNull() || name.GetByteCount() == 0 || name == "." || name == "..")
        return KVString();
    return name;
}

// Switches throw-all-errors on for a scope and restores the caller's setting.
class ThrowAllScope {
public:
    ThrowAllScope() : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(1); }
    ~ThrowAllScope() { KVSetThrowAllErrors(saved_); }
    ThrowAllScope(const ThrowAllScope &) = delete;
    ThrowAllScope &operator=(const ThrowAllScope &) = delete;

private:
    int saved_;
};

// Throws a failed platform status as the library status of its low bits.
void ThrowPlatform(STATUS status) {
    if (status != NOERROR)
        throw KVMakeKVSTATUS(ERR(status));
}

} // namespace

// Attaches a disk file under the file-name part of name (else of path)
// with the platform's encoding word, and caches the new item's body.
static KVSTATUS AttachDiskFile(KVNoteBody *note, const KVString &path, const KVString &name,
                               uint16_t encoding, KVAttachment *result) {
    if (!note->IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (path.IsNull() || path.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVString attachmentName = AttachmentNameOf(!name.IsNull() && name.GetByteCount() != 0 ? name : path);
    if (attachmentName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (note->FindAttachment(attachmentName) != nullptr)
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    DHANDLE handle = note->GetNoteHandle();
    STATUS error = VDBNoteAttachFile(handle, kFileItem, kFileItemLength, path.GetTextPtr(),
                                     attachmentName.GetTextPtr(), encoding);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    BLOCKID item = {}, value = {};
    uint16_t datatype = 0;
    uint32_t size = 0;
    KVSTATUS status = note->FindLastItem(kFileItem, kFileItemLength, &item, &datatype, &value, &size);
    if (status != KVNOERROR)
        return status;
    WORD flags = 0;
    VDBItemQuery(handle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    KVAttachmentBody *body;
    try {
        body = new KVAttachmentBody(note, item, datatype, flags, value, size);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    status = note->AddItem(body);
    if (status != KVNOERROR)
        return KVReturnError(status);
    body->SetFilepath(path);
    if (result != nullptr)
        static_cast<KVItem &>(*result) = body;
    note->SetModified(1);
    return KVNOERROR;
}

KVSTATUS KVNoteBody::CreateAttachment(const KVString &path, int inRichText, const KVString &name,
                                      int compress, KVAttachment *result) {
    return AttachDiskFile(
        this, path, name,
        static_cast<uint16_t>((compress ? kEncodingCompress : 0) | (inRichText ? kEncodingRichText : 0)),
        result);
}

KVSTATUS KVNoteBody::CreateJavaAttachment(const KVString &path, const KVString &name, KVAttachment *result) {
    return AttachDiskFile(this, path, name, kEncodingJava, result);
}

KVSTATUS KVNoteBody::CreateAttachment(const KVAttachment &source, const KVString *name,
                                      KVAttachment *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVAttachmentBody *from = source.GetAttachmentBody();
    KVString newName;
    if (name != nullptr) {
        newName = AttachmentNameOf(*name);
        if (newName.IsNull())
            return KVReturnError(KVERR_INVALID_PARAMETER);
    } else {
        if (from == nullptr || !from->IsOpen())
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        if (from->IsDamaged())
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        newName = from->GetAttachmentName();
    }
    if (FindAttachment(newName) != nullptr)
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    KVNoteBody *fromNote = from != nullptr ? from->GetNoteBody() : nullptr;
    KVDatabaseBody *fromDb = fromNote != nullptr ? fromNote->GetDatabaseBody() : nullptr;
    if (fromDb == nullptr || GetDatabaseBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!fromDb->IsOpen() || !GetDatabaseBody()->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);

    DHANDLE targetDb = GetDbHandle();
    DWORD newObject = 0;
    int allocated = 0;
    uint32_t transfer = 0, value = 0;
    KVSTATUS status = KVNOERROR;
    int appended = 0;
    {
        ThrowAllScope throwAll;
        try {
            const FILEOBJECT &record = from->GetFileObject();
            DWORD size = 0;
            WORD objectClass = 0, privileges = 0;
            ThrowPlatform(VDBDbGetObjectSize(fromDb->GetDbHandle(), record.Header.RRV, 0, &size, &objectClass,
                                             &privileges));
            ThrowPlatform(VDBDbAllocObject(targetDb, size, objectClass, privileges, &newObject));
            allocated = 1;
            // The bytes move through one block, however large the object.
            if (size != 0) {
                const uint32_t blockSize = size < kTransferBlock ? size : kTransferBlock;
                KVThrowOnError(KVOSMemAlloc(0, blockSize, &transfer));
                for (DWORD offset = 0, remaining = size; remaining != 0;) {
                    const DWORD n = remaining < blockSize ? remaining : blockSize;
                    DHANDLE block = transfer;
                    ThrowPlatform(
                        VDBDbReadObject(fromDb->GetDbHandle(), record.Header.RRV, offset, n, &block));
                    ThrowPlatform(VDBDbWriteObject(targetDb, newObject, transfer, offset, n));
                    offset += n;
                    remaining -= n;
                }
                OSMemFree(transfer);
                transfer = 0;
            }
            // The new value: the source's with the new object and name, and
            // whatever followed the old name.
            const uint32_t fixed = ODSLength(ODS_FILEOBJECT);
            const uint32_t newLength = newName.GetByteCount();
            const uint32_t oldLength = record.NameLength;
            const uint32_t sourceSize = from->GetValueSize();
            KVAssert(sourceSize >= 2 + fixed + oldLength, "bytes_to_move >= 0", kSourceName, __LINE__);
            const uint32_t tail = sourceSize - 2 - fixed - oldLength;
            const uint32_t newSize = sourceSize + newLength - oldLength;
            if (newSize > KVMAXITEMVALUESIZE)
                throw KVSTATUS(KVERR_STRING_TOO_LONG);
            KVThrowOnError(KVOSMemAlloc(0, newSize, &value));
            {
                KVItemValueLock sourceLock(from);
                const char *src = static_cast<const char *>(sourceLock.Get());
                char *dst = static_cast<char *>(OSLockObject(value));
                if (src == nullptr || dst == nullptr) {
                    if (dst != nullptr)
                        OSUnlockObject(value);
                    throw KVSTATUS(KVERR_NO_MEMORY);
                }
                FILEOBJECT copy = record;
                copy.Header.RRV = newObject;
                copy.NameLength = static_cast<WORD>(newLength);
                copy.AttachmentFlags &= static_cast<WORD>(~ATTACHFLAG_SIGNED);
                std::memcpy(dst, src, 2);
                void *p = dst + 2;
                ODSWriteMemory(&p, ODS_FILEOBJECT, &copy, 1);
                std::memcpy(dst + 2 + fixed, newName.GetTextPtr(), newLength);
                std::memmove(dst + 2 + fixed + newLength, src + 2 + fixed + oldLength, tail);
                OSUnlockObject(value);
            }
            const WORD flags = static_cast<WORD>(from->GetVDBFlags() & ~0x0001u);
            BLOCKID valueBlock = {static_cast<DHANDLE>(value), 0, 0};
            ThrowPlatform(
                VDBItemAppendObject(noteHandle_, flags, kFileItem, kFileItemLength, valueBlock, newSize, 1));
            value = 0; // the note owns it now
            appended = 1;
            BLOCKID item = {}, itemValue = {};
            uint16_t datatype = 0;
            uint32_t itemSize = 0;
            KVThrowOnError(FindLastItem(kFileItem, kFileItemLength, &item, &datatype, &itemValue, &itemSize));
            KVItemBody *body = CreateItemBody(item, datatype, flags, itemValue, itemSize);
            if (result != nullptr)
                static_cast<KVItem &>(*result) = body;
            modified_ = 1;
        } catch (KVSTATUS thrown) {
            status = thrown;
        } catch (...) {
            status = KVERR_CANNOT_CREATE_ATTACHMENT;
        }
    }
    if (status != KVNOERROR) {
        // Until the item is in the note, nothing of the copy may stay; after
        // that the item names the new object, which must stay with it.
        if (transfer != 0)
            OSMemFree(transfer);
        if (value != 0)
            OSMemFree(value);
        if (allocated && !appended)
            VDBDbFreeObject(targetDb, newObject);
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::CreateAttachmentItem(const KVString &name, uint32_t objectID, uint32_t fileSize,
                                          KVATTACHMENTTYPE type, int inRichText, int readOnly, int isPrivate,
                                          KVAttachment *result) {
    const KVDatetime now = const_cast<KVFolioSession *>(GetSession())->GetCurrentDatetime();
    FILEOBJECT record = {};
    record.Header.ObjectType = OBJECT_FILE;
    record.Header.RRV = objectID;
    const uint32_t nameLength = name.IsNull() ? 0 : name.GetByteCount();
    record.NameLength = static_cast<WORD>(nameLength);
    record.AttachmentType = static_cast<WORD>(type);
    record.FileFlags =
        static_cast<WORD>((readOnly ? FILEFLAG_READONLY : 0) | (isPrivate ? FILEFLAG_PRIVATE : 0));
    record.AttachmentFlags = inRichText ? ATTACHFLAG_RICHTEXT : 0;
    record.FileSize = fileSize;
    record.Created = *now.GetTIMEDATE();
    record.LastModified = record.Created;
    uint32_t length = ODSLength(ODS_FILEOBJECT) + nameLength;
    // Every value is even in length: with the type word, the pad byte (0)
    // keeps it so.
    length += length & 1;
    std::vector<char> buffer(length, 0);
    void *p = buffer.data();
    ODSWriteMemory(&p, ODS_FILEOBJECT, &record, 1);
    if (nameLength != 0)
        std::memcpy(static_cast<char *>(p), name.GetTextPtr(), nameLength);
    return CreateItem(KVString(kFileItem), TYPE_OBJECT, buffer.data(), length, 7, KVITEMOPTION_ADD_SAME_NAME,
                      result);
}

KVSTATUS KVNoteBody::CreateAttachment(const KVString &name, KVStorageElement &element, KVATTACHMENTTYPE type,
                                      int inRichText, int readOnly, int isPrivate, KVAttachment *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVString attachmentName = AttachmentNameOf(name);
    if (attachmentName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t objectID, size;
    try {
        objectID = element.GetStorageID();
        size = element.GetElementSize();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return CreateAttachmentItem(attachmentName, objectID, size, type, inRichText, readOnly, isPrivate,
                                result);
}

KVSTATUS KVNoteBody::CreateAttachment(const KVString &fileName, uint32_t size, KVATTACHMENTTYPE type,
                                      KVAttachment *result, const KVString &name, int inRichText,
                                      int readOnly, int isPrivate, uint32_t objectClass,
                                      uint32_t privileges) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (fileName.IsNull() || fileName.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVString attachmentName = AttachmentNameOf(!name.IsNull() && name.GetByteCount() != 0 ? name : fileName);
    if (attachmentName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    DHANDLE db = GetDbHandle();
    DWORD objectID = 0;
    STATUS error =
        VDBDbAllocObject(db, size, static_cast<WORD>(objectClass), static_cast<WORD>(privileges), &objectID);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVSTATUS status;
    try {
        status = CreateAttachmentItem(attachmentName, objectID, size, type, inRichText, readOnly, isPrivate,
                                      result);
    } catch (KVSTATUS thrown) {
        VDBDbFreeObject(db, objectID);
        throw;
    }
    if (status != KVNOERROR)
        VDBDbFreeObject(db, objectID);
    return status;
}

KVAttachmentBody *KVNoteBody::FindAttachment(const KVString &name) const {
    KVAssert(noteHandle_ != 0, "NoteHandle", kSourceName, __LINE__);
    if (attachmentCount_ == 0)
        return nullptr;
    KVString wanted = AttachmentNameOf(name);
    if (wanted.IsNull())
        return nullptr;
    uint32_t left = attachmentCount_;
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr && left != 0;
         object = itemList_.GetNext(object)) {
        if (object->GetClassID() != KVCLASSID_AttachmentBody)
            continue;
        KVAttachmentBody *body = static_cast<KVAttachmentBody *>(object);
        if (!body->IsDamaged() && body->GetAttachmentName() == wanted)
            return body;
        --left;
    }
    return nullptr;
}

KVSTATUS KVNoteBody::GetAttachment(const KVString &name, KVAttachment *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVAttachmentBody *body = FindAttachment(name);
    if (body == nullptr)
        return KVReturnError(KVERR_NOT_FOUND);
    static_cast<KVItem &>(*result) = body;
    return KVNOERROR;
}

// The array of the cached bodies of one class, registered with the note body.
static KVSTATUS MakeClassArray(KVNoteBody *note, KVCLASSID bodyClass, KVItemArray *result, uint32_t count) {
    KVItemArrayBody *array;
    try {
        array = new KVItemArrayBody(note, bodyClass);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVSTATUS status = note->AddObjectToList(array);
    if (status != KVNOERROR) {
        delete array;
        return KVReturnError(status);
    }
    result->Assign(note, array);
    return count != 0 ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVNoteBody::GetAttachments(KVAttachmentArray *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return MakeClassArray(this, KVCLASSID_AttachmentBody, result, attachmentCount_);
}

int KVNoteBody::HasAttachment(const KVString &name) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    return attachmentCount_ != 0 && FindAttachment(name) != nullptr;
}

int KVNoteBody::HasAttachments() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return attachmentCount_ != 0;
}

template <class Remove> KVSTATUS KVNoteBody::RemoveFromRichText(Remove remove) {
    // Every rich-text item of the cache, in order, drops its first element
    // showing the object; one that shows none goes on to the next, another
    // failure stops before the note's item goes.
    for (KVFolioClass *item = itemList_.GetFirst(); item != nullptr; item = itemList_.GetNext(item)) {
        if (item->GetClassID() != KVCLASSID_RichTextBody)
            continue;
        KVSTATUS status = remove(static_cast<KVRichTextBody *>(item));
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::DeleteAttachment(const KVString &name, int alsoFromRichText) {
    KVAttachment attachment;
    KVSTATUS status = GetAttachment(name, &attachment);
    if (status != KVNOERROR)
        return status;
    return DeleteAttachment(&attachment, alsoFromRichText);
}

KVSTATUS KVNoteBody::DeleteAttachment(KVAttachment *attachment, int alsoFromRichText) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (attachment == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (attachment->GetAttachmentBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (attachment->GetClassID() != KVCLASSID_Attachment)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // A damaged name cannot be found in rich text; the item still goes.
    if (alsoFromRichText && attachment->IsInRichText() && !attachment->GetAttachmentBody()->IsDamaged()) {
        const KVString name = attachment->GetAttachmentName();
        KVSTATUS status = RemoveFromRichText(
            [&name](KVRichTextBody *richText) { return richText->DeleteAttachment(name, 0); });
        if (status != KVNOERROR)
            return status;
    }
    return DeleteItem(attachment);
}

KVSTATUS KVNoteBody::Detach(const KVString &name, const KVString &path) {
    if (path.IsNull() || path.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // Asked through the finders, so that a missing attachment falls back to
    // the OLE object even when throw-all-errors is on.
    if (KVAttachmentBody *body = FindAttachment(name))
        return body->Detach(path);
    if (KVOLEObjectBody *object = FindOLEObject(name))
        return object->Detach(path, 1);
    return KVReturnError(KVERR_NOT_FOUND);
}

KVSTATUS KVNoteBody::CreateOLEObject(const KVString &, const KVOLEGUID &, KVOLECLIPBOARDFORMAT,
                                     const KVString &, const KVString &, int, const KVString &,
                                     KVOLEObject *) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVNoteBody::CreateOLEObject(const KVOLEObject &source, const KVString &fieldName,
                                     const KVString &attachmentName, KVOLEObject *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (attachmentName.IsNull() || attachmentName.GetByteCount() == 0 ||
        FindOLEObject(attachmentName) != nullptr)
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    KVOLEObject copy;
    KVSTATUS status = CreateItem(source, KVITEMOPTION_ADD_SAME_NAME, &copy);
    if (status != KVNOERROR)
        return status;
    // Each later step that fails takes the new item out again.
    try {
        KVOLEObjectBody *body = copy.GetOLEObjectBody();
        status = body->CopyOleObjectBody(source.GetOLEObjectBody(), fieldName, attachmentName);
        if (status == KVNOERROR)
            status = body->CopyIStorage(source.GetOLEObjectBody());
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        const int saved = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        DeleteOLEObject(&copy, 0);
        KVSetThrowAllErrors(saved);
        return KVReturnError(status);
    }
    if (result != nullptr)
        *result = copy;
    modified_ = 1;
    return KVNOERROR;
}

KVOLEObjectBody *KVNoteBody::FindOLEObject(const KVString &attachmentName) const {
    KVAssert(noteHandle_ != 0, "NoteHandle", kSourceName, __LINE__);
    if (oleObjectCount_ == 0 || attachmentName.IsNull() || attachmentName.GetByteCount() == 0)
        return nullptr;
    uint32_t left = oleObjectCount_;
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr && left != 0;
         object = itemList_.GetNext(object)) {
        if (object->GetClassID() != KVCLASSID_OLEObjectBody)
            continue;
        KVOLEObjectBody *body = static_cast<KVOLEObjectBody *>(object);
        if (body->GetAttachmentName() == attachmentName)
            return body;
        --left;
    }
    return nullptr;
}

KVSTATUS KVNoteBody::GetOLEObject(const KVString &attachmentName, KVOLEObject *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (attachmentName.IsNull() || attachmentName.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVOLEObjectBody *body = FindOLEObject(attachmentName);
    if (body == nullptr)
        return KVReturnError(KVERR_NOT_FOUND);
    static_cast<KVItem &>(*result) = body;
    return KVNOERROR;
}

KVSTATUS KVNoteBody::GetOLEObjects(KVOLEObjectArray *result) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return MakeClassArray(this, KVCLASSID_OLEObjectBody, result, oleObjectCount_);
}

int KVNoteBody::HasOLEObject(const KVString &attachmentName) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (attachmentName.IsNull() || attachmentName.GetByteCount() == 0)
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    return oleObjectCount_ != 0 && FindOLEObject(attachmentName) != nullptr;
}

int KVNoteBody::HasOLEObjects() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return oleObjectCount_ != 0;
}

KVSTATUS KVNoteBody::DeleteOLEObject(const KVString &attachmentName, int alsoFromRichText) {
    KVOLEObject object;
    KVSTATUS status = GetOLEObject(attachmentName, &object);
    if (status != KVNOERROR)
        return status;
    return DeleteOLEObject(&object, alsoFromRichText);
}

KVSTATUS KVNoteBody::DeleteOLEObject(KVOLEObject *object, int alsoFromRichText) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (object == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (object->GetItemBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (object->GetClassID() != KVCLASSID_OLEObject)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (alsoFromRichText && object->IsInRichText()) {
        const KVString name = object->GetAttachmentName();
        KVSTATUS status = RemoveFromRichText(
            [&name](KVRichTextBody *richText) { return richText->DeleteOLEObject(name, 0); });
        if (status != KVNOERROR)
            return status;
    }
    return DeleteItem(object);
}

uint32_t KVNoteBody::GetSize() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    uint64_t total = 0;
    BLOCKID item = {}, value = {};
    WORD datatype = 0;
    DWORD length = 0;
    STATUS status = VDBItemInfo(noteHandle_, nullptr, 0, &item, &datatype, &value, &length);
    while (status == NOERROR) {
        total += length >= 2 ? length - 2 : 0;
        if (datatype == TYPE_OBJECT && length >= 2u + ODSLength(ODS_OBJECT_DESCRIPTOR)) {
            OBJECT_DESCRIPTOR object = {};
            {
                BlockLock lock(value);
                if (lock.Get() == nullptr)
                    throw KVSTATUS(KVERR_CANNOT_GET_NOTE_SIZE);
                void *p = const_cast<char *>(lock.Get() + 2);
                ODSReadMemory(&p, ODS_OBJECT_DESCRIPTOR, &object, 1);
            }
            DWORD size = 0;
            if (VDBDbGetObjectSize(GetDbHandle(), object.RRV, object.ObjectType, &size, nullptr, nullptr) !=
                NOERROR)
                throw KVSTATUS(KVERR_CANNOT_GET_NOTE_SIZE);
            total += size;
        }
        BLOCKID next = {};
        status = VDBItemInfoNext(noteHandle_, item, nullptr, 0, &next, &datatype, &value, &length);
        item = next;
    }
    if (ERR(status) != ERR_ITEM_NOT_FOUND)
        throw KVSTATUS(KVERR_CANNOT_GET_NOTE_SIZE);
    // An answer of 32 bits: a larger note answers the largest size it can.
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

// --- End of file attachments, OLE objects and note size -----------------------------------------

// --- Note names, aliases and design properties ------------------------------------------------

namespace {

const char kTitleItem[] = "$TITLE";
// Library item type of a text item.
constexpr uint32_t kTypeTextList = 0x501;
const char kDesignerVersionItem[] = "$DesignerVersion";
const char kLanguageItem[] = "$LANGUAGE";

// Texts of the designer versions 0 to 5, in the order of the values.
const char *const kDesignerVersionTexts[] = {"5", "6", "7", "8", "9", "A"};
constexpr uint32_t kDesignerVersionCount = sizeof kDesignerVersionTexts / sizeof kDesignerVersionTexts[0];

// Item flags of "$DesignerVersion" and "$LANGUAGE".
constexpr uint16_t kDesignPropertyFlags = 0x0004;

// The note classes opened with a document body, which keep no design
// properties.
constexpr uint16_t kDocumentClasses = KVNOTECLASS_DOCUMENT | KVNOTECLASS_INFO | KVNOTECLASS_HELP;

// Longest level of a design-element name, in bytes.
constexpr ptrdiff_t kMaxLevelBytes = 64;
// Limits of a view name: the whole name, and the text before the first bar.
constexpr size_t kMaxViewNameBytes = 256;
constexpr size_t kMaxViewFirstPartBytes = 129;

// The OMBCS text from begin to end without the blanks and tabs around it.
KVString TrimmedText(const char *begin, const char *end) {
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return KVString(reinterpret_cast<const int *>(begin), static_cast<uint32_t>(end - begin));
}

} // namespace

KVSTATUS KVNoteBody::GetNameAndAlias(KVString *name, KVString *alias) {
    if (name == nullptr && alias == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVString foundName;
    KVString foundAlias;
    KVString titleName(kTitleItem);
    if (GetClassID() != KVCLASSID_DocumentBody && GetItemType(titleName) == kTypeTextList) {
        KVText title;
        if (KVSTATUS status = GetItem(titleName, &title))
            return KVReturnError(status);
        uint32_t count = 0;
        try {
            count = title.GetCount();
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
        // The first value is split at its first bar only; the alias keeps
        // any further bars. White space around either piece is dropped. A
        // title without entries names nothing.
        if (count != 0) {
            KVString first = title[0];
            const char *text = first.GetTextPtr();
            const char *end = text + first.GetByteCount();
            const char *bar = static_cast<const char *>(memchr(text, '|', first.GetByteCount()));
            foundName = TrimmedText(text, bar != nullptr ? bar : end);
            if (bar != nullptr)
                foundAlias = TrimmedText(bar + 1, end);
        }
        for (uint32_t i = 1; i < count; ++i) {
            if (!foundAlias.IsNull())
                foundAlias.Append(KVString("|"));
            foundAlias.Append(KVString(title[i]));
        }
    }
    if (name != nullptr)
        *name = foundName;
    if (alias != nullptr)
        *alias = foundAlias;
    return KVNOERROR;
}

KVString KVNoteBody::GetName() {
    KVString name;
    if (KVSTATUS status = GetNameAndAlias(&name, nullptr))
        throw status;
    return name;
}

KVString KVNoteBody::GetAlias() {
    KVString alias;
    if (KVSTATUS status = GetNameAndAlias(nullptr, &alias))
        throw status;
    return alias;
}

KVSTATUS KVNoteBody::DesignValidateName(char *name, uint16_t noteClass) const {
    uint32_t levelLimit = 0;
    int view = 0;
    size_t total = strlen(name);
    switch (noteClass) {
    case KVNOTECLASS_VIEW:
        levelLimit = 130;
        view = 1;
        if (total > kMaxViewNameBytes || strcspn(name, "|") > kMaxViewFirstPartBytes)
            return KVReturnError(KVERR_NOTE_NAME_TOO_LONG);
        break;
    case KVNOTECLASS_FORM:
    case KVNOTECLASS_FILTER:
        levelLimit = 2;
        break;
    case KVNOTECLASS_FIELD:
        levelLimit = 1;
        break;
    default:
        return KVReturnError(KVERR_NOTE_MISMATCH);
    }
    NLS_INFO *cls = OSGetOMBCSCLS();
    const char *start = name;
    const char *passEnd = name + total;
    // A view name never ends with a backslash.
    if (view && total > 0) {
        const char *last = passEnd;
        NLS_goto_prev(&last, start, cls);
        if (*last == '\\')
            return KVReturnError(KVERR_NOTE_NAME_ENDING_BACKSLASH);
    }
    // The name is scanned from its end, one character at a time, so that a
    // byte inside a multi-byte character is never taken for a separator.
    uint32_t levels = 1;
    while (passEnd > start) {
        const char *p = passEnd;
        const char *separator = nullptr;
        while (p > start) {
            const char *q = p;
            if (NLS_goto_prev(&q, start, cls) == 0)
                break;
            if (*q == '\\' || *q == '|') {
                separator = q;
                break;
            }
            p = q;
        }
        if (separator == nullptr)
            return passEnd - start > kMaxLevelBytes ? KVReturnError(KVERR_NOTE_NAME_TOO_LONG) : KVNOERROR;
        if (passEnd - (separator + 1) > kMaxLevelBytes)
            return KVReturnError(KVERR_NOTE_NAME_TOO_LONG);
        if (*separator == '\\') {
            if (levels == levelLimit)
                return KVReturnError(KVERR_NOTE_NAME_TOO_LONG);
            ++levels;
        } else {
            levels = 1;
        }
        // In a view name no separator follows a backslash: that refuses a
        // backslash before a bar and two backslashes in a row.
        if (view && separator > start) {
            const char *before = separator;
            NLS_goto_prev(&before, start, cls);
            if (*before == '\\')
                return KVReturnError(KVERR_NOTE_NAME_ENDING_BACKSLASH);
        }
        passEnd = separator;
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::MapDesignerVersionStringAndEnum(KVDESIGNERVERSION *version, KVString *text, int toText) {
    if (version == nullptr || text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (toText) {
        *text = *version < kDesignerVersionCount ? KVString(kDesignerVersionTexts[*version]) : KVString();
        return KVNOERROR;
    }
    *version = KVDESIGNERVERSION_NONE;
    for (uint32_t i = 0; i < kDesignerVersionCount; ++i)
        if (*text == kDesignerVersionTexts[i]) {
            *version = static_cast<KVDESIGNERVERSION>(i);
            break;
        }
    return KVNOERROR;
}

namespace {

// The values of a text item of the note joined with ";"; an empty text when
// the note lacks the item. HasItem throws on a closed note.
KVSTATUS ReadJoinedText(KVNoteBody *note, const char *itemName, KVString *joined) {
    KVString name(itemName);
    *joined = KVString();
    if (!note->HasItem(name))
        return KVNOERROR;
    KVText text;
    if (KVSTATUS status = note->GetItem(name, &text))
        return status;
    return text.GetText(joined, KVString(";"));
}

// Replaces every item of the name by a summary text item of the one value.
KVSTATUS WriteSingleText(KVNoteBody *note, const char *itemName, const KVString &value) {
    KVText text;
    if (KVSTATUS status =
            note->CreateItem(KVString(itemName), &text, kDesignPropertyFlags, KVITEMOPTION_REPLACE_SAME_NAME))
        return status;
    return text.Append(value);
}

} // namespace

KVSTATUS KVNoteBody::GetDesignerVersion(KVDESIGNERVERSION *version) {
    if (version == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVString text;
    // Without the item the text is empty, which maps to NONE.
    if (KVSTATUS status = ReadJoinedText(this, kDesignerVersionItem, &text))
        return KVReturnError(status);
    return MapDesignerVersionStringAndEnum(version, &text, 0);
}

KVSTATUS KVNoteBody::SetDesignerVersion(KVDESIGNERVERSION version) {
    if (GetNoteClass() & kDocumentClasses)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (version == KVDESIGNERVERSION_NONE)
        return DeleteItem(KVString(kDesignerVersionItem), 1);
    KVString text;
    MapDesignerVersionStringAndEnum(&version, &text, 1);
    return KVReturnError(WriteSingleText(this, kDesignerVersionItem, text));
}

KVSTATUS KVNoteBody::GetDesignLanguage(KVString *language) {
    if (language == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVReturnError(ReadJoinedText(this, kLanguageItem, language));
}

KVSTATUS KVNoteBody::SetDesignLanguage(const KVString &language) {
    if (GetNoteClass() & kDocumentClasses)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (language.GetByteCount() == 0)
        return DeleteItem(KVString(kLanguageItem), 1);
    return KVReturnError(WriteSingleText(this, kLanguageItem, language));
}

KVString KVNote::GetName() const {
    return Body()->GetName();
}

KVString KVNote::GetAlias() const {
    return Body()->GetAlias();
}

KVSTATUS KVNote::GetDesignerVersion(KVDESIGNERVERSION *version) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetDesignerVersion(version);
}

KVSTATUS KVNote::SetDesignerVersion(KVDESIGNERVERSION version) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->SetDesignerVersion(version);
}

KVSTATUS KVNote::GetDesignLanguage(KVString *language) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->GetDesignLanguage(language);
}

KVSTATUS KVNote::SetDesignLanguage(const KVString &language) const {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->SetDesignLanguage(language);
}

// --- End of note names, aliases and design properties -----------------------------------------

// --- Script and links items of a note -----------------------------------------------------------

namespace {

// Data type of a script's object code, and the item flags of its two items.
constexpr uint32_t kTypeScriptObject = 20;
constexpr uint16_t kScriptSourceFlags = 0x0001;
constexpr uint16_t kScriptObjectFlags = KVITEMFLAG_SUMMARY_IF_ALLOWED;
// Data type of the links table.
constexpr uint16_t kDataTypeLinks = 7;
// Rich-text types of links: a database link (with the view, document and
// anchor links below it) and a document-link hotspot.
constexpr KVRTTYPE kRTTypeDatabaseLink = 38;
constexpr KVRTTYPE kRTTypeDocLinkHotspot = 26;

} // namespace

KVSTATUS KVNoteBody::GetOrielScript(const KVString &sourceName, const KVString &objectName,
                                    KVOrielScript *script) {
    if (script == nullptr)
        return KVERR_NULL_POINTER_PARAMETER;
    KVSTATUS result = KVNOERROR;
    {
        ThrowAllScope throwAll;
        try {
            if (sourceName.GetByteCount() > 0) {
                if (HasItem(sourceName)) {
                    KVText source;
                    GetItem(sourceName, &source);
                    script->SetSource(KVString(source[0]));
                } else {
                    script->SetSource(KVString());
                    result = KVWARN_NOT_FOUND;
                }
            }
            if (objectName.GetByteCount() > 0) {
                if (HasItem(objectName)) {
                    KVItem object;
                    GetItem(objectName, &object);
                    uint32_t size = object.GetValueSize();
                    if (size > sizeof(uint16_t)) {
                        std::vector<char> code(size - sizeof(uint16_t));
                        object.Read(sizeof(uint16_t), static_cast<uint32_t>(code.size()), code.data());
                        script->SetObjectCode(code.data(), static_cast<uint32_t>(code.size()));
                    }
                } else {
                    script->SetObjectCodeLength(0);
                    result = KVWARN_NOT_FOUND;
                }
            }
        } catch (KVSTATUS) {
            result = KVERR_UNABLE_TO_RETRIEVE_ITEM;
        }
    }
    return KVReturnError(result);
}

KVSTATUS KVNoteBody::SetOrielScript(const KVOrielScript &script, const KVString &sourceName,
                                    const KVString &objectName, int writeObjectCode) {
    if (sourceName.GetByteCount() == 0 || objectName.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (script.IsNull() || script.GetSourceCodeLength() == 0) {
        // Nothing to keep: what the deletions answer is not looked at.
        DeleteItem(sourceName, 1);
        DeleteItem(objectName, 1);
        return KVNOERROR;
    }
    KVSTATUS result = KVNOERROR;
    {
        ThrowAllScope throwAll;
        try {
            KVText source;
            source.SetValue(script.GetSource(), 0);
            KVItem written;
            CreateItem(sourceName, source, kScriptSourceFlags, KVITEMOPTION_REPLACE_SAME_NAME, &written);
            written.SetExpandOnSave(0);
            if (writeObjectCode && script.GetObjectCodeLength() > 0)
                CreateItem(objectName, kTypeScriptObject, script.GetObjectCode(),
                           script.GetObjectCodeLength(), kScriptObjectFlags, KVITEMOPTION_REPLACE_SAME_NAME,
                           nullptr);
            else
                DeleteItem(objectName, 1);
        } catch (KVSTATUS) {
            result = KVERR_UNABLE_TO_CREATE_ITEM;
        }
    }
    return KVReturnError(result);
}

KVItemBody *KVNoteBody::GetLinksBody() const {
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        KVItemBody *body = static_cast<KVItemBody *>(object);
        if (body->GetVDBType() == kDataTypeLinks)
            return body;
    }
    return nullptr;
}

int KVNoteBody::HasLinks() const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (GetLinksBody() != nullptr)
        return 1;
    // Without a links table a rich text may still hold a link: a database,
    // view, document or anchor link, or a document-link hotspot.
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        if (object->GetClassID() != KVCLASSID_RichTextBody)
            continue;
        KVRichTextBody *richText = static_cast<KVRichTextBody *>(object);
        if (richText->HasType(kRTTypeDatabaseLink) || richText->HasType(kRTTypeDocLinkHotspot))
            return 1;
    }
    return 0;
}

int KVNote::HasLinks() const {
    return Body()->HasLinks();
}

namespace {

// Appends the records of one composite value (size bytes after the type
// word at data) to records; false when a record does not fit the value.
bool AppendRecords(const char *data, uint32_t size, KVCompositeDataArray *records) {
    uint32_t offset = 0;
    while (offset < size) {
        uint16_t signature = 0;
        uint32_t length = 0;
        if (!ReadRecordHeader(data + offset, size - offset, &signature, &length))
            return false;
        KVCompositeData record;
        record.Write(length, data + offset, 0);
        records->Append(record);
        offset += length + (length % 2);
    }
    return true;
}

} // namespace

int KVNoteBody::GetCompositeItemRecords(const KVString &name, KVCompositeDataArray *records) {
    if (records == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    if (name.GetByteCount() == 0)
        return 0;
    ThrowAllScope throwAll;
    try {
        KVCompositeDataArray found;
        if (HasItem(name)) {
            // The first item of the name and every further composite item of
            // it, in note order; the first must be composite itself.
            DHANDLE note = GetNoteHandle();
            BLOCKID item = {}, value = {};
            WORD type = 0;
            DWORD length = 0;
            STATUS walk = VDBItemInfo(note, name.GetTextPtr(), static_cast<WORD>(name.GetByteCount()), &item,
                                      &type, &value, &length);
            if (walk != NOERROR)
                throw KVMakeKVSTATUS(walk);
            if (type != TYPE_COMPOSITE)
                return 0;
            while (walk == NOERROR) {
                if (type == TYPE_COMPOSITE && length >= sizeof(WORD)) {
                    BlockLock lock(value);
                    if (lock.Get() == nullptr)
                        return 0;
                    // A record that does not fit its value is corrupt: the
                    // walk stops there and nothing is answered.
                    if (!AppendRecords(lock.Get() + sizeof(WORD), length - sizeof(WORD), &found))
                        return 0;
                }
                BLOCKID previous = item;
                walk = VDBItemInfoNext(note, previous, name.GetTextPtr(),
                                       static_cast<WORD>(name.GetByteCount()), &item, &type, &value, &length);
            }
        }
        *records = found;
        return 1;
    } catch (KVSTATUS) {
        return 0;
    }
}

// --- End of script and links items of a note ----------------------------------------------------

// --- Signing, encryption and note information ----------------------------------------

#include "folio/names.h"

namespace {

const char kSignatureItem[] = "$Signature";
const char kECLObjectItem[] = "$ECLObject";
constexpr uint16_t kSignFlag = 0x0001;
constexpr WORD kMaskedItemNotFound = 0x222;
constexpr uint16_t kNoteClassesExpandedWhenSigning = 0x0001 | 0x0002 | 0x0100 | 0x0400;
constexpr uint16_t kFormClass = 0x0004;

} // namespace

KVSTATUS KVNoteBody::Sign() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    signOnSave_ = 1;
    modified_ = 1;
    return KVNOERROR;
}

KVSTATUS KVNoteBody::Unsign() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    STATUS error = VDBNoteUnsign(noteHandle_);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    modified_ = 1;
    signOnSave_ = 0;
    KVItemBody *signature = GetItemBody(kSignatureItem, sizeof kSignatureItem - 1);
    return signature != nullptr ? RemoveItem(signature) : KVNOERROR;
}

KVSTATUS KVNoteBody::Encrypt(KVENCRYPTOPTION option) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (option != KVENCRYPTOPTION_SECRET_KEYS && option != KVENCRYPTOPTION_PLATFORM_1)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        return status;
    DHANDLE encrypted = 0;
    STATUS error = VDBNoteCopyAndEncrypt(noteHandle_, static_cast<WORD>(option), &encrypted);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // The plain note is let go only once the encrypted copy exists.
    VDBNoteClose(noteHandle_);
    noteHandle_ = encrypted;
    decrypted_ = 0;
    modified_ = 1;
    return RefreshObjectFromNoteHandle();
}

KVSTATUS KVNoteBody::Encrypt(const KVString &keyName) {
    if (keyName.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText names;
    KVSTATUS status = names.Append(keyName);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Encrypt(names);
}

KVSTATUS KVNoteBody::Encrypt(const KVText &keyNames) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (keyNames.GetCount() == 0)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (KVString(keyNames[0]).IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVSTATUS status = CreateItem(KVString(kEncryptionKeysItem), keyNames, KVITEMFLAG_SUMMARY,
                                 KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        return status;
    return Encrypt(KVENCRYPTOPTION_SECRET_KEYS);
}

KVSTATUS KVNoteBody::Decrypt() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVSTATUS status = RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        return status;
    STATUS error = VDBNoteDecrypt(noteHandle_, 0, attachmentKey_);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    hasAttachmentKey_ = 1;
    decrypted_ = 1;
    modified_ = 1;
    return RefreshObjectFromNoteHandle();
}

KVSTATUS KVNoteBody::CompactOrExpandSigned(int compact) {
    for (KVFolioClass *object = itemList_.GetFirst(); object != nullptr; object = itemList_.GetNext(object)) {
        KVItemBody *body = static_cast<KVItemBody *>(object);
        uint16_t type = body->GetVDBType();
        if (!(body->GetVDBFlags() & kSignFlag) ||
            (type != DATATYPE_TEXT && type != DATATYPE_NUMBER && type != DATATYPE_TIME))
            continue;
        KVSTATUS status = compact ? body->CompactList() : body->ExpandToList();
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::CompactNote() {
    return CompactOrExpandSigned(1);
}

KVSTATUS KVNoteBody::ExpandNote() {
    return CompactOrExpandSigned(0);
}

int KVNoteBody::ExpandWhenSigning() const {
    if (noteClass_ & kNoteClassesExpandedWhenSigning)
        return 1;
    if (!(noteClass_ & kFormClass))
        return 0;
    return VDBItemInfo(noteHandle_, kECLObjectItem, sizeof kECLObjectItem - 1, nullptr, nullptr, nullptr,
                       nullptr) != NOERROR;
}

int KVNoteBody::IsEncrypted() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // A failed test answers "not encrypted" rather than an unset flag.
    BOOL sealed = FALSE;
    if (VDBNoteIsSignedOrSealed(noteHandle_, nullptr, &sealed) != NOERROR)
        return 0;
    return sealed ? 1 : 0;
}

KVString KVNoteBody::VerifiedName(int signer) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    char name[MAXUSERNAME] = {};
    STATUS error = VDBNoteVerifySignature(noteHandle_, nullptr, nullptr, signer ? name : nullptr,
                                          signer ? nullptr : name);
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
    name[MAXUSERNAME - 1] = '\0';
    return KVString(reinterpret_cast<const int *>(name));
}

KVString KVNoteBody::GetSigner() {
    return VerifiedName(1);
}

KVString KVNoteBody::GetVerifier() {
    return VerifiedName(0);
}

KVString KVNoteBody::GetAuthor() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    char name[MAXUSERNAME] = {};
    WORD length = 0;
    STATUS error = VDBNoteGetAuthor(noteHandle_, name, &length, nullptr);
    if ((error & 0x3FFF) == kMaskedItemNotFound)
        return KVString();
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
    return KVString(reinterpret_cast<const int *>(name), length < MAXUSERNAME ? length : MAXUSERNAME - 1);
}

KVDatetime KVNoteBody::InfoDatetime(uint16_t member) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    TIMEDATE stamp = {};
    KVSTATUS status = GetInfo(member, &stamp);
    if (status != KVNOERROR)
        throw status;
    return KVDatetime(stamp);
}

KVDatetime KVNoteBody::GetAddedToFile() {
    return InfoDatetime(NOTE_INFO_ADDED_TO_FILE);
}

KVDatetime KVNoteBody::GetLastAccessed() {
    return InfoDatetime(NOTE_INFO_ACCESSED);
}

uint16_t KVNoteBody::GetNotePrivileges() const {
    KVAssert(IsOpen(), "NoteHandle", "sources/kvnoteb", __LINE__);
    WORD privileges = 0;
    GetInfo(NOTE_INFO_PRIVILEGES, &privileges);
    return privileges;
}

// --- End of signing, encryption and note information ---------------------------------
