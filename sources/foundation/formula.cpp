// The formula handle: text and code writers that never change a body shared
// with other handles, and forwarding to the body.
#include "kvapi/foundation/formula.h"

template <class Set> KVSTATUS KVFormula::Replace(Set set) {
    KVFormulaBody *body = GetFormulaBody();
    // With a count of 2 a fresh body is attached, so the other handle keeps its formula; with a
    // count of 1 the existing body is reused.
    if (body == nullptr || body->GetRefCount() > 1) {
        body = new KVFormulaBody;
        KVSmartPtr::operator=(body);
    }
    KVSTATUS status;
    // A thrown status becomes a returned one, so the clean-up below runs either way.
    try {
        status = set(body);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    // The body is this handle's own by now, so dropping it costs no other handle its formula.
    if (status != KVNOERROR)
        DeleteBody();
    return status;
}

KVFormula::KVFormula(const KVString &text) {
    Init(text);
}

KVFormula::KVFormula(const char *text) {
    Init(KVString(text));
}

KVFormula::KVFormula(const char *code, uint32_t length, int selection) {
    if (KVSTATUS status =
            Replace([&](KVFormulaBody *body) { return body->SetCode(code, length, selection); }))
        throw status;
}

void KVFormula::Init(const KVString &text) {
    if (text.IsNull())
        return;
    if (KVSTATUS status = Replace([&](KVFormulaBody *body) { return body->SetText(text, nullptr, nullptr); }))
        throw status;
}

KVFormula &KVFormula::operator=(const KVFormula &other) {
    KVSmartPtr::operator=(other);
    return *this;
}

KVFormula &KVFormula::operator=(const KVString &text) {
    if (KVSTATUS status = SetText(text, nullptr, nullptr))
        throw status;
    return *this;
}

KVFormula &KVFormula::operator=(const char *text) {
    return *this = KVString(text);
}

KVSTATUS KVFormula::SetText(const KVString &text, uint32_t *errorOffset, uint32_t *errorLength) {
    if (text.IsNull()) {
        DeleteBody();
        return KVNOERROR;
    }
    // KVReturnError wraps the finished Replace, so the handle is already null if a failure is
    // thrown from here.
    return KVReturnError(
        Replace([&](KVFormulaBody *body) { return body->SetText(text, errorOffset, errorLength); }));
}

KVSTATUS KVFormula::SetCode(const char *code, uint32_t length, int selection) {
    return KVReturnError(
        Replace([&](KVFormulaBody *body) { return body->SetCode(code, length, selection); }));
}

KVString KVFormula::GetText() const {
    const KVFormulaBody *body = GetFormulaBody();
    return body != nullptr ? body->GetText() : KVString();
}

const char *KVFormula::GetCode() const {
    // Must come first, since the next line dereferences the body.
    CheckBody();
    return GetFormulaBody()->GetCode();
}

uint32_t KVFormula::GetCodeLength() const {
    CheckBody();
    return GetFormulaBody()->GetCodeLength();
}

DHANDLE KVFormula::GetCodeHandle() const {
    const KVFormulaBody *body = GetFormulaBody();
    return body != nullptr ? body->GetCodeHandle() : 0;
}

KVSTATUS KVFormula::Evaluate(KVItem *item) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetFormulaBody()->Evaluate(item);
}

KVSTATUS KVFormula::Evaluate(KVItem *item, const KVNote &note, uint16_t *flags) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // Passing the note's address selects the body's overload that evaluates on a note.
    return GetFormulaBody()->Evaluate(item, &note, flags);
}
