// What the access checks cost a reader: 100,000 documents, half of them
// with a readers item, opened one by one by a user whom no readers item
// names (who is refused the half) and by a manager whom every readers item
// names (who reads them all), in the same run; the figure is per document
// asked for. The same documents through a view, as each user sees it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "folio/acl.h"
#include "folio/vix.h"

namespace {

constexpr int kDocuments = 100000;
const char kManager[] = "CN=Bench/O=Example"; // the platform's identity (bench_support.h)
const char kStranger[] = "CN=Stranger/O=Example";

std::string ReadersValue(const std::string &name) {
    std::string value(2, '\0');
    const WORD type = DATATYPE_TEXT_LIST, count = 1, length = WORD(name.size());
    std::memcpy(&value[0], &type, 2);
    value.append(reinterpret_cast<const char *>(&count), 2);
    value.append(reinterpret_cast<const char *>(&length), 2);
    return value + name;
}

struct Fixture {
    std::unique_ptr<kvbench::Platform> platform;
    std::string path;
    std::vector<NOTEID> ids;
};

Fixture &Shared() {
    static Fixture fixture = [] {
        Fixture f;
        f.platform = std::make_unique<kvbench::Platform>("bench_acl");
        f.path = f.platform->Directory() + "/acl.vdb";
        kvbench::Check(VDBDbCreateExtended(f.path.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        DBHANDLE db = NULLHANDLE;
        kvbench::Check(VDBDbOpen(f.path.c_str(), &db), "VDBDbOpen");
        const std::string readers = ReadersValue(kManager);
        for (int i = 0; i < kDocuments; ++i) {
            NOTEHANDLE note = NULLHANDLE;
            kvbench::Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
            const std::string subject = "Document " + std::to_string(i);
            kvbench::Check(VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(),
                                         DWORD(subject.size())),
                           "VDBItemAppend");
            if (i % 2 == 0)
                kvbench::Check(VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", 10,
                                             DATATYPE_TEXT_LIST, readers.data() + 2,
                                             DWORD(readers.size() - 2)),
                               "VDBItemAppend");
            kvbench::Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
            NOTEID id = 0;
            VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
            f.ids.push_back(id);
            VDBNoteClose(note);
        }
        // Everyone reads; the manager manages.
        DHANDLE acl = NULLHANDLE;
        kvbench::Check(VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kManager, ACCLEVEL_READER, &acl),
                       "VDBDbCreateACLFromTemplate");
        kvbench::Check(VDBDbStoreACL(db, acl, 0, 0), "VDBDbStoreACL");
        OSMemFree(acl);
        VDBDbClose(db);
        return f;
    }();
    return fixture;
}

DBHANDLE OpenAs(const Fixture &f, const char *user) {
    DHANDLE names = NULLHANDLE;
    kvbench::Check(VDBBuildNamesList(user, 0, &names), "VDBBuildNamesList");
    DBHANDLE db = NULLHANDLE;
    kvbench::Check(VDBDbOpenExtended(f.path.c_str(), 0, names, nullptr, &db, nullptr, nullptr), "open");
    OSMemFree(names);
    return db;
}

// Opens every document in turn; counts those the user may read.
void ReadAll(benchmark::State &state, const char *user) {
    Fixture &f = Shared();
    const DBHANDLE db = OpenAs(f, user);
    int64_t read = 0;
    for (auto _ : state) {
        for (NOTEID id : f.ids) {
            NOTEHANDLE note = NULLHANDLE;
            if (VDBNoteOpen(db, id, 0, &note) == NOERROR) {
                ++read;
                VDBNoteClose(note);
            }
        }
    }
    VDBDbClose(db);
    state.SetItemsProcessed(state.iterations() * int64_t(f.ids.size()));
    state.counters["readable"] = double(read) / double(state.iterations());
}

void BM_ReadAsStranger(benchmark::State &state) {
    ReadAll(state, kStranger);
}
void BM_ReadAsManagerNamedInAll(benchmark::State &state) {
    ReadAll(state, kManager);
}

BENCHMARK(BM_ReadAsManagerNamedInAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAsStranger)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
