// The formula body: compiled code in a locked platform block, its text, and
// the compute context of its evaluations.
#include <cstring>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"

namespace {

// Longest formula text the platform compiles, in bytes.
constexpr uint32_t kMaxFormulaText = 65535;

// The @-functions whose value depends on when the formula is evaluated.
const char *const kTimeVariantWords[] = {"@Now", "@Today", "@Yesterday", "@Tomorrow", "@Accessed", "@Zone"};

// A note to evaluate on: the platform handle of the open note, after the
// note body has written its changed items into the platform note, so that
// the platform evaluates the note as the library holds it.
KVSTATUS PrepareNote(const KVNote &note, NOTEHANDLE *hNote) {
    if (note.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!note.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVNoteBody *body = note.GetNoteBody();
    if (KVSTATUS status = body->RefreshNoteHandleFromObject())
        return status;
    *hNote = body->GetNoteHandle();
    return KVNOERROR;
}

// The free item body of a result value: data (length bytes after the type
// word) of datatype, for an item handle of class itemClass. *body stays null
// for a data type no item body holds.
KVSTATUS MakeResultBody(KVCLASSID itemClass, uint16_t datatype, void *data, uint16_t length,
                        KVItemBody **body) {
    switch (datatype) {
    case TYPE_TEXT:
    case TYPE_TEXT_LIST:
        if (itemClass != KVCLASSID_Item && itemClass != KVCLASSID_Text)
            return KVERR_ITEM_MISMATCH;
        *body = new KVTextBody(data, datatype, length);
        return KVNOERROR;
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
        if (itemClass != KVCLASSID_Item && itemClass != KVCLASSID_Numbers)
            return KVERR_ITEM_MISMATCH;
        *body = new KVNumbersBody(data, datatype, length);
        return KVNOERROR;
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
        if (itemClass != KVCLASSID_Item && itemClass != KVCLASSID_Datetimes)
            return KVERR_ITEM_MISMATCH;
        *body = new KVDatetimesBody(data, datatype, length);
        return KVNOERROR;
    default:
        return KVNOERROR;
    }
}

} // namespace

KVFormulaBody::KVFormulaBody() {
    SetSession(KVGetSession());
}

KVFormulaBody::~KVFormulaBody() {
    Close();
}

void KVFormulaBody::StopCompute() {
    if (compute_ != 0) {
        VDBComputeStop(compute_);
        compute_ = 0;
    }
}

void KVFormulaBody::FreeCode() {
    if (codeHandle_ != 0) {
        if (code_ != nullptr)
            OSUnlockObject(codeHandle_);
        OSMemFree(codeHandle_);
    }
    code_ = nullptr;
    codeHandle_ = 0;
    codeLength_ = 0;
}

KVSTATUS KVFormulaBody::Close() {
    StopCompute();
    FreeCode();
    // Released rather than replaced: Close also runs in the destructor,
    // where no new string body may be made. The string reads as empty.
    text_.DeleteBody();
    return KVNOERROR;
}

KVSTATUS KVFormulaBody::LockNewCode(DHANDLE block, char **code) {
    *code = static_cast<char *>(OSLockObject(block));
    if (*code != nullptr)
        return KVNOERROR;
    OSMemFree(block);
    return KVMakeKVSTATUS(ERR_BAD_HANDLE);
}

void KVFormulaBody::AttachCode(DHANDLE block, char *code, uint32_t length, const KVString &text) {
    // Copied first: text may be this body's own text, which Close empties.
    const KVString kept = text;
    Close();
    codeHandle_ = block;
    codeLength_ = length;
    code_ = code;
    text_ = kept;
}

template <class Change> KVSTATUS KVFormulaBody::ChangeCode(Change change) {
    // The platform may move the block, so it must be unlocked; the context
    // made from the old code goes too.
    StopCompute();
    OSUnlockObject(codeHandle_);
    code_ = nullptr;

    STATUS status = change(codeHandle_);
    // A failed change leaves the block as it was; once the change is made,
    // the old length no longer describes the block.
    bool lengthKnown = true;
    if (status == NOERROR) {
        WORD length = 0;
        status = VDBFormulaGetSize(codeHandle_, &length);
        if (status == NOERROR)
            codeLength_ = length;
        else
            lengthKnown = false;
    }
    code_ = static_cast<char *>(OSLockObject(codeHandle_));
    if (code_ != nullptr && lengthKnown && status == NOERROR)
        return KVNOERROR;
    if (code_ == nullptr || !lengthKnown)
        Close();
    return KVReturnError(KVMakeKVSTATUS(status != NOERROR ? status : STATUS(ERR_BAD_HANDLE)));
}

KVSTATUS KVFormulaBody::SetText(const KVString &text, const KVString *name, uint32_t *errorOffset,
                                uint32_t *errorLength) {
    const uint32_t length = text.GetByteCount();
    if (length == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (length > kMaxFormulaText)
        return KVReturnError(KVERR_STRING_TOO_LONG);

    const char *nameText = nullptr;
    WORD nameLength = 0;
    if (name != nullptr && !name->IsNull()) {
        nameText = name->GetBuf();
        nameLength = WORD(name->GetByteCount());
    }

    DHANDLE block = 0;
    WORD codeLength = 0;
    STATUS compileError = NOERROR;
    // Line and column come back in one place and are not used.
    WORD lineAndColumn = 0;
    WORD faultOffset = 0;
    WORD faultLength = 0;
    const STATUS status =
        VDBFormulaCompile(nameText, nameLength, text.GetBuf(), WORD(length), &block, &codeLength,
                          &compileError, &lineAndColumn, &lineAndColumn, &faultOffset, &faultLength);
    if (status != NOERROR) {
        KVSTATUS reported = KVMakeKVSTATUS(status);
        if (ERR(status) == ERR_FORMULA_COMPILE) {
            if (compileError != NOERROR)
                reported = KVMakeKVSTATUS(compileError);
        } else {
            faultOffset = 0;
            faultLength = 0;
        }
        if (errorOffset != nullptr)
            *errorOffset = faultOffset;
        if (errorLength != nullptr)
            *errorLength = faultLength;
        return KVReturnError(reported);
    }

    char *code = nullptr;
    if (KVSTATUS locked = LockNewCode(block, &code))
        return KVReturnError(locked);
    AttachCode(block, code, codeLength, text);
    return KVNOERROR;
}

KVSTATUS KVFormulaBody::SetText(const KVString &text, uint32_t *errorOffset, uint32_t *errorLength) {
    return SetText(text, nullptr, errorOffset, errorLength);
}

KVSTATUS KVFormulaBody::SetCode(const char *code, uint32_t length, int selection) {
    if (code == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (length == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);

    // The code is copied into a block of exactly its given length before the
    // platform reads it: inside a block the platform reads no further than
    // the block's end, whatever the code's own header claims. (Copied before
    // the body lets go of its old code, which code may be.)
    uint32_t block = 0;
    if (KVSTATUS allocated = KVOSMemAlloc(0, length, &block))
        return KVReturnError(allocated);
    char *copy = nullptr;
    if (KVSTATUS locked = LockNewCode(block, &copy))
        return KVReturnError(locked);
    memcpy(copy, code, length);
    const auto dropCopy = [block](KVSTATUS status) {
        OSUnlockObject(block);
        OSMemFree(block);
        return KVReturnError(status);
    };

    DHANDLE textBlock = 0;
    WORD textLength = 0;
    STATUS status = VDBFormulaDecompile(copy, selection, &textBlock, &textLength);
    if (ERR(status) == ERR_FORMULA_NO_TEXT)
        status = NOERROR;
    if (status != NOERROR)
        return dropCopy(KVMakeKVSTATUS(status));

    // The text is made before anything of the body changes, so that a
    // failure leaves the body as it was.
    KVString text;
    if (textBlock != 0) {
        KVSTATUS made = KVNOERROR;
        if (const char *bytes = static_cast<const char *>(OSLockObject(textBlock))) {
            try {
                text = KVString(reinterpret_cast<const int *>(bytes), textLength);
            } catch (KVSTATUS thrown) {
                made = thrown;
            }
            OSUnlockObject(textBlock);
        } else {
            made = KVMakeKVSTATUS(ERR_BAD_HANDLE);
        }
        OSMemFree(textBlock);
        if (made != KVNOERROR)
            return dropCopy(made);
    }

    AttachCode(block, copy, length, text);
    return KVNOERROR;
}

KVSTATUS KVFormulaBody::Merge(const KVFormulaBody *other) {
    if (code_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (other == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (other->code_ == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    const DHANDLE appended = other->codeHandle_;
    return ChangeCode([appended](DHANDLE code) { return VDBFormulaMerge(appended, code); });
}

KVSTATUS KVFormulaBody::AddItemName(const KVString &name) {
    if (code_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    return ChangeCode([&name](DHANDLE code) {
        return VDBFormulaSummaryItem(code, name.GetBuf(), WORD(name.GetByteCount()));
    });
}

KVSTATUS KVFormulaBody::Evaluate(KVItem *item) {
    return Evaluate(item, nullptr, nullptr);
}

KVSTATUS KVFormulaBody::Evaluate(KVItem *item, const KVNote *note, uint16_t *flags) {
    if (code_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (item == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);

    NOTEHANDLE hNote = 0;
    if (note != nullptr) {
        if (KVSTATUS prepared = PrepareNote(*note, &hNote))
            return prepared;
    }
    if (compute_ == 0) {
        if (STATUS started = VDBComputeStart(0, code_, &compute_)) {
            compute_ = 0;
            return KVReturnError(KVMakeKVSTATUS(started));
        }
    }

    DHANDLE result = 0;
    WORD resultLength = 0;
    DWORD flag1 = 0, flag2 = 0, noteModified = 0;
    KVSTATUS status = KVMakeKVSTATUS(
        VDBComputeEvaluate(compute_, hNote, &result, &resultLength, &flag1, &flag2, &noteModified));
    // The formula wrote items: the note body's item cache catches up. This
    // also follows a failed evaluation, which may have written items before
    // it failed: the cache would otherwise keep values the platform has
    // replaced. The evaluation's own failure is the one reported.
    if (note != nullptr && noteModified != 0) {
        KVSTATUS refreshed;
        try {
            refreshed = note->GetNoteBody()->RefreshObjectFromNoteHandle();
        } catch (KVSTATUS thrown) {
            refreshed = thrown;
        }
        if (status == KVNOERROR)
            status = refreshed;
    }

    KVItemBody *body = nullptr;
    // A result is a data-type word and the data; without data there is no
    // value to make.
    if (status == KVNOERROR && resultLength > sizeof(uint16_t)) {
        if (char *value = static_cast<char *>(OSLockObject(result))) {
            uint16_t datatype;
            memcpy(&datatype, value, sizeof datatype);
            try {
                status = MakeResultBody(item->GetClassID(), datatype, value + sizeof datatype,
                                        uint16_t(resultLength - sizeof datatype), &body);
            } catch (KVSTATUS thrown) {
                status = thrown;
            }
            OSUnlockObject(result);
        } else {
            status = KVMakeKVSTATUS(ERR_BAD_HANDLE);
        }
    }
    if (result != 0)
        OSMemFree(result);
    if (status != KVNOERROR)
        return KVReturnError(status);

    item->Assign(nullptr, body);
    if (flags != nullptr) {
        *flags = 0;
        if (flag1 != 0)
            *flags |= 0x1;
        if (flag2 != 0)
            *flags |= 0x2;
        if (noteModified != 0)
            *flags |= 0x4;
    }
    return KVNOERROR;
}

int KVFormulaBody::IsFormulaTimeVariant() const {
    if (text_.IsNull())
        return 0;
    for (const char *word : kTimeVariantWords) {
        uint32_t position = 0;
        if (text_.Find(KVString(word), 0, &position) == KVNOERROR)
            return 1;
    }
    return 0;
}
