// Log entries made through the session: what reaches log.vdb in the data
// directory, the open/closed state of the entry object, and how failures
// are reported.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "folio/idtable.h"
#include "folio/log.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/logentry.h"
#include "kvtest.h"

namespace {

// The status f throws, or 0 when it throws nothing.
template <class F> KVSTATUS ThrownBy(F f) {
    // The return value of f is dropped, so a call that returns a failure without throwing yields 0
    // here, just as a success does. A test that has to tell the two apart stores the result inside
    // its lambda, as the one with the idle session does.
    try {
        f();
    } catch (KVSTATUS s) {
        return s;
    }
    return KVNOERROR;
}

// The length is passed in, so zero bytes inside the value are copied too. Numbers and times keep
// their in-memory layout, and the comparison with the stored item is byte for byte.
std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

// A stored item: data type and the bytes after the type word.
struct Value {
    WORD type = 0;
    std::string data;
    bool operator==(const Value &other) const { return type == other.type && data == other.data; }
};
// GoogleTest finds this operator through the type's namespace and prints both values with it when
// a comparison fails.
std::ostream &operator<<(std::ostream &out, const Value &v) {
    out << "type " << std::hex << v.type << std::dec << ", " << v.data.size() << " bytes:";
    // Going through unsigned char keeps a byte such as 0xEF from being sign-extended, so it prints
    // as "ef" and not as "ffffffef".
    for (unsigned char c : v.data)
        out << ' ' << std::hex << unsigned(c) << std::dec;
    return out;
}

// One log document: its items by name, and their order.
struct LogDocument {
    // The map sorts by name and so loses the order in which the items were stored, which this
    // vector keeps. A name occurring twice would be listed twice here but have one value in the
    // map, the later one.
    std::vector<std::string> names;
    std::map<std::string, Value> items;
};

// Platform value of a text list, and of a number or time list (list count,
// range count 0, the entries).
Value TextList(const std::vector<std::string> &entries) {
    std::string data;
    // Layout: the count, then every length, then every text without terminators.
    // TextList({"Purge"}) gives count 1, length 5 and five characters, 9 bytes in all.
    const WORD count = WORD(entries.size());
    data += Bytes(&count, 2);
    for (const std::string &e : entries) {
        const WORD length = WORD(e.size());
        data += Bytes(&length, 2);
    }
    // The texts need a second loop because no text may come before the last length.
    for (const std::string &e : entries)
        data += e;
    return {DATATYPE_TEXT_LIST, data};
}
// The entries must already be raw 8-byte values, as Bytes makes them. Two numbers give a 4-byte
// header plus 16 bytes, 20 in all.
Value RangeList(WORD type, const std::vector<std::string> &entries) {
    const WORD header[2] = {WORD(entries.size()), 0};
    std::string data = Bytes(header, sizeof header);
    for (const std::string &e : entries)
        data += e;
    return {type, data};
}

// The fixture reads the log back with platform calls and not through KVLogEntry, so its checks
// rest on what was really stored.
class LogEntryTest : public kvtest::SessionTest {
protected:
    std::string LogPath() const { return DataDir().File(LOG_DATABASE); }

    // Every document of log.vdb, in note-ID order; none when there is no
    // log database.
    std::vector<LogDocument> LogDocuments() const {
        std::vector<LogDocument> documents;
        if (!std::filesystem::exists(LogPath()))
            return documents;
        // A missing file returned early as "no documents", so from here on a failed open is a test
        // failure. ASSERT cannot be used in a function that returns a value, hence EXPECT followed
        // by the explicit handle test.
        DBHANDLE db = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBDbOpen(LOG_DATABASE, &db));
        if (db == NULLHANDLE)
            return documents;
        DHANDLE table = NULLHANDLE;
        // A failure here adds no documents and reports nothing itself; the caller notices it
        // through the number of documents.
        if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, TIMEDATE{}, nullptr, &table) == NOERROR) {
            DWORD id = 0;
            // TRUE starts the scan and FALSE continues it after the ID left in id, so id must not
            // be changed between calls.
            for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE)
                documents.push_back(ReadDocument(db, id));
            IDDestroyTable(table);
        }
        VDBDbClose(db);
        return documents;
    }

    // The one document of the log; a failure when there is not exactly one.
    LogDocument OnlyDocument() const {
        std::vector<LogDocument> documents = LogDocuments();
        // With no document at all the caller gets an empty LogDocument, whose items.at() throws
        // instead of reading past an empty vector.
        EXPECT_EQ(1u, documents.size());
        return documents.empty() ? LogDocument() : documents[0];
    }

private:
    static LogDocument ReadDocument(DBHANDLE db, NOTEID id) {
        LogDocument document;
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBNoteOpen(db, id, 0, &note));
        if (note == NULLHANDLE)
            return document;
        BLOCKID item{}, value{};
        WORD type = 0;
        DWORD length = 0;
        // The walk passes no item name, so it visits every item in stored order. Each step hands
        // in the current item as the position and gets the next one back in the same variable; the
        // first status other than NOERROR ends it.
        for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length); s == NOERROR;
             s = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length)) {
            char name[MAXITEMNAME + 1] = {};
            WORD nameLength = 0;
            VDBItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr, nullptr);
            // The pointer holds only while the block is locked, so the bytes are copied into the
            // document before the unlock.
            const char *p = static_cast<const char *>(OSLockBlock(value));
            document.names.emplace_back(name, nameLength);
            // The value starts with its 2-byte type word and length counts it. The "Purge" text
            // list has length 11, of which 9 bytes are kept as data.
            document.items[document.names.back()] = {type, std::string(p + 2, length - 2)};
            OSUnlockBlock(value);
        }
        VDBNoteClose(note);
        return document;
    }
};

// Appending twice under one name extends one list item, while a new name starts a new item.
// Strings, numbers and times each go in once or more, so all three list layouts are compared.
TEST_F(LogEntryTest, CompletedEntryBecomesOneLogDocument) {
    KVLogEntry entry;
    EXPECT_TRUE(entry.IsNewEntryValid());
    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Purge"));
    EXPECT_TRUE(entry.IsEntryValid());
    EXPECT_FALSE(entry.IsNewEntryValid());

    TIMEDATE stamp{};
    OSCurrentTIMEDATE(&stamp);
    const KVDatetime when(stamp);
    // Named variables, since Bytes needs the address of each number when the expected list is
    // built below.
    const double removed = 12.5, kept = -3;
    // Native text becomes OMBCS on the way to the log: "ï" (U+00EF) is
    // stored as 0x01 0xEF.
    ASSERT_EQ(KVNOERROR, entry.Append(KVString("mail.vdb"), "Database"));
    ASSERT_EQ(KVNOERROR, entry.Append(KVString("na\xC3\xAFve.vdb"), "Database"));
    ASSERT_EQ(KVNOERROR, entry.Append(removed, "Count"));
    // The flag is set between two appends to "Count" to show that it neither blocks the second nor
    // splits the item.
    entry.SetLockEntry(1);
    ASSERT_EQ(KVNOERROR, entry.Append(kept, "Count"));
    ASSERT_EQ(KVNOERROR, entry.Append(when, "When"));
    EXPECT_FALSE(std::filesystem::exists(LogPath())) << "nothing is written before the entry is complete";

    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    EXPECT_TRUE(entry.IsNewEntryValid());
    EXPECT_EQ(0, entry.GetLockEntry()) << "completing clears the lock flag";

    const LogDocument document = OnlyDocument();
    // Items stand in the order of their first append, with the entry's name in front and
    // "$UpdatedBy" last.
    EXPECT_EQ((std::vector<std::string>{"EntryName", "Database", "Count", "When", "$UpdatedBy"}),
              document.names);
    EXPECT_EQ(TextList({"Purge"}), document.items.at("EntryName"));
    // The escape ends at EF because "v" is no hex digit. The second text is 10 bytes long in the
    // log.
    EXPECT_EQ(TextList({"mail.vdb", "na\x01\xEFve.vdb"}), document.items.at("Database"));
    EXPECT_EQ(RangeList(DATATYPE_NUMBER_RANGE, {Bytes(&removed, 8), Bytes(&kept, 8)}),
              document.items.at("Count"));
    EXPECT_EQ(RangeList(DATATYPE_TIME_RANGE, {Bytes(when.GetTIMEDATE(), 8)}), document.items.at("When"));
}

// A completed entry object can open the next entry; each completion is a
// document of its own, in order.
TEST_F(LogEntryTest, OneObjectWritesEntryAfterEntry) {
    KVLogEntry entry;
    for (const char *name : {"First", "Second", "Third"}) {
        ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, name));
        ASSERT_EQ(KVNOERROR, entry.Append(KVString(name), "Text"));
        ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    }
    const std::vector<LogDocument> documents = LogDocuments();
    ASSERT_EQ(3u, documents.size());
    EXPECT_EQ(TextList({"First"}), documents[0].items.at("EntryName"));
    // The list holds "Third" alone, so nothing of the two earlier entries stayed behind in the
    // reused object.
    EXPECT_EQ(TextList({"Third"}), documents[2].items.at("Text"));
}

TEST_F(LogEntryTest, DiscardedEntryWritesNothing) {
    KVLogEntry entry;
    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Dropped"));
    ASSERT_EQ(KVNOERROR, entry.Append(KVString("never seen"), "Text"));
    // Set so that the discard has something to clear; the check for 0 below would otherwise prove
    // nothing.
    entry.SetLockEntry(1);
    ASSERT_EQ(KVNOERROR, Session().DiscardLogEntry(&entry));
    EXPECT_TRUE(entry.IsNewEntryValid());
    EXPECT_EQ(0, entry.GetLockEntry());
    // The platform's entry is gone too: adding to it is refused.
    EXPECT_EQ(KVSTATUS(ERR_LOG_NO_ENTRY), entry.Append(KVString("late"), "Text"));

    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Kept"));
    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    // The log is first written by this completion, and it holds one document: the dropped entry
    // was not merely postponed.
    EXPECT_EQ(TextList({"Kept"}), OnlyDocument().items.at("EntryName"));
}

// The object's open/closed state guards the three session members; the
// platform is not asked when the state is wrong.
TEST_F(LogEntryTest, MembersCheckTheEntryState) {
    // Never opened, so completing and discarding it must both fail on the object's own state.
    KVLogEntry closed;
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, Session().CompleteLogEntry(&closed));
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, Session().DiscardLogEntry(&closed));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().CreateLogEntry(nullptr, "x"));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().CompleteLogEntry(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().DiscardLogEntry(nullptr));

    KVLogEntry open;
    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&open, "Once"));
    // Create needs a closed object. A refusal must leave the handle of the first entry in place,
    // or the append below would have nowhere to go.
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, Session().CreateLogEntry(&open, "Twice"));
    // The first entry is untouched by the refused second one.
    ASSERT_EQ(KVNOERROR, open.Append(KVString("still open"), "Text"));
    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&open));
    EXPECT_EQ(TextList({"Once"}), OnlyDocument().items.at("EntryName"));
}

TEST_F(LogEntryTest, PlatformRefusalsAreReturned) {
    KVLogEntry entry;
    EXPECT_EQ(KVSTATUS(ERR_BAD_PARAMETER), Session().CreateLogEntry(&entry, ""));
    // A refused Create leaves the object closed, so the same object can be used for the valid name
    // further down.
    EXPECT_TRUE(entry.IsNewEntryValid());
    EXPECT_EQ(KVSTATUS(ERR_LOG_NO_ENTRY), entry.Append(1.0, "Count")) << "no entry is open";

    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Typed"));
    // This first append fixes "Item" as text; the number that follows is refused because of it.
    ASSERT_EQ(KVNOERROR, entry.Append(KVString("text"), "Item"));
    EXPECT_EQ(KVSTATUS(ERR_LOG_ITEM_TYPE), entry.Append(2.0, "Item")) << "an item keeps its first type";
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, entry.Append(KVDatetime(), "When")) << "an undefined date-time";
    EXPECT_TRUE(entry.IsEntryValid()) << "refused items leave the entry open";
    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    const LogDocument document = OnlyDocument();
    // Neither "When" nor the refused "Count" appears: a refused append leaves no empty item
    // behind.
    EXPECT_EQ((std::vector<std::string>{"EntryName", "Item", "$UpdatedBy"}), document.names);
}

// The log database cannot be opened: the entry stays open with its items,
// and completes once the way is clear again.
TEST_F(LogEntryTest, FailedCompletionKeepsTheEntryOpen) {
    { std::ofstream(LogPath()) << "this is not a database"; }
    KVLogEntry entry;
    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Retry"));
    ASSERT_EQ(KVNOERROR, entry.Append(7.0, "Count"));
    entry.SetLockEntry(1);
    const KVSTATUS failed = Session().CompleteLogEntry(&entry);
    // Which platform status comes back is left open; it only has to be a failure that KVIsSTATUS
    // recognises.
    EXPECT_NE(KVNOERROR, failed);
    EXPECT_TRUE(KVIsSTATUS(failed)) << "the platform's own status: " << std::hex << failed;
    EXPECT_TRUE(entry.IsEntryValid());
    // Only a successful completion clears the flag, so after a failure it still reads 1.
    EXPECT_EQ(1, entry.GetLockEntry());

    // With the text file gone the second attempt can make a real database, and the 7.0 appended
    // before the failure must be in it.
    std::filesystem::remove(LogPath());
    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    const double seven = 7;
    EXPECT_EQ(RangeList(DATATYPE_NUMBER_RANGE, {Bytes(&seven, 8)}), OnlyDocument().items.at("Count"));
}

// Copies name the same platform entry; dropping a copy closes nothing.
TEST_F(LogEntryTest, CopiesShareTheOpenEntry) {
    KVLogEntry entry;
    ASSERT_EQ(KVNOERROR, Session().CreateLogEntry(&entry, "Shared"));
    // Set before copying, so that the 1 read from the copy can only have come from this object.
    entry.SetLockEntry(1);
    {
        KVLogEntry copy(entry);
        EXPECT_TRUE(copy.IsEntryValid());
        EXPECT_EQ(1, copy.GetLockEntry());
        EXPECT_EQ(entry.GetSession(), copy.GetSession());
        ASSERT_EQ(KVNOERROR, copy.Append(KVString("from the copy"), "Text"));
    }
    // Assignment is tried on an object that was closed until now; it takes over the open state as
    // the copy constructor does.
    KVLogEntry assigned;
    assigned = entry;
    ASSERT_EQ(KVNOERROR, assigned.Append(KVString("from the assigned one"), "Text"));
    ASSERT_EQ(KVNOERROR, Session().CompleteLogEntry(&entry));
    // Completing resets only the object passed in. IsEntryValid tells about the object's own
    // handle and does not ask the platform, so a true result on a copy is no promise that an
    // append will work.
    EXPECT_TRUE(assigned.IsEntryValid()) << "a copy keeps the handle of the completed entry";
    EXPECT_EQ(KVSTATUS(ERR_LOG_NO_ENTRY), assigned.Append(KVString("late"), "Text"));
    EXPECT_EQ(TextList({"from the copy", "from the assigned one"}), OnlyDocument().items.at("Text"));
}

TEST_F(LogEntryTest, ErrorsAreThrownWithThrowAllErrors) {
    // The lambdas drop the returned statuses, so every nonzero result below was really thrown.
    Session().SetThrowAllErrors(1);
    KVLogEntry entry;
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, ThrownBy([&] { Session().CompleteLogEntry(&entry); }));
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, ThrownBy([&] { Session().DiscardLogEntry(&entry); }));
    EXPECT_EQ(KVSTATUS(ERR_BAD_PARAMETER), ThrownBy([&] { Session().CreateLogEntry(&entry, ""); }));
    ASSERT_EQ(KVNOERROR, ThrownBy([&] { Session().CreateLogEntry(&entry, "Thrown"); }));
    EXPECT_EQ(KVERR_INVALID_LOGENTRY, ThrownBy([&] { Session().CreateLogEntry(&entry, "Again"); }));
    ASSERT_EQ(KVNOERROR, ThrownBy([&] { entry.Append(KVString("t"), "Item"); }));
    EXPECT_EQ(KVSTATUS(ERR_LOG_ITEM_TYPE), ThrownBy([&] { entry.Append(1.0, "Item"); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { entry.Append(KVDatetime(), "When"); }));
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { Session().DiscardLogEntry(&entry); }));
    // Switched off again so that later calls on this session report by return value.
    Session().SetThrowAllErrors(0);
}

// Before Init, Create and Complete return the status (thrown only with
// throw-all-errors on); Discard always throws it.
TEST_F(LogEntryTest, MembersNeedAnInitializedSession) {
    const KVString name = "x";
    KVLogEntry entry;
    KVFolioSession idle; // constructed, never initialized
    KVSTATUS result = KVNOERROR;
    // Two checks per call: nothing was thrown, and the status came back as the result.
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { result = idle.CreateLogEntry(&entry, name); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, result);
    // The entry is closed as well, yet the session's state is what gets reported, so it is checked
    // before the entry's.
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { result = idle.CompleteLogEntry(&entry); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, result);
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { idle.DiscardLogEntry(&entry); }));

    idle.SetThrowAllErrors(1);
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { idle.CreateLogEntry(&entry, name); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { idle.CompleteLogEntry(&entry); }));
    EXPECT_TRUE(entry.IsNewEntryValid());
}

} // namespace
