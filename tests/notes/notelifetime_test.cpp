// When an open note body goes: its item bodies refer back to it, so a body
// that nothing outside holds any more must still be closed (its platform
// note with it) and freed, while anything a program still holds of the note
// keeps it open.
#include <functional>
#include <memory>

#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnotea.h"
#include "notes_fixture.h"

namespace notetest {
namespace {

class NoteLifetimeTest : public NotesTest {
protected:
    NOTEID Document() {
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "kept"},
                                               {"Tags", DATATYPE_TEXT_LIST, TextList({"a", "b"})}});
    }
    // Asks the platform instead of closing, which would close a note the
    // library still holds.
    static bool IsPlatformNoteOpen(NOTEHANDLE note) {
        NOTEID id = 0;
        return VDBNoteGetInfo(note, NOTE_INFO_ID, &id) == NOERROR;
    }
    static uint32_t HeapBlocks() { return KVDebugMemoryGetAllocatedBlockCount(); }
};

TEST_F(NoteLifetimeTest, LettingGoOfTheLastHandleClosesAndFreesTheNote) {
    const NOTEID id = Document();
    const NOTEID other = Document();
    struct {
        const char *how;
        std::function<void(std::unique_ptr<KVNote> &)> letGo;
    } cases[] = {
        {"destroyed", [](std::unique_ptr<KVNote> &note) { note.reset(); }},
        {"assigned a null body",
         [](std::unique_ptr<KVNote> &note) { *note = static_cast<KVNoteBody *>(nullptr); }},
        {"assigned another open note", [&](std::unique_ptr<KVNote> &note) { *note = OpenNote(other); }},
        {"assigned a new body",
         [&](std::unique_ptr<KVNote> &note) {
             KVSTATUS status = KVNOERROR;
             *note = new KVNoteBody(Db(), KVNOTETYPE_DOCUMENT, &status);
             EXPECT_EQ(KVNOERROR, status);
         }},
    };
    for (const auto &c : cases) {
        const uint32_t blocks = HeapBlocks();
        NOTEHANDLE platform = 0;
        {
            auto note = std::make_unique<KVNote>(OpenNote(id));
            platform = note->GetNoteHandle(1);
            ASSERT_EQ(2u + 1, note->GetItemCount()) << c.how;
            c.letGo(note);
            EXPECT_FALSE(IsPlatformNoteOpen(platform)) << c.how;
        }
        EXPECT_EQ(blocks, HeapBlocks()) << c.how;
    }
}

TEST_F(NoteLifetimeTest, WhatAProgramStillHoldsKeepsTheNoteOpenUntilItGoes) {
    const NOTEID id = Document();
    // Each case takes something from the open note and answers a check that
    // it still works once the note handle is gone.
    struct {
        const char *holder;
        std::function<std::function<void()>(KVNote &)> take;
    } cases[] = {
        {"an item handle",
         [](KVNote &note) {
             auto subject = std::make_shared<KVText>();
             EXPECT_EQ(KVNOERROR, note.GetItem("Subject", subject.get()));
             return [subject] {
                 EXPECT_EQ("Subject", Str(subject->GetName()));
                 EXPECT_EQ("kept", Str(KVString((*subject)[0])));
             };
         }},
        {"an item array",
         [](KVNote &note) {
             auto items = std::make_shared<KVItemArray>();
             EXPECT_EQ(KVNOERROR, note.GetItems(items.get()));
             return [items] { EXPECT_EQ("Tags", Str((*items)[1].GetName())); };
         }},
        {"a list entry",
         [](KVNote &note) {
             KVText tags;
             EXPECT_EQ(KVNOERROR, note.GetItem("Tags", &tags));
             auto entry = std::make_shared<KVTextElement>(tags[1]);
             return [entry] { EXPECT_EQ("b", Str(KVString(*entry))); };
         }},
        {"a copy of the note handle",
         [](KVNote &note) {
             auto copy = std::make_shared<KVNote>(note);
             return [copy] { EXPECT_EQ(2u + 1, copy->GetItemCount()); };
         }},
    };
    for (const auto &c : cases) {
        const uint32_t blocks = HeapBlocks();
        NOTEHANDLE platform = 0;
        std::function<void()> stillWorks;
        {
            KVNote note = OpenNote(id);
            platform = note.GetNoteHandle(1);
            stillWorks = c.take(note);
        }
        EXPECT_TRUE(IsPlatformNoteOpen(platform)) << c.holder;
        stillWorks();
        stillWorks = nullptr;
        EXPECT_FALSE(IsPlatformNoteOpen(platform)) << c.holder;
        EXPECT_EQ(blocks, HeapBlocks()) << c.holder;
    }
}

TEST_F(NoteLifetimeTest, ANoteDroppedWithoutCloseIsClosedAsCloseWouldClose) {
    // Marked to be deleted on closing: dropping the handle deletes it.
    const NOTEID id = Document();
    {
        KVNote note = OpenNote(id);
        note.GetNoteBody()->SetDeleteOnClose(1);
    }
    EXPECT_EQ(ERR_NOTE_DELETED, VDBDbGetNoteInfo(DbHandle(), id, nullptr, nullptr, nullptr));
    // The body left its database's list: closing the database meets it no
    // more, and a note not marked stays.
    const NOTEID kept = Document();
    { KVNote note = OpenNote(kept); }
    ASSERT_EQ(KVNOERROR, db_.Close());
    ASSERT_EQ(KVNOERROR, db_.Open());
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(DbHandle(), kept, nullptr, nullptr, nullptr));
}

TEST_F(NoteLifetimeTest, ABodyIsNotClosedBeforeAHandleHasTakenIt) {
    // Code that builds a body (a memo writes its items) may use item handles
    // on it before handing it out; meanwhile nothing but its items holds it.
    const uint32_t blocks = HeapBlocks();
    KVSTATUS status = KVNOERROR;
    KVDocumentBody *body = new KVDocumentBody(Db(), &status, KVMAILMSGTYPE_MEMO);
    ASSERT_EQ(KVNOERROR, status);
    {
        KVText form;
        ASSERT_EQ(KVNOERROR, body->GetItem("Form", &form));
        EXPECT_EQ("Memo", Str(KVString(form[0])));
    }
    ASSERT_TRUE(body->IsOpen());
    const NOTEHANDLE platform = body->GetNoteHandle();
    {
        KVDocument memo;
        memo = body;
        EXPECT_TRUE(memo.HasItem("Body"));
    }
    // Taken and let go: now it closes.
    EXPECT_FALSE(IsPlatformNoteOpen(platform));
    EXPECT_EQ(blocks, HeapBlocks());
}

TEST_F(NoteLifetimeTest, ANoteTakenFromAnArrayClosesOnceTheArrayAndEveryHandleLetGo) {
    const NOTEID id = Document();
    // The array keeps the body its note opened, so indexing the note again
    // gives the open body; once neither the array nor a handle is left,
    // nothing but the body's own items holds it.
    struct {
        const char *order;
        bool arrayFirst;
    } cases[] = {{"array let go first", true}, {"note let go first", false}};
    for (const auto &c : cases) {
        const uint32_t blocks = HeapBlocks();
        NOTEHANDLE platform = 0;
        {
            auto array = std::make_unique<KVNoteArray>(db_);
            ASSERT_EQ(KVNOERROR, array->Add(id)) << c.order;
            auto note = std::make_unique<KVNote>((*array)[0]);
            ASSERT_EQ(KVNOERROR, note->Open(0)) << c.order;
            ASSERT_EQ(2u + 1, note->GetItemCount()) << c.order;
            platform = note->GetNoteHandle(1);
            if (c.arrayFirst) {
                array.reset();
                EXPECT_TRUE(IsPlatformNoteOpen(platform)) << c.order;
                EXPECT_EQ(2u + 1, note->GetItemCount()) << c.order;
                note.reset();
            } else {
                KVNoteBody *body = note->GetNoteBody();
                note.reset();
                EXPECT_TRUE(IsPlatformNoteOpen(platform)) << c.order;
                {
                    KVNote again = (*array)[0];
                    EXPECT_EQ(body, again.GetNoteBody()) << c.order;
                    EXPECT_TRUE(again.IsOpen()) << c.order;
                }
                EXPECT_TRUE(IsPlatformNoteOpen(platform)) << c.order;
                array.reset();
            }
            EXPECT_FALSE(IsPlatformNoteOpen(platform)) << c.order;
        }
        EXPECT_EQ(blocks, HeapBlocks()) << c.order;
    }
}

} // namespace
} // namespace notetest
