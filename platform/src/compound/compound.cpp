// Compound text: contexts that collect Composite Data records for one item
// of an open note and append them to the note when closed.
//
// One registry (guarded by a mutex) maps context handles to contexts; a
// context holds its records as bytes, already laid out at even offsets, and
// is used by one call at a time.
#include "folio/compound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compound/records.h"
#include "folio/cddesign.h"
#include "folio/cdfield.h"
#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "names/guarded.h"
#include "storage/placed.h"

// The header forms are those of folio/cdrec.h: high byte 0x00 long (length
// DWORD at 2), 0xFF word (length WORD at 2), anything else byte (the high
// byte is the length).
namespace folio::compound {

size_t RecordLength(const unsigned char *p, size_t room) {
    if (room < 2)
        return 0;
    size_t header = 0;
    size_t length = 0;
    if (p[1] == 0) {
        header = 6;
        if (room < header)
            return 0;
        length = static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8 |
                 static_cast<size_t>(p[4]) << 16 | static_cast<size_t>(p[5]) << 24;
    } else if (p[1] == 0xFF) {
        header = 4;
        if (room < header)
            return 0;
        length = static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8;
    } else {
        header = 2;
        length = p[1];
    }
    if (length < header || length > room)
        return 0;
    return length;
}

} // namespace folio::compound

namespace {

// Context handles carry this tag so that a stray handle of another family
// is never taken for one.
constexpr DHANDLE kHandleTag = 0x7C000000u;
constexpr DWORD kMaxTextRun = 0xFFFF - sizeof(CDTEXT);

// A hotspot's begin and end records inside a table.
constexpr WORD kTableHotspotBegin = 0xFF7E;
constexpr WORD kTableHotspotEnd = 0x7F;

// New paragraph definitions: the record and six zero extension words.
constexpr WORD kPabDefinitionLength = sizeof(CDPABDEFINITION) + 6 * sizeof(WORD);
constexpr WORD kPabNewFlags = 0x0100;
constexpr WORD kPabNewFlags2 = 0x0794;

struct Style {
    COMPOUNDSTYLE style;
    bool written = false; // its definition is among the records
};

struct Context {
    NOTEHANDLE note = 0;
    std::string itemName;
    std::map<std::string, DWORD> styleIDs; // by name
    std::map<DWORD, Style> styles;         // by ID (the PAB ID)
    std::string records;                   // records at even offsets
    std::vector<size_t> recordStarts;      // where each record begins
    bool inParagraph = false;
};

struct Registry {
    std::mutex mutex;
    std::map<DHANDLE, std::shared_ptr<Context>> contexts;
    DHANDLE next = 1;
};

Registry &Contexts() {
    static Registry *registry = new Registry; // lives until the process ends
    return *registry;
}

std::shared_ptr<Context> Find(DHANDLE handle) {
    Registry &registry = Contexts();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.contexts.find(handle);
    return it == registry.contexts.end() ? nullptr : it->second;
}

void Remove(DHANDLE handle) {
    Registry &registry = Contexts();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.contexts.erase(handle);
}

// Appends one record (its bytes, length header included) and the pad byte
// an odd length asks for.
void AddRecord(Context &context, const void *record, size_t length) {
    context.recordStarts.push_back(context.records.size());
    context.records.append(static_cast<const char *>(record), length);
    if (length % 2 != 0)
        context.records.push_back('\0');
}

void AddPabDefinition(Context &context, DWORD id, const COMPOUNDSTYLE &style) {
    std::string record(kPabDefinitionLength, '\0');
    CDPABDEFINITION pab = {};
    pab.Signature = SIG_CD_PABDEFINITION;
    pab.Length = kPabDefinitionLength;
    pab.PABID = static_cast<WORD>(id);
    pab.Alignment = style.JustifyMode;
    pab.LineSpacing = style.LineSpacing;
    pab.SpacingAbove = style.SpacingBefore;
    pab.SpacingBelow = style.SpacingAfter;
    pab.LeftMargin = style.LeftMargin;
    pab.RightMargin = style.RightMargin;
    pab.FirstLineMargin = style.FirstLineLeftMargin;
    pab.TabCount = style.TabCount;
    std::memcpy(pab.Tab, style.Tabs, sizeof pab.Tab);
    pab.Flags = static_cast<WORD>(style.Flags | kPabNewFlags);
    pab.Flags2 = kPabNewFlags2;
    std::memcpy(&record[0], &pab, sizeof pab);
    AddRecord(context, record.data(), record.size());
}

// Starts a paragraph in the style: its definition once, a new-paragraph
// record and a reference to the definition.
STATUS StartParagraph(Context &context, DWORD styleID) {
    auto it = context.styles.find(styleID);
    if (it == context.styles.end())
        return ERR_COMPOUND_STYLE;
    if (!it->second.written) {
        AddPabDefinition(context, styleID, it->second.style);
        it->second.written = true;
    }
    CDPARAGRAPH paragraph = {static_cast<BYTE>(SIG_CD_PARAGRAPH), sizeof(CDPARAGRAPH)};
    AddRecord(context, &paragraph, sizeof paragraph);
    CDPABREFERENCE reference = {static_cast<BYTE>(SIG_CD_PABREFERENCE), sizeof(CDPABREFERENCE),
                                static_cast<WORD>(styleID)};
    AddRecord(context, &reference, sizeof reference);
    context.inParagraph = true;
    return NOERROR;
}

STATUS AddTextRun(Context &context, DWORD fontID, const std::string &text) {
    if (text.size() > kMaxTextRun)
        return ERR_COMPOUND_SIZE;
    CDTEXT run = {SIG_CD_TEXT, static_cast<WORD>(sizeof(CDTEXT) + text.size()), fontID};
    std::string record(reinterpret_cast<const char *>(&run), sizeof run);
    record += text;
    AddRecord(context, record.data(), record.size());
    return NOERROR;
}

// Adds text to the context: the pieces between paragraph breaks become text
// runs; a line delimiter that does not break the paragraph becomes a NUL.
STATUS AddText(Context &context, DWORD styleID, DWORD fontID, const char *text, DWORD length,
               const char *lineDelimiter, bool delimiterBreaks, bool lineFeedBreaks) {
    if (text == nullptr && length != 0)
        return ERR_BAD_PARAMETER;
    std::string delimiter = lineDelimiter != nullptr ? lineDelimiter : "";
    std::string piece;
    STATUS status = NOERROR;
    if (!context.inParagraph)
        status = StartParagraph(context, styleID);
    for (DWORD i = 0; i < length && status == NOERROR;) {
        bool atDelimiter = !delimiter.empty() && length - i >= delimiter.size() &&
                           std::memcmp(text + i, delimiter.data(), delimiter.size()) == 0;
        bool atLineFeed = !atDelimiter && text[i] == '\n';
        if ((atDelimiter && delimiterBreaks) || (atLineFeed && lineFeedBreaks)) {
            if (!piece.empty())
                status = AddTextRun(context, fontID, piece);
            piece.clear();
            if (status == NOERROR)
                status = StartParagraph(context, styleID);
        } else if (atDelimiter || atLineFeed) {
            piece.push_back('\0');
        } else {
            piece.push_back(text[i]);
        }
        i += atDelimiter ? static_cast<DWORD>(delimiter.size()) : 1;
    }
    if (status == NOERROR && !piece.empty())
        status = AddTextRun(context, fontID, piece);
    return status;
}

// Copies the records of a composite value (after its type word).
STATUS CopyRecords(Context &context, const unsigned char *data, size_t size) {
    const bool whole = folio::compound::ForEachRecord(
        data, size, [&](const unsigned char *record, size_t length) { AddRecord(context, record, length); });
    if (!whole)
        return ERR_COMPOUND_RECORD;
    context.inParagraph = false;
    return NOERROR;
}

// The value of a text, text-list or number item as one line of text; false
// for other types.
bool ValueText(WORD type, const char *data, DWORD size, std::string *text) {
    switch (type) {
    case DATATYPE_TEXT:
        text->assign(data, size);
        return true;
    case DATATYPE_TEXT_LIST: {
        if (ListCheck(data, FALSE, size) != NOERROR)
            return false;
        WORD count = ListGetNumEntries(data, FALSE);
        text->clear();
        for (WORD i = 0; i < count; ++i) {
            char *entry = nullptr;
            WORD entryLength = 0;
            if (ListGetText(data, FALSE, i, &entry, &entryLength) != NOERROR)
                return false;
            if (i > 0)
                text->append(", ");
            text->append(entry, entryLength);
        }
        return true;
    }
    case DATATYPE_NUMBER: {
        double number = 0;
        if (size != sizeof number)
            return false;
        std::memcpy(&number, data, sizeof number);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", number);
        text->assign(buffer);
        return true;
    }
    default:
        return false;
    }
}

// The rich text that lays a form out.
constexpr char kFormBody[] = "$Body";

// Font of rendered item values: the platform's standard face 1, 10 points.
constexpr DWORD kRenderFontID = 0x0A000001u;

// Rendered paragraphs use the first style defined, or a default one.
DWORD RenderStyle(Context &context) {
    if (!context.styles.empty())
        return context.styles.begin()->first;
    COMPOUNDSTYLE style;
    CompoundTextInitStyle(&style);
    context.styles[1] = {style, false};
    return 1;
}

// Calls fn(type, data, size) with the value of each item of the name (data
// after the type word), in note order; fn answers a status that ends the
// walk. A missing item is no error.
template <typename Fn> STATUS ForEachValue(NOTEHANDLE note, const std::string &name, Fn fn) {
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    const WORD nameLength = static_cast<WORD>(name.size());
    STATUS walk = VDBItemInfo(note, name.data(), nameLength, &item, &type, &value, &length);
    while (walk == NOERROR) {
        if (length >= sizeof(WORD)) {
            const char *p = static_cast<const char *>(OSLockBlock(value));
            if (p == nullptr)
                return ERR_BAD_HANDLE;
            STATUS status = fn(type, p + sizeof(WORD), length - static_cast<DWORD>(sizeof(WORD)));
            OSUnlockBlock(value);
            if (status != NOERROR)
                return status;
        }
        BLOCKID previous = item;
        walk = VDBItemInfoNext(note, previous, name.data(), nameLength, &item, &type, &value, &length);
    }
    return ERR(walk) == ERR_ITEM_NOT_FOUND ? NOERROR : walk;
}

// The value of a date-time item as text; false when it has none.
bool TimeText(const char *data, DWORD size, std::string *text) {
    TIMEDATE time;
    if (size != sizeof time)
        return false;
    std::memcpy(&time, data, sizeof time);
    char buffer[80] = {};
    if (ConvertTIMEDATEToText(nullptr, nullptr, &time, buffer, sizeof buffer, nullptr) != NOERROR)
        return false;
    text->assign(buffer);
    return true;
}

// A rendered text value as one text run in the font: a line feed in it is
// the platform's line break.
STATUS AddValueRun(Context &context, DWORD fontID, std::string text) {
    for (char &c : text)
        if (c == '\n')
            c = '\0';
    return text.empty() ? NOERROR : AddTextRun(context, fontID, text);
}

// Without a form: one "name: value" paragraph per text, text-list, number
// and date-time item whose name does not begin with "$", and the records of
// each composite item copied unchanged, in note order.
STATUS RenderItems(Context &context, NOTEHANDLE note) {
    const DWORD styleID = RenderStyle(context);
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    STATUS walk = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (walk == NOERROR) {
        char name[256] = {};
        WORD nameLength = 0;
        STATUS status =
            VDBItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status != NOERROR)
            return status;
        if (nameLength > 0 && name[0] != '$' && length >= sizeof(WORD)) {
            const char *p = static_cast<const char *>(OSLockBlock(value));
            if (p == nullptr)
                return ERR_BAD_HANDLE;
            const char *data = p + sizeof(WORD);
            DWORD size = length - sizeof(WORD);
            std::string text;
            if (type == DATATYPE_COMPOSITE) {
                status = CopyRecords(context, reinterpret_cast<const unsigned char *>(data), size);
            } else if (folio::compound::ValueAsText(type, data, size, &text)) {
                context.inParagraph = false;
                status = StartParagraph(context, styleID);
                if (status == NOERROR)
                    status = AddValueRun(context, kRenderFontID, std::string(name, nameLength) + ": " + text);
                context.inParagraph = false;
            }
            OSUnlockBlock(value);
            if (status != NOERROR)
                return status;
        }
        BLOCKID previous = item;
        walk = VDBItemInfoNext(note, previous, nullptr, 0, &item, &type, &value, &length);
    }
    return ERR(walk) == ERR_ITEM_NOT_FOUND ? NOERROR : walk;
}

// The document's value of a field in the field's font: the records of a
// composite item, else the text of its value; nothing when it has no such
// item.
STATUS AddFieldValue(Context &context, NOTEHANDLE note, const std::string &field, DWORD fontID) {
    return ForEachValue(note, field, [&](WORD type, const char *data, DWORD size) -> STATUS {
        if (type == DATATYPE_COMPOSITE)
            return CopyRecords(context, reinterpret_cast<const unsigned char *>(data), size);
        std::string text;
        if (folio::compound::ValueAsText(type, data, size, &text))
            return AddValueRun(context, fontID, text);
        return NOERROR;
    });
}

// The name and font of a field record (either form); false when the
// record's lengths do not fit it.
bool FieldNameAndFont(const unsigned char *record, size_t length, std::string *name, DWORD *fontID) {
    const bool old = folio::compound::RecordSignature(record) == SIG_CD_FIELD_PRE_36;
    CDFIELD field = {};
    const size_t fixed = old ? sizeof(CDFIELD_PRE_36) : sizeof(CDFIELD);
    if (length < fixed)
        return false;
    std::memcpy(&field, record, fixed); // the older form lacks only the last member
    const size_t offset = fixed + size_t(field.DVLength) + field.ITLength + field.IVLength;
    if (offset + field.NameLength > length)
        return false;
    name->assign(reinterpret_cast<const char *>(record) + offset, field.NameLength);
    *fontID = field.FontID;
    return true;
}

bool IsFieldRecord(WORD signature) {
    return signature == SIG_CD_FIELD || signature == SIG_CD_FIELD_PRE_36;
}

// Records that belong to a field and are not drawn: those before the field
// record and the event and ID-name records right after it.
bool IsFieldCompanion(WORD signature, bool afterField) {
    switch (signature) {
    case SIG_CD_EMBEDDEDCTL:
    case SIG_CD_EXTFIELD:
    case SIG_CD_EXT2_FIELD:
        return true;
    case SIG_CD_EVENT:
    case SIG_CD_IDNAME:
        return afterField;
    default:
        return false;
    }
}

// The signature a begin or end record brackets.
WORD BracketedSignature(const unsigned char *record, size_t length) {
    CDBEGINRECORD bracket = {};
    if (length < sizeof bracket)
        return 0;
    std::memcpy(&bracket, record, sizeof bracket);
    return bracket.Signature;
}

bool IsHotspotBegin(WORD signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN ||
           signature == kTableHotspotBegin;
}

bool IsHotspotEnd(WORD signature) {
    return signature == SIG_CD_HOTSPOTEND || signature == SIG_CD_V4HOTSPOTEND ||
           signature == kTableHotspotEnd;
}

STATUS RenderThroughForm(Context &context, NOTEHANDLE note, NOTEHANDLE form, std::vector<NOTEID> &open);

// A subform the form places, rendered at its place as the form shows it:
// the subform of the name (or the name its formula gives over the note)
// laid out through its own body. Nothing for a subform the form's database
// does not hold, a formula that gives no name, or a subform placed within
// itself.
STATUS RenderSubform(Context &context, NOTEHANDLE note, NOTEHANDLE form,
                     const folio::storage::PlacedSubform &placed, std::vector<NOTEID> &open) {
    std::string name = placed.name;
    if (placed.computed)
        if (STATUS status = folio::storage::ComputedSubformName(note, placed.code, &name))
            return status;
    DBHANDLE db = 0;
    if (name.empty() || VDBNoteGetInfo(form, NOTE_INFO_DB, &db) != NOERROR || db == 0)
        return NOERROR;
    NOTEHANDLE subform = 0;
    NOTEID id = 0;
    if (STATUS status = folio::storage::OpenSubform(db, name, &subform, &id))
        return status;
    if (subform == 0)
        return NOERROR;
    if (std::find(open.begin(), open.end(), id) != open.end()) {
        VDBNoteClose(subform);
        return NOERROR;
    }
    open.push_back(id);
    STATUS status = RenderThroughForm(context, note, subform, open);
    open.pop_back();
    VDBNoteClose(subform);
    return status;
}

// Through a form: the records of the form's "$Body" in order, static text
// and layout copied unchanged, each field's records replaced by the
// document's value of the field, and each subform the form places by its
// own layout (its hotspot, the hotspot's end and the begin and end records
// around them are design records, not drawn).
STATUS RenderThroughForm(Context &context, NOTEHANDLE note, NOTEHANDLE form, std::vector<NOTEID> &open) {
    int bracketDepth = 0; // inside begin/end records around a field
    bool afterField = false;
    // A begin record around a hotspot waits for the hotspot: one around a
    // subform is not drawn.
    std::string waiting;
    enum { Drawing, AfterSubform, AfterSubformEnd } state = Drawing;
    STATUS rendered =
        ForEachValue(form, std::string(kFormBody), [&](WORD type, const char *data, DWORD size) -> STATUS {
            if (type != DATATYPE_COMPOSITE)
                return NOERROR;
            STATUS status = NOERROR;
            const bool whole = folio::compound::ForEachRecord(
                reinterpret_cast<const unsigned char *>(data), size,
                [&](const unsigned char *record, size_t length) {
                    if (status != NOERROR)
                        return;
                    const WORD signature = folio::compound::RecordSignature(record);
                    folio::storage::PlacedSubform placed;
                    const folio::storage::Placement kind =
                        folio::storage::ReadPlacement(record, length, &placed);
                    if (kind == folio::storage::Placement::Damaged) {
                        status = ERR_COMPOUND_RECORD;
                        return;
                    }
                    if (!waiting.empty()) {
                        if (kind == folio::storage::Placement::None)
                            AddRecord(context, waiting.data(), waiting.size());
                        waiting.clear();
                    }
                    if (kind == folio::storage::Placement::Subform) {
                        status = RenderSubform(context, note, form, placed, open);
                        state = AfterSubform;
                        return;
                    }
                    const WORD bracketed = signature == SIG_CD_BEGIN || signature == SIG_CD_END
                                               ? BracketedSignature(record, length)
                                               : 0;
                    if (state == AfterSubform && IsHotspotEnd(signature)) {
                        state = AfterSubformEnd;
                        return;
                    }
                    const bool closesSubform =
                        state != Drawing && signature == SIG_CD_END && IsHotspotBegin(bracketed);
                    state = Drawing;
                    if (closesSubform)
                        return;
                    if (signature == SIG_CD_BEGIN && IsHotspotBegin(bracketed) && bracketDepth == 0) {
                        waiting.assign(reinterpret_cast<const char *>(record), length);
                        return;
                    }
                    if (signature == SIG_CD_BEGIN || signature == SIG_CD_END) {
                        if (IsFieldRecord(bracketed) || bracketed == SIG_CD_EMBEDDEDCTL) {
                            bracketDepth += signature == SIG_CD_BEGIN ? 1 : (bracketDepth > 0 ? -1 : 0);
                            return;
                        }
                    }
                    if (IsFieldRecord(signature)) {
                        std::string name;
                        DWORD fontID = 0;
                        if (!FieldNameAndFont(record, length, &name, &fontID)) {
                            status = ERR_COMPOUND_RECORD;
                            return;
                        }
                        status = AddFieldValue(context, note, name, fontID);
                        afterField = true;
                        return;
                    }
                    if (bracketDepth > 0 || IsFieldCompanion(signature, afterField))
                        return;
                    afterField = false;
                    AddRecord(context, record, length);
                });
            context.inParagraph = false;
            if (status == NOERROR && !whole)
                status = ERR_COMPOUND_RECORD;
            return status;
        });
    if (rendered == NOERROR && !waiting.empty())
        AddRecord(context, waiting.data(), waiting.size());
    return rendered;
}

// The form the note names in its "Form" item (text, or the first entry of a
// text list), open; 0 in *form when it names none that its database holds.
STATUS OpenNamedForm(NOTEHANDLE note, NOTEHANDLE *form) {
    *form = 0;
    std::string name;
    STATUS status = ForEachValue(note, "Form", [&](WORD type, const char *data, DWORD size) -> STATUS {
        char *entry = nullptr;
        WORD entryLength = 0;
        if (!name.empty())
            return NOERROR;
        if (type == DATATYPE_TEXT)
            name.assign(data, size);
        else if (type == DATATYPE_TEXT_LIST && ListCheck(data, FALSE, size) == NOERROR &&
                 ListGetNumEntries(data, FALSE) > 0 &&
                 ListGetText(data, FALSE, 0, &entry, &entryLength) == NOERROR)
            name.assign(entry, entryLength);
        return NOERROR;
    });
    if (status != NOERROR || name.empty())
        return status;
    DBHANDLE db = 0;
    if (VDBNoteGetInfo(note, NOTE_INFO_DB, &db) != NOERROR || db == 0)
        return NOERROR; // a note of no database names no form there
    NOTEID id = 0;
    // The pattern of forms proper: not a subform, page or other element of
    // the form class.
    status = VIXFindDesignNoteExt(db, name.c_str(), NOTE_CLASS_FORM, "-FQMUGXWy#i@K", &id, TRUE);
    if (ERR(status) == ERR_UNID_NOT_FOUND)
        return NOERROR;
    if (status != NOERROR)
        return status;
    return VDBNoteOpen(db, id, 0, form);
}

// Through the form when it lays anything out; a form without a "$Body"
// (only its properties and fonts) renders as no form.
STATUS RenderWith(Context &context, NOTEHANDLE note, NOTEHANDLE form) {
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    const bool laidOut = form != 0 && VDBItemInfo(form, kFormBody, sizeof kFormBody - 1, &item, &type, &value,
                                                  &length) == NOERROR;
    std::vector<NOTEID> open; // subforms being laid out
    return laidOut ? RenderThroughForm(context, note, form, open) : RenderItems(context, note);
}

STATUS RenderNote(Context &context, NOTEHANDLE note, NOTEHANDLE form) {
    if (form != 0)
        return RenderWith(context, note, form);
    NOTEHANDLE named = 0;
    if (STATUS status = OpenNamedForm(note, &named))
        return status;
    STATUS status = RenderWith(context, note, named);
    if (named != 0)
        VDBNoteClose(named);
    return status;
}

// The records split into values of at most COMPOUND_MAX_SEGMENT bytes (type
// word included) at record boundaries; at least one value.
std::vector<std::string> Segments(const Context &context) {
    std::vector<std::string> segments;
    const WORD type = DATATYPE_COMPOSITE;
    const std::string typeWord(reinterpret_cast<const char *>(&type), sizeof type);
    std::string current = typeWord;
    for (size_t i = 0; i < context.recordStarts.size(); ++i) {
        size_t start = context.recordStarts[i];
        size_t end =
            i + 1 < context.recordStarts.size() ? context.recordStarts[i + 1] : context.records.size();
        if (current.size() > typeWord.size() && current.size() + (end - start) > COMPOUND_MAX_SEGMENT) {
            segments.push_back(current);
            current = typeWord;
        }
        current.append(context.records, start, end - start);
    }
    segments.push_back(current);
    return segments;
}

STATUS AppendSegments(const Context &context) {
    for (const std::string &segment : Segments(context)) {
        STATUS status =
            VDBItemAppend(context.note, 0, context.itemName.data(),
                          static_cast<WORD>(context.itemName.size()), DATATYPE_COMPOSITE,
                          segment.data() + sizeof(WORD), static_cast<DWORD>(segment.size() - sizeof(WORD)));
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

STATUS CopyToBuffer(const Context &context, DHANDLE *retBuffer, DWORD *retLength) {
    const WORD type = DATATYPE_COMPOSITE;
    DWORD size = static_cast<DWORD>(sizeof type + context.records.size());
    DHANDLE block = 0;
    STATUS status = OSMemAlloc(0, size, &block);
    if (status != NOERROR)
        return status;
    char *p = static_cast<char *>(OSLockObject(block));
    std::memcpy(p, &type, sizeof type);
    std::memcpy(p + sizeof type, context.records.data(), context.records.size());
    OSUnlockObject(block);
    *retBuffer = block;
    if (retLength != nullptr)
        *retLength = size;
    return NOERROR;
}

// The text calls: a new paragraph first when asked, then the text in the
// style, which the context must define.
STATUS AddStyledText(DHANDLE handle, DWORD styleID, DWORD fontID, const char *text, DWORD length,
                     const char *lineDelimiter, bool newParagraph, DWORD flags) {
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        if (context->styles.count(styleID) == 0)
            return ERR_COMPOUND_STYLE;
        if (newParagraph)
            context->inParagraph = false;
        return AddText(*context, styleID, fontID, text, length, lineDelimiter,
                       (flags & COMP_TEXT_DELIM_NEW_PARAGRAPH) != 0,
                       (flags & COMP_TEXT_LF_NEW_PARAGRAPH) != 0);
    });
}

} // namespace

namespace folio::compound {

bool ValueAsText(WORD type, const char *data, DWORD size, std::string *text) {
    return type == DATATYPE_TIME ? TimeText(data, size, text) : ValueText(type, data, size, text);
}

STATUS AddRecords(DHANDLE handle, const void *records, size_t size) {
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        // Checked whole first, so that a refused value adds nothing.
        const auto *data = static_cast<const unsigned char *>(records);
        if (!ForEachRecord(data, size, [](const unsigned char *, size_t) {}))
            return ERR_COMPOUND_RECORD;
        ForEachRecord(data, size, [&](const unsigned char *record, size_t length) {
            AddRecord(*context, record, length);
        });
        return NOERROR;
    });
}

} // namespace folio::compound

extern "C" {

FOLIO_API void CompoundTextInitStyle(COMPOUNDSTYLE *style) {
    if (style == nullptr)
        return;
    std::memset(style, 0, sizeof *style);
    style->LeftMargin = 1440;
    style->FirstLineLeftMargin = 1440;
    style->TabCount = 1;
    style->Tabs[0] = 720;
}

FOLIO_API STATUS CompoundTextCreate(NOTEHANDLE note, const char *itemName, DHANDLE *retContext) {
    return folio::Guarded([&]() -> STATUS {
        if (retContext == nullptr || itemName == nullptr)
            return ERR_BAD_PARAMETER;
        *retContext = 0;
        size_t nameLength = std::strlen(itemName);
        if (nameLength == 0 || nameLength > 255)
            return ERR_ITEM_NAME_TOO_LONG;
        // The note must be open: asking for its class tells.
        WORD noteClass = 0;
        if (STATUS status = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass))
            return status;
        auto context = std::make_shared<Context>();
        context->note = note;
        context->itemName = itemName;
        Registry &registry = Contexts();
        std::lock_guard<std::mutex> guard(registry.mutex);
        DHANDLE handle = kHandleTag | (registry.next++ & 0x00FFFFFFu);
        registry.contexts[handle] = context;
        *retContext = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS CompoundTextDefineStyle(DHANDLE handle, const char *styleName, const COMPOUNDSTYLE *style,
                                         DWORD *retStyleID) {
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        if (styleName == nullptr || style == nullptr || retStyleID == nullptr || style->TabCount > 20)
            return ERR_BAD_PARAMETER;
        auto named = context->styleIDs.find(styleName);
        DWORD id =
            named != context->styleIDs.end() ? named->second : static_cast<DWORD>(context->styles.size() + 1);
        if (id > 0xFFFF)
            return ERR_COMPOUND_SIZE;
        context->styleIDs[styleName] = id;
        context->styles[id] = {*style, false};
        *retStyleID = id;
        return NOERROR;
    });
}

FOLIO_API STATUS CompoundTextAddParagraphExt(DHANDLE handle, DWORD styleID, DWORD fontID, const char *text,
                                             DWORD length, const char *lineDelimiter) {
    return AddStyledText(handle, styleID, fontID, text, length, lineDelimiter, true, 0);
}

FOLIO_API STATUS CompoundTextAddTextExt(DHANDLE handle, DWORD styleID, DWORD fontID, const char *text,
                                        DWORD length, const char *lineDelimiter, DWORD flags) {
    return AddStyledText(handle, styleID, fontID, text, length, lineDelimiter, false, flags);
}

FOLIO_API STATUS CompoundTextAddRenderedNote(DHANDLE handle, NOTEHANDLE note, NOTEHANDLE form, DWORD flags) {
    (void)flags;
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        // A failure leaves the context as it was.
        Context saved = *context;
        STATUS status = RenderNote(*context, note, form);
        if (status != NOERROR)
            *context = saved;
        return status;
    });
}

FOLIO_API STATUS CompoundTextClose(DHANDLE handle, DHANDLE *retBuffer, DWORD *retLength, char *retFile,
                                   WORD fileSize) {
    (void)fileSize;
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        if (retFile != nullptr)
            return ERR_NOT_SUPPORTED;
        STATUS status =
            retBuffer != nullptr ? CopyToBuffer(*context, retBuffer, retLength) : AppendSegments(*context);
        if (status == NOERROR)
            Remove(handle);
        return status;
    });
}

FOLIO_API STATUS CompoundTextDiscard(DHANDLE handle) {
    return folio::Guarded([&]() -> STATUS {
        if (!Find(handle))
            return ERR_COMPOUND_HANDLE;
        Remove(handle);
        return NOERROR;
    });
}

} // extern "C"
