// KVNamedElement: a value naming one design element of a database, by its
// name or by a formula computing the name, with the kind of element and the
// database that holds it (one of the four special databases, none, or a
// database given by replica ID). Resource records of rich text are filled
// from it and read back into it.
//
// A plain value: no body, no platform handle; copies are member by member
// (name and formula shared copy-on-write). One thread.
#ifndef KVNAMED_H
#define KVNAMED_H

#include "folio/global.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

class KVDatabase;

// Kinds of named design element (0 to 7; a resource record refuses larger
// ones), and how the database is given: special databases 0 to 3, none (the
// zero replica ID) or any other database by its replica ID.
typedef uint32_t KVNAMEDELEMENT;
constexpr KVNAMEDELEMENT KVNAMEDELEMENT_LAST = 7;
typedef uint32_t KVNAMEDELEMENTDB;
constexpr KVNAMEDELEMENTDB KVNAMEDELEMENTDB_NONE = 4;
constexpr KVNAMEDELEMENTDB KVNAMEDELEMENTDB_OTHER = 5;

// The database a replica ID stands for: second word not 0, or a first word
// other than 0 and 0x0E00 to 0x0E03: another database; both words 0: none;
// 0x0E00 + n with second word 0: special database n.
KVNAMEDELEMENTDB KVGetNamedElementDatabase(const TIMEDATE &replicaID);
// The reserved replica ID of special database n (0 to 3): first word
// 0x0E00 + n, second word 0.
TIMEDATE KVGetSpecialReplicaID(KVNAMEDELEMENTDB database);

class KVNamedElement : public KVFolioClass {
public:
    // Kind 0, empty name, null formula, zero replica ID, no database.
    KVNamedElement() = default;
    KVNamedElement(const KVNamedElement &other);
    // By name; a replica ID (when given) sets the database by the rule of
    // KVGetNamedElementDatabase, none gives no database.
    KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, const TIMEDATE *replicaID);
    // By name in the database of that code, stored whatever its value;
    // codes 0 to 3 carry their reserved replica ID, others the zero ID.
    KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, KVNAMEDELEMENTDB database);
    // By formula; no database.
    KVNamedElement(const KVFormula &formula, KVNAMEDELEMENT kind);
    // By name in the open database (its replica ID, database code 5). The
    // database's failures are thrown.
    KVNamedElement(const KVString &name, KVNAMEDELEMENT kind, KVDatabase &database);
    ~KVNamedElement() override = default;
    KVNamedElement &operator=(const KVNamedElement &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_NamedElement; }

    // The name (formula, resp.): KVERR_UNANTICIPATED_FUNCTION_CALLED for an
    // element given the other way (tested first), then
    // KVERR_NULL_POINTER_PARAMETER for a null out.
    KVSTATUS GetName(KVString *name) const;
    KVSTATUS GetFormula(KVFormula *formula) const;
    // Store the name (formula) and make it the one that counts.
    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS GetReplicaID(TIMEDATE *replicaID) const;
    // Stores the ID and takes the database from it.
    KVSTATUS SetReplicaID(TIMEDATE replicaID);
    KVSTATUS GetNamedElementDatabase(KVNAMEDELEMENTDB *database) const;
    // Stores the code; 0 to 3 take their reserved replica ID, 4 the zero
    // ID; 5 and larger codes leave the ID as it is.
    KVSTATUS SetNamedElementDatabase(KVNAMEDELEMENTDB database);
    KVNAMEDELEMENT GetType() const { return kind_; }
    int IsFormula() const { return formula_ ? 1 : 0; }

private:
    void CopyFrom(const KVNamedElement &other);

    bool formula_ = false;
    KVString name_;
    KVFormula code_;
    KVNAMEDELEMENT kind_ = 0;
    TIMEDATE replicaID_ = {};
    KVNAMEDELEMENTDB database_ = KVNAMEDELEMENTDB_NONE;
};

#endif
