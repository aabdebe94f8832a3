// Formulas of the platform's formula language.
//
// KVFormula is the handle a program holds; KVFormulaBody is the counted body
// that keeps a formula in its two forms: the text and the compiled code. The
// code is a platform memory block that the body owns and keeps locked while
// it holds it, so that searches, views and design elements can hand its
// address and length to the platform. The platform compiles, decompiles,
// merges and evaluates; the body keeps the results consistent: code handle,
// length and address are set and cleared together, and a compute context
// (made at the first evaluation and reused) is stopped before the code
// changes.
//
// Thread rule: a formula, its body and its compute context belong to one
// session's thread, like every library object.
#ifndef FORMULA_H
#define FORMULA_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVFormulaBody;

class KVItem;
class KVNote;

class KVFormula : public KVSmartPtr {
public:
    // A null formula.
    KVFormula() = default;
    KVFormula(const KVFormula &other) : KVSmartPtr(other) {}
    // Compiles text; an empty text gives a null formula. A failure throws
    // its status (the platform's compile-error status for a syntax error).
    KVFormula(const KVString &text);
    KVFormula(const char *text);
    // From length bytes of compiled code (see KVFormulaBody::SetCode); a
    // failure throws its status.
    KVFormula(const char *code, uint32_t length, int selection);

    KVFormula &operator=(const KVFormula &other);
    // SetText without error positions; a failure is thrown whatever the
    // throw-all setting.
    KVFormula &operator=(const KVString &text);
    KVFormula &operator=(const char *text);

    KVCLASSID GetClassID() const override { return KVCLASSID_Formula; }
    KVFormulaBody *GetFormulaBody() const;

    // Compiles new text into a body of this handle's own (a shared body is
    // left to its other handles). An empty text makes the formula null. A
    // failure makes the formula null too; errorOffset and errorLength as in
    // KVFormulaBody::SetText.
    KVSTATUS SetText(const KVString &text, uint32_t *errorOffset = nullptr, uint32_t *errorLength = nullptr);
    // Replaces the code, as SetText replaces the text.
    KVSTATUS SetCode(const char *code, uint32_t length, int selection);

    // The text; empty for a null formula.
    KVString GetText() const;
    // The code's address and length; a null formula throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    const char *GetCode() const;
    uint32_t GetCodeLength() const;
    // The code's memory handle; 0 for a null formula.
    DHANDLE GetCodeHandle() const;

    // Evaluates without a note, or on note (see KVFormulaBody::Evaluate).
    KVSTATUS Evaluate(KVItem *item) const;
    KVSTATUS Evaluate(KVItem *item, const KVNote &note, uint16_t *flags = nullptr) const;

private:
    // Compiles text into a new body; an empty text leaves the formula null.
    void Init(const KVString &text);
    // Runs set on a body of this handle's own, made first when the handle
    // has none or shares it; on failure the formula becomes null. Answers
    // the status (not through KVReturnError).
    template <class Set> KVSTATUS Replace(Set set);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVFormulaBody : public KVBody {
public:
    KVFormulaBody();
    // Closes the body (context stopped, code freed) before the text goes.
    ~KVFormulaBody() override;
    KVFormulaBody(const KVFormulaBody &) = delete;
    KVFormulaBody &operator=(const KVFormulaBody &) = delete;

    // Stops the compute context, frees the code and empties the text.
    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_FormulaBody; }

    // Compiles text (at most 65535 bytes), named by name when it is given
    // and not empty. On a compile error the status is the platform's own
    // compile-error status and errorOffset and errorLength (each optional)
    // receive the byte offset and length of the fault in the text; on any
    // other failure they receive 0. A failure leaves code and text as they
    // were.
    KVSTATUS SetText(const KVString &text, const KVString *name, uint32_t *errorOffset,
                     uint32_t *errorLength);
    KVSTATUS SetText(const KVString &text, uint32_t *errorOffset, uint32_t *errorLength);
    // Takes a copy of length bytes of compiled code and turns it back into
    // text; selection (passed on to the platform) asks for the selection
    // part of a view's merged code. Code the platform has no text for gives
    // an empty text.
    KVSTATUS SetCode(const char *code, uint32_t length, int selection);
    // Appends other's code to this body's code (the text stays this
    // body's).
    KVSTATUS Merge(const KVFormulaBody *other);
    // Appends a summary item name to the code.
    KVSTATUS AddItemName(const KVString &name);
    // Evaluates the formula, on note when it is given (a note naming no note
    // answers KVERR_UNINITIALIZED_OBJECT_PARAMETER, one not open
    // KVERR_NOTE_CLOSED; the note body first writes its changed items into
    // the platform note), and makes item a free item of the result: a text,
    // number or time body by the result's data type, or no body for an empty
    // result or another data type. A result that item's class cannot hold
    // answers KVERR_ITEM_MISMATCH and leaves item unchanged. flags, when
    // given, receives 0x1 and 0x2 for the platform's first two result flags
    // and 0x4 when the formula changed the note. Whenever the formula wrote
    // items of the note, even when it then failed, the note body's item
    // cache is brought up to date with the note.
    KVSTATUS Evaluate(KVItem *item, const KVNote *note, uint16_t *flags);
    KVSTATUS Evaluate(KVItem *item);
    // TRUE when the text names one of the @-functions whose value depends on
    // the time of evaluation ("@Now", "@Today", "@Yesterday", "@Tomorrow",
    // "@Accessed", "@Zone"), found anywhere in the text.
    int IsFormulaTimeVariant() const;

    const KVString &GetText() const { return text_; }
    // Address of the locked code; null when the body has no code.
    const char *GetCode() const { return code_; }
    uint32_t GetCodeLength() const { return codeLength_; }
    DHANDLE GetCodeHandle() const { return codeHandle_; }

private:
    // Stops and forgets the compute context.
    void StopCompute();
    // Unlocks and frees the code and clears handle, length and address.
    void FreeCode();
    // Locks a new code block for the body; a block that cannot be locked is
    // freed and its status answered (not through KVReturnError).
    static KVSTATUS LockNewCode(DHANDLE block, char **code);
    // Closes the body and takes block (locked at code, length bytes) as its
    // code and text as its text.
    void AttachCode(DHANDLE block, char *code, uint32_t length, const KVString &text);
    // Runs a platform change of the code block (merge, summary name) on the
    // unlocked block and takes the new length. On failure the block is
    // locked again when it still holds code of the known length; otherwise
    // the body is closed, so the body never holds a handle without its
    // address and length.
    template <class Change> KVSTATUS ChangeCode(Change change);

    DHANDLE codeHandle_ = 0;  // compiled code, owned; 0 when there is none
    uint32_t codeLength_ = 0; // bytes of code
    char *code_ = nullptr;    // address of the locked code; null exactly when codeHandle_ is 0
    DHANDLE compute_ = 0;     // compute context of the code, made at the first evaluation; 0 when none
    KVString text_;           // the text compiled, or the text the platform made of the code
};

// ---- Inline members of the handles above that need the bodies ----
inline KVFormulaBody *KVFormula::GetFormulaBody() const {
    return static_cast<KVFormulaBody *>(body_);
}

#endif
