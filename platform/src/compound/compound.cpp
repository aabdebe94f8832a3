// Compound text: contexts that collect Composite Data records for one item
// of an open note and append them to the note when closed.
//
// One registry (guarded by a mutex) maps context handles to contexts; a
// context holds its records as bytes, already laid out at even offsets, and
// is used by one call at a time.
#include "folio/compound.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compound/records.h"
#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/guarded.h"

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

// Font of rendered item values: the platform's standard face 1, 10 points.
constexpr DWORD kRenderFontID = 0x0A000001u;

STATUS RenderNote(Context &context, NOTEHANDLE note) {
    // Rendered paragraphs use the first style defined, or a default one.
    DWORD styleID = 0;
    if (context.styles.empty()) {
        COMPOUNDSTYLE style;
        CompoundTextInitStyle(&style);
        styleID = 1;
        context.styles[styleID] = {style, false};
    } else {
        styleID = context.styles.begin()->first;
    }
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
            } else if (ValueText(type, data, size, &text)) {
                context.inParagraph = false;
                status = AddText(context, styleID, kRenderFontID, text.data(),
                                 static_cast<DWORD>(text.size()), nullptr, false, false);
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
    (void)form;
    (void)flags;
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Context> context = Find(handle);
        if (!context)
            return ERR_COMPOUND_HANDLE;
        // A failure leaves the context as it was.
        Context saved = *context;
        STATUS status = RenderNote(*context, note);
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
