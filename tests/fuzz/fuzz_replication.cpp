// Replicas changed apart and replicated in random directions and orders,
// checked against a model of what the users wrote.
//
// Two or three replicas of one database; the input picks a sequence of
// document creations, changes of one item (its text, its Readers or Authors
// names, or its removal), deletions, replications (both ways, receive or
// send only, of one file or of all) and moves of the platform clock, forth
// or back (as between replicas whose clocks differ), which otherwise stands
// still, so that changes made apart often carry the same time. Documents use a form that asks for conflicts to be merged, one that
// does not, or none. Every value written is unique and the model remembers
// which of them a user saw when changing or deleting a document. After every
// full exchange (one run of every replica both ways):
//   - every replica holds the same live documents with the same items;
//   - every value written that no user replaced knowingly is in its document
//     or in a replication-conflict response to it ("$Conflict", "$REF");
//   - a document a user deleted is live again only with a value written
//     that the deleting user had not seen (a later change won).
// The documents are written and the replicas replicated through the
// library; the checks read the files through the platform's calls.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "folio/idtable.h"
#include "fuzz_support.h"
#include "kvapi/kvapi.h"

namespace {

using fuzzsupport::Check;

constexpr char kIdentity[] = "CN=Fuzz/O=Example";
constexpr size_t kMaxDocs = 6;
constexpr size_t kMaxSteps = 48;
constexpr int kMaxTicks = 6;
// The clock's standing point, seconds since 1970, and the rate that keeps it
// there for the length of a run.
constexpr double kAnchor = 1800000000.0;
constexpr char kRate[] = "0.000000001";

enum Field { kSubject, kBody, kCategory, kReaders, kAuthors, kFieldCount };
const char *const kFieldNames[kFieldCount] = {"Subject", "Body", "Category", "Readers", "Authors"};
const char *const kForms[] = {"", "Merged", "Kept"};

// The input, read a byte at a time (zeros past its end).
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Done() const { return at_ >= size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

struct Doc {
    bool made = false;
    UNIVERSALNOTEID unid{};
    std::set<std::string> deletedSeen; // values a deleting user saw
};

// What the users wrote: each value once, with the document and item it went
// into, and whether a user who saw it replaced or removed it.
struct Written {
    size_t doc = 0;
    std::string item;
    bool replaced = false;
};

struct State {
    std::string folder; // relative to the data directory
    std::vector<std::string> replicas;
    std::vector<Doc> docs;
    std::map<std::string, Written> written;
    int counter = 0;
    int ticks = 0;
};

// ---- The session and its clock ----------------------------------------------

std::unique_ptr<KVFolioSession> &Session() {
    static std::unique_ptr<KVFolioSession> session;
    return session;
}

// The run's folder holds the ini file, the data directory and, beside it
// (so that replication never sees them), the replicas every run copies.
std::string DataDirectory() {
    return fuzzsupport::Directory() + "/data";
}
std::string TemplateFolder() {
    return fuzzsupport::Directory() + "/template";
}

void WriteIni(double clock) {
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "%.2f", clock);
    std::ofstream(fuzzsupport::Directory() + "/folio.ini")
        << "Directory=" << DataDirectory() << "\nUserName=" << kIdentity << "\nFolioClockRate=" << kRate
        << "\nFolioClockAnchor=" << anchor << "\n";
}

void Start(double clock) {
    WriteIni(clock);
    Session().reset(new KVFolioSession());
    KVSTATUS status;
    try {
        status = Session()->Init(0, nullptr);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    Check(status == KVNOERROR, "session started");
}

void Stop() {
    Check(Session()->Term(1) == KVNOERROR, "session ended with nothing left alive");
    Session().reset();
}

void MakeTemplate();

void StartOnce() {
    if (Session())
        return;
    fuzzsupport::TargetName() = "fuzz_replication";
    // Memory-backed when the system has it: every commit syncs.
    std::error_code error;
    const std::filesystem::path shm("/dev/shm");
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
    std::string dir = (base / "fuzz_replication-XXXXXX").string();
    Check(mkdtemp(dir.data()) != nullptr, "temporary directory made");
    fuzzsupport::Directory() = dir;
    std::atexit(fuzzsupport::RemoveDirectory);
    Check(std::filesystem::create_directory(DataDirectory()), "data directory made");
    setenv("FOLIO_INI", (dir + "/folio.ini").c_str(), 1);
    KVSetThrowAllErrorsGlobal(0);
    Start(kAnchor);
    MakeTemplate();
}

// Where the platform clock stands, in seconds since 1970.
double &Clock() {
    static double clock = kAnchor;
    return clock;
}

// The platform clock moves by some hundredths, back too (as to a replica
// whose clock runs behind): the session starts again on a clock anchored
// there.
void Tick(int hundredths) {
    Clock() += 0.01 * hundredths;
    Stop();
    Start(Clock());
}

// ---- Reading a replica through the platform ---------------------------------

struct Item {
    std::string name;
    WORD flags = 0;
    std::string value; // type word first
    bool operator==(const Item &other) const {
        return name == other.name && flags == other.flags && value == other.value;
    }
};
using Items = std::vector<Item>;

std::string UnidKey(const UNIVERSALNOTEID &unid) {
    return std::string(reinterpret_cast<const char *>(&unid), sizeof unid);
}

Items ReadItems(NOTEHANDLE note) {
    Items items;
    BLOCKID item, value;
    DWORD length = 0;
    for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, nullptr, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, item, nullptr, 0, &item, nullptr, &value, &length)) {
        char name[256];
        WORD nameLength = 0;
        WORD flags = 0;
        Check(VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr) ==
                  NOERROR,
              "item read");
        const char *bytes = static_cast<const char *>(OSLockBlock(value));
        Check(bytes != nullptr, "value locked");
        items.push_back(Item{std::string(name, nameLength), flags, std::string(bytes, length)});
        OSUnlockBlock(value);
    }
    return items;
}

// The entries of a text or text-list value (type word first).
std::vector<std::string> Texts(const std::string &value) {
    std::vector<std::string> texts;
    WORD type = 0;
    if (value.size() < 2)
        return texts;
    std::memcpy(&type, value.data(), 2);
    if (type == DATATYPE_TEXT) {
        texts.push_back(value.substr(2));
    } else if (type == DATATYPE_TEXT_LIST && value.size() >= 4) {
        WORD count = 0;
        std::memcpy(&count, value.data() + 2, 2);
        size_t at = 4 + 2 * size_t(count);
        for (WORD i = 0; i < count && 4 + 2 * size_t(i) + 2 <= value.size(); ++i) {
            WORD length = 0;
            std::memcpy(&length, value.data() + 4 + 2 * i, 2);
            if (at + length > value.size())
                break;
            texts.push_back(value.substr(at, length));
            at += length;
        }
    }
    return texts;
}

// The value written into an item, as the model names it: its last entry.
std::string ValueOf(const Item &item) {
    const std::vector<std::string> texts = Texts(item.value);
    return texts.empty() ? std::string() : texts.back();
}

const Item *Find(const Items &items, const std::string &name) {
    for (const Item &item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// Every live document of a replica, by UNID.
std::map<std::string, Items> Snapshot(const std::string &path) {
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(path.c_str(), &db) == NOERROR, "replica opened");
    std::map<std::string, Items> docs;
    TIMEDATE any{{TIMEDATE_WILDCARD, TIMEDATE_WILDCARD}};
    DHANDLE table = NULLHANDLE;
    const STATUS status = VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, any, nullptr, &table);
    Check(status == NOERROR || status == ERR_NO_MODIFIED_NOTES, "documents listed");
    DWORD id = 0;
    for (BOOL more = table != NULLHANDLE && IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(db, id, 0, &note) == NOERROR, "document opened");
        ORIGINATORID oid{};
        Check(VDBNoteGetInfo(note, NOTE_INFO_OID, &oid) == NOERROR, "originator ID read");
        docs[UnidKey(UNIVERSALNOTEID{oid.File, oid.Note})] = ReadItems(note);
        VDBNoteClose(note);
    }
    if (table != NULLHANDLE)
        IDDestroyTable(table);
    VDBDbClose(db);
    return docs;
}

// The items of one live document of a replica; false when it holds none.
bool ReadDoc(const std::string &path, const UNIVERSALNOTEID &unid, Items *items) {
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(path.c_str(), &db) == NOERROR, "replica opened");
    NOTEID id = 0;
    bool live = VDBDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr) == NOERROR;
    NOTEHANDLE note = NULLHANDLE;
    if (live)
        live = VDBNoteOpen(db, id, 0, &note) == NOERROR;
    if (live) {
        *items = ReadItems(note);
        VDBNoteClose(note);
    }
    VDBDbClose(db);
    return live;
}

// ---- What the users do, through the library ---------------------------------

std::string NewValue(State *state) {
    return "v" + std::to_string(++state->counter);
}

// Writes the field as a user would: summary text, or names for Readers
// (always the replicating identity, so the document stays readable) and
// Authors. The value written is the last entry.
void WriteField(KVDocument &doc, Field field, const std::string &value) {
    KVText text;
    uint16_t flags = KVITEMFLAG_SUMMARY;
    if (field == kReaders)
        flags |= ITEM_READERS | ITEM_NAMES;
    if (field == kAuthors)
        flags |= ITEM_READWRITERS | ITEM_NAMES;
    Check(doc.CreateItem(kFieldNames[field], &text, flags, KVITEMOPTION_REPLACE_SAME_NAME) == KVNOERROR,
          "item made");
    if (field == kReaders)
        Check(text.Append(kIdentity) == KVNOERROR, "reader named");
    Check(text.Append(value.c_str()) == KVNOERROR, "value appended");
}

// Opens a replica's database through the library.
bool OpenReplica(const std::string &path, KVDatabase *db) {
    return Session()->GetDatabase(path.c_str(), db, "") == KVNOERROR && db->Open() == KVNOERROR;
}

void Create(State *state, size_t k, size_t replica, uint8_t how) {
    Doc &doc = state->docs[k];
    if (doc.made)
        return;
    KVDatabase db;
    Check(OpenReplica(state->replicas[replica], &db), "replica opened for a new document");
    KVDocument note;
    const char *form = kForms[how % 3];
    Check((*form ? db.CreateDocument(&note, form) : db.CreateDocument(&note)) == KVNOERROR, "document made");
    for (int field = 0; field < kFieldCount; ++field) {
        if (field != kSubject && !(how & (8 << field)))
            continue;
        const std::string value = NewValue(state);
        WriteField(note, Field(field), value);
        state->written[value] = Written{k, kFieldNames[field], false};
    }
    Check(note.Save() == KVNOERROR, "new document saved");
    doc.unid = *note.GetUniversalID();
    doc.made = true;
}

// The values of a document a user sees: every written value in its items.
std::set<std::string> Seen(const Items &items) {
    std::set<std::string> seen;
    for (const Item &item : items)
        for (int field = 0; field < kFieldCount; ++field)
            if (item.name == kFieldNames[field])
                seen.insert(ValueOf(item));
    return seen;
}

void Change(State *state, size_t k, size_t replica, uint8_t how) {
    Doc &doc = state->docs[k];
    Items items;
    if (!doc.made || !ReadDoc(state->replicas[replica], doc.unid, &items))
        return;
    const Field field = Field(how % kFieldCount);
    const bool remove = (how & 0x80) != 0 && Find(items, kFieldNames[field]) != nullptr;
    // A removal also writes another field, so that every change writes.
    const Field written = remove ? Field((field + 1 + (how >> 3) % (kFieldCount - 1)) % kFieldCount) : field;
    KVDatabase db;
    Check(OpenReplica(state->replicas[replica], &db), "replica opened for a change");
    KVDocument note;
    Check(db.GetDocument(&doc.unid, &note) == KVNOERROR && note.Open() == KVNOERROR, "document opened");
    if (remove)
        Check(note.DeleteItem(kFieldNames[field]) == KVNOERROR, "item removed");
    const std::string value = NewValue(state);
    WriteField(note, written, value);
    Check(note.Save() == KVNOERROR, "change saved");
    // What the user replaced knowingly.
    for (Field replaced : {field, written})
        if (const Item *item = Find(items, kFieldNames[replaced]))
            state->written[ValueOf(*item)].replaced = true;
    state->written[value] = Written{k, kFieldNames[written], false};
}

void Delete(State *state, size_t k, size_t replica) {
    Doc &doc = state->docs[k];
    Items items;
    if (!doc.made || !ReadDoc(state->replicas[replica], doc.unid, &items))
        return;
    KVDatabase db;
    Check(OpenReplica(state->replicas[replica], &db), "replica opened for a deletion");
    KVDocument note;
    Check(db.GetDocument(&doc.unid, &note) == KVNOERROR, "document found");
    Check(db.DeleteNote(note.GetNoteID()) == KVNOERROR, "document deleted");
    for (const std::string &value : Seen(items)) {
        state->written[value].replaced = true;
        doc.deletedSeen.insert(value);
    }
}

// One replication run: both ways, receive or send only, of one file or all.
void Replicate(const State &state, uint8_t how) {
    KVReplicationOptions options;
    Check(options.SetDirection(KVREPLICATIONDIRECTION(how % 3)) == KVNOERROR, "direction set");
    const size_t which = (how / 3) % (state.replicas.size() + 1);
    if (which < state.replicas.size()) {
        KVText files;
        Check(files.Append(state.replicas[which].c_str()) == KVNOERROR, "file named");
        Check(options.SetFileList(files) == KVNOERROR, "file list set");
    }
    KVReplicationStatistics stats;
    const KVSTATUS status = Session()->Replicate("", options, &stats);
    if (status != KVNOERROR || stats.GetNumberOfErrors() != 0) {
        char text[512] = "";
        KVGetErrorMessageText(KVMakeKVSTATUS(stats.GetLastError()), text, sizeof text);
        std::fprintf(stderr, "replication: 0x%08X, last error 0x%04X: %s\n", status, stats.GetLastError(), text);
    }
    Check(status == KVNOERROR, "replication answered success");
    Check(stats.GetReceivedStatistics().GetNumberOfErrors() == 0 &&
              stats.GetSentStatistics().GetNumberOfErrors() == 0 && stats.GetReceivedStatistics().GetFailures() == 0 &&
              stats.GetSentStatistics().GetFailures() == 0,
          "no database or note failed");
}

// ---- The checks ---------------------------------------------------------------

void CheckExchanged(const State &state) {
    KVReplicationOptions both;
    KVReplicationStatistics stats;
    Check(Session()->Replicate("", both, &stats) == KVNOERROR, "full exchange answered success");
    const std::map<std::string, Items> first = Snapshot(state.replicas[0]);
    for (size_t r = 1; r < state.replicas.size(); ++r)
        Check(Snapshot(state.replicas[r]) == first, "every replica holds the same documents and items");

    // The conflict responses of each document, by the UNID their $REF names.
    std::map<std::string, std::vector<const Items *>> responses;
    for (const auto &[unid, items] : first) {
        const Item *ref = Find(items, "$REF");
        if (Find(items, "$Conflict") == nullptr)
            continue;
        Check(ref != nullptr && ref->value.size() >= 4 + sizeof(UNIVERSALNOTEID), "a response names its winner");
        responses[ref->value.substr(4, sizeof(UNIVERSALNOTEID))].push_back(&items);
    }
    for (const auto &entry : state.written) {
        const std::string &value = entry.first;
        const Written &written = entry.second;
        if (written.replaced)
            continue;
        const std::string unid = UnidKey(state.docs[written.doc].unid);
        std::vector<const Items *> holders = responses[unid];
        const auto live = first.find(unid);
        if (live != first.end())
            holders.push_back(&live->second);
        const bool kept = std::any_of(holders.begin(), holders.end(), [&](const Items *items) {
            const Item *item = Find(*items, written.item);
            return item != nullptr && ValueOf(*item) == value;
        });
        if (!kept)
            std::fprintf(stderr, "lost: %s of %s\n", value.c_str(), written.item.c_str());
        Check(kept, "every value written won or is kept in a conflict response");
    }
    for (const Doc &doc : state.docs) {
        const auto live = first.find(UnidKey(doc.unid));
        if (!doc.made || doc.deletedSeen.empty() || live == first.end())
            continue;
        const std::set<std::string> seen = Seen(live->second);
        Check(std::any_of(seen.begin(), seen.end(), [&](const std::string &value) { return !doc.deletedSeen.count(value); }),
              "a deleted document is live again only with a later change");
    }
}

// ---- One run --------------------------------------------------------------------

constexpr size_t kMostReplicas = 3;

// A database with the two forms (made through the platform: one asks for
// conflicts to be merged, one does not) and two replicas of it, made once
// through the library and moved out of the data directory.
void MakeTemplate() {
    const std::string folder = "template";
    std::filesystem::create_directory(DataDirectory() + "/" + folder);
    const std::string first = folder + "/a.vdb";
    KVCreateDatabaseOptions options;
    {
        KVDatabase db;
        Check(Session()->CreateDatabase(first.c_str(), "", options, &db) == KVNOERROR, "database made");
        const DBHANDLE handle = db.GetDatabaseHandle(1);
        for (const char *form : {"Merged", "Kept"}) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(handle, &note) == NOERROR, "form made");
            const WORD formClass = NOTE_CLASS_FORM;
            VDBNoteSetInfo(note, NOTE_INFO_CLASS, &formClass);
            Check(VDBItemAppend(note, ITEM_SUMMARY, "$TITLE", 6, DATATYPE_TEXT, form, DWORD(std::strlen(form))) ==
                      NOERROR,
                  "form named");
            if (std::strcmp(form, "Merged") == 0)
                Check(VDBItemAppend(note, ITEM_SUMMARY, "$ConflictAction", 15, DATATYPE_TEXT, "1", 1) == NOERROR,
                      "form asks to merge");
            Check(VDBNoteUpdate(note, 0) == NOERROR, "form stored");
            VDBNoteClose(note);
        }
    }
    for (size_t i = 1; i < kMostReplicas; ++i) {
        const std::string path = folder + "/" + char('a' + i) + ".vdb";
        Check(Session()->CreateDatabaseReplica(first.c_str(), "", path.c_str(), "", options, nullptr) == KVNOERROR,
              "replica made");
    }
    std::filesystem::rename(DataDirectory() + "/" + folder, TemplateFolder());
}

// Two or three replicas for this run: copies of the template's files.
void MakeReplicas(State *state, uint8_t how) {
    static int run = 0;
    state->folder = "r" + std::to_string(++run);
    std::filesystem::create_directory(DataDirectory() + "/" + state->folder);
    const size_t count = 2 + how % 2;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = std::string(1, char('a' + i)) + ".vdb";
        std::filesystem::copy_file(TemplateFolder() + "/" + name, DataDirectory() + "/" + state->folder + "/" + name);
        state->replicas.push_back(state->folder + "/" + name);
    }
}

void RemoveReplicas(const State &state) {
    for (const std::string &path : state.replicas)
        Check(VDBDbDelete(path.c_str()) == NOERROR, "replica deleted");
    std::error_code ignored;
    std::filesystem::remove_all(DataDirectory() + "/" + state.folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartOnce();
    if (Clock() != kAnchor) { // every input starts on the same clock
        Clock() = kAnchor;
        Tick(0);
    }
    Input input(data, size);
    State state;
    state.docs.resize(kMaxDocs);
    MakeReplicas(&state, input.Next());
    for (size_t step = 0; step < kMaxSteps && !input.Done(); ++step) {
        const uint8_t op = input.Next();
        const uint8_t a = input.Next(), b = input.Next();
        const size_t doc = a % kMaxDocs;
        const size_t replica = (a / kMaxDocs) % state.replicas.size();
        switch (op % 8) {
        case 0:
            Create(&state, doc, replica, b);
            break;
        case 1:
        case 2:
            Change(&state, doc, replica, b);
            break;
        case 3:
            Delete(&state, doc, replica);
            break;
        case 4:
        case 5:
            Replicate(state, b);
            break;
        case 6:
            if (state.ticks < kMaxTicks) {
                ++state.ticks;
                Tick(b % 7 - 2);
            }
            break;
        default:
            CheckExchanged(state);
            break;
        }
    }
    CheckExchanged(state);
    RemoveReplicas(state);
    return 0;
}
