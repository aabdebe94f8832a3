// The font table of a rich-text item: reading the note's "$Fonts" and
// entering the faces of styles set in the rich text; re-basing rich text
// taken from another note on this note's font and links tables; appending
// a document rendered through a form.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "folio/cdrec.h"
#include "folio/cdtext.h"
#include "folio/compound.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "kvapi/views/vdesign.h"

KVSTATUS KVRTGetFontTable(const KVRichTextBody *body, KVFontTable *table) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *table = static_cast<KVFontTableBody *>(nullptr);
    KVNoteBody *note = body->GetNoteBody();
    if (note == nullptr)
        return KVWARN_NOT_FOUND;
    KVSTATUS status = note->GetFontTable(table);
    return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
}

KVSTATUS KVRTGetLoadFontTable(const KVRichTextBody *body, KVFontTable *table) {
    if (body == nullptr || !body->HasSourceTables())
        return KVRTGetFontTable(body, table);
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *table = body->GetSourceFontTable();
    return body->GetSourceFontTable() != nullptr ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTAddCDFaceToFontTable(KVRichTextBody *body, const KVFontStyle &source, KVFontStyle *output,
                                  uint32_t mask) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (!body->IsInitialized()) {
        KVSTATUS status = body->Initialize();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (output == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = output->Copy(source);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVNoteBody *note = body->GetNoteBody();
    if (note != nullptr && (mask & KVSETFONTSTYLEFLAGS_FACE)) {
        status = note->UpdateFontTable(output);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Building against another note's tables ----------------------------------------------------

namespace {

constexpr uint16_t kDataTypeLinks = 7;      // item type of a links table
constexpr uint32_t kLinksHeader = 4;        // type word and entry count
constexpr uint32_t kNoteLinkSize = 40;      // replica ID, view and note universal IDs
constexpr uint16_t kSigLink = 0xFF91;       // in-item link: header, link ID, text part
constexpr uint16_t kSigLinkExport = 0xFF92; // export link: header, note link, text part
constexpr uint32_t kLinkFixed = 6;          // header and link ID
constexpr uint32_t kLinkExportFixed = 4 + kNoteLinkSize;

// The entries of a links table item, 40 bytes each as stored. A count that
// runs past the value: KVERR_OBJECT_CORRUPTED.
KVSTATUS ReadLinkEntries(KVItemBody *links, std::vector<uint8_t> *entries) {
    entries->clear();
    const uint32_t size = links->GetValueSize();
    if (size < kLinksHeader)
        return KVERR_OBJECT_CORRUPTED;
    std::vector<uint8_t> value(size);
    KVSTATUS status = links->Read(0, size, value.data());
    if (status != KVNOERROR)
        return status;
    uint16_t count = 0;
    memcpy(&count, value.data() + 2, sizeof count);
    if (kLinksHeader + uint64_t(count) * kNoteLinkSize > size)
        return KVERR_OBJECT_CORRUPTED;
    entries->assign(value.begin() + kLinksHeader, value.begin() + kLinksHeader + count * kNoteLinkSize);
    return KVNOERROR;
}

} // namespace

KVFontTableBody *KVRichTextBody::GetSourceFontTable() const {
    return static_cast<KVFontTableBody *>(sourceFonts_.GetItemBody());
}

KVSTATUS KVRichTextBody::Initialize(uint32_t sourceValues, KVFontTableBody *fonts, KVItemBody *links) {
    if (IsInitialized())
        return KVNOERROR;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // The values are read as one stream against one set of tables: none of
    // them against the source tables, or all of them.
    const uint32_t values = GetBlockIDCount() + 1;
    KVAssert(sourceValues <= values, "totalBlockIds >= otherBlockIds", "sources/kvrtbody", __LINE__);
    KVAssert(sourceValues == 0 || sourceValues == values, "otherBlockIds == totalBlockIds",
             "sources/kvrtbody", __LINE__);
    ClearSourceTables();
    if (sourceValues != 0) {
        try {
            std::vector<uint8_t> entries;
            if (links != nullptr) {
                KVSTATUS status = ReadLinkEntries(links, &entries);
                if (status != KVNOERROR)
                    return KVReturnError(status);
            }
            sourceLinkEntries_.swap(entries);
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        } catch (const std::bad_alloc &) {
            return KVReturnError(KVERR_NO_MEMORY);
        }
        sourceHasLinks_ = links != nullptr;
        sourceFonts_ = fonts;
        sourceTables_ = 1;
    }
    // A failed build resets the body, which drops the tables again.
    return Initialize();
}

void KVRichTextBody::ClearSourceTables() {
    sourceFonts_ = static_cast<KVItemBody *>(nullptr);
    sourceLinkEntries_.clear();
    sourceHasLinks_ = 0;
    sourceTables_ = 0;
}

// --- Links of rich text moving between notes ---------------------------------------------------

namespace {

// The links table item of a note, by its note type word.
const char *LinksItemName(uint32_t noteType) {
    switch (noteType) {
    case 0x10004:
    case 0x20004:
    case 0x30004:
    case 0x40004:
    case 0x0002:
    case 0x0100:
        return "$FormLinks";
    default:
        return "$Links";
    }
}

int IsNoteRichText(const KVRichText &richText) {
    return !richText.IsNull() && richText.IsNoteItem();
}

} // namespace

// The entries gathered for one note, and the last table links were read
// from (kept while nothing is written).
struct KVLinksAppendBatch {
    KVNoteBody *note = nullptr;
    std::vector<uint8_t> entries; // the note's whole table, stored form
    uint32_t stored = 0;          // entries the note holds already
    uint16_t flags = 0;
    KVString name;
    const KVItemBody *readFrom = nullptr;
    std::vector<uint8_t> read;
};

namespace {

thread_local KVLinksAppendBatch *tLinksBatch = nullptr;

// Writes the entries gathered for the batch's note and forgets the note.
KVSTATUS FlushLinks(KVLinksAppendBatch *batch) {
    KVNoteBody *note = batch->note;
    batch->note = nullptr;
    // The written table is a new item: what was read of it is stale.
    batch->readFrom = nullptr;
    batch->read.clear();
    const uint32_t count = static_cast<uint32_t>(batch->entries.size() / kNoteLinkSize);
    if (note == nullptr || count == batch->stored)
        return KVNOERROR;
    const uint16_t count16 = static_cast<uint16_t>(count);
    std::vector<uint8_t> value(sizeof count16 + batch->entries.size());
    memcpy(value.data(), &count16, sizeof count16);
    memcpy(value.data() + sizeof count16, batch->entries.data(), batch->entries.size());
    batch->entries.clear();
    return note->CreateItem(batch->name, kDataTypeLinks, value.data(), static_cast<uint32_t>(value.size()),
                            batch->flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

} // namespace

KVLinksAppendScope::KVLinksAppendScope() {
    if (tLinksBatch == nullptr) {
        own_ = std::make_unique<KVLinksAppendBatch>();
        tLinksBatch = own_.get();
    }
}

KVLinksAppendScope::~KVLinksAppendScope() {
    try {
        Finish();
    } catch (...) {
        // The status was the caller's to ask for.
    }
}

KVSTATUS KVLinksAppendScope::Finish() {
    if (!own_)
        return KVNOERROR;
    KVSTATUS status;
    try {
        status = FlushLinks(own_.get());
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    tLinksBatch = nullptr;
    own_.reset();
    return status;
}

namespace {

// The links table the link IDs of from's records index: the table its tree
// was built against, else its note's (read once while a batch lives, else
// into scratch). Null in *entries when there is none.
KVSTATUS LinkEntriesOf(const KVRichText &from, std::vector<uint8_t> *scratch,
                       const std::vector<uint8_t> **entries) {
    *entries = nullptr;
    KVRichTextBody *body = from.IsNull() ? nullptr : from.GetRichTextBody();
    if (body == nullptr)
        return KVNOERROR;
    if (body->HasSourceTables()) {
        const std::vector<uint8_t> *source = nullptr;
        if (body->GetSourceLinkEntries(&source))
            *entries = source;
        return KVNOERROR;
    }
    KVNoteBody *note = body->GetNoteBody();
    KVItemBody *links = note != nullptr ? note->GetLinksBody() : nullptr;
    if (links == nullptr)
        return KVNOERROR;
    KVLinksAppendBatch *batch = tLinksBatch;
    if (batch != nullptr && batch->readFrom == links) {
        *entries = &batch->read;
        return KVNOERROR;
    }
    std::vector<uint8_t> *into = batch != nullptr ? &batch->read : scratch;
    if (batch != nullptr)
        batch->readFrom = nullptr;
    KVSTATUS status = ReadLinkEntries(links, into);
    if (status != KVNOERROR)
        return status;
    if (batch != nullptr)
        batch->readFrom = links;
    *entries = into;
    return KVNOERROR;
}

// The entry of a link ID; KVERR_INVALID_PARAMETER past the table's end.
KVSTATUS LinkEntry(const std::vector<uint8_t> &entries, uint32_t id, uint8_t *link) {
    if ((uint64_t(id) + 1) * kNoteLinkSize > entries.size())
        return KVERR_INVALID_PARAMETER;
    memcpy(link, entries.data() + id * kNoteLinkSize, kNoteLinkSize);
    return KVNOERROR;
}

// Enters a note link in the links table of the note that holds the rich
// text (the table is made when the note has none) and gives its index. The
// table is written when the batch the append runs in ends.
KVSTATUS AppendNoteLink(const KVRichText &richText, const uint8_t *link, uint32_t *id) {
    KVNoteBody *note = richText.GetRichTextBody()->GetNoteBody();
    if (note == nullptr)
        return KVERR_UNANTICIPATED_FUNCTION_CALLED;
    KVLinksAppendScope scope; // a lone append is written at once
    KVLinksAppendBatch *batch = tLinksBatch;
    if (batch->note != note) {
        KVSTATUS status = FlushLinks(batch);
        if (status != KVNOERROR)
            return status;
        batch->entries.clear();
        batch->flags = 0;
        batch->name = KVString(LinksItemName(note->GetNoteType()));
        if (KVItemBody *links = note->GetLinksBody()) {
            status = ReadLinkEntries(links, &batch->entries);
            if (status != KVNOERROR)
                return status;
            batch->flags = links->GetFlags();
            batch->name = links->GetName();
        }
        batch->stored = static_cast<uint32_t>(batch->entries.size() / kNoteLinkSize);
        batch->note = note;
    }
    const uint32_t count = static_cast<uint32_t>(batch->entries.size() / kNoteLinkSize);
    if (count >= 0xFFFF) // link IDs are 16-bit
        return KVERR_SIZE_LIMIT_EXCEEDED;
    batch->entries.insert(batch->entries.end(), link, link + kNoteLinkSize);
    *id = count;
    return scope.Finish();
}

// Rewrites a link record in the in-item form (id given) or the export form
// (id null), keeping its text part; a group whose own record it is gets
// begin and end records naming the new form.
KVSTATUS WriteLinkRecord(KVRTObjectBody *body, uint16_t oldSignature, const uint8_t *link, const uint32_t *id,
                         const std::vector<uint8_t> &text) {
    const uint16_t signature = id != nullptr ? kSigLink : kSigLinkExport;
    const uint32_t fixed = id != nullptr ? kLinkFixed : kLinkExportFixed;
    if (fixed + text.size() > 0xFFFF)
        return KVERR_SIZE_LIMIT_EXCEEDED;
    const uint16_t length = static_cast<uint16_t>(fixed + text.size());
    std::vector<uint8_t> record(length);
    memcpy(record.data(), &signature, sizeof signature);
    memcpy(record.data() + 2, &length, sizeof length);
    if (id != nullptr) {
        const uint16_t linkID = static_cast<uint16_t>(*id);
        memcpy(record.data() + 4, &linkID, sizeof linkID);
    } else {
        memcpy(record.data() + 4, link, kNoteLinkSize);
    }
    if (!text.empty())
        memcpy(record.data() + fixed, text.data(), text.size());
    KVSTATUS status = body->Write(length, record.data(), 0, 0);
    if (status == KVNOERROR && signature != oldSignature && body->IsBaseContainer()) {
        KVRTBaseContainerBody *group = static_cast<KVRTBaseContainerBody *>(body);
        if (group->GetBeginRecord() != nullptr &&
            group->GetBeginRecord()->GetBeginEndCDSignature() == oldSignature)
            status = group->SetBeginRecord(signature);
        if (status == KVNOERROR && group->GetEndRecord() != nullptr &&
            group->GetEndRecord()->GetBeginEndCDSignature() == oldSignature)
            status = group->SetEndRecord(signature);
    }
    if (status == KVNOERROR)
        body->SetDirty(1);
    return status;
}

// A resource record naming a note by a links-table index follows the link
// as the link records do.
KVSTATUS ConvertResourceLink(KVRTObjectBody *body, const KVRichText &from, const KVRichText &to) {
    if (!body->IsType(KVRTTYPE_RESOURCE) && !body->IsType(KVRTTYPE_CELLRESOURCE))
        return KVNOERROR;
    KVRTObject object(body);
    KVResource resource;
    KVSTATUS status = resource.Load(object);
    if (status != KVNOERROR || resource.GetResourceType() != KVRESOURCE_LINK)
        return status;
    const int toNote = IsNoteRichText(to);
    NOTELINK link;
    if ((resource.GetResourceFlags() & KVRESOURCE_NOTELINK) == 0) {
        std::vector<uint8_t> scratch;
        const std::vector<uint8_t> *entries = nullptr;
        status = LinkEntriesOf(from, &scratch, &entries);
        if (status != KVNOERROR || entries == nullptr)
            return status;
        status = LinkEntry(*entries, resource.GetLinkIndex(), reinterpret_cast<uint8_t *>(&link));
        if (status != KVNOERROR)
            return status;
        if (!toNote)
            resource.SetLink(link);
    } else if (toNote) {
        resource.GetLink(&link);
    } else {
        return KVNOERROR;
    }
    if (toNote) {
        uint32_t id = 0;
        status = AppendNoteLink(to, reinterpret_cast<const uint8_t *>(&link), &id);
        if (status != KVNOERROR)
            return status;
        resource.SetLinkIndex(id);
    }
    status = resource.Update(&object);
    if (status == KVNOERROR)
        body->SetDirty(1);
    return status;
}

// The object's own record, when it is a link record or a resource record
// naming a note.
KVSTATUS ConvertRecordLinks(KVRTObjectBody *body, const KVRichText &from, const KVRichText &to) {
    // The header first: a record of another kind is never read (a picture's
    // segment kept in a record file stays there).
    uint16_t signature = 0;
    uint32_t length = 0;
    if (!body->ReadCDHeader(&signature, &length))
        return KVNOERROR;
    if (signature == SIG_CD_RESOURCE || signature == SIG_CD_CELLRESOURCE)
        return ConvertResourceLink(body, from, to);
    if (signature != kSigLink && signature != kSigLinkExport)
        return KVNOERROR;
    const uint8_t *bytes = body->GetBytes();
    const int fromNote = IsNoteRichText(from), toNote = IsNoteRichText(to);
    uint8_t link[kNoteLinkSize];
    std::vector<uint8_t> text;
    if (signature == kSigLink) {
        if (length < kLinkFixed)
            return KVERR_OBJECT_CORRUPTED;
        if (!fromNote)
            // An in-item link outside any note has no table to leave.
            return toNote ? KVERR_UNANTICIPATED_FUNCTION_CALLED : KVNOERROR;
        std::vector<uint8_t> scratch;
        const std::vector<uint8_t> *entries = nullptr;
        KVSTATUS status = LinkEntriesOf(from, &scratch, &entries);
        if (status != KVNOERROR)
            return status;
        if (entries == nullptr)
            return KVERR_OBJECT_CORRUPTED;
        uint16_t id = 0;
        memcpy(&id, bytes + 4, sizeof id);
        status = LinkEntry(*entries, id, link);
        if (status != KVNOERROR)
            return status;
        text.assign(bytes + kLinkFixed, bytes + length);
    } else {
        if (!toNote)
            return KVNOERROR; // self-contained already
        if (length < kLinkExportFixed)
            return KVERR_OBJECT_CORRUPTED;
        memcpy(link, bytes + 4, kNoteLinkSize);
        text.assign(bytes + kLinkExportFixed, bytes + length);
    }
    if (!toNote)
        return WriteLinkRecord(body, signature, link, nullptr, text);
    uint32_t id = 0;
    KVSTATUS status = AppendNoteLink(to, link, &id);
    if (status != KVNOERROR)
        return status;
    return WriteLinkRecord(body, signature, link, &id, text);
}

// --- Fonts of text runs the reader kept as raw records ---

constexpr uint32_t kTextFontAt = 4; // the font ID after the word-form header

// The font ID of a text record kept raw when it names a face of a font
// table; 0 otherwise.
uint32_t RecordTableFontID(const KVRTObjectBody *body) {
    // The header first: a record of another kind is never read (a picture's
    // segment kept in a record file stays there).
    uint16_t signature = 0;
    uint32_t length = 0, fontID = 0;
    if (!body->ReadCDHeader(&signature, &length) || signature != SIG_CD_TEXT ||
        length < kTextFontAt + sizeof fontID || body->Read(sizeof fontID, &fontID, kTextFontAt) != KVNOERROR)
        return 0;
    if ((fontID & 0xFF) < KVFIRSTTABLEFACE || (fontID & CD_FONT_ID_EXTENDED) != 0)
        return 0;
    return fontID;
}

// The face a text record kept raw names: the one its copy carries, else the
// one of the table of the tree it lies in (the source table while a fix-up
// builds it). An empty style when no table names it.
KVSTATUS NamedFace(const KVRTObjectBody *body, uint32_t fontID, KVFontStyle *face) {
    auto *element = dynamic_cast<const KVRTElementBody *>(body);
    if (element != nullptr && element->GetCarriedFace() != nullptr) {
        *face = KVFontStyle(*element->GetCarriedFace()); // an independent copy
        return KVNOERROR;
    }
    KVRichText own;
    KVSTATUS status = body->GetRichTextItem(&own);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    KVFontTable table;
    if (!own.IsNull() && KVRTGetLoadFontTable(own.GetRichTextBody(), &table) == KVNOERROR)
        *face = KVFontStyle(fontID, &table);
    return KVNOERROR;
}

// A text record kept raw names a table face: that face is entered in the
// table of to's note and the record takes the face ID found there; a copy
// then no longer carries the face of its source.
KVSTATUS ResetRecordFont(KVRTObjectBody *body, const KVRichText &to) {
    const uint32_t fontID = RecordTableFontID(body);
    if (!IsNoteRichText(to) || fontID == 0)
        return KVNOERROR;
    KVFontStyle style;
    KVSTATUS status = NamedFace(body, fontID, &style);
    if (status != KVNOERROR || style.IsNull())
        return status; // no table names the face
    status = KVRTAddCDFaceToFontTable(to.GetRichTextBody(), style, &style, KVSETFONTSTYLEFLAGS_ALL);
    if (status != KVNOERROR)
        return status;
    if (auto *element = dynamic_cast<KVRTElementBody *>(body))
        element->SetCarriedFace(nullptr);
    const uint32_t rebased = style.GetFontID();
    if (rebased == fontID)
        return KVNOERROR;
    status = body->Write(sizeof rebased, &rebased, kTextFontAt, 0);
    if (status == KVNOERROR)
        body->SetDirty(1);
    return status;
}

// Runs one of the walks, catching what the operations it calls throw.
template <class Step> KVSTATUS Guarded(Step step) {
    KVSTATUS status;
    try {
        status = step();
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Runs a walk that converts links with the table entries it adds written
// once at its end; the walk's own failure comes first.
template <class Walk> KVSTATUS BatchedLinks(Walk walk) {
    KVLinksAppendScope scope;
    const KVSTATUS status = walk();
    const KVSTATUS written = scope.Finish();
    return status != KVNOERROR ? status : written;
}

} // namespace

std::shared_ptr<KVFontStyle> KVRTRecordFace(const KVRTObjectBody *record) {
    try {
        const uint32_t fontID = RecordTableFontID(record);
        KVFontStyle face;
        if (fontID == 0 || NamedFace(record, fontID, &face) != KVNOERROR || face.IsNull())
            return nullptr;
        return std::make_shared<KVFontStyle>(face);
    } catch (KVSTATUS) {
        // The copy keeps its ID as it stands.
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

KVSTATUS KVRTObjectBody::ConvertLinks(const KVRichText &from, const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    return Guarded([&] { return BatchedLinks([&] { return ConvertRecordLinks(this, from, to); }); });
}

KVSTATUS KVRTObjectBody::CopyEmbeddedObjects(KVNoteBody *, const KVRichText &) {
    // A plain record embeds nothing: attachments are elements of their own
    // (KVRTAttachmentBody), which copy their files.
    return IsClosed() ? KVReturnError(KVERR_OBJECT_CLOSED) : KVNOERROR;
}

KVSTATUS KVRTObjectBody::ResetFonts(const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    return Guarded([&] { return ResetRecordFont(this, to); });
}

KVSTATUS KVRTBaseContainerBody::ConvertLinks(const KVRichText &from, const KVRichText &to) {
    if (from.IsNull() && to.IsNull())
        return KVNOERROR;
    return Guarded([&] {
        return BatchedLinks([&] {
            KVSTATUS status = KVRTObjectBody::ConvertLinks(from, to);
            for (uint32_t i = 0; i < GetChildCount() && status == KVNOERROR; ++i)
                status = GetChild(i)->ConvertLinks(from, to);
            return status;
        });
    });
}

KVSTATUS KVRTBaseContainerBody::CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) {
    KVSTATUS status = KVRTObjectBody::CopyEmbeddedObjects(source, to);
    for (uint32_t i = 0; i < GetChildCount() && status == KVNOERROR; ++i)
        status = GetChild(i)->CopyEmbeddedObjects(source, to);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTBaseContainerBody::ResetFonts(const KVRichText &to) {
    if (!IsNoteRichText(to))
        return KVNOERROR;
    // A record the reader kept raw is an element without children.
    KVSTATUS status = KVRTObjectBody::ResetFonts(to);
    for (uint32_t i = 0; i < GetChildCount() && status == KVNOERROR; ++i)
        status = GetChild(i)->ResetFonts(to);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Reference fix-ups of rich text taken from another note ----------------------------------

namespace {

// A copy of a whole table item of another note into note.
KVSTATUS CopyTableItem(KVNoteBody *note, const KVString &name, KVItemBody *source) {
    KVItem item(source->GetNoteBody(), source);
    return note->CreateItem(name, item, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

constexpr uint16_t kSigFieldOld = 0xFF84; // form field, older form
constexpr uint16_t kSigField = 0xFF8A;    // form field
constexpr uint16_t kSigResourceHotspot = 0xFF7E;
constexpr uint16_t kHotspotSubform = 14;

// Whether a record is a form field or the hotspot of a subform.
bool IsFieldOrSubform(const uint8_t *record, uint16_t signature, uint32_t length, uint32_t header) {
    if (signature == kSigField || signature == kSigFieldOld)
        return true;
    if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN &&
        signature != kSigResourceHotspot)
        return false;
    uint16_t type = 0;
    if (length < header + sizeof type)
        return false;
    memcpy(&type, record + header, sizeof type);
    return type == kHotspotSubform;
}

// Whether the stored records of the item hold a form field or a subform:
// only such rich text has anything to register with a form. The values are
// read as stored, so nothing is built for the question.
int HoldsFieldsOrSubforms(KVRichTextBody *body) {
    bool found = false;
    body->VisitValues(0, [&](const uint8_t *p, uint32_t size) {
        for (uint32_t offset = 2; offset < size && !found;) {
            uint16_t signature = 0;
            uint32_t length = 0, header = 0;
            if (!KVReadCDHeader(p + offset, size - offset, &signature, &length, &header))
                break;
            found = IsFieldOrSubform(p + offset, signature, length, header);
            offset += (length + 1) & ~1u;
        }
        return !found;
    });
    return found ? 1 : 0;
}

// Rich text holding fields or subforms may enter only a form, subform or
// shared field, never a page.
KVSTATUS CheckFieldsTarget(KVNoteBody *note) {
    switch (note->GetNoteType()) {
    case 0x0400: // shared field: fields are not registered
        return KVNOERROR;
    case 0x30004:
        return KVERR_CANNOT_INSERT_INTO_PAGE;
    case 0x10004:
    case 0x18004:
    case 0x20004: // forms and subforms: the fields are registered (KVAddFieldsToForm)
        return KVNOERROR;
    default:
        return KVERR_NOT_FORM_NOTE;
    }
}

// The steps of the fix-up; failures are returned or thrown as they come.
KVSTATUS Fixup(KVRichTextBody *body, KVFontTableBody *sourceFonts, KVItemBody *sourceLinks,
               KVNoteBody *sourceNote, int skipEmbeddedObjects) {
    const int fields =
        sourceNote != nullptr && sourceNote->GetDatabaseBody() != nullptr && HoldsFieldsOrSubforms(body);
    const int attachments = sourceNote != nullptr && sourceNote->HasAttachments();
    if (sourceFonts == nullptr && sourceLinks == nullptr && !fields && !attachments)
        return KVNOERROR;
    KVNoteBody *note = body->GetNoteBody();
    if (note == nullptr)
        return KVERR_UNANTICIPATED_FUNCTION_CALLED;
    KVFontTable fonts;
    KVSTATUS status = note->GetFontTable(&fonts);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    KVItemBody *links = note->GetLinksBody();
    if (fonts.GetFontTableBody() == sourceFonts && sourceLinks == nullptr && sourceNote != nullptr &&
        !attachments && !fields)
        return KVNOERROR;
    KVAssert(!body->IsInitialized(), "!IsInitialized()", "sources/kvrtbody", __LINE__);
    KVRichText self(body);
    auto build = [&]() -> KVRTObjectBody * {
        if (!body->IsInitialized()) {
            KVSTATUS built = body->Initialize(body->GetBlockIDCount() + 1, sourceFonts, sourceLinks);
            if (built != KVNOERROR)
                throw built;
        }
        return body->GetRTContainer().GetRTObjectBody();
    };
    // Fonts: a note without a font table takes the source's whole, and the
    // face IDs of the rich text stay valid; otherwise every font re-bases.
    if (fonts.GetFontTableBody() == nullptr) {
        if (sourceFonts != nullptr) {
            if (sourceFonts->IsDirty() && (status = sourceFonts->Update()) != KVNOERROR)
                return status;
            if ((status = CopyTableItem(note, KVString("$Fonts"), sourceFonts)) != KVNOERROR)
                return status;
        }
    } else if ((status = build()->ResetFonts(self)) != KVNOERROR) {
        return status;
    }
    // Links: likewise the whole table, or every link gets an entry of this
    // note's table.
    if (links == nullptr) {
        if (sourceLinks != nullptr &&
            (status = CopyTableItem(note, KVString(LinksItemName(note->GetNoteType())), sourceLinks)) !=
                KVNOERROR)
            return status;
    } else if (sourceLinks != nullptr && (status = build()->ConvertLinks(self, self)) != KVNOERROR) {
        return status;
    }
    if (!skipEmbeddedObjects && attachments &&
        (status = build()->CopyEmbeddedObjects(sourceNote, self)) != KVNOERROR)
        return status;
    if (fields && (status = CheckFieldsTarget(note)) != KVNOERROR)
        return status;
    // The form's field list follows the rich text that came in.
    if (fields &&
        (status = KVAddFieldsToForm(static_cast<KVRTContainerBody *>(build()), build())) != KVNOERROR)
        return status;
    // The re-based tree is written with the note.
    if (body->IsInitialized())
        body->GetRTContainer().GetRTObjectBody()->SetDirty(1);
    return KVNOERROR;
}

} // namespace

KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVFontTableBody *sourceFonts, KVItemBody *sourceLinks,
                             KVNoteBody *sourceNote, int skipEmbeddedObjects) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (body->IsInitialized())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    KVSTATUS status;
    try {
        status = Fixup(body, sourceFonts, sourceLinks, sourceNote, skipEmbeddedObjects);
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    // From here on the tree's IDs are this note's.
    body->ClearSourceTables();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVRichTextBody *source) {
    if (body == nullptr || !body->IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (body->IsInitialized())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (body->GetNoteBody() == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    KVFontTable fonts;
    KVSTATUS status = KVRTGetFontTable(source, &fonts);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    KVNoteBody *sourceNote = source->GetNoteBody();
    KVItemBody *links = sourceNote != nullptr ? sourceNote->GetLinksBody() : nullptr;
    return KVRTFixupReferences(body, fonts.GetFontTableBody(), links, sourceNote, 0);
}

// --- Tables, sections and horizontal rules ---------------------------------------------------------

KVSTATUS KVRichTextBody::CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateTable(rows, columns, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                              KVHorizontalRule *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateHorizontalRule(widthPercent, height, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateSectionContainer(section, start, end); });
}

KVSTATUS KVRichTextBody::CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                             KVSection *result, int accessControlled) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateStringSection(title, start, end, result, accessControlled);
    });
}

KVSTATUS KVRichTextBody::CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                              KVSection *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateFormulaSection(title, start, end, result); });
}

namespace {
template <class Call> KVSTATUS OnItem(KVRichTextBody *body, Call call) {
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}
} // namespace

KVSTATUS KVRichText::CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateTable(rows, columns, cursor, result); });
}

KVSTATUS KVRichText::CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                          KVHorizontalRule *result) {
    return OnItem(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateHorizontalRule(widthPercent, height, cursor, result);
    });
}

KVSTATUS KVRichText::CreateSection(KVRTCursor *start, KVRTCursor *end, KVSection *result) {
    return CreateStringSection(KVString(""), start, end, result);
}

KVSTATUS KVRichText::CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                         KVSection *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateStringSection(title, start, end, result, 0); });
}

KVSTATUS KVRichText::CreateControlledSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                             KVSection *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateStringSection(title, start, end, result, 1); });
}

KVSTATUS KVRichText::CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                          KVSection *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateFormulaSection(title, start, end, result); });
}

// --- Links table of the note ------------------------------------------------------------------

KVSTATUS KVRichTextBody::GetLinkArray(KVLinks *links) const {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (links == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *links = static_cast<KVItemBody *>(nullptr);
    KVNoteBody *note = GetNoteBody();
    KVItemBody *table = note != nullptr ? note->GetLinksBody() : nullptr;
    if (table == nullptr)
        return KVWARN_NOT_FOUND;
    try {
        *links = table;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVRichTextBody::AddNoteLinkToLinkArray(const NOTELINK &link, uint32_t *index) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS built = BuiltTop(&top);
    if (built != KVNOERROR)
        return built;
    if (index == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint8_t stored[kNoteLinkSize];
    void *p = stored;
    ODSWriteMemory(&p, ODS_NOTELINK, &link, 1);
    KVSTATUS status;
    try {
        status = AppendNoteLink(KVRichText(this), stored, index);
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRichTextBody::GetLinkTarget(uint32_t id, NOTELINK *target) const {
    *target = NOTELINK();
    if (HasSourceTables()) {
        const std::vector<uint8_t> *entries = nullptr;
        if (!GetSourceLinkEntries(&entries))
            return KVNOERROR;
        uint8_t stored[kNoteLinkSize];
        KVSTATUS status = LinkEntry(*entries, id, stored);
        if (status != KVNOERROR)
            return status;
        void *p = stored;
        ODSReadMemory(&p, ODS_NOTELINK, target, 1);
        return KVNOERROR;
    }
    KVNoteBody *note = GetNoteBody();
    KVItemBody *table = note != nullptr ? note->GetLinksBody() : nullptr;
    if (table == nullptr)
        return KVNOERROR;
    try {
        const KVLinks links(table);
        if (id >= links.GetCount())
            return KVERR_INVALID_PARAMETER;
        *target = links[id];
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    return KVNOERROR;
}

// --- Action hotspots, formula pop-ups, computed text; links and anchors from IDs ---------------

KVSTATUS KVRichTextBody::CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                             KVActionHotspot *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateActionHotspot(formula, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start, KVRTCursor *end,
                                             KVActionHotspot *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateActionHotspot(script, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start, KVRTCursor *end,
                                             KVActionHotspot *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateActionHotspot(action, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start,
                                             KVRTCursor *end, KVActionHotspot *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateActionHotspot(actions, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                            KVFormulaPopup *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateFormulaPopup(formula, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateComputedText(const KVFormula &formula, KVRTCursor *cursor,
                                            KVComputedText *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateComputedText(formula, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                            const KVFolioSession *session, KVRTCursor *cursor,
                                            KVDatabaseLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateDatabaseLink(replicaID, description, session, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                        const KVString &description, const KVFolioSession *session,
                                        KVRTCursor *cursor, KVViewLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateViewLink(replicaID, viewID, description, session, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location,
                                          KVRTCursor *cursor, KVAnchorLink *result) {
    return OnTop(
        false, [&](KVRTContainerBody *top) { return top->CreateAnchorLink(view, location, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                          const UNIVERSALNOTEID *noteID, const KVString &description,
                                          const KVString &anchorText, const KVFolioSession *session,
                                          KVRTCursor *cursor, KVAnchorLink *result) {
    return OnTop(false, [&](KVRTContainerBody *top) {
        return top->CreateAnchorLink(replicaID, viewID, noteID, description, anchorText, session, cursor,
                                     result);
    });
}

KVSTATUS KVRichText::CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                         KVActionHotspot *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateActionHotspot(formula, start, end, result); });
}

KVSTATUS KVRichText::CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start, KVRTCursor *end,
                                         KVActionHotspot *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateActionHotspot(script, start, end, result); });
}

KVSTATUS KVRichText::CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start, KVRTCursor *end,
                                         KVActionHotspot *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateActionHotspot(action, start, end, result); });
}

KVSTATUS KVRichText::CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start, KVRTCursor *end,
                                         KVActionHotspot *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateActionHotspot(actions, start, end, result); });
}

KVSTATUS KVRichText::CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                        KVFormulaPopup *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateFormulaPopup(formula, start, end, result); });
}

KVSTATUS KVRichText::CreateComputedText(const KVFormula &formula, KVRTCursor *cursor,
                                        KVComputedText *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateComputedText(formula, cursor, result); });
}

KVSTATUS KVRichText::CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                        const KVFolioSession *session, KVRTCursor *cursor,
                                        KVDatabaseLink *result) {
    return OnItem(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateDatabaseLink(replicaID, description, session, cursor, result);
    });
}

KVSTATUS KVRichText::CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                    const KVString &description, const KVFolioSession *session,
                                    KVRTCursor *cursor, KVViewLink *result) {
    return OnItem(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateViewLink(replicaID, viewID, description, session, cursor, result);
    });
}

KVSTATUS KVRichText::CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location,
                                      KVRTCursor *cursor, KVAnchorLink *result) {
    return OnItem(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateAnchorLink(view, location, cursor, result); });
}

KVSTATUS KVRichText::CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                      const UNIVERSALNOTEID *noteID, const KVString &description,
                                      const KVString &anchorText, const KVFolioSession *session,
                                      KVRTCursor *cursor, KVAnchorLink *result) {
    return OnItem(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateAnchorLink(replicaID, viewID, noteID, description, anchorText, session, cursor,
                                   result);
    });
}

KVSTATUS KVRichText::CreateAnchorLink(const KVAnchorLocation &location, KVRTCursor *cursor,
                                      KVAnchorLink *result) {
    return CreateAnchorLink(KVViewFolder(), location, cursor, result);
}

KVSTATUS KVRichText::CreateAnchorLink(const KVDocument &doc, const KVString &anchorText, KVRTCursor *cursor,
                                      KVAnchorLink *result) {
    return CreateAnchorLink(KVViewFolder(), doc, anchorText, cursor, result);
}

KVSTATUS KVRichText::CreateDocumentLink(const KVDocument &doc, KVRTCursor *cursor, KVDocumentLink *result) {
    return CreateDocumentLink(KVViewFolder(), doc, cursor, result);
}

// --- A document rendered through a form ------------------------------------------------------

namespace {

// The item the platform renders into; no program names an item so.
constexpr char kRenderedItem[] = "$$$OBJAPITempRTItem$$$";

// Switches the thread's throw-all-errors setting off for the life of the
// object, so that every step's failure comes back as a status and the
// clean-up runs before it is thrown.
class QuietErrors {
public:
    QuietErrors() : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(0); }
    ~QuietErrors() { KVSetThrowAllErrors(saved_); }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

private:
    int saved_;
};

// The font table the rendered records name faces by: the document's, or
// when it has none the form's. Without a form the platform lays the
// document out through the one its "Form" item names, so that form's table
// is taken, its note opened in named for as long as the table is used.
KVSTATUS RenderedFonts(KVDocument &doc, KVForm *form, KVFontTable *fonts, KVNote *named) {
    KVSTATUS status = doc.GetNoteBody()->GetFontTable(fonts);
    if (status == KVWARN_NOT_FOUND && form != nullptr) {
        status = form->GetNoteBody()->GetFontTable(fonts);
    } else if (status == KVWARN_NOT_FOUND) {
        KVDocumentBody *body = doc.GetDocumentBody();
        NOTEID id = 0;
        if (body != nullptr && body->GetFormNoteID(&id) == KVNOERROR) {
            *named = KVNote(body->GetDatabaseBody(), id);
            // A form that cannot be opened gives no table.
            if (named->Open(0) == KVNOERROR)
                status = named->GetNoteBody()->GetFontTable(fonts);
        }
    }
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

// The rendered item, now in the note: re-based on this note's tables, then
// appended to self.
KVSTATUS AppendRenderedItem(KVRichTextBody *self, KVNoteBody *note, KVDocument &doc, KVForm *form) {
    KVNote named;
    KVSTATUS status = KVNOERROR;
    try {
        if ((status = note->RefreshObjectFromNoteHandle()) != KVNOERROR)
            throw status;
        KVRichText rendered;
        if ((status = note->GetItem(KVString(kRenderedItem), &rendered)) != KVNOERROR)
            throw status;
        KVRichTextBody *body = rendered.GetRichTextBody();
        if (body == nullptr || body->GetClassID() != KVCLASSID_RichTextBody)
            throw KVSTATUS(KVERR_INVALID_RICHTEXT);
        KVFontTable fonts;
        if ((status = RenderedFonts(doc, form, &fonts, &named)) != KVNOERROR)
            throw status;
        KVNoteBody *source = doc.GetNoteBody();
        status = KVRTFixupReferences(body, fonts.GetFontTableBody(), source->GetLinksBody(), source, 1);
        if (status == KVNOERROR)
            status = self->Append(rendered);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (!named.IsNull() && named.IsOpen())
        named.Close();
    return status;
}

// The steps of AppendRenderedDocument with every failure returned.
KVSTATUS RenderAndAppend(KVRichTextBody *self, KVDocument &doc, KVForm *form) {
    KVNoteBody *note = self->GetNoteBody();
    if (!self->IsOpen())
        return KVERR_OBJECT_CLOSED;
    if (doc.IsNull() || (form != nullptr && form->IsNull()))
        return KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (note == nullptr)
        return KVERR_NOT_NOTE_ITEM;
    KVSTATUS status = self->Initialize();
    if (status == KVNOERROR && !self->IsValid())
        status = KVERR_INVALID_RICHTEXT;
    if (status == KVNOERROR)
        status = note->RefreshNoteHandleFromObject();
    if (status != KVNOERROR)
        return status;

    const bool openedDoc = !doc.IsOpen();
    bool openedForm = false;
    bool written = false;
    try {
        if (openedDoc)
            status = doc.Open(0);
        if (status == KVNOERROR && form != nullptr && !form->IsOpen()) {
            status = form->Open(0);
            openedForm = status == KVNOERROR;
        }
        if (status == KVNOERROR) {
            const NOTEHANDLE formNote = form != nullptr ? form->GetNoteBody()->GetNoteHandle() : 0;
            DHANDLE context = 0;
            STATUS error = CompoundTextCreate(note->GetNoteHandle(), kRenderedItem, &context);
            if (error == NOERROR)
                error = CompoundTextAddRenderedNote(context, doc.GetNoteBody()->GetNoteHandle(), formNote, 0);
            if (error == NOERROR)
                error = CompoundTextClose(context, nullptr, nullptr, nullptr, 0);
            written = error == NOERROR;
            if (error != NOERROR) {
                if (context != 0) {
                    CompoundTextDiscard(context);
                    // A close that failed may have written part of the
                    // item: the cache learns of it so that it can go.
                    written = note->RefreshObjectFromNoteHandle() == KVNOERROR;
                }
                status = KVMakeKVSTATUS(error);
            } else {
                status = AppendRenderedItem(self, note, doc, form);
            }
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }

    // The document and form are left as open as they were, and the
    // rendered item goes whatever happened.
    if (openedDoc && doc.IsOpen())
        doc.Close();
    if (openedForm && form->IsOpen())
        form->Close();
    if (written)
        note->DeleteItem(KVString(kRenderedItem), 1);
    return status;
}

} // namespace

KVSTATUS KVRichTextBody::AppendRenderedDocument(KVDocument &doc, KVForm *form) {
    KVSTATUS status = KVNOERROR;
    {
        QuietErrors quiet;
        status = RenderAndAppend(this, doc, form);
    }
    return KVReturnError(status);
}

KVSTATUS KVRichTextBody::AppendRenderedDocument(KVDocument &doc, const KVString &formName) {
    if (formName.IsNull() || formName.GetByteCount() == 0)
        return AppendRenderedDocument(doc, static_cast<KVForm *>(nullptr));
    if (doc.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!IsNoteItem())
        return KVReturnError(KVERR_NOT_NOTE_ITEM);
    KVForm form;
    if (KVSTATUS status = doc.GetDatabase().GetForm(formName, &form))
        return KVReturnError(status);
    return AppendRenderedDocument(doc, &form);
}

KVSTATUS KVRichText::AppendRenderedDocument(KVDocument &doc) {
    return Body()->AppendRenderedDocument(doc, static_cast<KVForm *>(nullptr));
}

KVSTATUS KVRichText::AppendRenderedDocument(KVDocument &doc, const KVString &formName) {
    return Body()->AppendRenderedDocument(doc, formName);
}

KVSTATUS KVRichText::AppendRenderedDocument(KVDocument &doc, KVForm &form) {
    return Body()->AppendRenderedDocument(doc, &form);
}
