// VDBNoteComputeWithForm: a form's field formulas run over an open note.
//
// The fields are read from the field records of the form's "$Body" (see
// platform/src/ods/README.md for the record layout), with those of the
// subforms it places and the definitions of the shared fields it refers
// to. A form read once is kept, parsed, for the next documents: it is used
// again while the database's design time and the form note's stamp are
// unchanged.
#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compound/records.h"
#include "core/statustext.h"
#include "folio/formula.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formula/code.h"
#include "formula/evaluator.h"
#include "formula/syntax.h"
#include "storage/api.h"
#include "storage/noteaccess.h"
#include "storage/placed.h"

using namespace folio::storage;
namespace formula = folio::formula;

namespace {

const folio::StatusText kTexts[] = {
    {ERR_CWF_NO_FORM, "The document's form is not in the database, and the database has no default form"},
    {ERR_CWF_VALIDATION, "A field of the form refused the document's value"},
    {ERR_CWF_BAD_FIELD, "A field record of the form is damaged"},
};
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Field records: the current form (signature 0xFF8A) and the older one
// (0xFF84), which lacks the choices length.
constexpr WORD kFieldSignature = 0xFF8A;
constexpr WORD kOldFieldSignature = 0xFF84;
constexpr size_t kFieldFixed = 36;
constexpr size_t kOldFieldFixed = 34;
// Field flags of the compute option.
constexpr WORD kEditable = 0x0002;
constexpr WORD kStoreDefault = 0x0008;
constexpr WORD kComputed = 0x0100;
constexpr WORD kRichTextType = 0x0001;
// Forms are found as the library finds them: no subform, page or other
// design element kept in a form note.
const char kFormPattern[] = "-FQMUGXWy#i@K";

WORD Word(const unsigned char *p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}

enum class Compute { Editable, Computed, ForDisplay, WhenComposed };

// Field flag of a record that refers to a shared field: the field's
// formulas are those of the shared field's definition.
constexpr WORD kSharedReference = 0x0800;

struct Field {
    std::string name;
    Compute option = Compute::Editable;
    bool reference = false;
    std::shared_ptr<const formula::ParsedFormula> value, translation, validation;
};

STATUS ParseCode(const unsigned char *code, size_t length,
                 std::shared_ptr<const formula::ParsedFormula> *out) {
    std::unique_ptr<formula::ParsedFormula> parsed;
    STATUS status = ParseFormulaCode(code, length, &parsed);
    *out = std::move(parsed);
    return status;
}

// One field record: its lengths are checked against the record before
// anything they count is read.
STATUS ReadField(const unsigned char *p, size_t length, Field *field, bool *isField) {
    const WORD signature = folio::compound::RecordSignature(p);
    *isField = signature == kFieldSignature || signature == kOldFieldSignature;
    if (!*isField)
        return NOERROR;
    const size_t fixed = signature == kFieldSignature ? kFieldFixed : kOldFieldFixed;
    if (length < fixed)
        return ERR_CWF_BAD_FIELD;
    const WORD flags = Word(p + 4);
    const WORD dataType = Word(p + 6);
    const size_t valueLength = Word(p + 22), translationLength = Word(p + 24),
                 validationLength = Word(p + 28), nameLength = Word(p + 30), helpLength = Word(p + 32),
                 choicesLength = signature == kFieldSignature ? Word(p + 34) : 0;
    const size_t variable =
        valueLength + translationLength + validationLength + nameLength + helpLength + choicesLength;
    if (variable > length - fixed || nameLength == 0)
        return ERR_CWF_BAD_FIELD;
    const unsigned char *v = p + fixed;
    field->name.assign(reinterpret_cast<const char *>(v + valueLength + translationLength + validationLength),
                       nameLength);
    field->reference = (flags & kSharedReference) != 0;
    if (flags & kEditable)
        field->option = Compute::Editable;
    else if (dataType == kRichTextType || ((flags & kComputed) && (flags & kStoreDefault)))
        field->option = Compute::Computed;
    else if (flags & kComputed)
        field->option = Compute::ForDisplay;
    else
        field->option = Compute::WhenComposed;
    STATUS status = ParseCode(v, valueLength, &field->value);
    if (status == NOERROR)
        status = ParseCode(v + valueLength, translationLength, &field->translation);
    if (status == NOERROR)
        status = ParseCode(v + valueLength + translationLength, validationLength, &field->validation);
    // Rich-text fields are filled by whoever edits the document: their
    // formulas give no rich text, so nothing is written for them here.
    if (dataType == kRichTextType)
        field->value.reset(), field->translation.reset(), field->validation.reset();
    return status;
}

// Calls fn(record, length) for each record of the note's "$Body" items, in
// order, until fn answers a failure.
template <typename Fn> STATUS ForEachBodyRecord(Note &note, Fn fn) {
    std::string value;
    for (long index = note.Find("$Body", false, 0); index >= 0;
         index = note.Find("$Body", false, static_cast<size_t>(index) + 1)) {
        STATUS status = note.ReadValue(note.At(static_cast<size_t>(index)), &value);
        if (status != NOERROR)
            return status;
        if (value.size() < 2 ||
            Word(reinterpret_cast<const unsigned char *>(value.data())) != DATATYPE_COMPOSITE)
            continue;
        const auto *data = reinterpret_cast<const unsigned char *>(value.data()) + 2;
        bool whole =
            folio::compound::ForEachRecord(data, value.size() - 2, [&](const unsigned char *p, size_t n) {
                if (status == NOERROR)
                    status = fn(p, n);
            });
        if (status != NOERROR)
            return status;
        if (!whole)
            return ERR_CWF_BAD_FIELD;
    }
    return NOERROR;
}

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One step of a form, in the order of its body: a field (the form's own,
// one of a subform it places, or a shared field's definition), or a
// subform whose formula names it anew for each document.
struct Step {
    Field field;
    std::shared_ptr<const formula::ParsedFormula> subform;
};

struct CompiledForm {
    NOTEID id = 0; // a subform's note
    std::vector<Step> steps;

    // The subform of a name a computed subform gave, read at its first
    // document only; null when the database holds none.
    STATUS Named(DBHANDLE db, const std::string &name, std::shared_ptr<const CompiledForm> *out) const;

private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const CompiledForm>> named_; // by ASCII lower-case name
};

// Reads a form's body, with the subforms it places by name and the
// definitions of its shared fields, from the form's database.
class Compiler {
public:
    explicit Compiler(DBHANDLE db) : db_(db) {}

    STATUS Compile(Note &note, CompiledForm *out) {
        return ForEachBodyRecord(note, [&](const unsigned char *p, size_t n) -> STATUS {
            Step step;
            bool isField = false;
            STATUS status = ReadField(p, n, &step.field, &isField);
            if (status != NOERROR)
                return status;
            if (isField) {
                bool found = true;
                if (step.field.reference && (status = SharedField(&step.field, &found)) != NOERROR)
                    return status;
                if (found)
                    out->steps.push_back(std::move(step));
                return NOERROR;
            }
            PlacedSubform placed;
            switch (ReadPlacement(p, n, &placed)) {
            case Placement::None:
                return NOERROR;
            case Placement::Damaged:
                return ERR_CWF_BAD_FIELD;
            case Placement::Subform:
                break;
            }
            if (placed.computed) {
                if ((status = ParseCode(reinterpret_cast<const unsigned char *>(placed.code.data()),
                                        placed.code.size(), &step.subform)) != NOERROR)
                    return status;
                if (step.subform)
                    out->steps.push_back(std::move(step));
                return NOERROR;
            }
            std::shared_ptr<const CompiledForm> subform;
            if ((status = Subform(placed.name, &subform)) == NOERROR && subform)
                out->steps.insert(out->steps.end(), subform->steps.begin(), subform->steps.end());
            return status;
        });
    }

    // The subform of the name, read; null when the database holds none, and
    // for a subform placed within itself.
    STATUS Subform(const std::string &name, std::shared_ptr<const CompiledForm> *out) {
        out->reset();
        NOTEHANDLE handle = NULLHANDLE;
        auto compiled = std::make_shared<CompiledForm>();
        STATUS status = db_ == NULLHANDLE ? NOERROR : OpenSubform(db_, name, &handle, &compiled->id);
        if (status != NOERROR || handle == NULLHANDLE)
            return status;
        if (std::find(open_.begin(), open_.end(), compiled->id) != open_.end()) {
            VDBNoteClose(handle);
            return NOERROR;
        }
        std::shared_ptr<Note> note;
        if ((status = LookupNote(handle, &note)) == NOERROR) {
            open_.push_back(compiled->id);
            status = Compile(*note, compiled.get());
            open_.pop_back();
        }
        VDBNoteClose(handle);
        if (status == NOERROR)
            *out = std::move(compiled);
        return status;
    }

private:
    // A reference takes the formulas and compute option of the shared
    // field's definition (the first field of its body), under the name the
    // form gives it; *found is false when the database holds no such
    // shared field or it defines no field.
    STATUS SharedField(Field *field, bool *found) {
        *found = false;
        NOTEHANDLE handle = NULLHANDLE;
        STATUS status = db_ == NULLHANDLE ? NOERROR : OpenSharedField(db_, field->name, &handle);
        if (status != NOERROR || handle == NULLHANDLE)
            return status;
        std::shared_ptr<Note> note;
        Field definition;
        if ((status = LookupNote(handle, &note)) == NOERROR)
            status = ForEachBodyRecord(*note, [&](const unsigned char *p, size_t n) -> STATUS {
                bool isField = false;
                if (*found)
                    return NOERROR;
                STATUS read = ReadField(p, n, &definition, &isField);
                *found = read == NOERROR && isField;
                return read;
            });
        VDBNoteClose(handle);
        if (status == NOERROR && *found) {
            definition.name = field->name;
            definition.reference = false;
            *field = std::move(definition);
        }
        return status;
    }

    DBHANDLE db_;
    std::vector<NOTEID> open_; // subforms being read
};

STATUS CompiledForm::Named(DBHANDLE db, const std::string &name,
                           std::shared_ptr<const CompiledForm> *out) const {
    const std::string key = Lower(name);
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = named_.find(key);
    if (it != named_.end()) {
        *out = it->second;
        return NOERROR;
    }
    STATUS status = Compiler(db).Subform(name, out);
    if (status == NOERROR)
        named_[key] = *out;
    return status;
}

// Parsed forms kept for the next documents.
struct CacheEntry {
    std::weak_ptr<Database> db;
    std::string name; // as the document names it, ASCII lower case
    TIMEDATE design{};
    NOTEID formId = 0;
    NoteStamp stamp;
    std::shared_ptr<const CompiledForm> form;
    // The file's commit stamp when the entry was last found current: while
    // it is unchanged nobody has committed anything, so neither the design
    // time nor the form note's stamp needs reading again.
    bool committed = false;
    Database::CommitStamp commit{};
};
constexpr size_t kCacheSize = 32;
std::mutex gCacheMutex;
std::list<CacheEntry> gCache; // most recently used first

bool SameStamp(const NoteStamp &a, const NoteStamp &b) {
    return !a.deleted && !b.deleted && std::memcmp(&a.oid, &b.oid, sizeof a.oid) == 0 &&
           std::memcmp(&a.modified, &b.modified, sizeof a.modified) == 0;
}

// The form note compiled; *designDb (when asked) is the database its
// subforms and shared fields come from.
STATUS CompileNote(NOTEHANDLE handle, std::shared_ptr<const CompiledForm> *form,
                   DBHANDLE *designDb = nullptr) {
    std::shared_ptr<Note> note;
    STATUS status = LookupNote(handle, &note);
    if (status != NOERROR)
        return status;
    if (designDb != nullptr)
        *designDb = note->dbHandle;
    auto compiled = std::make_shared<CompiledForm>();
    status = Compiler(note->dbHandle).Compile(*note, compiled.get());
    if (status == NOERROR)
        *form = std::move(compiled);
    return status;
}

// The form the document names (by name or alias), else the default form.
STATUS FindForm(DBHANDLE dbHandle, const std::shared_ptr<Database> &db, const std::string &name,
                std::shared_ptr<const CompiledForm> *form) {
    // The commit stamp is read before anything else of the file, so a
    // change committed meanwhile only makes the next document look again.
    Database::CommitStamp commit{};
    const bool committed = db->ReadCommitStamp(&commit);
    const std::string key = Lower(name);
    const auto sameFile = [&](const CacheEntry &entry) { return entry.name == key && entry.db.lock() == db; };
    if (committed) {
        std::lock_guard<std::mutex> hold(gCacheMutex);
        for (auto it = gCache.begin(); it != gCache.end(); ++it) {
            if (!sameFile(*it))
                continue;
            if (!it->committed || it->commit != commit)
                break;
            *form = it->form;
            gCache.splice(gCache.begin(), gCache, it);
            return NOERROR;
        }
    }
    TIMEDATE design{};
    STATUS status = db->ModifiedTimes(nullptr, &design);
    if (status != NOERROR)
        return status;
    {
        std::lock_guard<std::mutex> hold(gCacheMutex);
        for (auto it = gCache.begin(); it != gCache.end(); ++it) {
            if (!sameFile(*it) || std::memcmp(&it->design, &design, sizeof design) != 0)
                continue;
            NoteStamp stamp;
            if (db->ReadNoteStamp(it->formId, &stamp) == NOERROR && SameStamp(stamp, it->stamp)) {
                it->committed = committed;
                it->commit = commit;
                *form = it->form;
                gCache.splice(gCache.begin(), gCache, it);
                return NOERROR;
            }
            gCache.erase(it);
            break;
        }
    }
    NOTEID id = 0;
    status = name.empty()
                 ? ERR_UNID_NOT_FOUND
                 : VIXFindDesignNoteExt(dbHandle, name.c_str(), NOTE_CLASS_FORM, kFormPattern, &id, TRUE);
    if (status == ERR_UNID_NOT_FOUND) {
        status = db->SpecialNote(NOTE_CLASS_FORM, &id);
        if (status != NOERROR)
            return ERR_CWF_NO_FORM;
    }
    if (status != NOERROR)
        return status;
    NoteStamp stamp;
    if ((status = db->ReadNoteStamp(id, &stamp)) != NOERROR)
        return status;
    NOTEHANDLE handle = NULLHANDLE;
    if ((status = VDBNoteOpen(dbHandle, id, 0, &handle)) != NOERROR)
        return status;
    status = CompileNote(handle, form);
    VDBNoteClose(handle);
    if (status != NOERROR)
        return status;
    std::lock_guard<std::mutex> hold(gCacheMutex);
    gCache.push_front(CacheEntry{db, key, design, id, stamp, *form, committed, commit});
    if (gCache.size() > kCacheSize)
        gCache.pop_back();
    return NOERROR;
}

// The first text of the note's "Form" item ("" when it has none).
std::string FormName(formula::NoteAccess &access) {
    std::string item;
    formula::Value value;
    if (!access.ReadItem("Form", &item) || !formula::DecodeValue(item.data(), item.size(), &value) ||
        value.kind != formula::Kind::Text || value.texts.empty())
        return std::string();
    return value.texts[0];
}

class Run {
public:
    Run(formula::NoteAccess &note, WORD flags, CWF_ERROR_PROC callback, void *context)
        : note_(note), flags_(flags), callback_(callback), context_(context) {}

    // False once the run must stop.
    bool Write(const Field &field, const formula::ParsedFormula &code, WORD phase) {
        formula::Value value;
        STATUS status = Evaluate(field, code, &value);
        if (status == NOERROR) {
            status = formula::EncodeValue(value, &item_);
            if (status == NOERROR)
                status = note_.WriteItem(field.name, item_.data(), item_.size());
        }
        return status == NOERROR || Fail(field.name, phase, status, std::string());
    }

    // The name a computed subform's formula gives ("" for none); false once
    // the run must stop. A formula that fails is heard of under no field.
    bool SubformName(const formula::ParsedFormula &code, std::string *name) {
        STATUS status = ComputedSubformName(evaluator_, note_, code, name);
        return status == NOERROR || Fail(std::string(), CWF_COMPUTED_FORMULA, status, std::string());
    }

    // A failure of the run itself (a subform that cannot be read).
    bool Failed(STATUS status) { return Fail(std::string(), CWF_COMPUTED_FORMULA, status, std::string()); }

    bool Validate(const Field &field) {
        formula::Value value;
        STATUS status = Evaluate(field, *field.validation, &value);
        if (status != NOERROR)
            return Fail(field.name, CWF_IV_FORMULA, status, std::string());
        if (value.kind == formula::Kind::Text)
            return Fail(field.name, CWF_IV_FORMULA, ERR_CWF_VALIDATION,
                        value.texts.empty() ? "" : value.texts[0]);
        return true;
    }

    STATUS Result() const {
        if (first_ == ERR_CWF_VALIDATION)
            return folio::FailWithDetail(first_, firstDetail_);
        return first_;
    }

private:
    STATUS Evaluate(const Field &field, const formula::ParsedFormula &code, formula::Value *value) {
        evaluator_.Reset(&note_, nullptr);
        evaluator_.SetThisField(field.name);
        return evaluator_.Run(code, value);
    }

    bool Fail(const std::string &field, WORD phase, STATUS status, const std::string &detail) {
        if (first_ == NOERROR) {
            first_ = status;
            firstDetail_ = field + ": " + detail;
        }
        if (callback_ && callback_(field.c_str(), phase, status, context_) != 0)
            return false;
        return (flags_ & CWF_CONTINUE_ON_ERROR) != 0;
    }

    formula::NoteAccess &note_;
    WORD flags_;
    CWF_ERROR_PROC callback_;
    void *context_;
    formula::Evaluator evaluator_;
    std::string item_;
    STATUS first_ = NOERROR;
    std::string firstDetail_;
};

// The steps of a form over one document: each field in order, the fields
// of a computed subform at its place (a subform within itself is passed
// over), then the input validations of the editable fields that ran.
class Walk {
public:
    Walk(formula::NoteAccess &note, DBHANDLE designDb, WORD flags, CWF_ERROR_PROC callback, void *context)
        : note_(note), designDb_(designDb), run_(note, flags, callback, context) {}

    STATUS Compute(const CompiledForm &form) {
        Steps(form);
        for (const Field *field : ran_) {
            if (!going_)
                break;
            if (field->option == Compute::Editable && field->validation)
                going_ = run_.Validate(*field);
        }
        return run_.Result();
    }

private:
    void Steps(const CompiledForm &form) {
        for (const Step &step : form.steps) {
            if (!going_)
                return;
            if (step.subform)
                Subform(form, *step.subform);
            else
                Compute(step.field);
        }
    }

    void Subform(const CompiledForm &form, const formula::ParsedFormula &code) {
        std::string name;
        going_ = run_.SubformName(code, &name);
        if (!going_ || name.empty())
            return;
        std::shared_ptr<const CompiledForm> subform;
        STATUS status = form.Named(designDb_, name, &subform);
        if (status != NOERROR) {
            going_ = run_.Failed(status);
            return;
        }
        if (!subform || std::find(open_.begin(), open_.end(), subform->id) != open_.end())
            return;
        held_.push_back(subform);
        open_.push_back(subform->id);
        Steps(*subform);
        open_.pop_back();
    }

    void Compute(const Field &field) {
        ran_.push_back(&field);
        switch (field.option) {
        case Compute::Editable:
            if (field.value && !note_.ReadItem(field.name, &scratch_))
                going_ = run_.Write(field, *field.value, CWF_DV_FORMULA);
            if (going_ && field.translation)
                going_ = run_.Write(field, *field.translation, CWF_IT_FORMULA);
            break;
        case Compute::Computed:
            if (field.value)
                going_ = run_.Write(field, *field.value, CWF_COMPUTED_FORMULA);
            break;
        case Compute::WhenComposed:
            if (field.value && !note_.ReadItem(field.name, &scratch_))
                going_ = run_.Write(field, *field.value, CWF_COMPUTED_FORMULA);
            break;
        case Compute::ForDisplay:
            break;
        }
    }

    formula::NoteAccess &note_;
    DBHANDLE designDb_;
    Run run_;
    bool going_ = true;
    std::string scratch_;
    std::vector<const Field *> ran_;                        // in the order they ran
    std::vector<std::shared_ptr<const CompiledForm>> held_; // computed subforms, alive for ran_
    std::vector<NOTEID> open_;                              // computed subforms being run
};

} // namespace

extern "C" {

FOLIO_API STATUS VDBNoteComputeWithForm(NOTEHANDLE hNote, NOTEHANDLE hForm, WORD flags,
                                        CWF_ERROR_PROC callback, void *context) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> note;
        STATUS status = LookupNote(hNote, &note);
        if (status != NOERROR)
            return status;
        OpenNoteAccess access(note);
        std::shared_ptr<const CompiledForm> form;
        DBHANDLE designDb = note->dbHandle;
        if (hForm != NULLHANDLE) {
            status = CompileNote(hForm, &form, &designDb);
        } else {
            std::shared_ptr<DbEntry> entry;
            if ((status = LookupDb(note->dbHandle, true, &entry)) != NOERROR)
                return status;
            status = FindForm(note->dbHandle, entry->db, FormName(access), &form);
        }
        if (status != NOERROR)
            return status;
        return Walk(access, designDb, flags, callback, context).Compute(*form);
    });
}

} // extern "C"
