// One agent run: the documents the agent's search selects, its action over
// each of them, and the run's record in its run-information object.
//
// Every change goes through the calls a program makes (VDBNoteUpdate,
// VDBNoteDelete, FolderDocAdd ...), so the run has the current user's
// rights and no more.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "acl/enforce.h"
#include "agent/agent.h"
#include "collection/design.h"
#include "compound/records.h"
#include "core/ascii.h"
#include "folio/compound.h"
#include "folio/formula.h"
#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formula/code.h"
#include "formula/compute.h"
#include "formula/evaluator.h"
#include "formula/noteaccess.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/database.h"

namespace folio::agent {

namespace {

// The classes of a run-information object, as the library allocates them.
constexpr WORD kRunObjectShared = 0x0001;
constexpr WORD kRunObjectPrivate = 0x1200;
constexpr double kSecondsPerDay = 86400.0;

// Mail records: the option bits and the reply's fixed part.
constexpr DWORD kMailIncludeDocument = 0x01;
constexpr DWORD kMailIncludeDoclink = 0x02;
constexpr DWORD kMailSave = 0x04;
constexpr DWORD kLetterSummary = 0x01;
constexpr DWORD kLetterGather = 0x02;
constexpr DWORD kReplyToAll = 0x01;
constexpr DWORD kReplyIncludeDocument = 0x02;
constexpr DWORD kReplySave = 0x04;
constexpr size_t kReplyFixed = 10;
// Folder records: make the folder when it does not exist; a private folder.
constexpr DWORD kFolderCreate = 0x01;
constexpr DWORD kFolderPrivate = 0x02;
// A link record that carries its target, and the item flags of names
// lists in a memo (summary, names, signed; blind copies are not signed).
constexpr WORD kLinkRecordSignature = 0xFF92;
constexpr WORD kNamesItemFlags = ITEM_SUMMARY | ITEM_NAMES | ITEM_SIGN;

// ---- Reading documents -----------------------------------------------------

// Closes an open note when it goes out of scope.
struct OpenNote {
    NOTEHANDLE h = 0;
    ~OpenNote() {
        if (h)
            VDBNoteClose(h);
    }
};

// The text entries of an item value (after its data-type word): a text, the
// entries of a text list, the plain text of rich text, and with anyType
// every other value the compound engine can show as a line of text.
std::vector<std::string> TextsOf(WORD type, const std::string &v, bool anyType) {
    std::vector<std::string> out;
    std::string line;
    if (type == DATATYPE_TEXT) {
        out.push_back(v);
    } else if (type == DATATYPE_TEXT_LIST && v.size() >= 2) {
        WORD count = 0;
        std::memcpy(&count, v.data(), 2);
        size_t text = 2 + size_t{count} * 2;
        for (WORD i = 0; i < count && text <= v.size(); ++i) {
            WORD length = 0;
            std::memcpy(&length, v.data() + 2 + size_t{i} * 2, 2);
            if (length > v.size() - text)
                break;
            out.push_back(v.substr(text, length));
            text += length;
        }
    } else if (type == DATATYPE_COMPOSITE) {
        std::string whole(2, '\0');
        const WORD composite = DATATYPE_COMPOSITE;
        std::memcpy(&whole[0], &composite, 2);
        whole += v;
        DHANDLE block = 0;
        if (OSMemAlloc(0, static_cast<DWORD>(whole.size()), &block) == NOERROR) {
            std::memcpy(OSLockObject(block), whole.data(), whole.size());
            OSUnlockObject(block);
            DHANDLE text = 0;
            DWORD length = 0;
            if (ConvertItemToText(BLOCKID{block, 0, 0}, static_cast<DWORD>(whole.size()), "\n", 0, &text,
                                  &length, FALSE) == NOERROR) {
                out.emplace_back(static_cast<const char *>(OSLockObject(text)), length);
                OSUnlockObject(text);
                OSMemFree(text);
            }
            OSMemFree(block);
        }
    } else if (anyType && compound::ValueAsText(type, v.data(), static_cast<DWORD>(v.size()), &line)) {
        out.push_back(line);
    }
    return out;
}

// The text entries of an item (text, text list, or rich text's plain text).
std::vector<std::string> Texts(NOTEHANDLE note, const char *name) {
    WORD type = 0;
    std::string v;
    if (!ItemValue(note, name, &type, &v))
        return {};
    return TextsOf(type, v, false);
}

bool NumberOf(NOTEHANDLE note, const char *name, double *n) {
    WORD type = 0;
    std::string v;
    if (!ItemValue(note, name, &type, &v))
        return false;
    if (type == DATATYPE_NUMBER && v.size() >= 8) {
        std::memcpy(n, v.data(), 8);
        return true;
    }
    if (type == DATATYPE_NUMBER_RANGE && v.size() >= 12) {
        WORD count = 0;
        std::memcpy(&count, v.data(), 2);
        if (count == 0)
            return false;
        std::memcpy(n, v.data() + 4, 8);
        return true;
    }
    return false;
}

bool TimeOf(NOTEHANDLE note, const char *name, TIMEDATE *t) {
    WORD type = 0;
    std::string v;
    if (!ItemValue(note, name, &type, &v))
        return false;
    if (type == DATATYPE_TIME && v.size() >= 8) {
        std::memcpy(t, v.data(), 8);
        return true;
    }
    if (type == DATATYPE_TIME_RANGE && v.size() >= 12) {
        WORD count = 0;
        std::memcpy(&count, v.data(), 2);
        if (count == 0)
            return false;
        std::memcpy(t, v.data() + 4, 8);
        return true;
    }
    return false;
}

std::string Lower(std::string s) {
    for (char &c : s)
        c = folio::AsciiLower(c);
    return s;
}

bool ContainsText(const std::string &haystack, const std::string &needle) {
    return Lower(haystack).find(Lower(needle)) != std::string::npos;
}

// Splits "a|b" or "a;b" into its parts, blanks trimmed.
std::vector<std::string> Split(const std::string &text, const char *separators) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        const size_t first = part.find_first_not_of(' ');
        const size_t last = part.find_last_not_of(' ');
        if (first != std::string::npos)
            out.push_back(part.substr(first, last - first + 1));
        start = end + 1;
    }
    return out;
}

bool FormMatches(NOTEHANDLE note, const std::vector<std::string> &names) {
    const std::vector<std::string> form = Texts(note, "Form");
    if (form.empty())
        return false;
    for (const std::string &name : names)
        for (const std::string &part : Split(name, "|"))
            if (Lower(part) == Lower(form[0]))
                return true;
    return false;
}

// ---- Criteria --------------------------------------------------------------

int32_t Day(const TIMEDATE &t) {
    return static_cast<int32_t>(TimeExtractJulianDate(&t));
}

// A date against a date condition (stored operator codes).
bool DateMatches(const TIMEDATE &t, const Criterion &c, const TIMEDATE &now) {
    const double days = c.number1;
    const double age = TimeDateDifference(&now, &t) / kSecondsPerDay; // > 0: in the past
    switch (c.op) {
    case QUERY_OP_EQUAL:
        return Day(t) == Day(c.date1);
    case QUERY_OP_GREATER:
        return Day(t) > Day(c.date1);
    case QUERY_OP_LESS:
        return Day(t) < Day(c.date1);
    case QUERY_OP_NOTEQUAL:
        return Day(t) != Day(c.date1);
    case QUERY_OP_BETWEEN:
        return Day(t) >= Day(c.date1) && Day(t) <= Day(c.date2);
    case QUERY_OP_NOTWITHIN:
        return Day(t) < Day(c.date1) || Day(t) > Day(c.date2);
    case QUERY_OP_INTHELAST:
        return age >= 0 && age <= days;
    case QUERY_OP_INTHENEXT:
        return age <= 0 && -age <= days;
    case QUERY_OP_OLDERTHAN:
        return age > days;
    case QUERY_OP_DUEMORETHAN:
        return -age > days;
    default:
        return false;
    }
}

bool NumberMatches(double n, const Criterion &c) {
    switch (c.op) {
    case QUERY_OP_EQUAL:
        return n == c.number1;
    case QUERY_OP_NOTEQUAL:
        return n != c.number1;
    case QUERY_OP_GREATER:
        return n > c.number1;
    case QUERY_OP_LESS:
        return n < c.number1;
    case QUERY_OP_BETWEEN:
        return n >= c.number1 && n <= c.number2;
    case QUERY_OP_NOTWITHIN:
        return n < c.number1 || n > c.number2;
    default:
        return false;
    }
}

bool AnyContains(const std::vector<std::string> &texts, const std::string &value) {
    for (const std::string &t : texts)
        if (ContainsText(t, value))
            return true;
    return false;
}

// Every text of the document, for text terms without a full-text index.
std::string AllText(NOTEHANDLE note) {
    std::string all;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS s = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (s == NOERROR) {
        if (type == DATATYPE_TEXT || type == DATATYPE_TEXT_LIST || type == DATATYPE_COMPOSITE) {
            char name[256];
            WORD nameLength = 0;
            if (VDBItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr,
                             nullptr) == NOERROR &&
                name[0] != '$')
                for (const std::string &t : Texts(note, name))
                    all.append(t).push_back('\n');
        }
        s = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
    }
    return Lower(all);
}

// The documents the full-text index finds for one text criterion; a
// criterion the index does not serve (no index, a term it cannot quote) is
// tested on each document's text instead.
struct TextHits {
    bool indexed = false;
    std::set<NOTEID> ids;
};

struct Selection {
    std::vector<Criterion> criteria;
    std::vector<std::set<NOTEID>> folders; // one per in-folder criterion, in order
    std::vector<TextHits> texts;           // one per text criterion, in order
};

bool Matches(const Selection &sel, NOTEHANDLE note, const TIMEDATE &now) {
    size_t folder = 0, text = 0;
    std::string allText;
    bool haveAllText = false;
    for (const Criterion &c : sel.criteria) {
        bool ok = false;
        switch (c.kind) {
        case Criterion::Kind::ByField:
            if (c.flags & QUERY_BYFIELD_AUTHOR) {
                const std::vector<std::string> authors = Texts(note, "$UpdatedBy");
                bool any = false;
                for (const std::string &name : Split(c.value, ";,"))
                    any = any || AnyContains(authors, name);
                ok = c.op == QUERY_OP_DOESNOTCONTAIN ? !any : any;
            } else if (c.flags & QUERY_BYFIELD_DATE) {
                TIMEDATE t{};
                if (c.field == "_CreationDate") {
                    ORIGINATORID oid{};
                    ok =
                        VDBNoteGetInfo(note, NOTE_INFO_OID, &oid) == NOERROR && DateMatches(oid.Note, c, now);
                } else {
                    ok = VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &t) == NOERROR && DateMatches(t, c, now);
                }
            } else if (c.dataType == DATATYPE_NUMBER) {
                double n = 0;
                ok = NumberOf(note, c.field.c_str(), &n) && NumberMatches(n, c);
            } else if (c.dataType == DATATYPE_TIME) {
                TIMEDATE t{};
                ok = TimeOf(note, c.field.c_str(), &t) && DateMatches(t, c, now);
            } else {
                const bool any = AnyContains(Texts(note, c.field.c_str()), c.value);
                ok = c.op == QUERY_OP_DOESNOTCONTAIN ? !any : any;
            }
            break;
        case Criterion::Kind::FormUsed:
            ok = FormMatches(note, c.terms);
            break;
        case Criterion::Kind::FieldsInForm:
            ok = FormMatches(note, {c.form});
            for (const auto &field : c.fields)
                if (ok && !field.second.empty())
                    ok = AnyContains(Texts(note, field.first.c_str()), field.second);
            break;
        case Criterion::Kind::InFolder: {
            NOTEID id = 0;
            VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
            ok = sel.folders[folder++].count(id) != 0;
            break;
        }
        case Criterion::Kind::TextTerms: {
            const TextHits &hits = sel.texts[text++];
            if (hits.indexed) {
                NOTEID id = 0;
                ok = VDBNoteGetInfo(note, NOTE_INFO_ID, &id) == NOERROR && hits.ids.count(id) != 0;
                break;
            }
            if (!haveAllText) {
                allText = AllText(note);
                haveAllText = true;
            }
            if (c.flags & QUERY_TEXTTERMS_ANY) {
                for (const std::string &t : c.terms)
                    ok = ok || allText.find(Lower(t)) != std::string::npos;
            } else {
                ok = true;
                for (const std::string &t : c.terms)
                    ok = ok && allText.find(Lower(t)) != std::string::npos;
            }
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}

// The documents that the database's full-text index finds for the text
// criterion: its terms as quoted words or phrases, all of them or any.
STATUS IndexHits(DBHANDLE db, const Criterion &c, TextHits *hits) {
    TIMEDATE last{};
    STATUS status = FTGetLastIndexTime(db, &last);
    if ((status & 0x3FFF) == ERR_FT_NO_INDEX)
        return NOERROR;
    if (status != NOERROR)
        return status;
    std::string query;
    for (const std::string &term : c.terms) {
        if (term.empty() || term.find('"') != std::string::npos)
            return NOERROR;
        if (!query.empty())
            query += (c.flags & QUERY_TEXTTERMS_ANY) ? " OR " : " AND ";
        query += '"' + term + '"';
    }
    if (query.empty())
        return NOERROR;
    DHANDLE search = 0, results = 0;
    if ((status = FTOpenSearch(&search)) != NOERROR)
        return status;
    DWORD count = 0;
    status = FTSearch(db, &search, 0, query.c_str(), 0, 0, 0, &count, nullptr, &results);
    FTCloseSearch(search);
    if ((status & 0x3FFF) == ERR_FT_NO_MATCH)
        status = NOERROR;
    if (status != NOERROR)
        return status;
    hits->indexed = true;
    if (results == 0)
        return NOERROR;
    // The block: hit count, flags, a zero word, then the note IDs.
    const char *block = static_cast<const char *>(OSLockObject(results));
    DWORD n = 0;
    std::memcpy(&n, block, sizeof n);
    for (DWORD i = 0; i < n && i < count; ++i) {
        DWORD id = 0;
        std::memcpy(&id, block + 8 + size_t{i} * 4, sizeof id);
        hits->ids.insert(static_cast<NOTEID>(id));
    }
    OSUnlockObject(results);
    OSMemFree(results);
    return NOERROR;
}

STATUS FolderMembers(DBHANDLE db, const Criterion &c, std::set<NOTEID> *members) {
    NOTEID folder = 0;
    STATUS status = (c.flags & 1) ? VIXFindPrivateDesignNote(db, c.value.c_str(), NOTE_CLASS_VIEW, &folder)
                                  : VIXFindDesignNote(db, c.value.c_str(), NOTE_CLASS_VIEW, &folder);
    if (status != NOERROR)
        return status;
    std::shared_ptr<storage::DbEntry> entry;
    if ((status = storage::LookupDb(db, true, &entry)) != NOERROR)
        return status;
    return entry->db->ReadTables([&](storage::Database::Tables &tables) -> STATUS {
        storage::Database::Cached query(tables, "SELECT note FROM folders WHERE folder = ?");
        query->Bind(1, folder);
        STATUS s;
        while ((s = query->NextRow(ERR_NOTE_NOT_FOUND)) == NOERROR)
            members->insert(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_NOTE_NOT_FOUND ? NOERROR : s;
    });
}

// ---- The run ---------------------------------------------------------------

struct Run {
    Run(AgentNote &a, RunContext &c, int d) : agent(a), context(c), depth(d) {}
    AgentNote &agent;
    RunContext &context;
    int depth;
    std::string log;
    DWORD processed = 0;
    TIMEDATE now{};
    TIMEDATE since{}; // the last run's end (search type 3)
    bool haveSince = false;
    bool recorded = true; // the run keeps its record (its user may change the agent)
    // The steady-clock instant past which the run stops (0: none). Agents
    // run by this one share it, so running others gains an agent no time.
    int64_t deadline = 0;
    Selection selection;   // the criteria, tested on each document as it is opened
    std::string stoppedAt; // the document and item a formula stopped the run on
    // The documents each newsletter action (by its index) lists.
    std::map<size_t, std::vector<NOTEID>> gathered;

    // Remembers where a formula failed, for the log.
    void StopAt(NOTEID id, const std::string &item) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(id));
        stoppedAt = std::string("document note ID ") + number;
        if (!item.empty())
            stoppedAt += ", item \"" + item + "\"";
    }

    bool OutOfTime() const {
        return deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() > deadline;
    }
};

// The user the run's own database handle was opened for ("" for the
// process's identity).
STATUS RunUser(DBHANDLE db, std::string *user) {
    std::shared_ptr<storage::DbEntry> entry;
    if (STATUS status = storage::LookupDb(db, true, &entry))
        return status;
    *user = entry->user;
    return NOERROR;
}

// Opens a database for the identities the run acts for (the handle's user
// and the writers it acts for, and the one given besides), so that its list
// judges what the run reads and writes there for each of them: another
// database an action writes to (a copy's target, the mail box), or the
// agent's own for the run itself. The path given, or the handle's own file.
STATUS OpenForRun(DBHANDLE runDb, const char *path, DBHANDLE *db, const std::string &writer = std::string()) {
    std::shared_ptr<storage::DbEntry> entry;
    DHANDLE names = NULLHANDLE;
    std::vector<std::string> writers;
    STATUS status = storage::LookupDb(runDb, true, &entry);
    if (status == NOERROR)
        status = acl::WritersOf(runDb, &writers);
    if (status == NOERROR)
        status = storage::NamesListOf(*entry, &names);
    if (status != NOERROR)
        return status;
    if (!writer.empty())
        writers.push_back(writer);
    status = VDBDbOpenExtended(path ? path : entry->path.c_str(), 0, names, nullptr, db, nullptr, nullptr);
    if (names != NULLHANDLE)
        OSMemFree(names);
    if (status == NOERROR && (status = acl::ActAlsoFor(*db, writers)) != NOERROR) {
        VDBDbClose(*db);
        *db = NULLHANDLE;
    }
    return status;
}

// A formula that keeps only the documents of the criteria's forms, so that
// the search hands over no other; empty when no criterion names forms.
std::string FormFormula(const Selection &sel) {
    std::string formula;
    for (const Criterion &c : sel.criteria) {
        if (c.kind != Criterion::Kind::FormUsed)
            continue;
        std::string list;
        for (const std::string &name : c.terms)
            for (const std::string &part : Split(name, "|")) {
                std::string quoted = "\"";
                for (char ch : Lower(part)) {
                    if (ch == '"' || ch == '\\')
                        quoted.push_back('\\');
                    quoted.push_back(ch);
                }
                list += (list.empty() ? "" : " : ") + quoted + "\"";
            }
        if (list.empty())
            list = "\"\"";
        formula +=
            (formula.empty() ? "SELECT " : " & ") + std::string("@IsMember(@LowerCase(Form); ") + list + ")";
    }
    return formula;
}

// The documents the search type names, in note-ID order, narrowed by the
// forms the criteria name; the other criteria are tested on each document
// as the action opens it (Matches), so that each is opened once.
STATUS SelectDocuments(Run &run, std::vector<NOTEID> *ids) {
    const WORD searchType = run.agent.hasInfo ? run.agent.info.SearchType : ASSIST_SEARCH_ALL;
    if (searchType == ASSIST_SEARCH_NONE || searchType == ASSIST_SEARCH_ONCE)
        return NOERROR;
    Selection &sel = run.selection;
    STATUS status = ParseQuery(run.agent.query, &sel.criteria);
    for (const Criterion &c : sel.criteria) {
        if (status == NOERROR && c.kind == Criterion::Kind::InFolder) {
            sel.folders.emplace_back();
            status = FolderMembers(run.agent.db, c, &sel.folders.back());
        }
        if (status == NOERROR && c.kind == Criterion::Kind::TextTerms) {
            sel.texts.emplace_back();
            status = IndexHits(run.agent.db, c, &sel.texts.back());
        }
    }
    if (status != NOERROR)
        return status;
    DHANDLE formula = 0;
    const std::string text = FormFormula(sel);
    if (!text.empty() &&
        (status = VDBFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &formula,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) != NOERROR)
        return status;
    struct Gather {
        std::vector<NOTEID> *ids;
    } gather{ids};
    const TIMEDATE *since = searchType == ASSIST_SEARCH_NEW && run.haveSince ? &run.since : nullptr;
    status = VDBSearch(
        run.agent.db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, since,
        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
            if (match->MatchFlags & SE_FMATCH)
                static_cast<Gather *>(param)->ids->push_back(match->NoteID);
            return NOERROR;
        },
        &gather, nullptr);
    if (formula)
        OSMemFree(formula);
    return status;
}

// Appends every item of one open note to another.
STATUS CopyItems(NOTEHANDLE from, NOTEHANDLE to) {
    BLOCKID item{};
    WORD type = 0;
    STATUS status = NOERROR;
    STATUS walk = VDBItemInfo(from, nullptr, 0, &item, &type, nullptr, nullptr);
    while (status == NOERROR && walk == NOERROR) {
        status = VDBItemCopy(to, item);
        walk = VDBItemInfoNext(from, item, nullptr, 0, &item, &type, nullptr, nullptr);
    }
    return status;
}

// A formula's effect on one open note: evaluates, then saves, copies or
// deletes it as the flags say. *counted: the formula selected the note.
class FormulaAction {
public:
    FormulaAction(const char *code, size_t length, DWORD flags) : flags_(flags) {
        WORD codeFlags = 0;
        status_ = formula::ReadCode(code, length, nullptr, &codeFlags);
        hasSelect_ = (codeFlags & formula::kFlagSelect) != 0;
        if (status_ == NOERROR)
            status_ = formula::ComputeStart(code, length, &compute_);
    }
    ~FormulaAction() {
        if (compute_)
            formula::ComputeStop(compute_);
    }
    STATUS Status() const { return status_; }
    // After Apply failed in the formula: the item it last read or wrote.
    const std::string &FailedItem() const { return failedItem_; }

    STATUS Apply(DBHANDLE db, NOTEHANDLE note, bool *counted, bool *deleted) {
        *counted = false;
        *deleted = false;
        failedItem_.clear();
        std::unique_ptr<formula::NoteAccess> access;
        const formula::NoteOpener opener = formula::CurrentNoteOpener();
        if (!opener)
            return ERR_BAD_HANDLE;
        STATUS status = opener(note, &access);
        if (status != NOERROR)
            return status;
        formula::EvalOptions options;
        options.wantValue = false;
        formula::EvalResult result;
        status = formula::ComputeEvaluateNote(compute_, access.get(), options, &result);
        if (status != NOERROR) {
            failedItem_ = result.failedItem;
            return status;
        }
        const bool selected = hasSelect_ ? result.selected : true;
        if (!selected)
            return NOERROR;
        *counted = true;
        if (flags_ & ACTION_FORMULA_SELECT)
            return NOERROR;
        NOTEID id = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
        if (result.deleteDocument && !(flags_ & ACTION_FORMULA_NEWCOPY)) {
            *deleted = true;
            return VDBNoteDelete(db, id, 0);
        }
        if (!result.noteModified)
            return NOERROR;
        if (flags_ & ACTION_FORMULA_NEWCOPY)
            return SaveAsNew(db, note);
        return VDBNoteUpdate(note, 0);
    }

    // A new document of the database holding the note's items.
    static STATUS SaveAsNew(DBHANDLE db, NOTEHANDLE note) {
        OpenNote copy;
        STATUS status = VDBNoteCreate(db, &copy.h);
        if (status == NOERROR)
            status = CopyItems(note, copy.h);
        return status != NOERROR ? status : VDBNoteUpdate(copy.h, 0);
    }

private:
    DHANDLE compute_ = 0;
    STATUS status_ = NOERROR;
    DWORD flags_ = 0;
    bool hasSelect_ = false;
    std::string failedItem_;
};

STATUS RunFormulaOverDocuments(Run &run, const char *code, size_t length, DWORD flags,
                               const std::vector<NOTEID> &ids, bool noDocument) {
    FormulaAction action(code, length, flags);
    if (action.Status() != NOERROR)
        return action.Status();
    if (noDocument) {
        // Once, without a document: only the formula's own effects.
        std::unique_ptr<formula::NoteAccess> none;
        formula::EvalResult result;
        DHANDLE compute = 0;
        STATUS status = formula::ComputeStart(code, length, &compute);
        if (status == NOERROR) {
            status = formula::ComputeEvaluateNote(compute, nullptr, formula::EvalOptions(), &result);
            formula::ComputeStop(compute);
        }
        return status;
    }
    for (NOTEID id : ids) {
        if (run.OutOfTime())
            return ERR_FORMULA_TIME_LIMIT;
        OpenNote note;
        if (VDBNoteOpen(run.agent.db, id, 0, &note.h) != NOERROR || !Matches(run.selection, note.h, run.now))
            continue;
        bool counted = false, deleted = false;
        const STATUS status = action.Apply(run.agent.db, note.h, &counted, &deleted);
        if (status != NOERROR) {
            run.StopAt(id, action.FailedItem());
            return status;
        }
        if (counted)
            ++run.processed;
    }
    return NOERROR;
}

// ---- Simple actions --------------------------------------------------------

struct ActionRecord {
    WORD signature = 0;
    const char *data = nullptr; // the whole record
    size_t length = 0;
};

// The records of a simple-action stream after its header; false when one
// overruns the stream.
bool ReadActions(const std::string &stream, std::vector<ActionRecord> *records) {
    size_t at = ODSLength(ODS_ACTIONHEADER);
    if (stream.size() < at)
        return stream.empty();
    at += at & 1;
    while (at + 2 <= stream.size()) {
        ActionRecord r;
        const BYTE low = static_cast<BYTE>(stream[at]);
        const BYTE high = static_cast<BYTE>(stream[at + 1]);
        if (high == 0xFF) {
            if (at + 4 > stream.size())
                return false;
            WORD length = 0;
            std::memcpy(&length, stream.data() + at + 2, 2);
            r.length = length;
            r.signature = static_cast<WORD>(0xFF00 | low);
        } else {
            r.length = high;
            r.signature = low;
        }
        if (r.length < 2 || r.length > stream.size() - at)
            return false;
        r.data = stream.data() + at;
        records->push_back(r);
        at += r.length + (r.length & 1);
    }
    return true;
}

// Reads WORD-sized fields of a record's fixed part at byte offsets.
WORD WordAt(const ActionRecord &r, size_t offset) {
    WORD w = 0;
    if (offset + 2 <= r.length)
        std::memcpy(&w, r.data + offset, 2);
    return w;
}
DWORD DwordAt(const ActionRecord &r, size_t offset) {
    DWORD d = 0;
    if (offset + 4 <= r.length)
        std::memcpy(&d, r.data + offset, 4);
    return d;
}
// The texts after a fixed part of `fixed` bytes, of the given lengths;
// false when they overrun the record.
bool TextsAfter(const ActionRecord &r, size_t fixed, std::initializer_list<WORD> lengths,
                std::vector<std::string> *out) {
    size_t at = fixed;
    for (WORD length : lengths) {
        if (at > r.length || length > r.length - at)
            return false;
        out->emplace_back(r.data + at, length);
        at += length;
    }
    return true;
}

STATUS SetText(NOTEHANDLE note, const std::string &name, const std::string &text) {
    VDBItemDelete(note, name.data(), static_cast<WORD>(name.size()));
    return VDBItemAppend(note, ITEM_SUMMARY, name.data(), static_cast<WORD>(name.size()), DATATYPE_TEXT,
                         text.data(), text.size());
}

// ---- Mail --------------------------------------------------------------------

// A memo as a sent one is stored: "SendTo", "CopyTo" and "BlindCopyTo" as
// lists, "Recipients" joining them (how a delivery finds the memo),
// "Subject", "From", "PostedDate" and a rich-text "Body".
struct Memo {
    std::vector<std::string> sendTo, copyTo, blindCopyTo;
    std::string subject;
    // Paragraphs of "Body": a text, led by a link to a document when it
    // has one (File, the replica ID, not zero).
    struct Paragraph {
        std::string text;
        NOTELINK link{};
        std::string linkText;
    };
    std::vector<Paragraph> paragraphs;
    NOTEHANDLE rendered = 0;  // a document rendered after the paragraphs
    NOTEHANDLE copyItems = 0; // a document whose items the memo starts from
    bool save = false;        // a copy is kept in the run's database
};

STATUS SetTextList(NOTEHANDLE note, const char *name, WORD flags, const std::vector<std::string> &entries) {
    std::string value;
    const WORD count = static_cast<WORD>(entries.size());
    value.append(reinterpret_cast<const char *>(&count), 2);
    for (const std::string &e : entries) {
        const WORD length = static_cast<WORD>(e.size());
        value.append(reinterpret_cast<const char *>(&length), 2);
    }
    for (const std::string &e : entries)
        value += e;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    VDBItemDelete(note, name, nameLength);
    return VDBItemAppend(note, flags, name, nameLength, DATATYPE_TEXT_LIST, value.data(),
                         static_cast<DWORD>(value.size()));
}

// A link record that carries its target (0xFF92: header, NOTELINK, then
// the description, the server hint and the anchor, each ending in NUL).
std::string LinkRecord(const NOTELINK &target, const std::string &description) {
    const std::string text = description + std::string(3, '\0');
    WSIG header{};
    header.Signature = kLinkRecordSignature;
    header.Length = static_cast<WORD>(ODSLength(ODS_WSIG) + ODSLength(ODS_NOTELINK) + text.size());
    std::string record(header.Length, '\0');
    void *p = &record[0];
    ODSWriteMemory(&p, ODS_WSIG, &header, 1);
    NOTELINK link = target;
    ODSWriteMemory(&p, ODS_NOTELINK, &link, 1);
    std::memcpy(static_cast<char *>(p), text.data(), text.size());
    if (record.size() & 1)
        record.push_back('\0');
    return record;
}

STATUS WriteBody(NOTEHANDLE memo, const Memo &m) {
    DHANDLE context = 0;
    STATUS status = CompoundTextCreate(memo, "Body", &context);
    if (status != NOERROR)
        return status;
    COMPOUNDSTYLE style;
    CompoundTextInitStyle(&style);
    DWORD styleID = 0;
    status = CompoundTextDefineStyle(context, "Normal", &style, &styleID);
    for (const Memo::Paragraph &p : m.paragraphs) {
        if (status != NOERROR)
            break;
        if (p.link.File.Innards[0] == 0 && p.link.File.Innards[1] == 0) {
            status = CompoundTextAddParagraphExt(context, styleID, 0, p.text.data(),
                                                 static_cast<DWORD>(p.text.size()), "\n");
            continue;
        }
        const std::string record = LinkRecord(p.link, p.linkText);
        status = CompoundTextAddParagraphExt(context, styleID, 0, "", 0, nullptr);
        if (status == NOERROR)
            status = compound::AddRecords(context, record.data(), record.size());
        if (status == NOERROR && !p.text.empty())
            status = CompoundTextAddTextExt(context, styleID, 0, p.text.data(),
                                            static_cast<DWORD>(p.text.size()), "\n", 0);
    }
    if (status == NOERROR && m.rendered)
        status = CompoundTextAddRenderedNote(context, m.rendered, 0, 0);
    if (status == NOERROR) {
        VDBItemDelete(memo, "Body", 4);
        status = CompoundTextClose(context, nullptr, nullptr, nullptr, 0);
    }
    if (status != NOERROR)
        CompoundTextDiscard(context);
    return status;
}

// The memo from the run's user deposited in the local mail box.
STATUS DepositMail(const Run &run, const Memo &m) {
    std::string user;
    STATUS status = RunUser(run.agent.db, &user);
    if (user.empty())
        user = ProcessIdentity();
    DBHANDLE box = 0;
    if (status == NOERROR)
        status = OpenForRun(run.agent.db, "mail.box", &box);
    if (status != NOERROR)
        return status;
    OpenNote memo;
    status = VDBNoteCreate(box, &memo.h);
    if (status == NOERROR && m.copyItems)
        status = CopyItems(m.copyItems, memo.h);
    if (status == NOERROR)
        status = SetText(memo.h, "Form", "Memo");
    // A memo from a document that names none keeps the document's lists.
    const std::pair<const char *, const std::vector<std::string> *> lists[] = {
        {"SendTo", &m.sendTo}, {"CopyTo", &m.copyTo}, {"BlindCopyTo", &m.blindCopyTo}};
    for (const auto &[name, entries] : lists)
        if (status == NOERROR && !entries->empty())
            status =
                SetTextList(memo.h, name,
                            name[0] == 'B' ? WORD(kNamesItemFlags & ~ITEM_SIGN) : kNamesItemFlags, *entries);
    if (status == NOERROR && (!m.subject.empty() || !m.copyItems))
        status = SetText(memo.h, "Subject", m.subject);
    if (status == NOERROR)
        status = SetTextList(memo.h, "From", kNamesItemFlags, {user});
    if (status == NOERROR) {
        TIMEDATE now{};
        OSCurrentTIMEDATE(&now);
        VDBItemDelete(memo.h, "PostedDate", 10);
        status = VDBItemAppend(memo.h, ITEM_SUMMARY, "PostedDate", 10, DATATYPE_TIME, &now, sizeof now);
    }
    if (status == NOERROR && (!m.paragraphs.empty() || m.rendered || !m.copyItems))
        status = WriteBody(memo.h, m);
    if (status == NOERROR) {
        // As a memo the library sends: the primary list (one empty entry
        // when there is none), then the copies and blind copies.
        std::vector<std::string> all = Texts(memo.h, "SendTo");
        if (all.empty())
            all.emplace_back();
        for (const char *name : {"CopyTo", "BlindCopyTo"})
            for (std::string &e : Texts(memo.h, name))
                all.push_back(std::move(e));
        status = SetTextList(memo.h, "Recipients", ITEM_SUMMARY, all);
    }
    if (status == NOERROR)
        status = VDBNoteUpdate(memo.h, 0);
    // The sent message kept: a copy in the database the agent runs in.
    if (status == NOERROR && m.save)
        status = FormulaAction::SaveAsNew(run.agent.db, memo.h);
    VDBDbClose(box);
    return status;
}

// Names in a recipient text: the entries between commas, without the
// blanks around them; empty entries are dropped.
std::vector<std::string> NamesIn(const std::vector<std::string> &texts) {
    std::vector<std::string> out;
    for (const std::string &text : texts)
        for (std::string name : Split(text, ",")) {
            const size_t first = name.find_first_not_of(" \t");
            const size_t last = name.find_last_not_of(" \t");
            if (first != std::string::npos)
                out.push_back(name.substr(first, last - first + 1));
        }
    return out;
}

// The value of compiled formula code on a note (0: none), as texts.
STATUS FormulaTexts(const char *code, size_t length, NOTEHANDLE note, std::vector<std::string> *out) {
    DHANDLE compute = 0;
    STATUS status = formula::ComputeStart(code, length, &compute);
    if (status != NOERROR)
        return status;
    std::unique_ptr<formula::NoteAccess> access;
    if (note) {
        const formula::NoteOpener opener = formula::CurrentNoteOpener();
        status = opener ? opener(note, &access) : ERR_BAD_HANDLE;
    }
    formula::EvalResult result;
    if (status == NOERROR)
        status = formula::ComputeEvaluateNote(compute, access.get(), formula::EvalOptions(), &result);
    formula::ComputeStop(compute);
    if (status == NOERROR && result.value.size() >= 2) {
        WORD type = 0;
        std::memcpy(&type, result.value.data(), 2);
        *out = TextsOf(type, result.value.substr(2), true);
    }
    return status;
}

// The parts of a send-mail or newsletter record: To, CC, BCC and Subject
// (texts, or formulas when their flag is set) and the message body.
struct MailRecord {
    DWORD flags = 0;
    DWORD gatherCount = 0;
    std::string view;
    std::string parts[5];
};

constexpr DWORD kPartFormula[4] = {0x08, 0x10, 0x20, 0x40};

// false when the record's lengths overrun it.
bool ReadMailRecord(const ActionRecord &a, MailRecord *m) {
    const bool letter = a.signature == SIG_ACTION_NEWSLETTER;
    const size_t lengths = letter ? 16 : 8;
    m->flags = DwordAt(a, 4);
    size_t at = letter ? 26 : 18;
    if (at > a.length)
        return false;
    if (letter) {
        m->gatherCount = DwordAt(a, 8);
        const WORD view = WordAt(a, 12);
        if (view > a.length - at)
            return false;
        m->view.assign(a.data + at, view);
        at += view;
    }
    for (size_t i = 0; i < 5; ++i) {
        const WORD length = WordAt(a, lengths + 2 * i);
        if (length > a.length - at)
            return false;
        std::string part(a.data + at, length);
        // A text part ends at its NUL; a formula's code is taken whole.
        if (i == 4 || !(m->flags & kPartFormula[i]))
            part.resize(std::min(part.size(), part.find('\0')));
        m->parts[i] = std::move(part);
        at += length;
    }
    return true;
}

// The recipients and subject of a mail record, its formulas computed on
// the note (0: none).
STATUS Address(const MailRecord &r, NOTEHANDLE note, Memo *memo) {
    std::vector<std::string> *lists[3] = {&memo->sendTo, &memo->copyTo, &memo->blindCopyTo};
    std::vector<std::string> values[4];
    for (size_t i = 0; i < 4; ++i) {
        if (r.flags & kPartFormula[i]) {
            if (STATUS status = FormulaTexts(r.parts[i].data(), r.parts[i].size(), note, &values[i]))
                return status;
        } else if (!r.parts[i].empty()) {
            values[i].push_back(r.parts[i]);
        }
    }
    for (size_t i = 0; i < 3; ++i)
        *lists[i] = NamesIn(values[i]);
    for (const std::string &v : values[3])
        memo->subject += (memo->subject.empty() ? "" : ", ") + v;
    if (!r.parts[4].empty())
        memo->paragraphs.push_back({r.parts[4], {}, {}});
    return NOERROR;
}

// The link to a note of the run's database (view: 0, or the view it is
// shown in).
STATUS LinkTo(const Run &run, NOTEHANDLE note, NOTEID view, NOTELINK *link) {
    DBREPLICAINFO replica{};
    STATUS status = VDBDbReplicaInfoGet(run.agent.db, &replica);
    ORIGINATORID oid{};
    if (status == NOERROR)
        status = VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
    ORIGINATORID viewOID{};
    if (status == NOERROR && view != 0)
        status = VDBDbGetNoteInfo(run.agent.db, view, &viewOID, nullptr, nullptr);
    if (status != NOERROR)
        return status;
    *link = NOTELINK{};
    link->File = replica.ID;
    link->View = UNIVERSALNOTEID{viewOID.File, viewOID.Note};
    link->Note = UNIVERSALNOTEID{oid.File, oid.Note};
    return NOERROR;
}

std::string FirstText(NOTEHANDLE note, const char *name) {
    const std::vector<std::string> t = Texts(note, name);
    return t.empty() ? std::string() : t[0];
}

// Send mail: one memo per document, its formulas computed on it.
STATUS SendMail(const Run &run, const ActionRecord &a, NOTEHANDLE note) {
    MailRecord r;
    if (!ReadMailRecord(a, &r))
        return ERR_AGENT_DAMAGED;
    Memo memo;
    STATUS status = Address(r, note, &memo);
    if (status == NOERROR && (r.flags & kMailIncludeDoclink)) {
        Memo::Paragraph p;
        status = LinkTo(run, note, 0, &p.link);
        p.linkText = FirstText(note, "Subject");
        memo.paragraphs.push_back(p);
    }
    if (r.flags & kMailIncludeDocument)
        memo.rendered = note;
    memo.save = (r.flags & kMailSave) != 0;
    return status != NOERROR ? status : DepositMail(run, memo);
}

// What a view shows of a document: its columns' values, tab-separated.
class ViewSummary {
public:
    STATUS Open(DBHANDLE db, const std::string &name) {
        if (name.empty())
            return NOERROR;
        STATUS status = VIXFindDesignNote(db, name.c_str(), NOTE_CLASS_VIEW, &view_);
        OpenNote note;
        if (status == NOERROR)
            status = VDBNoteOpen(db, view_, 0, &note.h);
        WORD type = 0, viewFlags = 0;
        std::string format;
        if (status == NOERROR && ItemValue(note.h, "$ViewFormat", &type, &format))
            status = collection::ParseViewFormat(format, &viewFlags, &columns_);
        return status;
    }
    NOTEID View() const { return view_; }
    // Without a view: the document's subject.
    STATUS Of(NOTEHANDLE note, std::string *out) const {
        if (view_ == 0) {
            *out = FirstText(note, "Subject");
            return NOERROR;
        }
        out->clear();
        for (const collection::Column &c : columns_) {
            std::vector<std::string> values;
            if (!c.code.empty()) {
                if (STATUS status = FormulaTexts(c.code.data(), c.code.size(), note, &values))
                    return status;
            } else {
                WORD type = 0;
                std::string v;
                if (ItemValue(note, c.name.c_str(), &type, &v))
                    values = TextsOf(type, v, true);
            }
            std::string joined;
            for (const std::string &v : values)
                joined += (joined.empty() ? "" : ", ") + v;
            *out += (&c == &columns_.front() ? "" : "\t") + joined;
        }
        return NOERROR;
    }

private:
    NOTEID view_ = 0;
    std::vector<collection::Column> columns_;
};

// A newsletter: a memo listing documents, each by a link and, when asked,
// its summary as the record's view shows it. With a gather count it lists
// that many documents per memo (the last one the rest); without, one memo
// lists every document of the run.
STATUS SendNewsletters(const Run &run, const ActionRecord &a, const std::vector<NOTEID> &ids) {
    MailRecord r;
    if (!ReadMailRecord(a, &r))
        return ERR_AGENT_DAMAGED;
    ViewSummary summary;
    STATUS status = summary.Open(run.agent.db, r.view);
    const size_t per = (r.flags & kLetterGather) && r.gatherCount ? r.gatherCount : ids.size();
    for (size_t first = 0; status == NOERROR && first < ids.size(); first += per) {
        Memo memo;
        for (size_t i = first; status == NOERROR && i < ids.size() && i < first + per; ++i) {
            OpenNote note;
            if (VDBNoteOpen(run.agent.db, ids[i], 0, &note.h) != NOERROR)
                continue; // deleted by a later action
            if (i == first)
                status = Address(r, note.h, &memo);
            Memo::Paragraph p;
            if (status == NOERROR)
                status = LinkTo(run, note.h, summary.View(), &p.link);
            p.linkText = FirstText(note.h, "Subject");
            if (status == NOERROR && (r.flags & kLetterSummary))
                status = summary.Of(note.h, &p.text);
            memo.paragraphs.push_back(p);
        }
        if (status == NOERROR && !memo.paragraphs.empty())
            status = DepositMail(run, memo);
    }
    return status;
}

bool SameName(const std::string &a, const std::string &b) {
    return Lower(a) == Lower(b);
}

// A reply to the sender of a mail document (to all: its other recipients
// too, less the run's user and the sender).
STATUS SendReply(const Run &run, const ActionRecord &a, NOTEHANDLE note) {
    std::vector<std::string> t;
    if (!TextsAfter(a, kReplyFixed, {WordAt(a, 8)}, &t))
        return ERR_AGENT_DAMAGED;
    const DWORD flags = DwordAt(a, 4);
    std::string user;
    RunUser(run.agent.db, &user);
    if (user.empty())
        user = ProcessIdentity();
    Memo memo;
    memo.sendTo = NamesIn(Texts(note, "From"));
    if (flags & kReplyToAll)
        for (const char *name : {"SendTo", "CopyTo"})
            for (const std::string &n : NamesIn(Texts(note, name))) {
                bool known = SameName(n, user);
                for (const std::string &k : memo.sendTo)
                    known = known || SameName(n, k);
                for (const std::string &k : memo.copyTo)
                    known = known || SameName(n, k);
                if (!known)
                    memo.copyTo.push_back(n);
            }
    memo.subject = "Re: " + FirstText(note, "Subject");
    // The text is the record's bytes: a NUL within them is a line break.
    std::string text = t[0];
    for (char &c : text)
        if (c == '\0')
            c = '\n';
    if (!text.empty())
        memo.paragraphs.push_back({text, {}, {}});
    if (flags & kReplyIncludeDocument)
        memo.rendered = note;
    memo.save = (flags & kReplySave) != 0;
    return DepositMail(run, memo);
}

// Adds the note to the folder or removes it; a folder that does not exist
// is made first when create is set (a private one for a private folder).
STATUS FolderChange(DBHANDLE db, const std::string &name, bool privateFolder, bool create, NOTEID id,
                    bool add) {
    NOTEID folder = 0;
    STATUS status = privateFolder ? VIXFindPrivateDesignNote(db, name.c_str(), NOTE_CLASS_VIEW, &folder)
                                  : VIXFindDesignNote(db, name.c_str(), NOTE_CLASS_VIEW, &folder);
    if (ERR(status) == ERR_UNID_NOT_FOUND && create && add)
        status = FolderCreate(db, 0, 0, 0, name.data(), static_cast<WORD>(name.size()), privateFolder ? 1 : 0,
                              0, &folder);
    if (status != NOERROR)
        return status;
    DHANDLE table = 0;
    if ((status = IDCreateTable(sizeof(NOTEID), &table)) != NOERROR)
        return status;
    status = IDInsert(table, id, nullptr);
    if (status == NOERROR)
        status = add ? FolderDocAdd(db, 0, folder, table, 0) : FolderDocRemove(db, 0, folder, table, 0);
    IDDestroyTable(table);
    return status;
}

STATUS RunWithin(AgentNote &agent, RunContext &context, int depth, int64_t deadline);

STATUS RunNamedAgent(Run &run, const std::string &name) {
    if (run.depth + 1 >= AGENT_MAX_DEPTH)
        return ERR_AGENT_RECURSION;
    NOTEID id = 0;
    STATUS status = VIXFindDesignNote(run.agent.db, name.c_str(), NOTE_CLASS_FILTER, &id);
    if (status != NOERROR)
        status = VIXFindPrivateDesignNote(run.agent.db, name.c_str(), NOTE_CLASS_FILTER, &id);
    AgentNote other;
    if (status == NOERROR)
        status = ReadAgentNote(run.agent.db, id, &other);
    if (status != NOERROR)
        return status;
    RunContext context;
    const STATUS ran = RunWithin(other, context, run.depth + 1, run.deadline);
    run.log += "Ran agent '" + other.title + "'\n";
    return ran;
}

// One document through the simple actions, in order; *gone once it was
// deleted or moved out of the database.
STATUS ApplyActions(Run &run, const std::vector<ActionRecord> &actions, NOTEID id) {
    OpenNote note;
    STATUS status = VDBNoteOpen(run.agent.db, id, 0, &note.h);
    if (status != NOERROR || !Matches(run.selection, note.h, run.now))
        return NOERROR; // deleted meanwhile, or not selected
    bool changed = false;
    bool counted = true;
    for (const ActionRecord &a : actions) {
        std::vector<std::string> t;
        switch (a.signature) {
        case SIG_ACTION_MODIFYFIELD: {
            const DWORD flags = DwordAt(a, 4);
            if (!TextsAfter(a, 12, {WordAt(a, 8), WordAt(a, 10)}, &t))
                return ERR_AGENT_DAMAGED;
            std::string value = t[1];
            if (flags & 2) {
                const std::vector<std::string> old = Texts(note.h, t[0].c_str());
                value = (old.empty() ? std::string() : old[0]) + value;
            }
            status = SetText(note.h, t[0], value);
            changed = true;
            break;
        }
        case SIG_ACTION_BYFORM: {
            const WORD count = WordAt(a, 8);
            size_t at = 12;
            for (WORD i = 0; i < count && status == NOERROR; ++i) {
                ODS_ACTIONBYFIELD_REC e{};
                if (at + ODSLength(ODS_ACTIONBYFIELD) > a.length)
                    return ERR_AGENT_DAMAGED;
                std::memcpy(&e, a.data + at, sizeof e);
                const size_t text = at + ODSLength(ODS_ACTIONBYFIELD);
                if (e.Length < ODSLength(ODS_ACTIONBYFIELD) || e.Length > a.length - at ||
                    size_t{e.FieldNameLength} + e.ValueLength >
                        size_t{e.Length} - ODSLength(ODS_ACTIONBYFIELD))
                    return ERR_AGENT_DAMAGED;
                const std::string name(a.data + text, e.FieldNameLength);
                // The stored value is a whole item value: data-type word first.
                if (e.ValueLength >= 2) {
                    WORD type = 0;
                    std::memcpy(&type, a.data + text + e.FieldNameLength, 2);
                    VDBItemDelete(note.h, name.data(), static_cast<WORD>(name.size()));
                    status = VDBItemAppend(note.h, ITEM_SUMMARY, name.data(), static_cast<WORD>(name.size()),
                                           type, a.data + text + e.FieldNameLength + 2, e.ValueLength - 2u);
                }
                at += e.Length;
            }
            changed = true;
            break;
        }
        case SIG_ACTION_FORMULA:
        case SIG_ACTION_FORMULAONLY: {
            const size_t fixed = ODSLength(ODS_ACTIONFORMULA);
            const WORD length = WordAt(a, 8);
            if (fixed > a.length || length > a.length - fixed)
                return ERR_AGENT_DAMAGED;
            if (changed && (status = VDBNoteUpdate(note.h, 0)) != NOERROR)
                return status;
            changed = false;
            FormulaAction action(a.data + fixed, length, DwordAt(a, 4));
            bool selected = false, deleted = false;
            status = action.Status();
            if (status == NOERROR &&
                (status = action.Apply(run.agent.db, note.h, &selected, &deleted)) != NOERROR)
                run.StopAt(id, action.FailedItem());
            counted = counted && selected;
            if (status != NOERROR || deleted)
                return status;
            break;
        }
        case SIG_ACTION_DELETE:
            if (changed && (status = VDBNoteUpdate(note.h, 0)) != NOERROR)
                return status;
            ++run.processed;
            return VDBNoteDelete(run.agent.db, id, 0);
        case SIG_ACTION_READ:
        case SIG_ACTION_UNREAD:
            break; // read marks belong to a user's view, not to the run
        case SIG_ACTION_COPYTOFOLDER:
        case SIG_ACTION_MOVETOFOLDER:
        case SIG_ACTION_REMOVEFROMFOLDER: {
            if (!TextsAfter(a, 12, {WordAt(a, 8)}, &t))
                return ERR_AGENT_DAMAGED;
            const bool privateFolder = (DwordAt(a, 4) & kFolderPrivate) != 0;
            const bool create = (DwordAt(a, 4) & kFolderCreate) != 0;
            status = FolderChange(run.agent.db, t[0], privateFolder, create, id,
                                  a.signature != SIG_ACTION_REMOVEFROMFOLDER);
            break;
        }
        case SIG_ACTION_DBCOPY: {
            if (!TextsAfter(a, 12, {WordAt(a, 8), WordAt(a, 10)}, &t))
                return ERR_AGENT_DAMAGED;
            const std::string path = t[0].empty() ? t[1] : t[0] + "!!" + t[1];
            DBHANDLE target = 0;
            if ((status = OpenForRun(run.agent.db, path.c_str(), &target)) != NOERROR)
                return status;
            status = FormulaAction::SaveAsNew(target, note.h);
            VDBDbClose(target);
            if (status == NOERROR && (DwordAt(a, 4) & 1)) {
                ++run.processed;
                return VDBNoteDelete(run.agent.db, id, 0);
            }
            break;
        }
        case SIG_ACTION_RUNAGENT:
            break; // once per run, after the documents
        case SIG_ACTION_SENDMAIL:
            status = SendMail(run, a, note.h);
            break;
        case SIG_ACTION_NEWSLETTER:
            // Sent after the documents, listing those gathered here.
            run.gathered[static_cast<size_t>(&a - actions.data())].push_back(id);
            break;
        case SIG_ACTION_REPLY:
            status = SendReply(run, a, note.h);
            break;
        case SIG_ACTION_SENDDOCUMENT: {
            // The document itself, to the recipients it names.
            Memo memo;
            memo.copyItems = note.h;
            memo.sendTo = NamesIn(Texts(note.h, "SendTo"));
            memo.copyTo = NamesIn(Texts(note.h, "CopyTo"));
            memo.blindCopyTo = NamesIn(Texts(note.h, "BlindCopyTo"));
            status = DepositMail(run, memo);
            break;
        }
        default:
            return ERR_AGENT_ACTION_UNKNOWN;
        }
        if (status != NOERROR)
            return status;
    }
    if (changed && (status = VDBNoteUpdate(note.h, 0)) != NOERROR)
        return status;
    if (counted)
        ++run.processed;
    return NOERROR;
}

STATUS RunSimpleActions(Run &run, const std::vector<NOTEID> &ids) {
    std::vector<ActionRecord> actions;
    if (!ReadActions(run.agent.action, &actions))
        return ERR_AGENT_DAMAGED;
    if (actions.empty())
        return NOERROR;
    for (NOTEID id : ids) {
        if (run.OutOfTime())
            return ERR_FORMULA_TIME_LIMIT;
        const STATUS status = ApplyActions(run, actions, id);
        if (status != NOERROR)
            return status;
    }
    for (const auto &[index, gathered] : run.gathered)
        if (const STATUS status = SendNewsletters(run, actions[index], gathered))
            return status;
    // Another agent runs once per run (over its own documents), so agents
    // that call each other cost their depth times their documents.
    for (const ActionRecord &a : actions) {
        std::vector<std::string> t;
        if (a.signature != SIG_ACTION_RUNAGENT)
            continue;
        if (!TextsAfter(a, 12, {WordAt(a, 8)}, &t))
            return ERR_AGENT_DAMAGED;
        if (run.OutOfTime())
            return ERR_FORMULA_TIME_LIMIT;
        const STATUS status = RunNamedAgent(run, t[0]);
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

// ---- Run information -------------------------------------------------------

// Makes sure the run records itself only in an object that the agent note
// alone names, and only when its user may change that note: the record is
// part of the agent. An object another note names too (an attachment's,
// say) is left alone and the agent gets a new one, named in its note.
STATUS OwnRecord(Run &run) {
    AgentNote &agent = run.agent;
    if (!agent.hasRunObject)
        return NOERROR; // the run goes on and answers that it has nowhere to record
    std::shared_ptr<storage::DbEntry> entry;
    bool own = false, may = false;
    STATUS status = storage::LookupDb(agent.db, true, &entry);
    if (status == NOERROR)
        status = acl::CheckRunRecord(entry->access, *entry->db, agent.id, agent.runObject, &own, &may);
    if (status != NOERROR)
        return status;
    run.recorded = may;
    if (own || !may) {
        // An object that is not the agent's own is neither read nor written.
        agent.hasRunObject = own;
        return NOERROR;
    }
    const WORD objectClass = (agent.noteClass & NOTE_CLASS_PRIVATE) ? kRunObjectPrivate : kRunObjectShared;
    DWORD object = 0;
    if ((status = VDBDbAllocObject(agent.db, sizeof(ODS_ASSISTRUNOBJECTHEADER_REC), objectClass, 0,
                                   &object)) != NOERROR)
        return status;
    // The item: its data-type word, then the object's descriptor.
    const WORD words[] = {DATATYPE_OBJECT, OBJECT_ASSIST_RUNDATA};
    const DWORD length = sizeof words + sizeof object;
    OpenNote note;
    DHANDLE value = NULLHANDLE;
    status = VDBNoteOpen(agent.db, agent.id, 0, &note.h);
    if (status == NOERROR)
        status = OSMemAlloc(0, length, &value);
    if (status == NOERROR) {
        char *p = static_cast<char *>(OSLockObject(value));
        std::memcpy(p, words, sizeof words);
        std::memcpy(p + sizeof words, &object, sizeof object);
        OSUnlockObject(value);
        status = VDBItemDelete(note.h, "$AssistRunInfo", 14);
    }
    if (status == NOERROR) {
        status = VDBItemAppendObject(note.h, ITEM_SUMMARY, "$AssistRunInfo", 14, BLOCKID{value, 0, 0}, length,
                                     FALSE);
    }
    if (value != NULLHANDLE)
        OSMemFree(value);
    if (status == NOERROR)
        status = VDBNoteUpdate(note.h, 0);
    if (status != NOERROR) {
        VDBDbFreeObject(agent.db, object);
        return status;
    }
    agent.runObject = object;
    return NOERROR;
}

// Reads segment 1 (the end of the last run) of the run-information object.
void ReadSince(Run &run) {
    std::shared_ptr<storage::DbEntry> entry;
    if (!run.agent.hasRunObject || storage::LookupDb(run.agent.db, true, &entry) != NOERROR)
        return;
    storage::ObjectData object;
    if (entry->db->ReadWholeObject(run.agent.runObject, &object) != NOERROR)
        return;
    const std::string &b = object.bytes;
    ODS_ASSISTRUNOBJECTHEADER_REC header{};
    if (b.size() < sizeof header)
        return;
    std::memcpy(&header, b.data(), sizeof header);
    if (header.Entries < 2 || b.size() < sizeof header + size_t{header.Entries} * 8)
        return;
    ODS_ASSISTRUNOBJECTENTRY_REC e0{}, e1{};
    std::memcpy(&e0, b.data() + sizeof header, 8);
    std::memcpy(&e1, b.data() + sizeof header + 8, 8);
    const size_t at = sizeof header + size_t{header.Entries} * 8 + e0.Length;
    if (e1.Length >= sizeof(TIMEDATE) && at <= b.size() && sizeof(TIMEDATE) <= b.size() - at) {
        std::memcpy(&run.since, b.data() + at, sizeof(TIMEDATE));
        run.haveSince = true;
    }
}

STATUS WriteRunInfo(Run &run, STATUS exit) {
    if (!run.agent.hasRunObject && run.recorded)
        return ERR_AGENT_NO_RUN_INFO;
    if (!run.recorded)
        return NOERROR; // a run of a user who may not change the agent leaves no record
    ODS_ASSISTRUNINFO record{};
    record.LastRun = run.now;
    record.ProcessedDocs = run.processed;
    record.Modified = run.now;
    TIMEDATE dbID{};
    VDBDbIDGet(run.agent.db, &dbID);
    std::memcpy(record.DbID, &dbID, sizeof record.DbID);
    record.ExitCode = static_cast<WORD>(exit & STS_MASK);
    std::string log = run.log;
    log.push_back('\0'); // the log's NUL counts in its entry
    // Segment 1: where the next run of new or changed documents starts. The
    // end of this run, so that its own changes are not new to the next.
    TIMEDATE end{};
    OSCurrentTIMEDATE(&end);
    // Stamps are in hundredths: the run ends once the clock has passed its
    // end, so a document saved after the run is after it too.
    for (TIMEDATE later = end; TimeDateCompare(&later, &end) <= 0; OSCurrentTIMEDATE(&later))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string segments[3] = {std::string(reinterpret_cast<const char *>(&record), sizeof record),
                                     std::string(reinterpret_cast<const char *>(&end), sizeof end), log};
    ODS_ASSISTRUNOBJECTHEADER_REC header{};
    header.Entries = 3;
    std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
    for (const std::string &s : segments) {
        ODS_ASSISTRUNOBJECTENTRY_REC entry{};
        entry.Length = static_cast<DWORD>(s.size());
        bytes.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    }
    for (const std::string &s : segments)
        bytes += s;
    std::shared_ptr<storage::DbEntry> entry;
    STATUS status = storage::LookupDb(run.agent.db, true, &entry);
    if (status == NOERROR)
        status = entry->db->ReplaceSmallObject(run.agent.runObject, bytes.data(),
                                               static_cast<DWORD>(bytes.size()));
    return status;
}

std::string StatusLine(STATUS status) {
    char text[256] = "";
    OSLoadString(0, status, text, sizeof text - 1);
    return text;
}

STATUS RunAs(AgentNote &agent, RunContext &context, int depth, int64_t deadline);

// An agent acts with no more than its last writer's rights and its runner's:
// the run works through a handle of its own on the agent's database that
// acts for both (and for the writers of the agents that run it), so every
// read and write of the run is judged for each (acl/agents.cpp).
STATUS RunWithin(AgentNote &agent, RunContext &context, int depth, int64_t deadline) {
    // Whatever refuses the agent refuses it before it runs or records.
    if (agent.damaged)
        return ERR_AGENT_DAMAGED;
    std::string writer;
    DBHANDLE runDb = NULLHANDLE;
    STATUS status = acl::AgentWriter(agent.db, agent.id, &writer);
    if (status == NOERROR)
        status = OpenForRun(agent.db, nullptr, &runDb, writer);
    if (status != NOERROR)
        return status;
    const DBHANDLE callers = agent.db;
    agent.db = runDb;
    status = RunAs(agent, context, depth, deadline);
    agent.db = callers;
    VDBDbClose(runDb);
    return status;
}

STATUS RunAs(AgentNote &agent, RunContext &context, int depth, int64_t deadline) {
    Run run(agent, context, depth);
    run.deadline = deadline;
    STATUS status = OwnRecord(run);
    if (status != NOERROR)
        return status;
    OSCurrentTIMEDATE(&run.now);
    ReadSince(run);
    run.log = "Started running agent '" + agent.title + "'\n";
    const WORD kind = static_cast<WORD>(agent.type & 0xFFFF);
    if (kind == SIG_ACTION_SCRIPT) {
        status = ERR_AGENT_SCRIPT_CANNOT_RUN;
    } else if (kind == SIG_ACTION_JAVA) {
        status = ERR_AGENT_JAVA_CANNOT_RUN;
    } else {
        std::vector<NOTEID> ids;
        status = SelectDocuments(run, &ids);
        if (status == NOERROR) {
            const int64_t outer = formula::SetEvaluationDeadline(run.deadline);
            if (kind == SIG_ACTION_FORMULA || kind == SIG_ACTION_FORMULAONLY) {
                const size_t header = ODSLength(ODS_ACTIONHEADER);
                ODS_ACTIONFORMULA_REC rec{};
                if (agent.action.size() < header + ODSLength(ODS_ACTIONFORMULA)) {
                    status = ERR_AGENT_DAMAGED;
                } else {
                    void *p = const_cast<char *>(agent.action.data() + header);
                    ODSReadMemory(&p, ODS_ACTIONFORMULA, &rec, 1);
                    const size_t code = header + ODSLength(ODS_ACTIONFORMULA);
                    if (rec.FormulaLength > agent.action.size() - code)
                        status = ERR_AGENT_DAMAGED;
                    else
                        status = RunFormulaOverDocuments(
                            run, agent.action.data() + code, rec.FormulaLength, rec.Flags, ids,
                            agent.hasInfo && agent.info.SearchType == ASSIST_SEARCH_ONCE);
                }
            } else {
                status = RunSimpleActions(run, ids);
            }
            formula::SetEvaluationDeadline(outer);
        }
    }
    run.log += "Processed " + std::to_string(run.processed) + " document(s)\n";
    if (status != NOERROR)
        run.log += "Stopped" + (run.stoppedAt.empty() ? std::string() : " on " + run.stoppedAt) + ": " +
                   StatusLine(status) + "\n";
    run.log += "Done running agent '" + agent.title + "'";
    const STATUS written = WriteRunInfo(run, status);
    return status != NOERROR ? status : written;
}

} // namespace

STATUS RunAgent(AgentNote &agent, RunContext &context) {
    int64_t deadline = 0;
    if (context.limitSeconds != 0)
        deadline = std::chrono::steady_clock::now().time_since_epoch().count() +
                   static_cast<int64_t>(context.limitSeconds) * 1000000000LL;
    return RunWithin(agent, context, 0, deadline);
}

} // namespace folio::agent
