// Computing documents with their form: VDBNoteComputeWithForm over 10,000
// open documents with a form of 20 fields (defaults, input translations,
// input validations, computed values), next to evaluating the same 20
// formulas on the same documents directly with the formula engine, field
// by field in the same order and writing the same items. The form's lookup
// and its fields' dispatch are expected to cost at most half again the
// direct evaluation (ratio <= 1.5).
//
// Both sides are timed in the same iteration over the same documents,
// taking turns at going first, and the ratio is that of their sums
// ("vs_direct", wall time; "cpu_vs_direct", thread processor time). The
// documents are given their defaults by one pass before any is timed: the
// first pass over fresh documents adds 50,000 items, and growing the heap
// for them costs either side the same several times its steady pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "folio/formula.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "formula/compute.h"

namespace {

constexpr size_t kDocuments = 10000;
constexpr size_t kFields = 20;

enum class Kind { Default, Translation, Validation, Computed };

struct FieldDef {
    std::string name;
    Kind kind;
    std::string formula;
};

std::vector<FieldDef> Fields() {
    std::vector<FieldDef> fields;
    for (size_t i = 0; i < kFields; ++i) {
        const std::string name = "F" + std::to_string(i);
        switch (i % 4) {
        case 0:
            fields.push_back({name, Kind::Default, "\"untitled \" + @Text(" + std::to_string(i) + ")"});
            break;
        case 1:
            fields.push_back({name, Kind::Translation, "@ProperCase(@Trim(" + name + "))"});
            break;
        case 2:
            fields.push_back(
                {name, Kind::Validation, "@If(" + name + " > 1000; @Failure(\"too big\"); @Success)"});
            break;
        default:
            fields.push_back({name, Kind::Computed, "F" + std::to_string(i - 1) + " * 2"});
            break;
        }
    }
    return fields;
}

std::string Compile(const std::string &text) {
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    kvbench::Check(VDBFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &code, &length,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
                   "VDBFormulaCompile");
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    OSMemFree(code);
    return bytes;
}

void Put(std::string *out, size_t at, WORD w) {
    (*out)[at] = static_cast<char>(w & 0xFF);
    (*out)[at + 1] = static_cast<char>(w >> 8);
}

// A field record of the form's "$Body" (see platform/src/ods/README.md).
std::string FieldRecord(const FieldDef &f) {
    const std::string code = Compile(f.formula);
    std::string value, translation, validation;
    WORD flags = 0x0002 | 0x0008, type = 0x0500;
    switch (f.kind) {
    case Kind::Default:
        value = code;
        break;
    case Kind::Translation:
        translation = code;
        break;
    case Kind::Validation:
        validation = code;
        type = 0x0300;
        break;
    case Kind::Computed:
        value = code;
        flags = 0x0100 | 0x0008;
        type = 0x0300;
        break;
    }
    std::string record(36, '\0');
    Put(&record, 0, 0xFF8A);
    Put(&record, 4, flags);
    Put(&record, 6, type);
    Put(&record, 22, static_cast<WORD>(value.size()));
    Put(&record, 24, static_cast<WORD>(translation.size()));
    Put(&record, 28, static_cast<WORD>(validation.size()));
    Put(&record, 30, static_cast<WORD>(f.name.size()));
    record += value + translation + validation + f.name;
    Put(&record, 2, static_cast<WORD>(record.size()));
    if (record.size() % 2)
        record.push_back('\0');
    return record;
}

void Append(NOTEHANDLE note, const std::string &name, WORD type, const void *data, size_t size) {
    kvbench::Check(VDBItemAppend(note, 0, name.data(), static_cast<WORD>(name.size()), type, data,
                                 static_cast<DWORD>(size)),
                   "VDBItemAppend");
}

struct Data {
    kvbench::Platform platform{"bench_computeform"};
    DBHANDLE db = NULLHANDLE;
    std::vector<FieldDef> fields = Fields();
    std::vector<NOTEHANDLE> documents;
    // The direct side: one compute context per field and each document as
    // the engine reaches it through the platform's note access.
    std::vector<DHANDLE> contexts;
    std::vector<std::unique_ptr<folio::formula::NoteAccess>> notes;

    Data() {
        kvbench::Check(VDBDbCreateExtended("forms.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        kvbench::Check(VDBDbOpen("forms.vdb", &db), "VDBDbOpen");
        NOTEHANDLE form = NULLHANDLE;
        kvbench::Check(VDBNoteCreate(db, &form), "VDBNoteCreate");
        const WORD formClass = NOTE_CLASS_FORM;
        kvbench::Check(VDBNoteSetInfo(form, NOTE_INFO_CLASS, &formClass), "VDBNoteSetInfo");
        Append(form, "$TITLE", DATATYPE_TEXT, "Bench", 5);
        std::string body;
        for (const FieldDef &f : fields)
            body += FieldRecord(f);
        Append(form, "$Body", DATATYPE_COMPOSITE, body.data(), body.size());
        kvbench::Check(VDBNoteUpdate(form, 0), "VDBNoteUpdate");
        VDBNoteClose(form);
        for (size_t d = 0; d < kDocuments; ++d) {
            NOTEHANDLE note = NULLHANDLE;
            kvbench::Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
            Append(note, "Form", DATATYPE_TEXT, "Bench", 5);
            for (size_t i = 0; i < kFields; ++i) {
                const std::string name = "F" + std::to_string(i);
                if (i % 4 == 1) {
                    const std::string text = "  document " + std::to_string(d) + " title ";
                    Append(note, name, DATATYPE_TEXT, text.data(), text.size());
                } else if (i % 4 == 2) {
                    const double n = double(d % 1000);
                    Append(note, name, DATATYPE_NUMBER, &n, sizeof n);
                }
            }
            documents.push_back(note);
        }
        for (const FieldDef &f : fields) {
            const std::string code = Compile(f.formula);
            DHANDLE compute = NULLHANDLE;
            kvbench::Check(VDBComputeStart(0, code.data(), &compute), "VDBComputeStart");
            contexts.push_back(compute);
        }
        // The platform's opener of notes for the engine, asked for by
        // putting it back at once.
        const folio::formula::NoteOpener opener = folio::formula::SetNoteOpener(nullptr);
        folio::formula::SetNoteOpener(opener);
        notes.resize(documents.size());
        for (size_t d = 0; d < documents.size(); ++d)
            kvbench::Check(opener(documents[d], &notes[d]), "opening a note for the engine");
        std::string failed;
        if (!WithForm(&failed))
            throw std::runtime_error(failed);
    }
    ~Data() {
        for (DHANDLE compute : contexts)
            VDBComputeStop(compute);
        notes.clear();
        for (NOTEHANDLE note : documents)
            VDBNoteClose(note);
        VDBDbClose(db);
    }

    // One pass of each side over every document; false with what failed.
    bool WithForm(std::string *failed) {
        for (NOTEHANDLE note : documents) {
            if (VDBNoteComputeWithForm(note, NULLHANDLE, 0, nullptr, nullptr) != NOERROR) {
                *failed = "a document was refused";
                return false;
            }
        }
        return true;
    }

    bool Directly(std::string *failed) {
        folio::formula::EvalOptions options;
        folio::formula::EvalResult result;
        std::string scratch;
        for (auto &note : notes) {
            for (size_t i = 0; i < kFields; ++i) {
                const FieldDef &f = fields[i];
                if (f.kind == Kind::Validation)
                    continue;
                if (f.kind == Kind::Default && note->ReadItem(f.name, &scratch))
                    continue;
                if (folio::formula::ComputeEvaluateNote(contexts[i], note.get(), options, &result) !=
                        NOERROR ||
                    note->WriteItem(f.name, result.value.data(), result.value.size()) != NOERROR) {
                    *failed = "a formula failed";
                    return false;
                }
            }
            for (size_t i = 0; i < kFields; ++i) {
                if (fields[i].kind != Kind::Validation)
                    continue;
                if (folio::formula::ComputeEvaluateNote(contexts[i], note.get(), options, &result) !=
                        NOERROR ||
                    result.value.size() < 2 || static_cast<unsigned char>(result.value[0]) != 0x00 ||
                    static_cast<unsigned char>(result.value[1]) != 0x03) {
                    *failed = "a document was refused";
                    return false;
                }
            }
        }
        return true;
    }
};

Data &TestData() {
    static Data data;
    return data;
}

void BM_ComputeWithForm(benchmark::State &state) {
    Data &data = TestData();
    kvbench::Times withForm, directly;
    std::string failed;
    bool formFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool form = (side == 0) == formFirst;
            const kvbench::Stopwatch watch;
            if (!(form ? data.WithForm(&failed) : data.Directly(&failed))) {
                state.SkipWithError(failed.c_str());
                return;
            }
            (form ? withForm : directly) += watch.Elapsed();
        }
        formFirst = !formFirst;
    }
    kvbench::ReportRatio(state, "vs_direct", withForm, directly);
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_form"] = 1000 * withForm.wall / runs;
    state.counters["ms_direct"] = 1000 * directly.wall / runs;
    state.SetItemsProcessed(int64_t(state.iterations() * kDocuments));
}
BENCHMARK(BM_ComputeWithForm)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
