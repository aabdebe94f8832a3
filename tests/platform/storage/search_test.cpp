// Formula searches over notes and directories, summary buffers, and
// formulas evaluated on open notes.
#include "storage_fixture.h"

using namespace storagetest;

namespace {

// The callback copies each match into one of these, so a test can check it after VDBSearch has
// returned.
struct Delivered {
    NOTEID id;
    WORD noteClass;
    BYTE flags;
    std::string summary; // the whole ITEM_TABLE, empty without one
    TIMEDATE modified;
};

// Travels through VDBSearch as the callback's param. Declare a new one for each search: Collect
// only appends, so a reused one keeps the earlier notes.
struct Collector {
    std::vector<Delivered> notes;
    size_t stopAfter = 0; // answer a status after this many (0: never)
};

// Uses EXPECT_ and not ASSERT_, because gtest's fatal assertions need a function returning void. A
// null summary leaves the copied one empty.
STATUS Collect(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *summary) {
    auto *collector = static_cast<Collector *>(param);
    Delivered d{match->NoteID, match->NoteClass, match->MatchFlags, "", match->Modified};
    if (summary) {
        EXPECT_EQ(match->SummaryLength, summary->Length);
        // Length counts the whole table, header included, so the copy starts at the table itself.
        // The explicit length also keeps the zero bytes inside it.
        d.summary.assign(reinterpret_cast<const char *>(summary), summary->Length);
    }
    collector->notes.push_back(d);
    // Checked after the push, so the note that ends the search is itself collected: stopAfter = 1
    // leaves exactly one note.
    if (collector->stopAfter && collector->notes.size() == collector->stopAfter)
        return ERR_BAD_PARAMETER;
    return NOERROR;
}

std::vector<NOTEID> IDs(const Collector &c) {
    std::vector<NOTEID> ids;
    for (const Delivered &d : c.notes)
        ids.push_back(d.id);
    return ids;
}

// The text summary value (without its type word), or "<none>".
std::string SummaryText(const std::string &summary, const char *name) {
    void *value = nullptr;
    WORD length = 0, type = 0;
    if (!VDBLocateSummaryValue(summary.data(), name, &value, &length, &type))
        return "<none>";
    // Copies by length, since the value is not taken to end in a NUL.
    return std::string(static_cast<const char *>(value), length);
}

// Gives each test a database with two documents and two forms, stored in the order alpha, form,
// beta, default form. Expected lists follow that order, and a test that counts over NOTE_CLASS_ALL
// expects 4.
class SearchTest : public StorageTest {
protected:
    void SetUp() override {
        // The platform must run before a database can be created. The base also counts memory
        // blocks here, before the database is open, so whatever the handle holds has to be gone
        // again by its TearDown.
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("search.vdb");
        alpha_ = StoreDocument(*db_, {{"Form", "Memo"}, {"Subject", "alpha"}});
        form_ = StoreDocument(*db_, {{"$TITLE", "Memo"}, {"$Flags", ""}}, NOTE_CLASS_FORM);
        beta_ = StoreDocument(*db_, {{"Form", "Reply"}, {"Subject", "beta"}});
        defaultForm_ = StoreDocument(*db_, {{"$TITLE", "Main"}}, NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM);
        // A deleted note must not turn up in searches. It matches the Form = "Memo" case too, so
        // it would show there beside alpha_.
        const NOTEID gone = StoreDocument(*db_, {{"Form", "Memo"}, {"Subject", "gone"}});
        VDBNoteDelete(*db_, gone, 0);
    }
    void TearDown() override {
        // Close the database first: the base then compares the block count, ends the platform and
        // removes the directory.
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE db() const { return *db_; }

    // Runs one search and checks its status. An empty formula becomes NULLHANDLE, which selects by
    // class mask alone. The compiled code is freed here, as the fixture fails a test that leaves
    // blocks behind.
    Collector Search(const std::string &formula, WORD classMask, WORD flags = SEARCH_ALL_NOTES,
                     const TIMEDATE *since = nullptr, STATUS expected = NOERROR) {
        Collector c;
        DHANDLE code = formula.empty() ? NULLHANDLE : Compile(formula);
        // Starts as zeros, so a nonzero Innards[1] afterwards shows that the search filled in its
        // time.
        TIMEDATE until{};
        EXPECT_EQ(VDBSearch(db(), code, nullptr, flags, classMask, since, Collect, &c, &until), expected)
            << formula;
        EXPECT_NE(until.Innards[1], 0u);
        if (code)
            OSMemFree(code);
        return c;
    }

    NOTEID alpha_ = 0, form_ = 0, beta_ = 0, defaultForm_ = 0;

private:
    std::unique_ptr<Db> db_;
};

TEST_F(SearchTest, FormulasSelectNotesOfTheClassMaskInNoteIDOrder) {
    struct Case {
        const char *formula;
        WORD mask;
        std::vector<NOTEID> expected;
    };
    // Built inside the test because the note IDs exist only once SetUp has run.
    const Case cases[] = {
        {"", NOTE_CLASS_DOCUMENT, {alpha_, beta_}},
        {"SELECT @All", NOTE_CLASS_ALL, {alpha_, form_, beta_, defaultForm_}},
        {"SELECT Form = \"Memo\"", NOTE_CLASS_DOCUMENT, {alpha_}},
        {"SELECT form = \"memo\"", NOTE_CLASS_DOCUMENT, {}},
        {"Subject = \"beta\" | Subject = \"alpha\"", NOTE_CLASS_DOCUMENT, {alpha_, beta_}},
        {"SELECT @Contains(Subject; \"et\")", NOTE_CLASS_ALL, {beta_}},
        {"SELECT @IsAvailable($TITLE)", NOTE_CLASS_ALL, {form_, defaultForm_}},
        // The default bit in the mask still finds every form: the caller narrows.
        {"SELECT @All", NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM, {form_, defaultForm_}},
        {"SELECT @All", NOTE_CLASS_VIEW, {}},
        {"SELECT @False", NOTE_CLASS_ALL, {}},
    };
    for (const Case &c : cases) {
        Collector found = Search(c.formula, c.mask);
        EXPECT_EQ(IDs(found), c.expected) << c.formula;
        for (const Delivered &d : found.notes) {
            // Masked, so that other bits in the match flags do not fail the test.
            EXPECT_EQ(d.flags & SE_FMATCH, SE_FMATCH);
            EXPECT_TRUE(d.summary.empty()) << "no summary unless asked";
        }
    }
    Collector forms = Search("SELECT @All", NOTE_CLASS_FORM);
    // Fatal, because the next line indexes the second note.
    ASSERT_EQ(forms.notes.size(), 2u);
    EXPECT_EQ(forms.notes[1].noteClass, NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM) << "the class as stored";
}

TEST_F(SearchTest, SummariesHoldTheSummaryItemsInNoteOrder) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "Subject", "with summary"), NOERROR);
    // With flags 0 the item lacks ITEM_SUMMARY, so it is stored but must stay out of the summary
    // table.
    ASSERT_EQ(AppendText(note, "Private", "not summary", 0), NOERROR);
    ASSERT_EQ(AppendNumber(note, "Count", 42), NOERROR);
    // A text list without its type word: the count 2, the lengths 1 and 2, each a WORD with the
    // low byte first, then "x" and "yz" run together. The length 9 is needed because the
    // constructor would otherwise stop at the first zero byte.
    const std::string list("\x02\x00\x01\x00\x02\x00"
                           "xyz",
                           9);
    ASSERT_EQ(VDBItemAppend(note, ITEM_SUMMARY, "$Flags", 6, DATATYPE_TEXT_LIST, list.data(), 9), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);

    Collector c =
        Search("SELECT Subject = \"with summary\"", NOTE_CLASS_DOCUMENT, SEARCH_ALL_NOTES | SEARCH_SUMMARY);
    ASSERT_EQ(c.notes.size(), 1u);
    const std::string &table = c.notes[0].summary;
    ITEM_TABLE head;
    std::memcpy(&head, table.data(), sizeof head);
    // Subject, Count, $Flags, and the $UpdatedBy that the store adds; Private is left out.
    EXPECT_EQ(head.Items, 4u);
    EXPECT_EQ(head.Length, table.size());
    // Item entries, then names and values in note order.
    std::string expectedTail = "Subject" + TypeWord(DATATYPE_TEXT) + "with summary" + "Count" +
                               TypeWord(DATATYPE_NUMBER) + std::string(8, '\0') + "$Flags" +
                               TypeWord(DATATYPE_TEXT_LIST) + list + "$UpdatedBy" +
                               OneWriter("CN=Test User/O=Example");
    double fortyTwo = 42;
    // Replaces the eight zero bytes held for the number. They start at offset 28: "Subject" 7, its
    // type word 2, "with summary" 12, "Count" 5, its type word 2.
    std::memcpy(&expectedTail[7 + 2 + 12 + 5 + 2], &fortyTwo, 8);
    // Skips the 4-byte header and four ITEM entries of 4 bytes each, 20 bytes in all. A change in
    // the number of summary items changes this offset too.
    EXPECT_EQ(table.substr(4 + 4 * 4), expectedTail);

    // Item names are found whatever their case.
    EXPECT_EQ(SummaryText(table, "SUBJECT"), "with summary");
    EXPECT_EQ(SummaryText(table, "Private"), "<none>");
    char buf[33];
    // Values come back as text: list entries are joined with ";" and the number 42 reads "42".
    EXPECT_TRUE(VDBGetSummaryValue(table.data(), "$Flags", buf, sizeof buf));
    EXPECT_STREQ(buf, "x;yz");
    EXPECT_TRUE(VDBGetSummaryValue(table.data(), "Count", buf, sizeof buf));
    EXPECT_STREQ(buf, "42");
    // Room for four characters and the NUL. The longer value is cut to "with" and the call still
    // answers TRUE.
    char small[5];
    EXPECT_TRUE(VDBGetSummaryValue(table.data(), "Subject", small, sizeof small));
    EXPECT_STREQ(small, "with");
    EXPECT_FALSE(VDBGetSummaryValue(table.data(), "Missing", buf, sizeof buf));
}

TEST_F(SearchTest, SummaryBuffersAreReadWithinTheirLength) {
    // A table whose entry claims more bytes than the table holds.
    std::string bad(4 + 4 + 3, '\0');
    // The header is honest: 11 bytes, one item. The entry is not: a 3-byte name and a 500-byte
    // value, where nothing is left after "Abc".
    const ITEM_TABLE head{WORD(bad.size()), 1};
    const ITEM entry{3, 500};
    std::memcpy(&bad[0], &head, 4);
    std::memcpy(&bad[4], &entry, 4);
    std::memcpy(&bad[8], "Abc", 3);
    void *value = nullptr;
    WORD length = 0, type = 0;
    EXPECT_FALSE(VDBLocateSummaryValue(bad.data(), "Abc", &value, &length, &type));
    // Now the count lies: 1000 entries of 4 bytes cannot fit in a table of 8 bytes, which has room
    // for one after its header.
    const ITEM_TABLE many{8, 1000};
    std::memcpy(&bad[0], &many, 4);
    EXPECT_FALSE(VDBLocateSummaryValue(bad.data(), "Abc", &value, &length, &type));
    EXPECT_FALSE(VDBLocateSummaryValue(nullptr, "Abc", &value, &length, &type));
}

TEST_F(SearchTest, LargeSummariesAreCutToFitOneBuffer) {
    Note note = Note::Create(db());
    // Summary values of composite data are never refused, so they can pass 64K.
    const std::string chunk(30000, 'c');
    // Each value takes 30,000 bytes and a 2-byte type word. Two make 60,004, which a WORD length
    // can hold; a third would make 90,006, which it cannot.
    for (const char *name : {"One", "Two", "Three"})
        ASSERT_EQ(VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::strlen(name)), DATATYPE_COMPOSITE,
                                chunk.data(), DWORD(chunk.size())),
                  NOERROR);
    ASSERT_EQ(VDBItemAppend(note, ITEM_SUMMARY, "Last", 4, DATATYPE_COMPOSITE, "small", 5), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // Only this note has an item "Last", so the fixture's documents are not selected.
    Collector c = Search("SELECT @IsAvailable(Last)", NOTE_CLASS_DOCUMENT, SEARCH_SUMMARY);
    ASSERT_EQ(c.notes.size(), 1u);
    ITEM_TABLE head;
    std::memcpy(&head, c.notes[0].summary.data(), sizeof head);
    // The four are One, Two, Last and $UpdatedBy. A value that does not fit is left out whole, and
    // the items after it are still tried.
    EXPECT_EQ(head.Items, 4u)
        << "the third big value does not fit; \"$UpdatedBy\" and the small one after it do";
    EXPECT_EQ(SummaryText(c.notes[0].summary, "Three"), "<none>");
    EXPECT_EQ(SummaryText(c.notes[0].summary, "Last"), "small");
}

TEST_F(SearchTest, CallbackStatusEndsTheSearch) {
    Collector c;
    // Collect answers ERR_BAD_PARAMETER at the first note. VDBSearch must hand that status back
    // and deliver none of the other three.
    c.stopAfter = 1;
    EXPECT_EQ(
        VDBSearch(db(), NULLHANDLE, nullptr, SEARCH_ALL_NOTES, NOTE_CLASS_ALL, nullptr, Collect, &c, nullptr),
        ERR_BAD_PARAMETER);
    EXPECT_EQ(c.notes.size(), 1u);
    // Here the same status comes from VDBSearch itself, which refuses a null callback.
    EXPECT_EQ(VDBSearch(db(), NULLHANDLE, nullptr, 0, NOTE_CLASS_ALL, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
}

TEST_F(SearchTest, SinceLimitsTheSearchToLaterChanges) {
    // Puts a clear gap between the fixture's stores and the time this search reports, so that none
    // of them counts as later than since.
    usleep(20000);
    TIMEDATE since{};
    Collector all;
    // The time written to since by this search is the lower limit of the next one, which is how a
    // caller picks up only what changed between two searches.
    ASSERT_EQ(VDBSearch(db(), NULLHANDLE, nullptr, 0, NOTE_CLASS_ALL, nullptr, Collect, &all, &since),
              NOERROR);
    EXPECT_EQ(all.notes.size(), 4u);
    usleep(20000);
    Note note;
    ASSERT_EQ(note.Open(db(), beta_), NOERROR);
    // Storing the note again is enough to make it modified, even with no item changed.
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(IDs(Search("", NOTE_CLASS_ALL, SEARCH_ALL_NOTES, &since)), std::vector<NOTEID>{beta_});
    // A time with all bits set sets no limit, so all four notes come back.
    const TIMEDATE wildcard{{0xFFFFFFFF, 0xFFFFFFFF}};
    EXPECT_EQ(Search("", NOTE_CLASS_ALL, SEARCH_ALL_NOTES, &wildcard).notes.size(), 4u);
}

TEST_F(SearchTest, FormulaErrorsStopNothingButBadCodeIsRefused) {
    // Subject * 2 fails on text; the note is simply not selected.
    StoreDocument(db(), {{"Subject", "7"}});
    // If the text "7" were converted to a number, 7 * 2 = 14 would select the note. Search also
    // checks that VDBSearch still answers NOERROR.
    EXPECT_EQ(Search("SELECT Subject * 2 = 14", NOTE_CLASS_DOCUMENT).notes.size(), 0u);

    // A valid memory block whose bytes are not formula code, unlike 424242 below, which is no
    // block handle at all. Both are refused before a note is delivered.
    DHANDLE garbage = Block(std::string(64, '\x33'));
    Collector c;
    EXPECT_NE(VDBSearch(db(), garbage, nullptr, 0, NOTE_CLASS_ALL, nullptr, Collect, &c, nullptr), NOERROR);
    EXPECT_TRUE(c.notes.empty());
    OSMemFree(garbage);
    EXPECT_EQ(VDBSearch(db(), 424242, nullptr, 0, NOTE_CLASS_ALL, nullptr, Collect, &c, nullptr),
              ERR_BAD_HANDLE);
}

TEST_F(SearchTest, FieldsWrittenBySearchFormulasAreNotStored) {
    Collector c = Search("FIELD Subject := \"changed\"; SELECT @All", NOTE_CLASS_DOCUMENT, SEARCH_SUMMARY);
    ASSERT_EQ(c.notes.size(), 2u);
    // The first note is alpha_, as matches come in note ID order.
    EXPECT_EQ(SummaryText(c.notes[0].summary, "Subject"), "alpha") << "the summary shows the note as stored";
    Note note;
    ASSERT_EQ(note.Open(db(), alpha_), NOERROR);
    // Skips the type word at the front of the value.
    EXPECT_EQ(Value(note, "Subject").substr(2), "alpha");
}

// The callback stores a later note while the search runs: that note is then
// modified after the search's @Now, which only a fixed @Now can show.
struct Toucher {
    DBHANDLE db;
    NOTEID later;
    std::vector<NOTEID> delivered;
};

STATUS TouchLater(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    auto *t = static_cast<Toucher *>(param);
    t->delivered.push_back(match->NoteID);
    // Only the first delivery touches the other note. The pause moves its new modified time
    // clearly past the start of the search, and a failed open or update is returned so that it
    // ends the search and fails the test.
    if (t->delivered.size() == 1) {
        usleep(30000);
        NOTEHANDLE note = NULLHANDLE;
        STATUS status = VDBNoteOpen(t->db, t->later, 0, &note);
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
        return status;
    }
    return NOERROR;
}

TEST_F(SearchTest, NowIsOneInstantForTheWholeSearch) {
    // Alpha is selected by its subject and comes first; its callback stores beta about 30 ms
    // later. Beta can match only through @Modified > @Now, so it is delivered only if @Now stays
    // at the search's start. Taken afresh for each note, @Now would be later than beta's change
    // and beta would be missing.
    DHANDLE code = Compile("SELECT Subject = \"alpha\" | @Modified > @Now");
    Toucher t{db(), beta_, {}};
    ASSERT_EQ(VDBSearch(db(), code, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, TouchLater, &t, nullptr),
              NOERROR);
    EXPECT_EQ(t.delivered, (std::vector<NOTEID>{alpha_, beta_}));
    OSMemFree(code);
}

TEST_F(SearchTest, DirectorySearchListsDatabaseFiles) {
    fs::create_directory(Dir().File("sub"));
    { Db nested("sub/nested.vdb"); }
    { Db templ("plan.vtf"); }
    // Listed all the same, so the listing must not depend on the file opening as a database.
    std::ofstream(Dir().File("broken.vdb")) << "not a database";
    std::ofstream(Dir().File("notes.txt")) << "not listed";

    DBHANDLE dir = NULLHANDLE;
    // An empty path opens the data directory itself, and searching that handle yields files
    // instead of notes.
    ASSERT_EQ(VDBDbOpen("", &dir), NOERROR);
    struct Case {
        WORD fileType;
        std::vector<std::string> paths;
    } cases[] = {
        {FILE_TYPE_DATABASE, {"broken.vdb", "search.vdb"}},
        {FILE_TYPE_TEMPLATE, {"plan.vtf"}},
        {FILE_TYPE_ANY, {"broken.vdb", "plan.vtf", "search.vdb"}},
        {FILE_TYPE_DATABASE | FILE_TYPE_RECURSE, {"broken.vdb", "search.vdb", "sub/nested.vdb"}},
    };
    for (const Case &c : cases) {
        Collector found;
        // With SEARCH_FILETYPE the class mask argument carries the file type. Paths are expected
        // in sorted order, relative to the data directory.
        ASSERT_EQ(VDBSearch(dir, NULLHANDLE, nullptr, SEARCH_SUMMARY | SEARCH_FILETYPE, c.fileType, nullptr,
                            Collect, &found, nullptr),
                  NOERROR);
        std::vector<std::string> paths;
        for (const Delivered &d : found.notes) {
            paths.push_back(SummaryText(d.summary, "$Path"));
            void *info = nullptr;
            WORD length = 0, type = 0;
            ASSERT_TRUE(VDBLocateSummaryValue(d.summary.data(), "$Info", &info, &length, &type));
            EXPECT_EQ(type, DATATYPE_TEXT);
            // Must hold before the last byte is read: a length of 0 would index before the value.
            ASSERT_GE(length, 1u);
            EXPECT_EQ(static_cast<const char *>(info)[length - 1], '\0') << "$Info carries its NUL";
        }
        EXPECT_EQ(paths, c.paths) << std::hex << c.fileType;
    }
    Collector none;
    EXPECT_EQ(VDBSearch(dir, NULLHANDLE, nullptr, SEARCH_SUMMARY, 0x0009, nullptr, Collect, &none, nullptr),
              ERR_BAD_PARAMETER);
    VDBDbClose(dir);
}

// VDBComputeEvaluate with a note handle reads and writes the open note.
TEST_F(SearchTest, FormulasEvaluateOnOpenNotes) {
    Note note;
    ASSERT_EQ(note.Open(db(), alpha_), NOERROR);
    // Two statements: the first writes a field into the note, the last gives the result, true only
    // if the note has a unique ID and a Form item.
    DHANDLE code = Compile("FIELD Copy := Subject + \"!\"; @DocumentUniqueID != \"\" & @IsAvailable(Form)");
    const void *p = OSLockObject(code);
    DHANDLE compute = NULLHANDLE;
    ASSERT_EQ(VDBComputeStart(0, p, &compute), NOERROR);
    OSUnlockObject(code);
    DHANDLE result = NULLHANDLE;
    WORD resultLength = 0;
    // The flags start at 9 and changed at 0, so the expected 0, 0 and 1 can only come from the
    // call.
    DWORD flag1 = 9, flag2 = 9, changed = 0;
    ASSERT_EQ(VDBComputeEvaluate(compute, note, &result, &resultLength, &flag1, &flag2, &changed), NOERROR);
    EXPECT_EQ(flag1, 0u);
    EXPECT_EQ(flag2, 0u);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(Value(note, "Copy").substr(2), "alpha!");
    double truth = 0;
    // The number follows the 2-byte type word, so it is copied out and not read through a double
    // pointer that might be misaligned.
    std::memcpy(&truth, static_cast<char *>(OSLockObject(result)) + 2, sizeof truth);
    OSUnlockObject(result);
    EXPECT_EQ(truth, 1.0);
    // The result block is the caller's to free; leaving it would fail the block count in TearDown.
    OSMemFree(result);
    EXPECT_EQ(VDBComputeEvaluate(compute, 4242, &result, &resultLength, nullptr, nullptr, nullptr),
              ERR_BAD_HANDLE);
    VDBComputeStop(compute);
    OSMemFree(code);
    // The change is the open note's until it is stored.
    Note stored;
    ASSERT_EQ(stored.Open(db(), alpha_), NOERROR);
    // Value answers "" for an absent item, so the second handle does not see the field yet.
    EXPECT_EQ(Value(stored, "Copy"), "");
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // Open closes the old handle first, so this reads the document afresh after the update.
    ASSERT_EQ(stored.Open(db(), alpha_), NOERROR);
    EXPECT_EQ(Value(stored, "Copy").substr(2), "alpha!");
}

// A fast platform clock ages documents: a search on @Modified sees them
// grow old in a fraction of real time.
class AgingTest : public StorageTest {
protected:
    // The base SetUp writes this into folio.ini before it starts the platform, which then counts
    // 2,000 seconds for each real one.
    std::string ExtraIni() const override { return "FolioClockRate=2000\n"; }
};

TEST_F(AgingTest, FastClockAgesDocuments) {
    // A local handle, closed when the test body ends and so before TearDown counts the blocks.
    Db db("aging.vdb");
    const NOTEID id = StoreDocument(db, {{"Subject", "old soon"}});
    // An hour of platform time is 1.8 s real: room for a slow, loaded
    // machine between the store and the first search.
    DHANDLE code = Compile("SELECT @Now - @Modified > 3600");
    Collector c;
    ASSERT_EQ(VDBSearch(db, code, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collect, &c, nullptr), NOERROR);
    EXPECT_TRUE(c.notes.empty()) << "just written";
    usleep(2000000); // 2 s real is 4,000 s of platform time
    // The collector can be reused only because the first search left it empty.
    ASSERT_EQ(VDBSearch(db, code, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collect, &c, nullptr), NOERROR);
    EXPECT_EQ(IDs(c), std::vector<NOTEID>{id});
    OSMemFree(code);
}

} // namespace
