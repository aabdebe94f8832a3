// A form whose rich text holds 500 fields (each with its begin,
// extended-2, extended and end records, a help text and choices between
// paragraphs of text): the form opened, its rich text loaded into its object
// tree, its fields walked as the form's field array, every field renamed,
// and the rich text written back; beside it, in the same run, a form whose
// rich text is the same item with field records that carry a data type of
// no field, so that the reader keeps every record raw, opened, loaded and
// written back ("vs_plain": how many times slower, wall and thread
// processor time; target at most 3).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_rtsupport.h"
#include "bench_support.h"
#include "folio/cdfield.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using namespace kvbench;

constexpr size_t kFields = 500;

std::string W(uint16_t word) {
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}
std::string D(uint32_t value) {
    return W(static_cast<uint16_t>(value)) + W(static_cast<uint16_t>(value >> 16));
}
std::string Padded(std::string record) {
    return record.size() % 2 ? record + '\0' : record;
}

// One field's records; dataType 0x0800 makes them plain records.
std::string FieldRecords(size_t n, uint16_t dataType) {
    const std::string name = "Field" + std::to_string(n);
    const std::string help = "Help text of field " + std::to_string(n);
    const std::string choices = W(2) + W(3) + W(4) + "onetwo" + "four";
    const std::string variable = name + help + choices;
    const std::string field = Padded(
        W(SIG_CD_FIELD) + W(static_cast<uint16_t>(36 + variable.size())) + W(0x028A) + W(dataType) +
        W(0x2002) + std::string("\x02\x00\x00\x00", 4) + std::string("\x00\x00\x00\x02", 4) + D(0x0A000001) +
        W(0) + W(0) + W(static_cast<uint16_t>(n)) + W(0) + W(static_cast<uint16_t>(name.size())) +
        W(static_cast<uint16_t>(help.size())) + W(static_cast<uint16_t>(choices.size())) + variable);
    return std::string("\xDD\x06\x00\x00\x8A\xFF", 6) + W(SIG_CD_EXT2_FIELD) + W(80) + std::string(76, '\0') +
           W(SIG_CD_EXTFIELD) + W(20) + D(0x00010000) + D(0) + W(0) + W(0) + W(0) + W(0) + field +
           std::string("\xDE\x06\x00\x00\x8A\xFF", 6);
}

std::vector<std::string> ItemValues(uint16_t dataType) {
    std::vector<std::string> values(1, std::string("\x01\x00", 2));
    values.back() += std::string("\x83\x04\x01\x00", 4);
    for (size_t n = 0; n < kFields; ++n) {
        const std::string text = "Label " + std::to_string(n) + ": ";
        std::string part =
            std::string("\x81\x02\x83\x04\x01\x00", 6) +
            Padded(W(0xFF85) + W(static_cast<uint16_t>(8 + text.size())) + D(0x0A000001) + text) +
            FieldRecords(n, dataType);
        if (values.back().size() + part.size() > CD_MAX_SEGMENT_SIZE)
            values.push_back(std::string("\x01\x00", 2));
        values.back() += part;
    }
    return values;
}

// A form of that name whose "$Body" is the item, saved; its note ID.
NOTEID StoreForm(KVDatabase &db, const char *name, const ValueBlocks &item) {
    KVSTATUS status = KVNOERROR;
    auto *body = new KVFormBody(db.GetDatabaseBody(), KVString(name), &status);
    if (status != KVNOERROR) {
        delete body;
        CheckKV(status, "form");
    }
    KVForm form;
    form = body;
    CheckKV(body->CreateItem(KVString("$Body"), item.Item(), 0x0008, KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
            "$Body");
    CheckKV(form.Save(), "save");
    const NOTEID id = form.GetNoteID();
    form.Close();
    return id;
}

struct Fixture {
    Fixture() : library("bench_fields") {
        const std::string path = library.Directory() + "/fields.vdb";
        Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0), "create");
        CheckKV(library.Session().GetDatabase(path.c_str(), &db), "database");
        CheckKV(db.Open(), "open");
        // No ID file here: design notes are stored unsigned.
        db.GetDatabaseBody()->SetSignDesignNotes(0);
        const ValueBlocks withFields(ItemValues(0x0500));
        bytes = withFields.bytes;
        fieldsForm = StoreForm(db, "Fields", withFields);
        plainForm = StoreForm(db, "Plain", ValueBlocks(ItemValues(0x0800)));
    }
    ~Fixture() { db = KVDatabase(); }
    kvbench::LibrarySession library;
    KVDatabase db;
    NOTEID fieldsForm = 0, plainForm = 0;
    size_t bytes = 0;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// Opens the form (untimed), then times loading its rich text, the work on
// the form and the rich text, and writing the rich text back.
template <class Work> Times LoadWorkSave(Fixture &f, NOTEID id, Work work) {
    KVForm form(f.db.GetDatabaseBody(), id);
    CheckKV(form.Open(), "open the form");
    const Stopwatch watch;
    KVRichText rt;
    CheckKV(form.GetFormBody(&rt), "body");
    KVRTContainer top;
    CheckKV(rt.GetRTContainer(&top), "load");
    work(form);
    KVRTOutputStream *out = nullptr;
    CheckKV(rt.GetRichTextBody()->Update(&out), "write");
    const Times took = watch.Elapsed();
    delete out;
    form.Close();
    return took;
}

void BM_FormOf500Fields(benchmark::State &state) {
    Fixture &f = Shared();
    Times fields, plain;
    for (auto _ : state) {
        plain += LoadWorkSave(f, f.plainForm, [](KVForm &) {});
        const Times took = LoadWorkSave(f, f.fieldsForm, [](KVForm &form) {
            KVFormFieldArray array;
            CheckKV(form.GetFormFields(&array, 44), "field array");
            if (array.GetCount() != kFields)
                throw std::runtime_error("the form loaded without its fields");
            for (uint32_t i = 0; i < array.GetCount(); ++i)
                CheckKV(array[i].SetName(KVString(("Renamed" + std::to_string(i)).c_str())), "rename");
        });
        fields += took;
        state.SetIterationTime(took.wall);
    }
    state.counters["item_MB"] = f.bytes / 1048576.0;
    ReportRatio(state, "vs_plain", fields, plain);
}
BENCHMARK(BM_FormOf500Fields)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
