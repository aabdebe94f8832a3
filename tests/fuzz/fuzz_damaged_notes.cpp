// Fuzz target: notes the library itself made, in every family a user keeps
// in a database (a document holding every kind of rich-text object and
// values of every type, a mail memo, a calendar entry, the calendar profile,
// a form with fields (one in a table's cell), a subform and a shared field
// and an action bar, a subform, a shared field, a page, a frameset, a
// navigator, an outline, a script library, an image resource, an applet
// resource, a formula agent and a simple-action agent, a view with an action
// bar, the access list), with their stored values damaged by structure.
//
// Input: the first byte picks the note; then steps of four bytes each: the
// item (among the note's items), the kind of damage and two parameters.
// Damage: values cut short, counts, lengths and record lengths that lie,
// composite records dropped, doubled, swapped, cut or given another
// record's signature, odd lengths, other data types, an item split in two
// at a record or given twice, an item dropped. A step whose kind byte is
// 240 or more damages a file beside the database instead (DamageFile):
// bytes of the document's large attachment flipped in the object file,
// after which every reading of that attachment must answer its own bytes
// or the damaged status, and once they are put back, its bytes again.
//
// The damaged values are stored through the platform in place of the note's
// own (the store may refuse them: then nothing else happens), and the note
// is driven as a user would: opened by its family, read through its
// getters, saved with no change, opened again and read, edited, saved,
// opened and read, and saved with no change again. Checked: no step may
// crash, read out of bounds or hang; a save with no change keeps every
// item's bytes; a rich-text item nobody changed answers its stored bytes
// through the item interface, once its tree is built too; what loads after
// a save is what loaded before it; an edit changes nothing it did not touch. The note is then given its own values
// back for the next input.
//
// Inputs whose first byte is 0xF8 or more drive a database file of their own
// instead (CompanionInput): steps of two bytes store, change and delete
// documents, keep a copy of the file's log, close and reopen it, and put
// beside the closed file a log kept earlier, another file's log or another
// file's rollback journal before opening it again, or leave what a writer
// killed after a checkpoint leaves, with a kept copy of the log it still
// used (fewer frames than were copied) put back. Checked after every open:
// every document reads as last committed, or the open or a read answers
// the damaged status; never other content.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/kvapi.h"

namespace {

using fuzzsupport::Check;

// ---- The notes the inputs start from -------------------------------------

enum Family {
    kDocument,
    kMemo,
    kAppointment,
    kCalendarProfile,
    kForm,
    kSubform,
    kSharedField,
    kPage,
    kFrameset,
    kNavigator,
    kOutline,
    kScriptLibrary,
    kImage,
    kApplet,
    kFormulaAgent,
    kSimpleAgent,
    kView,
    kAccessList,
    kFamilies
};

const char *const kFamilyNames[kFamilies] = {
    "document",     "memo",   "appointment",   "calendar profile", "form",    "subform",
    "shared field", "page",   "frameset",      "navigator",        "outline", "script library",
    "image",        "applet", "formula agent", "simple agent",     "view",    "access list"};

struct Templates {
    KVDatabase db;
    NOTEID ids[kFamilies] = {};
};

// The note made for a family, 0 when making it failed (the family is then
// left out; the failure is told once).
template <class Make> void MakeOne(Templates &t, Family family, Make make) {
    try {
        t.ids[family] = make();
    } catch (KVSTATUS status) {
        std::fprintf(stderr, "fuzz_damaged_notes: no %s (0x%08X)\n", kFamilyNames[family], status);
    }
}

void Throw(KVSTATUS status) {
    if (status != KVNOERROR && KVIsError(status))
        throw status;
}

// Every kind of rich-text object the library makes, in one item.
void FillBody(KVRichText &rt, KVDatabase &db, const std::string &dir) {
    Throw(rt.Append(KVString("First paragraph of text\nA second one with a link and a pop-up."), 1));
    KVRTCursor start, end;
    rt.GetCursor(&start);
    if (start.GotoFirst("link") == KVNOERROR) {
        end = start + 4u;
        KVURLLink url;
        Throw(rt.CreateURLLink(KVString("http://example.com/"), &start, &end, &url));
    }
    rt.GetCursor(&start);
    if (start.GotoFirst("pop-up") == KVNOERROR) {
        end = start + 6u;
        KVTextPopup popup;
        Throw(rt.CreateTextPopup(KVString("Shown on a click"), &start, &end, &popup));
    }
    rt.GetEndCursor(&end);
    KVTable table;
    Throw(rt.CreateTable(2, 3, &end, &table));
    rt.GetEndCursor(&end);
    KVHorizontalRule rule;
    Throw(rt.CreateHorizontalRule(50.0, 0.1, &end, &rule));
    rt.GetEndCursor(&end);
    KVButton button;
    Throw(rt.CreateButton(KVString("Press"), KVFormula("@Now"), &end, &button));
    rt.GetEndCursor(&end);
    KVComputedText computed;
    Throw(rt.CreateComputedText(KVFormula("@UserName"), &end, &computed));
    rt.GetEndCursor(&end);
    KVRTJavaApplet applet;
    Throw(rt.CreateJavaApplet(KVString("Clock.class"), KVString("A clock"), KVString("Clock.class"),
                              KVString(dir.c_str()), &end, &applet));
    rt.GetEndCursor(&end);
    KVAnchorLocation anchor;
    Throw(rt.CreateAnchorLocation(KVString("here"), &end, &anchor));
    rt.GetEndCursor(&end);
    KVDatabaseLink link;
    Throw(rt.CreateDatabaseLink(db, &end, &link));
    const std::string path = dir + "/attached.txt";
    std::ofstream(path) << "The attached file's bytes.\n";
    rt.GetEndCursor(&end);
    KVRTAttachment attachment;
    Throw(rt.CreateAttachment(KVString(path.c_str()), &end, &attachment));
    Throw(rt.Append(KVString("Last paragraph."), 1));
    rt.GetCursor(&start);
    if (start.GotoFirst("Last") == KVNOERROR) {
        rt.GetEndCursor(&end);
        KVSection section;
        Throw(rt.CreateStringSection(KVString("Folded"), &start, &end, &section));
    }
}

// Values of every other type, empty ones too.
void AddValues(KVNote &note) {
    KVText one, list, emptyList;
    Throw(note.CreateItem("Subject", &one, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME));
    Throw(one.Append("A subject"));
    Throw(note.CreateItem("Categories", &list, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME));
    Throw(list.Append("red"));
    Throw(list.Append("green"));
    Throw(list.Append("blue"));
    KVNumbers number, numbers, emptyNumber;
    Throw(note.CreateItem("Amount", &number, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME));
    Throw(number.Append(42.5));
    Throw(note.CreateItem("Amounts", &numbers, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    Throw(numbers.Append(1.0));
    Throw(numbers.Append(2.0));
    Throw(note.CreateItem("Nothing", &emptyNumber, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    KVDatetimes when, emptyTime;
    Throw(note.CreateItem("When", &when, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME));
    Throw(when.Append(fuzzsupport::SessionHolder()->GetCurrentDatetime()));
    Throw(note.CreateItem("Never", &emptyTime, 0, KVITEMOPTION_REPLACE_SAME_NAME));
}

KVActions BarOf(int count) {
    KVActions bar;
    for (int i = 0; i < count; ++i) {
        const std::string title = "Action " + std::to_string(i);
        Throw(bar.Append(KVAction(KVString(title.c_str()), KVFormula("@Command([FileSave])"))));
    }
    return bar;
}

template <class Handle> NOTEID SaveAndClose(Handle &handle) {
    KVNote &note = handle;
    Throw(note.Save(0));
    const NOTEID id = note.GetNoteID();
    note.Close();
    return id;
}

// Calls fn with the body of a form, subform or page (opened as its family):
// the subform's body class is its own, the others share the form's.
template <class Fn> KVSTATUS OnDesignBody(const KVNote &note, Fn fn) {
    KVNoteBody *body = note.GetNoteBody();
    if (body == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (body->GetClassID() == KVCLASSID_SubformBody)
        return fn(static_cast<KVSubformBody *>(body));
    if (body->GetClassID() == KVCLASSID_FormBody || body->GetClassID() == KVCLASSID_PageBody)
        return fn(static_cast<KVFormBody *>(body));
    return KVERR_NOTE_MISMATCH;
}

KVSTATUS DesignBodyOf(const KVNote &note, KVRichText *rt) {
    return OnDesignBody(note, [&](auto *body) {
        if constexpr (std::is_same_v<decltype(body), KVSubformBody *>)
            return body->GetSubformBody(rt);
        else
            return body->GetFormBody(rt);
    });
}
KVSTATUS DesignBarOf(const KVNote &note, KVActions *bar) {
    return OnDesignBody(note, [&](auto *body) { return body->GetActions(bar); });
}
KVSTATUS SetDesignBar(const KVNote &note, const KVActions &bar) {
    return OnDesignBody(note, [&](auto *body) { return body->SetActions(bar); });
}

// ---- An attachment kept in the object file -----------------------------------
//
// The document also holds a file larger than its first MiB, whose further
// bytes lie in the object file beside the database; its object is held for
// the life of the file, so a deletion of the attachment (an edit) leaves
// it for the next input, whose note gets its values back.

constexpr size_t kMiB = 1u << 20;
constexpr const char *kLargeName = "large.bin";

const std::string &LargeContent() {
    static const std::string content = [] {
        std::string bytes(2 * kMiB + 300 * 1024, '\0');
        uint32_t x = 2463534242u;
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }();
    return content;
}

void AttachLargeFile(KVDocument &doc, KVDatabase &db, const std::string &dir) {
    const std::string path = dir + "/" + kLargeName;
    std::ofstream(path, std::ios::binary) << LargeContent();
    KVAttachment file;
    Throw(doc.CreateAttachment(KVString(path.c_str()), KVString(kLargeName), 0, &file)); // stored as it is
    const DWORD object = file.GetAttachmentBody()->GetStorageElement().GetStorageID();
    Check(VDBDbHoldObject(db.GetDatabaseBody()->GetDbHandle(), object) == NOERROR,
          "the large file's object held");
}

// The notes are made once, in a database of their own; made anew (in a new
// file) only when a damaged access list took the user's own rights.
Templates *made = nullptr;
int files = 0;

Templates &TemplatesOnce() {
    if (made != nullptr)
        return *made;
    fuzzsupport::StartSessionOnce("fuzz_damaged_notes");
    made = new Templates;
    KVFolioSession &session = *fuzzsupport::SessionHolder();
    const std::string file = "damaged" + std::to_string(files++) + ".vdb";
    const std::string dir = fuzzsupport::Directory();
    std::ofstream(dir + "/Clock.class") << "not really a class file";
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    try {
        session.SetEnvironmentString("MailFile", file.c_str());
        Check(session.CreateDatabaseFromTemplate("mail.vtf", "", file.c_str(), "", &made->db) == KVNOERROR,
              "database made from the mail template");
        // Later writes delay their commit: durable enough for a fuzz run,
        // and far faster.
        made->db.Close();
        Check(!KVIsError(made->db.Open(KVDBOPEN_DELAY_COMMIT, KVString(""))), "database opened");
    } catch (KVSTATUS) {
        Check(false, "database made");
    }
    KVDatabase &db = made->db;
    // No ID file here to sign design notes with.
    db.GetDatabaseBody()->SetSignDesignNotes(0);
    Templates &t = *made;

    MakeOne(t, kSubform, [&] {
        KVSubform subform;
        Throw(db.CreateSubform(KVString("Footer"), &subform));
        KVRichText body;
        Throw(DesignBodyOf(subform, &body));
        Throw(body.Append(KVString("Footer text"), 1));
        KVFormField field;
        KVRTCursor end;
        body.GetEndCursor(&end);
        Throw(body.CreateFormField(KVString("Signed"), KVRTTYPE_TEXTFIELD, &end, &field));
        Throw(subform.SetActions(BarOf(2)));
        return SaveAndClose(subform);
    });
    MakeOne(t, kSharedField, [&] {
        KVSharedField shared;
        Throw(db.CreateSharedField(KVString("Owner"), KVRTTYPE_TEXTFIELD, &shared));
        return SaveAndClose(shared);
    });
    MakeOne(t, kForm, [&] {
        KVForm form;
        Throw(db.CreateForm(KVString("Order|O"), &form));
        KVRichText body;
        Throw(form.GetFormBody(&body));
        Throw(body.Append(KVString("Customer: "), 1));
        KVRTCursor end;
        KVFormField field;
        body.GetEndCursor(&end);
        Throw(body.CreateFormField(KVString("Customer"), KVRTTYPE_TEXTFIELD, &end, &field));
        body.GetEndCursor(&end);
        Throw(body.CreateFormField(KVString("Quantity"), KVRTTYPE_NUMBERFIELD, &end, &field));
        body.GetEndCursor(&end);
        Throw(body.CreateFormField(KVString("Due"), KVRTTYPE_TIMEFIELD, &end, &field));
        // A table holding a field in one cell and text in another.
        body.GetEndCursor(&end);
        KVTable table;
        Throw(body.CreateTable(2, 3, &end, &table));
        KVTableCell cell = table(0, 1);
        KVRTCursor inCell;
        Throw(cell.GetCursor(&inCell));
        Throw(body.CreateFormField(KVString("Price"), KVRTTYPE_NUMBERFIELD, &inCell, &field));
        cell = table(1, 2);
        Throw(cell.GetCursor(&inCell));
        Throw(cell.Insert(KVString("Total"), &inCell, 0));
        body.GetEndCursor(&end);
        KVRTSubform subform;
        Throw(body.CreateRTSubform(KVString("Footer"), &end, &subform));
        body.GetEndCursor(&end);
        KVFormField shared;
        Throw(body.InsertSharedField(KVString("Owner"), &end, &shared));
        Throw(form.SetActions(BarOf(9)));
        return SaveAndClose(form);
    });
    MakeOne(t, kPage, [&] {
        KVPage page;
        Throw(db.CreatePage(KVString("Welcome"), &page));
        KVRichText body;
        Throw(DesignBodyOf(page, &body));
        FillBody(body, db, dir);
        Throw(page.SetActions(BarOf(3)));
        return SaveAndClose(page);
    });
    MakeOne(t, kDocument, [&] {
        KVDocument doc;
        Throw(db.CreateDocument(&doc, KVString("Order")));
        KVRichText body;
        Throw(doc.CreateItem("Body", &body, 0, KVITEMOPTION_REPLACE_SAME_NAME));
        FillBody(body, db, dir);
        Throw(body.Save());
        AddValues(doc);
        AttachLargeFile(doc, db, dir);
        return SaveAndClose(doc);
    });
    MakeOne(t, kMemo, [&] {
        KVMailMessage memo;
        Throw(session.CreateMailMessage(&memo));
        Throw(memo.SetRecipients(KVRECIPIENTTYPE_PRIMARY, KVString("Ada Lovelace, Charles Babbage")));
        Throw(memo.SetSubject(KVString("The engine")));
        KVRichText body;
        Throw(memo.GetBody(&body));
        Throw(body.Append(KVString("Please look at the drawings."), 1));
        Throw(body.Save());
        return SaveAndClose(memo);
    });
    MakeOne(t, kAppointment, [&] {
        KVCalendar calendar;
        Throw(session.GetCalendar(&calendar, "", "", ""));
        KVDatetime begin = session.GetCurrentDatetime(), end;
        end = begin;
        end.AdjustTime(1, 0, 0, 0);
        KVDatetimeRange range;
        range.SetBegin(begin);
        range.SetEnd(end);
        KVCalendarEntry entry;
        Throw(calendar.CreateEntry(range, KVString("Review"), KVCALENTRYTYPE_APPOINTMENT, &entry));
        Throw(entry.SetIsPenciledIn(1));
        Throw(entry.SetIsPrivate(1));
        return SaveAndClose(entry);
    });
    MakeOne(t, kCalendarProfile, [&] {
        KVCalendarProfileDocument profile;
        Throw(db.OpenCalendarProfileDocument(KVString(""), &profile));
        Throw(profile.SetAppointmentOffsetMinutes(15));
        Throw(profile.SetCheckForConflicts(1));
        KVText days;
        Throw(days.Append("1"));
        Throw(days.Append("2"));
        Throw(profile.SetAvailableDays(days));
        Throw(profile.SaveProfile());
        NOTEID id = 0;
        VDBProfileEnum(
            db.GetDatabaseBody()->GetDbHandle(), "CalendarProfile", 15,
            [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID noteID) -> STATUS {
                *static_cast<NOTEID *>(context) = noteID;
                return NOERROR;
            },
            &id, 0);
        return id;
    });
    MakeOne(t, kFrameset, [&] {
        KVFrameSplitOptions options;
        KVFrameset frameset;
        Throw(db.CreateFrameset(KVString("Two panes"), options, &frameset));
        return SaveAndClose(frameset);
    });
    MakeOne(t, kNavigator, [&] {
        KVNavigator navigator;
        Throw(db.CreateNavigator(KVString("Map"), &navigator));
        return SaveAndClose(navigator);
    });
    MakeOne(t, kOutline, [&] {
        KVOutline outline;
        Throw(db.CreateOutline(KVString("Site"), &outline));
        return SaveAndClose(outline);
    });
    MakeOne(t, kScriptLibrary, [&] {
        KVScriptLibrary library;
        Throw(db.CreateScriptLibrary(KVString("Helpers"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
        return SaveAndClose(library);
    });
    MakeOne(t, kImage, [&] {
        KVImageResource image;
        Throw(db.CreateImage(KVString("Logo"), &image));
        return SaveAndClose(image);
    });
    MakeOne(t, kApplet, [&] {
        KVText files;
        Throw(files.Append("Clock.class"));
        KVAppletResource applet;
        Throw(db.CreateApplet(KVString("Clock"), KVString(dir.c_str()), files, &applet));
        return SaveAndClose(applet);
    });
    MakeOne(t, kFormulaAgent, [&] {
        KVAgent agent;
        Throw(db.CreateAgent(KVString("Bill"), 1, &agent));
        Throw(agent.SetFormula(KVFormula("FIELD Status := \"billed\""), KVAGENTFORMULATYPE_MODIFY));
        Throw(agent.SetComment(KVString("Marks orders billed")));
        return SaveAndClose(agent);
    });
    MakeOne(t, kSimpleAgent, [&] {
        KVSimpleModifyFieldAction modify;
        Throw(modify.SetFieldName(KVString("Status")));
        Throw(modify.SetValueString(KVString("review")));
        Throw(modify.SetReplaceField(1));
        KVSimpleActions list;
        Throw(list.Append(modify));
        Throw(list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ)));
        KVAgent agent;
        Throw(db.CreateAgent(KVString("Review"), 1, &agent));
        Throw(agent.SetSimpleActions(list));
        return SaveAndClose(agent);
    });
    MakeOne(t, kView, [&] {
        KVViewFolder view;
        Throw(db.CreateView(KVString("Orders"), &view));
        Throw(view.SetSelectionFormula(KVFormula("SELECT Form = \"Order\"")));
        Throw(view.SetActions(BarOf(4)));
        return SaveAndClose(view);
    });
    MakeOne(t, kAccessList, [&] {
        KVACL acl;
        Throw(db.GetACL(&acl));
        Throw(acl.CreateEntry(KVString("CN=Reader/O=Example"), KVACLLEVEL_READER, nullptr));
        Throw(acl.CreateRole(KVString("Auditor")));
        Throw(acl.Save());
        NOTEID id = 0;
        Check(VDBDbGetSpecialNoteID(db.GetDatabaseBody()->GetDbHandle(), NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL,
                                    &id) == NOERROR,
              "list note found");
        return id;
    });
    KVSetThrowAllErrors(previous);
    return t;
}

// ---- Stored items ----------------------------------------------------------

struct RawItem {
    std::string name;
    WORD flags = 0;
    std::string value; // type word first
    bool operator==(const RawItem &other) const {
        return name == other.name && flags == other.flags && value == other.value;
    }
};

DBHANDLE Handle() {
    return TemplatesOnce().db.GetDatabaseBody()->GetDbHandle();
}

// The note's stored items in note order; false when it does not open.
bool ReadStored(NOTEID id, std::vector<RawItem> *items, WORD *noteClass = nullptr) {
    items->clear();
    NOTEHANDLE note = 0;
    if (VDBNoteOpen(Handle(), id, 0, &note) != NOERROR)
        return false;
    if (noteClass != nullptr)
        VDBNoteGetInfo(note, NOTE_INFO_CLASS, noteClass);
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (status == NOERROR) {
        RawItem raw;
        char name[256] = {};
        WORD nameLength = 0;
        VDBItemQuery(note, item, name, sizeof name, &nameLength, &raw.flags, nullptr, nullptr, nullptr);
        raw.name.assign(name, nameLength);
        const char *p = static_cast<const char *>(OSLockBlock(value));
        raw.value.assign(p, length);
        OSUnlockBlock(value);
        items->push_back(std::move(raw));
        status = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
    }
    VDBNoteClose(note);
    return true;
}

// Gives the note exactly these items; the platform's status.
STATUS WriteStored(NOTEID id, const std::vector<RawItem> &items) {
    NOTEHANDLE note = 0;
    STATUS status = VDBNoteOpen(Handle(), id, 0, &note);
    if (status != NOERROR)
        return status;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    while (VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length) == NOERROR &&
           VDBItemDeleteByBLOCKID(note, item) == NOERROR) {
    }
    for (const RawItem &raw : items) {
        if (raw.value.size() < 2) {
            status = ERR_ITEM_VALUE_TOO_SHORT;
            break;
        }
        WORD dataType;
        std::memcpy(&dataType, raw.value.data(), 2);
        status = VDBItemAppend(note, raw.flags, raw.name.data(), static_cast<WORD>(raw.name.size()), dataType,
                               raw.value.data() + 2, static_cast<DWORD>(raw.value.size() - 2));
        if (status != NOERROR)
            break;
    }
    if (status == NOERROR)
        status = VDBNoteUpdate(note, UPDATE_NOCOMMIT);
    VDBNoteClose(note);
    return status;
}

// Items every store stamps anew, whatever the note holds.
bool Stamp(const std::string &name) {
    return name == "$UpdatedBy" || name == "$AssistVersion";
}

std::vector<RawItem> Unstamped(const std::vector<RawItem> &items) {
    std::vector<RawItem> kept;
    for (const RawItem &item : items)
        if (!Stamp(item.name))
            kept.push_back(item);
    return kept;
}

// The items of after whose names before has, stamps left out: a save may
// add items a family's note lacks (a form's body), never change or drop
// one it has.
std::vector<RawItem> Kept(const std::vector<RawItem> &before, const std::vector<RawItem> &after) {
    std::set<std::string> names;
    for (const RawItem &item : before)
        names.insert(item.name);
    std::vector<RawItem> kept;
    for (const RawItem &item : Unstamped(after))
        if (names.count(item.name) != 0)
            kept.push_back(item);
    return kept;
}

// The items of these names, in note order.
std::vector<RawItem> Named(const std::vector<RawItem> &items, const std::set<std::string> &names) {
    std::vector<RawItem> kept;
    for (const RawItem &item : items)
        if (names.count(item.name) != 0)
            kept.push_back(item);
    return kept;
}

// What an agent's edit of its comment never writes.
const std::set<std::string> kAgentKept = {"$AssistAction", "$AssistQuery"};

// ---- Damage ------------------------------------------------------------------

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Left(size_t n) const { return at_ + n <= size_; }
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

WORD WordAt(const std::string &s, size_t at) {
    return static_cast<WORD>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
void PutWord(std::string *s, size_t at, WORD word) {
    (*s)[at] = static_cast<char>(word & 0xFF);
    (*s)[at + 1] = static_cast<char>(word >> 8);
}

// The composite records of a value (type word first): offset and padded
// length of each, as the library reads their headers.
std::vector<std::pair<size_t, size_t>> Records(const std::string &value) {
    std::vector<std::pair<size_t, size_t>> records;
    size_t at = 2;
    while (at + 2 <= value.size()) {
        char header[6] = {};
        std::memcpy(header, value.data() + at, std::min<size_t>(6, value.size() - at));
        uint32_t length = 0;
        KVGetCDSignatureAndLength(header, &length);
        if (length < 2 || at + length > value.size())
            break;
        const size_t padded = length + (length & 1);
        records.emplace_back(at, std::min(padded, value.size() - at));
        at += padded;
    }
    return records;
}

const WORD kTypes[] = {0x0500, 0x0501, 0x0300, 0x0301, 0x0400, 0x0401, 0x0001, 0x0006, 0x0010, 0x0A40};

// Damages the items by one step (a step that fits no value does nothing).
void Damage(std::vector<RawItem> *items, uint8_t which, uint8_t kind, uint8_t a, uint8_t b) {
    if (items->empty())
        return;
    const size_t index = which % items->size();
    RawItem &item = (*items)[index];
    std::string &v = item.value;
    const size_t data = v.size() > 2 ? v.size() - 2 : 0;
    switch (kind % 10) {
    case 0: // cut short
        if (data != 0)
            v.resize(2 + (size_t(a) | (size_t(b) << 8)) % data);
        break;
    case 1: { // a word that lies: a count, a length
        if (data >= 2) {
            const size_t at = 2 + ((size_t(a) * 2) % (data - 1));
            const WORD old = WordAt(v, at);
            const WORD lie = b < 64    ? WORD(old + b)
                             : b < 128 ? WORD(old - (b - 63))
                             : b < 192 ? 0xFFFF
                                       : WORD(b);
            PutWord(&v, at, lie);
        }
        break;
    }
    case 2:
    case 3: { // a composite record dropped, doubled, swapped, cut, renamed
        const auto records = Records(v);
        if (records.empty())
            break;
        const size_t r = a % records.size();
        const auto [at, length] = records[r];
        switch (b % 6) {
        case 0:
            v.erase(at, length);
            break;
        case 1:
            v.insert(at, v.substr(at, length));
            break;
        case 2:
            if (r + 1 < records.size()) {
                const auto next = records[r + 1];
                const std::string first = v.substr(at, length), second = v.substr(next.first, next.second);
                v.replace(at, length + next.second, second + first);
            }
            break;
        case 3:
            v.erase(at + length / 2, length - length / 2);
            break;
        case 4: { // another record's signature
            const auto other = records[(r + 1 + b / 6) % records.size()];
            v[at] = v[other.first];
            if (static_cast<uint8_t>(v[at + 1]) == 0xFF || static_cast<uint8_t>(v[other.first + 1]) == 0xFF)
                v[at + 1] = v[other.first + 1];
            break;
        }
        default: // the record's length made odd
            if (length >= 4 && static_cast<uint8_t>(v[at + 1]) == 0xFF)
                PutWord(&v, at + 2, WORD(WordAt(v, at + 2) | 1));
            else if (length >= 2)
                v[at + 1] = static_cast<char>(v[at + 1] | 1);
            break;
        }
        break;
    }
    case 4: // another data type
        if (v.size() >= 2)
            PutWord(&v, 0, kTypes[a % (sizeof kTypes / sizeof kTypes[0])]);
        break;
    case 5: { // split in two items of the name, at a record or a byte
        const auto records = Records(v);
        size_t cut = 2 + (data != 0 ? a % data : 0);
        if (!records.empty())
            cut = records[a % records.size()].first;
        if (cut > 2 && cut < v.size()) {
            RawItem rest = item;
            rest.value = v.substr(0, 2) + v.substr(cut);
            v.resize(cut);
            items->insert(items->begin() + long(index) + 1, rest);
        }
        break;
    }
    case 6: // given twice
        items->insert(items->begin() + long(index) + 1, item);
        break;
    case 7: // dropped
        items->erase(items->begin() + long(index));
        break;
    case 8: // an odd length
        if (a & 1)
            v.push_back(static_cast<char>(b));
        else if (data != 0)
            v.pop_back();
        break;
    default: // a byte changed
        if (data != 0)
            v[2 + (size_t(a) * 7) % data] = static_cast<char>(b);
        break;
    }
}

// ---- Damage beside the database -------------------------------------------------
//
// A step whose kind byte is kFileDamageKind or more damages a file beside
// the database instead of a value: the kind less kFileDamageKind picks the
// damage (a kind past the last does nothing).

constexpr uint8_t kFileDamageKind = 240;
enum FileDamage { kObjectFileFlip, kFileDamages };

// Bytes of the object file changed by the input (place, bits flipped), put
// back when the input is done.
struct ObjectFileFlips {
    std::string path;
    std::vector<std::pair<int64_t, uint8_t>> flips;
};
ObjectFileFlips objectFlips;

std::string DatabasePath() {
    return fuzzsupport::Directory() + "/damaged" + std::to_string(files - 1) + ".vdb";
}

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FlipAt(const std::string &path, int64_t at, uint8_t bits) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const int byte = file.get();
    Check(byte != EOF, "the object file holds the byte flipped");
    file.seekp(at);
    file.put(static_cast<char>(byte ^ bits));
}

// Flips bits of one byte of the large file's extents in the object file:
// extent which % 2, at a place a and b scale to its length (0xFFFF: its
// last byte), bits which / 2 | 1.
void FlipObjectFile(uint8_t which, uint8_t a, uint8_t b) {
    const std::string path = DatabasePath() + "-objects";
    const std::string &content = LargeContent();
    // The extent is found as stored: the flips of earlier steps are undone
    // in the copy searched (one may lie in the bytes looked for).
    std::string file = ReadWhole(path);
    if (objectFlips.path == path)
        for (const auto &[place, flipped] : objectFlips.flips)
            if (place >= 0 && size_t(place) < file.size())
                file[size_t(place)] = static_cast<char>(file[size_t(place)] ^ flipped);
    const size_t extent = 1 + which % 2, begin = extent * kMiB;
    const size_t length = std::min(kMiB, content.size() - begin);
    const size_t found = file.find(content.substr(begin, 256));
    Check(found != std::string::npos, "the large file's extent is in the object file");
    const uint32_t scale = uint32_t(a) << 8 | b;
    const size_t at = scale == 0xFFFF ? length - 1 : size_t(uint64_t(scale) * length >> 16);
    const uint8_t bits = static_cast<uint8_t>(which / 2 | 1);
    FlipAt(path, int64_t(found + at), bits);
    objectFlips.path = path;
    objectFlips.flips.emplace_back(int64_t(found + at), bits);
}

void DamageFile(uint8_t kind, uint8_t which, uint8_t a, uint8_t b) {
    switch (kind - kFileDamageKind) {
    case kObjectFileFlip:
        FlipObjectFile(which, a, b);
        break;
    default:
        break;
    }
}

bool IsDamaged(KVSTATUS status) {
    return status == KVMakeKVSTATUS(ERR_FILE_CORRUPT);
}

// Every reading of the large file answers its bytes or the damaged status,
// never other bytes as good: detaching it (which then leaves no file),
// reading its object in pieces, and (with copy) a copy of the database.
// Bytes flipped and not flipped back must be seen.
void CheckLargeFile(bool copy) {
    Templates &t = TemplatesOnce();
    std::map<int64_t, uint8_t> net;
    for (const auto &[at, bits] : objectFlips.flips)
        net[at] ^= bits;
    const bool changed =
        std::any_of(net.begin(), net.end(), [](const auto &flip) { return flip.second != 0; });
    const std::string &content = LargeContent();
    KVDocument doc;
    KVSTATUS status = t.db.GetDocument(t.ids[kDocument], &doc);
    if (status == KVNOERROR)
        status = doc.Open();
    KVAttachment file;
    if (status == KVNOERROR)
        status = doc.GetAttachment(KVString(kLargeName), &file);
    Check(status == KVNOERROR, "the large file is found");
    const std::string out = fuzzsupport::Directory() + "/large.out";
    std::remove(out.c_str());
    status = file.Detach(KVString(out.c_str()));
    if (status == KVNOERROR)
        Check(!changed && ReadWhole(out) == content, "a detached file has its own bytes");
    else
        Check(IsDamaged(status) && !std::filesystem::exists(out), "a damaged file is not detached");
    std::remove(out.c_str());
    KVStorageElement element = file.GetAttachmentBody()->GetStorageElement();
    std::string piece(300 * 1024, '\0');
    bool seen = false;
    for (uint32_t at = 0; at < content.size(); at += uint32_t(piece.size())) {
        const uint32_t n = uint32_t(std::min(piece.size(), content.size() - at));
        status = element.ReadData(at, n, piece.data());
        if (status == KVNOERROR)
            Check(piece.compare(0, n, content, at, n) == 0, "an object's bytes are its own");
        else
            Check(IsDamaged(status), "an object's damaged bytes answer the damaged status");
        seen = seen || status != KVNOERROR;
    }
    Check(seen == changed, "changed bytes of the object are seen");
    doc.Close();
    if (!copy)
        return;
    const std::string target = fuzzsupport::Directory() + "/copy.vdb";
    DBHANDLE handle = NULLHANDLE;
    status = VDBDbCreateAndCopy(DatabasePath().c_str(), target.c_str(), NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT,
                                &handle);
    if (status != NOERROR) {
        Check(status == ERR_FILE_CORRUPT && changed && !std::filesystem::exists(target),
              "a copy of a damaged object fails and leaves nothing");
        return;
    }
    Check(!changed, "a copy of a damaged object is refused");
    VDBDbClose(handle);
    Check(VDBDbDelete(target.c_str()) == NOERROR, "the copy is deleted");
}

// Checks the large file's readings and puts the flipped bytes back.
void CheckAndMendObjectFile(bool copy, bool templatesKept) {
    if (objectFlips.flips.empty())
        return;
    if (templatesKept)
        CheckLargeFile(copy);
    for (const auto &[at, bits] : objectFlips.flips)
        FlipAt(objectFlips.path, at, bits);
    objectFlips.flips.clear();
    if (templatesKept)
        CheckLargeFile(false);
}

// ---- What the user sees -------------------------------------------------------

// The answers of the getters, one after the other: a value or the status a
// getter threw.
class Digest {
public:
    void Add(const std::string &what, const std::function<std::string()> &getter) {
        text_ += what + "=";
        try {
            // A value that holds a digest of its own (an item's rich text, a
            // design body) stays one part: an edit masks it whole.
            std::string value = getter();
            std::replace(value.begin(), value.end(), ';', ',');
            text_ += value;
        } catch (KVSTATUS status) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "!%08X", status);
            text_ += hex;
        }
        text_ += ";";
    }
    void AddStatus(const std::string &what, KVSTATUS status) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", status);
        text_ += what + "#" + hex + ";";
    }
    const std::string &Text() const { return text_; }

private:
    std::string text_;
};

std::string Str(const KVString &s) {
    return std::string(s.GetTextPtr() != nullptr ? s.GetTextPtr() : "", s.GetByteCount());
}

std::string Num(double d) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// The object tree of a rich-text item: each object's type, nested.
// Handles of a kind made from the object: each takes it, or refuses it as
// its assignment does; a getter of one that took it answers for it.
std::string Kinds(const KVRTObjectBody *object) {
    const KVRTObject handle(const_cast<KVRTObjectBody *>(object));
    std::string out;
    const auto probe = [&](auto make) {
        try {
            make();
            out += "+";
        } catch (KVSTATUS) {
            out += "-";
        }
    };
    probe([&] { KVRTOLEObject(handle).GetOLEClassName(); });
    probe([&] { KVRTAttachment(handle).GetAttachmentName(); });
    probe([&] { KVTable(handle).GetRowCount(); });
    probe([&] { KVHotspot(handle).GetShowBorder(); });
    probe([&] { KVBitmap(handle).GetWidth(); });
    return out;
}

void Tree(const KVRTObjectBody *object, std::string *into, int depth) {
    if (object == nullptr || depth > 64)
        return;
    *into += std::to_string(object->GetType()) + Kinds(object);
    if (const auto *container = dynamic_cast<const KVRTBaseContainerBody *>(object)) {
        *into += "(";
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            Tree(container->GetChild(i), into, depth + 1);
        *into += ")";
    }
    *into += " ";
}

void AddRichText(Digest &d, const std::string &what, KVRichText &rt) {
    d.Add(what + ".tree", [&] {
        KVRTContainer top;
        KVSTATUS status = rt.GetRTContainer(&top);
        if (status != KVNOERROR)
            throw status;
        std::string tree;
        Tree(top.GetRTBaseContainerBody(), &tree, 0);
        return tree;
    });
    d.Add(what + ".text", [&] {
        KVString text;
        KVSTATUS status = rt.GetText(&text);
        if (status != KVNOERROR)
            throw status;
        return Str(text);
    });
}

bool SameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A rich-text item that nobody changed answers its stored bytes through the
// item interface, its tree built or not (or refuses to read, as its tree
// refuses records): the record stream is the first
// item of the name and every later composite item of it, each after its
// type word, as the note stores them now.
void CheckAnswersStored(const KVNote &note, const std::string &name, KVItem &item) {
    std::vector<RawItem> items;
    if (!ReadStored(note.GetNoteID(), &items))
        return;
    std::string stored;
    bool first = true;
    for (const RawItem &raw : items) {
        if (!SameName(raw.name, name) || raw.value.size() < 2)
            continue;
        const bool composite = raw.value[0] == 1 && raw.value[1] == 0;
        if (first && !composite)
            return; // not the item the note reads as rich text
        first = false;
        if (composite)
            stored += raw.value.substr(2);
    }
    const uint32_t size = item.GetValueSize();
    std::string answered(size, '\0');
    const KVSTATUS read = item.Read(0, size, answered.data());
    if (KVIsError(read))
        return; // the reader refuses its records: nothing answered
    if (read != KVNOERROR || answered != stored)
        std::fprintf(stderr, "item %s: %zu bytes stored, %u answered (read 0x%08X)\n", name.c_str(),
                     stored.size(), size, read);
    Check(read == KVNOERROR && answered == stored, "an unchanged rich-text item answers its stored bytes");
}

// Every item of the note read through its typed handle, by name.
void AddItems(Digest &d, KVNote &note, const std::vector<RawItem> &stored) {
    std::set<std::string> names;
    for (const RawItem &raw : stored)
        if (!Stamp(raw.name) && raw.name != "FuzzEdit")
            names.insert(raw.name);
    for (const std::string &each : names) {
        const RawItem raw{each, 0, std::string()};
        const KVString name(raw.name.c_str());
        d.Add("item " + raw.name, [&] {
            KVItem item;
            KVSTATUS status = note.GetItem(name, &item);
            if (status != KVNOERROR)
                throw status;
            std::string out = std::to_string(item.GetType()) + ":";
            switch (item.GetClassID() == KVCLASSID_Item ? item.GetItemBody()->GetClassID()
                                                        : item.GetClassID()) {
            case KVCLASSID_TextBody:
            case KVCLASSID_Text: {
                KVText text(item);
                const uint32_t n = text.GetCount();
                out += std::to_string(n);
                for (uint32_t i = 0; i < n; ++i)
                    out += "|" + Str(KVString(text[i]));
                if (n == 0)
                    out += "|" + Str(KVString(text[0]));
                break;
            }
            case KVCLASSID_NumbersBody:
            case KVCLASSID_Numbers: {
                KVNumbers numbers(item);
                const uint32_t n = numbers.GetCount();
                out += std::to_string(n);
                for (uint32_t i = 0; i < n; ++i)
                    out += "|" + Num(double(numbers[i]));
                break;
            }
            case KVCLASSID_DatetimesBody:
            case KVCLASSID_Datetimes: {
                KVDatetimes times(item);
                const uint32_t n = times.GetCount();
                out += std::to_string(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const KVDatetime when = times[i];
                    const TIMEDATE *stamp = when.GetTIMEDATE();
                    out += "|" + std::to_string(stamp->Innards[0]) + "," + std::to_string(stamp->Innards[1]);
                }
                break;
            }
            case KVCLASSID_RichTextBody:
            case KVCLASSID_RichText: {
                KVRichText rt(item);
                Digest inner;
                AddRichText(inner, "rt", rt);
                out += inner.Text();
                CheckAnswersStored(note, raw.name, item);
                break;
            }
            default:
                out += std::to_string(item.GetValueSize());
                break;
            }
            return out;
        });
    }
}

void AddBar(Digest &d, const std::string &what, const std::function<KVSTATUS(KVActions *)> &get) {
    d.Add(what, [&] {
        KVActions bar;
        KVSTATUS status = get(&bar);
        if (KVIsError(status))
            throw status;
        const uint32_t n = bar.GetCount();
        std::string out = std::to_string(n);
        for (uint32_t i = 0; i < n; ++i) {
            KVAction action = bar.GetActionsBody()->operator[](i);
            out += "|" + Str(action.GetTitle()) + "/" + std::to_string(action.GetActionType());
        }
        return out;
    });
}

// The edit an input makes: the family's own, or a new item.
// kDropAttachment deletes a document's attachments while storage elements
// name their objects: the elements must still read them after the save.
enum Edit { kNoEdit, kAddItem, kComment, kRenameAction, kDropAttachment };

// What the user sees of the open note, by family; the edit, when asked,
// is made after the reading.
struct Opened {
    KVNote note;
    KVSTATUS opened = KVNOERROR;
};

// Opens the note as its family does and reads it; applies the edit (when
// not kNoEdit) and saves. *saved is the status of the save. The items read
// are those of shown: a save may add items a family's note lacks (a form's
// body, to a note whose damaged flags make it a form).
std::string ReadAndMaybeEdit(Family family, NOTEID id, Edit edit, KVSTATUS *saved, bool save,
                             const std::vector<RawItem> &shown) {
    Templates &t = TemplatesOnce();
    Digest d;
    *saved = KVNOERROR;
    if (family == kAccessList) {
        KVACL acl;
        const KVSTATUS status = t.db.GetACL(&acl);
        d.AddStatus("acl", status);
        if (status == KVNOERROR) {
            d.Add("entries", [&] {
                KVACLEntryArray entries;
                KVSTATUS s = acl.GetEntries(&entries, KVACLLEVEL_NOACCESS);
                if (s != KVNOERROR)
                    throw s;
                std::string out = std::to_string(entries.GetCount());
                for (uint32_t i = 0; i < entries.GetCount(); ++i)
                    out +=
                        "|" + Str(entries[i].GetName()) + "/" + std::to_string(entries[i].GetAccessLevel());
                return out;
            });
            if (save)
                *saved = acl.Save();
        }
        // The documents stay readable to the list's own entries whatever the
        // list holds.
        d.Add("document", [&] {
            KVDocument doc;
            KVSTATUS s = t.db.GetDocument(t.ids[kDocument], &doc);
            if (s == KVNOERROR)
                s = doc.Open();
            doc.Close();
            return std::to_string(s);
        });
        return d.Text();
    }
    KVNote note;
    KVSTATUS status = t.db.GetNote(id, &note);
    if (status == KVNOERROR)
        status = note.Open(0);
    d.AddStatus("open", status);
    if (status != KVNOERROR)
        return d.Text();
    AddItems(d, note, shown);
    d.Add("name", [&] { return Str(note.GetName()) + "|" + Str(note.GetAlias()); });
    KVSTATUS edited = KVNOERROR;
    switch (family) {
    case kDocument:
    case kMemo:
    case kAppointment:
    case kCalendarProfile: {
        KVDocument doc;
        status = t.db.GetDocument(id, &doc);
        if (status == KVNOERROR)
            status = doc.Open();
        d.AddStatus("document", status);
        if (status != KVNOERROR)
            break;
        if (family == kMemo) {
            KVMailMessage memo;
            memo = doc.GetDocumentBody();
            d.Add("subject", [&] {
                KVText s;
                KVSTATUS r = memo.GetSubject(&s);
                return std::to_string(r) + (s.IsNull() ? std::string() : "|" + Str(KVString(s[0])));
            });
            d.Add("to", [&] {
                KVText s;
                KVSTATUS r = memo.GetRecipients(&s);
                return std::to_string(r) + "|" + std::to_string(s.GetCount());
            });
            d.Add("priority", [&] { return std::to_string(memo.GetDeliveryPriority()); });
            d.Add("importance", [&] { return std::to_string(memo.GetMailImportance()); });
        } else if (family == kAppointment) {
            KVCalendarEntry entry;
            static_cast<KVDocument &>(entry) = doc;
            d.Add("type", [&] { return std::to_string(entry.GetEntryType()); });
            d.Add("pencil", [&] { return std::to_string(entry.GetIsPenciledIn()); });
            d.Add("private", [&] { return std::to_string(entry.GetIsPrivate()); });
            d.Add("brief", [&] { return Str(entry.GetBriefDescription()); });
            d.Add("owner", [&] { return Str(entry.GetOwner()); });
            d.Add("range", [&] {
                const KVDatetimeRange range = entry.GetDatetimeRange();
                return std::to_string(range.GetBegin().GetTIMEDATE()->Innards[0]);
            });
        } else if (family == kCalendarProfile) {
            KVCalendarProfileDocument profile;
            d.Add("profile", [&] {
                KVSTATUS r = t.db.OpenCalendarProfileDocument(KVString(""), &profile);
                if (r != KVNOERROR)
                    throw r;
                int32_t minutes = 0;
                KVSTATUS m = profile.GetAppointmentOffsetMinutes(&minutes);
                std::string out = std::to_string(m) + "/" + std::to_string(minutes);
                out += "|" + std::to_string(profile.GetCheckForConflicts());
                out += "|" + std::to_string(profile.GetAutoProcessForMeetings());
                KVText days;
                m = profile.GetAvailableDays(&days);
                out += "|" + std::to_string(m) + "/" + std::to_string(days.GetCount());
                return out;
            });
        }
        std::vector<std::pair<KVStorageElement, uint32_t>> held;
        if (edit == kDropAttachment) {
            KVAttachmentArray files;
            std::vector<KVString> names;
            if (doc.GetAttachments(&files) == KVNOERROR) {
                for (uint32_t i = 0; i < files.GetCount(); ++i) {
                    try {
                        KVAttachment file = files[i];
                        KVStorageElement element = file.GetAttachmentBody()->GetStorageElement();
                        held.emplace_back(element, element.GetElementSize());
                        names.push_back(file.GetAttachmentName());
                    } catch (KVSTATUS) {
                        // A damaged descriptor names no object to hold.
                    }
                }
            }
            for (const KVString &name : names)
                if (edited == KVNOERROR)
                    edited = doc.DeleteAttachment(name);
        } else if (edit != kNoEdit) {
            KVText added;
            edited = doc.CreateItem("FuzzEdit", &added, 0, KVITEMOPTION_REPLACE_SAME_NAME);
            if (edited == KVNOERROR)
                edited = added.Append("edited");
        }
        if (save)
            *saved = edited != KVNOERROR ? edited : static_cast<KVNote &>(doc).Save(0);
        doc.Close();
        // An object an element names outlives the attachment that named it.
        for (auto &[element, size] : held) {
            char bytes[16];
            if (*saved == KVNOERROR)
                Check(element.ReadData(0, std::min<uint32_t>(size, sizeof bytes), bytes) == KVNOERROR,
                      "a storage element reads its object after the attachment's deletion");
        }
        break;
    }
    case kForm:
    case kSubform:
    case kPage:
    case kSharedField: {
        if (family == kSharedField) {
            d.Add("field", [&] {
                KVFormField field;
                KVSTATUS r = static_cast<KVSharedFieldBody *>(note.GetNoteBody())->GetField(&field, 0);
                if (r != KVNOERROR)
                    throw r;
                return Str(field.GetName()) + "|" + std::to_string(field.GetType());
            });
            break;
        }
        d.Add("body", [&] {
            KVRichText rt;
            KVSTATUS r = DesignBodyOf(note, &rt);
            if (r != KVNOERROR)
                throw r;
            Digest inner;
            AddRichText(inner, "rt", rt);
            return inner.Text();
        });
        AddBar(d, "bar", [&](KVActions *bar) { return DesignBarOf(note, bar); });
        // A form's (or page's) fields, as a program lists them.
        d.Add("fields", [&] {
            std::string out;
            KVSTATUS r = OnDesignBody(note, [&](auto *body) {
                if constexpr (std::is_same_v<decltype(body), KVSubformBody *>) {
                    return KVSTATUS(KVERR_NOTE_MISMATCH);
                } else {
                    KVFormFieldArray fields;
                    KVSTATUS listed = body->GetFormFields(&fields, KVRTTYPE_FORMFIELD);
                    if (listed == KVNOERROR)
                        for (uint32_t i = 0; i < fields.GetCount(); ++i) {
                            KVFormField field = fields[i];
                            out += "|" + Str(field.GetName()) + "/" + std::to_string(field.GetType());
                        }
                    return listed;
                }
            });
            return std::to_string(r) + out;
        });
        if (edit == kRenameAction) {
            KVActions bar;
            edited = DesignBarOf(note, &bar);
            if (edited == KVNOERROR && bar.GetCount() > 0) {
                KVAction action = bar.GetActionsBody()->operator[](0);
                edited = action.SetTitle(KVString("Renamed"));
                if (edited == KVNOERROR)
                    edited = SetDesignBar(note, bar);
            }
        }
        break;
    }
    case kFormulaAgent:
    case kSimpleAgent: {
        // A note whose damaged items no longer make it an agent is refused
        // as one, as every converting constructor refuses a note of another
        // kind; it is still read and saved as a note.
        KVAgent agent;
        try {
            agent = KVAgent(note);
        } catch (KVSTATUS refused) {
            d.AddStatus("agent", refused);
            break;
        }
        d.Add("agent", [&] {
            return Str(agent.GetComment()) + "|" + std::to_string(agent.GetActionType()) + "|" +
                   std::to_string(agent.GetAgentSchedule()) + "|" + std::to_string(agent.GetIsEnabled());
        });
        d.Add("formula", [&] {
            KVFormula formula;
            KVAGENTFORMULATYPE type = KVAGENTFORMULATYPE_MODIFY;
            KVSTATUS r = agent.GetFormula(&formula, &type);
            std::string out = std::to_string(r) + "/" + std::to_string(type);
            if (r == KVNOERROR && !formula.IsNull())
                out += "|" + std::string(formula.GetCode(), formula.GetCodeLength());
            return out;
        });
        d.Add("actions", [&] {
            std::string records;
            KVSTATUS r = agent.GetSimpleActionRecords(&records);
            return std::to_string(r) + "|" + records;
        });
        d.Add("searches", [&] {
            KVSearches searches;
            KVSTATUS r = agent.GetSearches(&searches);
            return std::to_string(r) + "|" + std::to_string(searches.IsNull() ? 0 : searches.GetCount());
        });
        if (edit == kComment)
            edited = agent.SetComment(KVString("Edited"));
        break;
    }
    case kView: {
        KVViewFolder view(note);
        d.Add("columns", [&] { return std::to_string(view.GetColumnCount()); });
        d.Add("selection", [&] {
            KVFormula formula;
            KVSTATUS r = view.GetSelectionFormula(&formula);
            return std::to_string(r) + (formula.IsNull()
                                            ? std::string()
                                            : "|" + std::string(formula.GetCode(), formula.GetCodeLength()));
        });
        AddBar(d, "bar", [&](KVActions *bar) { return view.GetActions(bar); });
        break;
    }
    default:
        break;
    }
    if (family != kDocument && family != kMemo && family != kAppointment && family != kCalendarProfile) {
        if (edit == kAddItem || edit == kDropAttachment ||
            (edit == kComment && family != kFormulaAgent && family != kSimpleAgent) ||
            (edit == kRenameAction && family != kForm && family != kSubform && family != kPage)) {
            KVText added;
            edited = note.CreateItem("FuzzEdit", &added, 0, KVITEMOPTION_REPLACE_SAME_NAME);
            if (edited == KVNOERROR)
                edited = added.Append("edited");
        }
        if (save)
            *saved = edited != KVNOERROR ? edited : note.Save(0);
    }
    note.Close();
    return d.Text();
}

bool IsDocumentFamily(Family family) {
    return family == kDocument || family == kMemo || family == kAppointment || family == kCalendarProfile;
}

// The digest without what the edit touched. A design element's edit
// writes the element's own items from what it read (a damaged design-flag
// letter is not written back): there only its getters are compared.
std::string Masked(const std::string &digest, Edit edit, bool items) {
    std::string out;
    size_t at = 0;
    while (at < digest.size()) {
        size_t end = digest.find(';', at);
        if (end == std::string::npos)
            end = digest.size();
        std::string part = digest.substr(at, end - at);
        const bool touched =
            (edit == kComment && (part.rfind("agent=", 0) == 0 || part.rfind("item $Comment", 0) == 0)) ||
            (edit == kRenameAction && (part.rfind("bar=", 0) == 0 || part.rfind("item $ACTIONS", 0) == 0 ||
                                       part.rfind("item $V5ACTIONS", 0) == 0)) ||
            (edit == kDropAttachment && part.rfind("item $FILE", 0) == 0);
        if (!touched && (items || part.rfind("item ", 0) != 0))
            out += part + ";";
        at = end + 1;
    }
    return out;
}

void Report(const char *what, const std::string &before, const std::string &after) {
    std::fprintf(stderr, "%s\nbefore: %s\nafter:  %s\n", what, before.c_str(), after.c_str());
}

void ReportItems(const std::vector<RawItem> &before, const std::vector<RawItem> &after) {
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        const RawItem *b = i < before.size() ? &before[i] : nullptr;
        const RawItem *a = i < after.size() ? &after[i] : nullptr;
        if (b != nullptr && a != nullptr && *b == *a)
            continue;
        std::fprintf(stderr, "item %zu: %s (%zu bytes) -> %s (%zu bytes)\n", i, b ? b->name.c_str() : "-",
                     b ? b->value.size() : 0, a ? a->name.c_str() : "-", a ? a->value.size() : 0);
    }
}

// The notes are made anew, in a new file, for the next input.
void MakeAnew() {
    made->db.Close();
    delete made;
    made = nullptr;
}

// ---- Logs and journals put beside a file ---------------------------------------

enum CompanionStep {
    kStoreDocument,
    kChangeDocument,
    kDeleteDocument,
    kKeepLog,
    kReopen,
    kPutKeptLog,
    kPutOtherLog,
    kPutOtherJournal,
    kCrashAfterCheckpoint,
    kCompanionSteps
};

// Another database's log and rollback journal, made once.
struct OtherFiles {
    std::string log, journal;
};

const OtherFiles &OtherFilesOnce() {
    static OtherFiles *files = nullptr;
    if (files != nullptr)
        return *files;
    files = new OtherFiles;
    const std::string path = fuzzsupport::Directory() + "/other.vdb";
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0) == NOERROR &&
              VDBDbOpen(path.c_str(), &db) == NOERROR,
          "another database made");
    for (int n = 0; n < 40; ++n) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(db, &note) == NOERROR, "another database's note made");
        const std::string text = "other " + std::to_string(n) + std::string(200, 'o');
        VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, text.data(), DWORD(text.size()));
        Check(VDBNoteUpdate(note, 0) == NOERROR, "another database's note stored");
        VDBNoteClose(note);
    }
    std::ifstream in(path + "-wal", std::ios::binary);
    files->log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    VDBDbClose(db);
    // Its journal: a transaction of a connection in rollback mode, unsynced
    // (the journal's header then counts its pages by its size), left open.
    sqlite3 *conn = nullptr;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_exec(conn,
                     "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA cache_size = 2;"
                     "BEGIN; DELETE FROM items; UPDATE notes SET crc = 0;",
                     nullptr, nullptr, nullptr) == SQLITE_OK) {
        std::ifstream journal(path + "-journal", std::ios::binary);
        files->journal.assign(std::istreambuf_iterator<char>(journal), std::istreambuf_iterator<char>());
    }
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    Check(files->log.size() > 32 && files->journal.size() > 512, "another database's log and journal kept");
    return *files;
}

using Committed = std::map<NOTEID, std::string>; // note ID -> its Subject

std::string SubjectOf(NOTEHANDLE note) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(note, "Subject", 7, &item, &type, &value, &length) != NOERROR)
        return "<none>";
    const char *p = static_cast<const char *>(OSLockBlock(value));
    std::string text(p + 2, length - 2);
    OSUnlockBlock(value);
    return text;
}

// Every document of the listing read: what was last committed, or the
// damaged status somewhere (the documents that read then read as
// committed). False when the file answered damaged.
bool ReadsAsCommitted(DBHANDLE db, const Committed &committed) {
    DHANDLE table = NULLHANDLE;
    STATUS status = VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, TIMEDATE{}, nullptr, &table);
    if (status == ERR_FILE_CORRUPT)
        return false;
    if (status == ERR_NO_MODIFIED_NOTES) {
        Check(committed.empty(), "no document listed where some were committed");
        return true;
    }
    if (status != NOERROR)
        std::fprintf(stderr, "listing: 0x%X\n", unsigned(status));
    Check(status == NOERROR, "the documents are listed");
    bool damaged = false;
    size_t read = 0;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        NOTEHANDLE note = NULLHANDLE;
        status = VDBNoteOpen(db, id, 0, &note);
        if (status == ERR_FILE_CORRUPT) {
            damaged = true;
            continue;
        }
        Check(status == NOERROR, "a listed document opens or answers the damaged status");
        auto found = committed.find(id);
        const std::string subject = SubjectOf(note);
        VDBNoteClose(note);
        if (found == committed.end() || found->second != subject) {
            std::fprintf(stderr, "note 0x%X: \"%s\"\n", unsigned(id), subject.c_str());
            Check(false, "a document reads as last committed");
        }
        ++read;
    }
    IDDestroyTable(table);
    if (!damaged && read != committed.size()) {
        std::fprintf(stderr, "%zu documents listed, %zu committed\n", read, committed.size());
        Check(false, "every committed document is listed");
    }
    return !damaged;
}

std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens the file and checks it; false when it answered damaged (the input
// then ends).
bool OpenChecked(const std::string &path, const Committed &committed, DBHANDLE *db) {
    const STATUS status = VDBDbOpen(path.c_str(), db);
    if (status == ERR_FILE_CORRUPT)
        return false;
    Check(status == NOERROR, "the database opens or answers the damaged status");
    return ReadsAsCommitted(*db, committed);
}

// Copies the whole log into the file through a connection of its own, the
// log staying in use; false when some frame could not be copied.
bool CheckpointWhole(const std::string &path) {
    sqlite3 *conn = nullptr;
    int frames = -1, copied = -1;
    const bool done =
        sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, "folio-pages") == SQLITE_OK &&
        sqlite3_exec(conn, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) == SQLITE_OK &&
        frames == copied;
    sqlite3_close(conn);
    return done;
}

int CompanionInput(const uint8_t *data, size_t size) {
    const OtherFiles &other = OtherFilesOnce();
    const std::string dir = fuzzsupport::Directory();
    const std::string path = dir + "/companions.vdb";
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((path + suffix).c_str());
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0) == NOERROR &&
              VDBDbOpen(path.c_str(), &db) == NOERROR,
          "the companions' database made");
    Committed committed;
    std::vector<std::string> kept;
    int made = 0;
    bool open = true;
    for (size_t at = 1; at + 1 < size && open; at += 2) {
        const uint8_t param = data[at + 1];
        auto reopenWith = [&](const char *suffix, const std::string &bytes) {
            VDBDbClose(db);
            db = NULLHANDLE;
            if (suffix != nullptr)
                PutFile(path + suffix, bytes);
            open = OpenChecked(path, committed, &db);
        };
        switch (static_cast<CompanionStep>(data[at] % kCompanionSteps)) {
        case kStoreDocument:
        case kChangeDocument: {
            NOTEHANDLE note = NULLHANDLE;
            const bool change = data[at] % kCompanionSteps == kChangeDocument && !committed.empty();
            NOTEID id = 0;
            if (change) {
                id = std::next(committed.begin(), long(param % committed.size()))->first;
                if (VDBNoteOpen(db, id, 0, &note) != NOERROR)
                    break;
                VDBItemDelete(note, "Subject", 7);
            } else if (VDBNoteCreate(db, &note) != NOERROR) {
                break;
            }
            const std::string text = "document " + std::to_string(made++) + std::string(param, 'd');
            VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, text.data(), DWORD(text.size()));
            if (VDBNoteUpdate(note, param & 1 ? UPDATE_NOCOMMIT : 0) == NOERROR) {
                VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
                committed[id] = text;
            }
            VDBNoteClose(note);
            break;
        }
        case kDeleteDocument:
            if (!committed.empty()) {
                const NOTEID id = std::next(committed.begin(), long(param % committed.size()))->first;
                if (VDBNoteDelete(db, id, 0) == NOERROR)
                    committed.erase(id);
            }
            break;
        case kKeepLog:
            kept.push_back(FileBytes(path + "-wal"));
            break;
        case kReopen:
            reopenWith(nullptr, "");
            break;
        case kPutKeptLog:
            if (!kept.empty())
                reopenWith("-wal", kept[param % kept.size()]);
            break;
        case kPutOtherLog:
            reopenWith("-wal", other.log);
            break;
        case kPutOtherJournal:
            reopenWith("-journal", other.journal);
            break;
        default: {
            // The file as a writer killed now leaves it, its log copied
            // whole, with a kept copy of that same log (the same header)
            // put back, or the log itself when none was kept.
            const std::string log = FileBytes(path + "-wal");
            if (log.size() <= 32 || !CheckpointWhole(path))
                break;
            std::vector<const std::string *> copies;
            for (const std::string &copy : kept)
                if (copy.size() > 32 && copy.compare(0, 32, log, 0, 32) == 0)
                    copies.push_back(&copy);
            const std::string image = FileBytes(path);
            const std::string put = copies.empty() ? log : *copies[param % copies.size()];
            VDBDbClose(db);
            db = NULLHANDLE;
            PutFile(path, image);
            PutFile(path + "-wal", put);
            open = OpenChecked(path, committed, &db);
            break;
        }
        }
    }
    if (open)
        ReadsAsCommitted(db, committed);
    if (db != NULLHANDLE)
        VDBDbClose(db);
    // What was set aside goes with the file.
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored))
        if (entry.path().filename().string().rfind("companions.vdb", 0) == 0)
            std::filesystem::remove(entry.path(), ignored);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 200)
        return 0;
    Templates &t = TemplatesOnce();
    if (data[0] >= 0xF8)
        return CompanionInput(data, size);
    const Family family = static_cast<Family>(data[0] % kFamilies);
    const NOTEID id = t.ids[family];
    if (id == 0)
        return 0;
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    std::vector<RawItem> original;
    Check(ReadStored(id, &original), "the note made for the family reads");
    std::vector<RawItem> damaged = original;
    Bytes in(data + 1, size - 1);
    Edit edit = kAddItem;
    if (in.Left(1))
        edit = static_cast<Edit>(1 + in.Next() % 4);
    bool copy = false;
    while (in.Left(4)) {
        const uint8_t which = in.Next(), kind = in.Next(), a = in.Next(), b = in.Next();
        if (kind >= kFileDamageKind) {
            DamageFile(kind, which, a, b);
            copy = copy || (b & 0x80) != 0;
        } else {
            Damage(&damaged, which, kind, a, b);
        }
    }
    if (WriteStored(id, damaged) == NOERROR) {
        std::vector<RawItem> stored;
        if (family == kAccessList && !ReadStored(id, &stored)) {
            // The damaged list took from the user even the right to read it
            // (their own entry renamed or retyped, the default granting no
            // access): the list decides that, as it should.
            CheckAndMendObjectFile(false, false);
            MakeAnew();
            KVSetThrowAllErrors(previous);
            return 0;
        }
        Check(ReadStored(id, &stored), "the damaged note reads back");
        // Read, then saved with no change: every item stays as stored.
        KVSTATUS saved = KVNOERROR;
        const std::string first = ReadAndMaybeEdit(family, id, kNoEdit, &saved, true, stored);
        std::vector<RawItem> after;
        Check(ReadStored(id, &after), "the note reads after a save with no change");
        if (saved == KVNOERROR && Kept(stored, after) != Unstamped(stored)) {
            ReportItems(Unstamped(stored), Kept(stored, after));
            Check(false, "a save with no change keeps every item's bytes");
        }
        // What loads after that save is what loaded before it.
        const std::string again = ReadAndMaybeEdit(family, id, kNoEdit, &saved, false, stored);
        if (again != first) {
            Report("reread", first, again);
            Check(false, "what loads after a save is what loaded before it");
        }
        // An edit changes nothing it did not touch.
        ReadAndMaybeEdit(family, id, edit, &saved, true, stored);
        if (saved == KVNOERROR) {
            // An agent's action and criteria are stored as they were, whatever
            // else its edit wrote; as any save may, the edit may add one the
            // note lacks (criteria that select everything, where there were
            // none).
            std::vector<RawItem> edited;
            Check(ReadStored(id, &edited), "the edited note reads");
            const std::vector<RawItem> kept = Named(after, kAgentKept);
            if ((family == kFormulaAgent || family == kSimpleAgent) &&
                Kept(kept, Named(edited, kAgentKept)) != kept) {
                ReportItems(kept, Kept(kept, Named(edited, kAgentKept)));
                Check(false, "an agent's edit keeps its action and criteria as stored");
            }
        }
        if (saved == KVNOERROR) {
            const std::string edited = ReadAndMaybeEdit(family, id, kNoEdit, &saved, false, stored);
            const bool items = IsDocumentFamily(family);
            if (Masked(edited, edit, items) != Masked(first, edit, items)) {
                Report("edited", Masked(first, edit, items), Masked(edited, edit, items));
                Check(false, "an edit changes nothing it did not touch");
            }
            // And a save with no change after the edit keeps every item.
            std::vector<RawItem> before;
            Check(ReadStored(id, &before), "the edited note reads");
            ReadAndMaybeEdit(family, id, kNoEdit, &saved, true, stored);
            Check(ReadStored(id, &after), "the edited note reads after a save");
            if (saved == KVNOERROR && Kept(before, after) != Unstamped(before)) {
                ReportItems(Unstamped(before), Kept(before, after));
                Check(false, "a save with no change after an edit keeps every item's bytes");
            }
        }
    }
    const STATUS restored = WriteStored(id, original);
    if (restored != NOERROR && family == kAccessList) {
        // The damaged list left the user without the right to write it (their
        // own entry renamed or lowered): the list decides that, as it should.
        CheckAndMendObjectFile(false, false);
        MakeAnew();
    } else {
        Check(restored == NOERROR, "the note gets its own values back");
        CheckAndMendObjectFile(copy, true);
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
