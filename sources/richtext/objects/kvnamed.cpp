// Named elements: values naming a design element of a database.
#include "kvapi/richtext/objects/kvnamed.h"

#include "folio/time.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"

// Sorts replica IDs into special, absent and ordinary databases, and keeps an element's replica ID
// and database code in step as either is set. The setters and most constructors derive one from
// the other with the two free functions here, which are inverses for codes 0 to 3. An element
// holds both a name and a formula, and the formula_ flag decides which one GetName or GetFormula
// will hand out.
KVNAMEDELEMENTDB KVGetNamedElementDatabase(const TIMEDATE &replicaID) {
    if (replicaID.Innards[1] != 0)
        return KVNAMEDELEMENTDB_OTHER;
    if (replicaID.Innards[0] == 0)
        return KVNAMEDELEMENTDB_NONE;
    // The second word is known to be 0 by now. 0x0E02 gives 0x0E02 - 0x0E00 = 2, while 0x0E04
    // falls through to the other databases.
    if (replicaID.Innards[0] >= 0x0E00 && replicaID.Innards[0] <= 0x0E03)
        return replicaID.Innards[0] - 0x0E00;
    return KVNAMEDELEMENTDB_OTHER;
}

TIMEDATE KVGetSpecialReplicaID(KVNAMEDELEMENTDB database) {
    TIMEDATE replicaID = {};
    // The code is not range-checked here; callers in this file first test that it is below
    // KVNAMEDELEMENTDB_NONE.
    TimeConstruct(0, 0x0E00 + database, &replicaID);
    return replicaID;
}

KVNamedElement::KVNamedElement(const KVNamedElement &other) : KVFolioClass(other) {
    CopyFrom(other);
}

KVNamedElement::KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, const TIMEDATE *replicaID)
    : name_(name), kind_(kind) {
    if (replicaID != nullptr)
        SetReplicaID(*replicaID);
}

KVNamedElement::KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, KVNAMEDELEMENTDB database)
    : name_(name), kind_(kind), database_(database) {
    if (database < KVNAMEDELEMENTDB_NONE)
        replicaID_ = KVGetSpecialReplicaID(database);
}

KVNamedElement::KVNamedElement(const KVFormula &formula, KVNAMEDELEMENT kind)
    : formula_(true), code_(formula), kind_(kind) {}

// The code is set to 5 outright and not derived from the ID, unlike in SetReplicaID.
KVNamedElement::KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, KVDatabase &database)
    : name_(name), kind_(kind), replicaID_(database.GetReplicaID()), database_(KVNAMEDELEMENTDB_OTHER) {}

KVNamedElement &KVNamedElement::operator=(const KVNamedElement &other) {
    if (&other != this)
        CopyFrom(other);
    return *this;
}

// Both copy operations rely on this list, so a new member must be added here or copies will lose
// it.
void KVNamedElement::CopyFrom(const KVNamedElement &other) {
    formula_ = other.formula_;
    name_ = other.name_;
    code_ = other.code_;
    kind_ = other.kind_;
    replicaID_ = other.replicaID_;
    database_ = other.database_;
}

namespace {
// Hands a member out: KVERR_UNANTICIPATED_FUNCTION_CALLED when the element
// is not given that way (tested first), KVERR_NULL_POINTER_PARAMETER for a
// null out.
template <class T> KVSTATUS GiveOut(bool given, T *out, const T &member) {
    if (!given)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = member;
    return KVNOERROR;
}
} // namespace

KVSTATUS KVNamedElement::GetName(KVString *name) const {
    return GiveOut(!formula_, name, name_);
}

KVSTATUS KVNamedElement::GetFormula(KVFormula *formula) const {
    return GiveOut(formula_, formula, code_);
}

KVSTATUS KVNamedElement::SetName(const KVString &name) {
    name_ = name;
    // Set after the name is stored, so a throwing assignment leaves the old choice in force. The
    // formula stays in code_, but GetFormula refuses it until SetFormula is called.
    formula_ = false;
    return KVNOERROR;
}

KVSTATUS KVNamedElement::SetFormula(const KVFormula &formula) {
    code_ = formula;
    formula_ = true;
    return KVNOERROR;
}

KVSTATUS KVNamedElement::GetReplicaID(TIMEDATE *replicaID) const {
    // Passing true leaves the null test as the sole way to fail.
    return GiveOut(true, replicaID, replicaID_);
}

KVSTATUS KVNamedElement::SetReplicaID(TIMEDATE replicaID) {
    replicaID_ = replicaID;
    database_ = KVGetNamedElementDatabase(replicaID);
    return KVNOERROR;
}

KVSTATUS KVNamedElement::GetNamedElementDatabase(KVNAMEDELEMENTDB *database) const {
    return GiveOut(true, database, database_);
}

KVSTATUS KVNamedElement::SetNamedElementDatabase(KVNAMEDELEMENTDB database) {
    database_ = database;
    if (database < KVNAMEDELEMENTDB_NONE)
        replicaID_ = KVGetSpecialReplicaID(database);
    else if (database == KVNAMEDELEMENTDB_NONE)
        replicaID_ = TIMEDATE{};
    return KVNOERROR;
}
