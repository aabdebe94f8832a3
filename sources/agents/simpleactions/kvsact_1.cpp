// The record layouts and readers of the run-formula, run-agent,
// copy-to-database, folder and modify-field simple actions.
#include "kvapi/agents/simpleactions/kvsact_1.h"

#include "folio/ods.h"
#include "kvapi/agents/internal/kvactint.h"

namespace {

using Part = KVSimpleActionPart;

// A part's position in its layout is the index the body's accessors pass, so GetFormula's part 0
// is this entry. The 8 is the record offset of the word holding the part's length.
const KVSimpleActionLayout kRunFormula = {ODS_SACT_RUN_FORMULA, 1, {{Part::CODE, 8, 1, 0}}};
const KVSimpleActionLayout kRunAgent = {ODS_SACT_RUN_AGENT, 1, {{Part::TEXT, 8, 1, 0}}};
// Server name first, database path second; swapping the entries would swap what GetServerName and
// GetDatabasePathname return. Their length words sit side by side at 8 and 10.
const KVSimpleActionLayout kDatabase = {
    ODS_SACT_COPY_TO_DATABASE, 2, {{Part::TEXT, 8, 0, 0}, {Part::TEXT, 10, 0, 0}}};
// Copy, move and remove share this layout, so the record's signature is what tells them apart.
const KVSimpleActionLayout kFolder = {ODS_SACT_FOLDER, 1, {{Part::TEXT, 8, 0, 0}}};
// Part 0 is the field name and part 1 the value.
const KVSimpleActionLayout kModifyField = {
    ODS_SACT_MODIFY_FIELD, 2, {{Part::TEXT, 8, 0, 0}, {Part::TEXT, 10, 0, 0}}};

// An unknown signature throws instead of falling back to one of the three operations.
KVSIMPLEACTIONTYPE FolderType(unsigned short signature) {
    switch (signature) {
    case SIG_SACT_MOVE_TO_FOLDER:
        return KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER;
    case SIG_SACT_COPY_TO_FOLDER:
        return KVSIMPLEACTIONTYPE_COPY_TO_FOLDER;
    case SIG_SACT_REMOVE_FROM_FOLDER:
        return KVSIMPLEACTIONTYPE_REMOVE_FROM_FOLDER;
    default:
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    }
}

} // namespace

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleRunFormulaActionBody, KVSimpleActionBody, SIG_SACT_RUN_FORMULA,
                            KVSIMPLEACTIONTYPE_RUN_FORMULA, kRunFormula)

KVSTATUS KVSimpleRunFormulaActionBody::GetFormula(KVFormula *formula) const {
    return GetPartFormula(0, formula);
}

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleRunAgentActionBody, KVSimpleActionBody, SIG_SACT_RUN_AGENT,
                            KVSIMPLEACTIONTYPE_RUN_AGENT, kRunAgent)

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleDatabaseActionBody, KVSimpleActionBody, SIG_SACT_COPY_TO_DATABASE,
                            KVSIMPLEACTIONTYPE_COPY_TO_DATABASE, kDatabase)

KVSimpleFolderActionBody::KVSimpleFolderActionBody(KVSIMPLEACTIONTYPE type) : KVSimpleActionBody(0, type) {
    // Checked before NewRecord, so a signature is looked up just for a folder type.
    if (!AcceptsType(type))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    NewRecord(&kFolder, KVSimpleActionSignature(type));
}

// COPY_TO_FOLDER is a provisional type for the base; the body replaces it from the signature
// before reading the record.
KVSimpleFolderActionBody::KVSimpleFolderActionBody(unsigned short signature, void *record, uint32_t length)
    : KVSimpleActionBody(signature, KVSIMPLEACTIONTYPE_COPY_TO_FOLDER) {
    if (record == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    type_ = FolderType(signature);
    ReadRecord(&kFolder, record, length);
}

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleModifyFieldActionBody, KVSimpleActionBody, SIG_SACT_MODIFY_FIELD,
                            KVSIMPLEACTIONTYPE_MODIFY_FIELD, kModifyField)
