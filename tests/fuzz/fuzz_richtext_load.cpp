// Fuzz target: any bytes as the values of a rich-text item. The first byte
// says into how many values (1 to 4) the rest is cut; each value gets the
// type word in front. The item is loaded into a tree and, when that worked,
// written back through the output stream: the written stream must be the
// records the load accepted, it must load again into the same tree (every
// object of the same type in the same place, and each table of the same
// shape), and a second load and write must give exactly the first write's
// bytes. A picture whose parts do not match its headers is excused and
// repaired first. No step may crash, read out of bounds or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "folio/cdtable.h"
#include "folio/cdtext.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvactobj.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using fuzzsupport::Check;

// The byte form of a hotspot's end record: signature byte and length byte.
constexpr uint64_t kHotspotEndLength = 2;
// A new-paragraph record and a paragraph reference.
constexpr uint64_t kParagraphLength = 2 + 4;

// A picture whose parts do not match its headers is excused, so that the
// repair runs and what it writes is loaded again; every other complaint
// refuses the load as it would without a handler.
uint32_t ExcusePictures(const KVRTPARSERERRORDATA &data) {
    return data.Status == KVERR_RTPARSER_BAD_GRAPHIC ? KVNOERROR : data.Status;
}

void StartOnce() {
    fuzzsupport::StartSessionOnce("fuzz_richtext_load");
    KVFolioSession *session = KVGetSession();
    Check(session != nullptr, "session found");
    session->SetRTParserErrorHandler(ExcusePictures);
}

DHANDLE Value(const uint8_t *data, size_t size) {
    if (size > 0xFFFF - 2)
        return 0;
    DHANDLE handle = 0;
    Check(OSMemAlloc(0, static_cast<DWORD>(size + 2), &handle) == 0, "value block");
    uint8_t *p = static_cast<uint8_t *>(OSLockObject(handle));
    p[0] = 1;
    p[1] = 0;
    if (size > 0)
        std::memcpy(p + 2, data, size);
    OSUnlockObject(handle);
    return handle;
}

// A rich-text body over values (each without its type word); the values
// stay the caller's to free.
struct Item {
    KVRichText rt;
    KVRichTextBody *body = nullptr;
    std::vector<DHANDLE> values;

    explicit Item(const std::vector<std::string> &parts) : body(new KVRichTextBody()) {
        rt = KVRichText(body);
        for (size_t i = 0; i < parts.size(); ++i) {
            DHANDLE value = Value(reinterpret_cast<const uint8_t *>(parts[i].data()), parts[i].size());
            Check(value != 0, "value fits");
            values.push_back(value);
            BLOCKID block = {value, 0, 0};
            uint32_t length = static_cast<uint32_t>(parts[i].size() + 2);
            if (i == 0) {
                body->SetValueBlockID(block);
                body->SetValueSize(length);
            } else {
                body->AddItemInfo(BLOCKID{}, block, length);
            }
        }
    }
    ~Item() {
        rt = KVRichText();
        // The body does not own the values it was given.
        for (DHANDLE value : values)
            OSMemFree(value);
    }
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;
};

// The values the tree writes (type words left out), or the status that
// refused the write.
KVSTATUS Write(KVRichTextBody *body, std::vector<std::string> *segments) {
    KVRTOutputStream *written = nullptr;
    KVSTATUS status = body->Update(&written);
    if (status != KVNOERROR)
        return status;
    std::unique_ptr<KVRTOutputStream> out(written);
    for (uint32_t i = 0; i < out->GetSegmentCount(); ++i) {
        const char *p = static_cast<const char *>(OSLockObject(out->GetSegment(i)));
        segments->emplace_back(p + 2, out->GetSegmentUsed(i) - 2);
        OSUnlockObject(out->GetSegment(i));
    }
    return KVNOERROR;
}

// The values in hexadecimal, for the report of a failed check.
std::string Hex(const std::vector<std::string> &segments) {
    std::string out;
    char digits[4];
    for (const std::string &segment : segments) {
        for (unsigned char c : segment) {
            std::snprintf(digits, sizeof digits, "%02x", c);
            out += digits;
        }
        out += " | ";
    }
    return out;
}

// The tree in tree order: each object's type, a table's size and the place
// of each of its cells. (The items of a rich text are read as one value, so
// the values a save cuts the records into read into the same tree.)
void Tree(const KVRTObjectBody *object, std::string *into) {
    *into += std::to_string(object->GetType());
    if (const auto *cell = dynamic_cast<const KVTableCellBody *>(object))
        *into += "@" + std::to_string(cell->GetRowIndex()) + "," + std::to_string(cell->GetColumnIndex());
    if (const auto *table = dynamic_cast<const KVTableBody *>(object))
        *into += "#" + std::to_string(table->GetRowCount()) + "x" + std::to_string(table->GetColumnCount());
    if (const auto *container = dynamic_cast<const KVRTBaseContainerBody *>(object)) {
        *into += "(";
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            Tree(container->GetChild(i), into);
        *into += ")";
    }
    *into += " ";
}

// The bytes of a link's own records (all it writes but its content and its
// text record) when it stands in a table cell, else 0.
uint64_t LinkRecordsInCell(const KVRTObjectBody *object) {
    const auto *link = dynamic_cast<const KVResourceLinkBody *>(object);
    if (link == nullptr || link->GetParentBody() == nullptr ||
        !link->GetParentBody()->IsType(KVRTTYPE_TABLECELL))
        return 0;
    uint64_t own = link->GetSize();
    for (uint32_t i = 0; i < link->GetChildCount(); ++i)
        own -= link->GetChild(i)->GetSize();
    if (!link->GetTextRecord().IsNull())
        own -= link->GetTextRecord().GetRTObjectBody()->GetSize();
    return own;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4 * 65000)
        return 0;
    StartOnce();
    size_t count = 1 + data[0] % 4;
    ++data;
    --size;
    size_t part = size / count;
    std::vector<std::string> parts;
    for (size_t i = 0; i < count; ++i) {
        size_t length = i + 1 == count ? size - part * i : part;
        if (length > 65000)
            return 0;
        parts.emplace_back(reinterpret_cast<const char *>(data + part * i), length);
    }
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    {
        Item first(parts);
        KVRTContainer top;
        if (first.rt.GetRTContainer(&top) == KVNOERROR) {
            // Beyond a pad byte per value, the load adds only the end record of
            // a table or a section the value's end cut short (and, after such
            // a table cut at the end of a row, a new paragraph, its reference
            // and an empty run), the end record of
            // the group such a section took and the hotspot end record of a
            // hotspot, an attachment or a subform left open inside it or
            // inside such a table (the reader closes them; a closed hotspot
            // whose records read as another kind with that end record, an
            // attachment, an active object or a subform, becomes that
            // object), what completes such a section (the end record of its bar
            // group, an empty title, a new paragraph and its reference at its
            // end, an empty run after it), the begin and end records a hotspot
            // with an ID name or a target frame read without them is given at
            // the write, and the own records of a link that a cell record
            // found open (its copy goes on in the next cell). Every object of
            // the tree is looked at, also those inside elements that searches
            // do not enter, and the groups of section bars, which hold what
            // the records put there (a section read inside a bar is closed
            // as any other).
            uint64_t closings = 0;
            std::vector<KVRTObjectBody *> pending{top.GetRTBaseContainerBody()};
            while (!pending.empty()) {
                KVRTObjectBody *object = pending.back();
                pending.pop_back();
                if (object->IsType(KVRTTYPE_TABLE))
                    closings += ODSLength(ODS_CDTABLEEND) + kParagraphLength + ODSLength(ODS_CDTEXT);
                else if (object->IsType(KVRTTYPE_SECTION))
                    closings += kHotspotEndLength + 2 * ODSLength(ODS_CDENDRECORD) +
                                2 * ODSLength(ODS_CDTEXT) + kParagraphLength;
                else if (dynamic_cast<KVHotspotBody *>(object) != nullptr ||
                         dynamic_cast<KVActiveObjectBody *>(object) != nullptr ||
                         object->IsType(KVRTTYPE_ANYSUBFORM) ||
                         object->GetClassID() == KVCLASSID_RTAttachmentBody)
                    closings += kHotspotEndLength + LinkRecordsInCell(object);
                if (auto *container = dynamic_cast<KVRTBaseContainerBody *>(object)) {
                    if (container->GetBeginRecord() == nullptr && container->GetEndRecord() == nullptr &&
                        (container->GetIDNameRecord() != nullptr || container->GetTargetRecord() != nullptr))
                        closings += 2 * ODSLength(ODS_CDBEGINRECORD);
                    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
                        pending.push_back(container->GetChild(i));
                }
                if (const auto *section = dynamic_cast<KVSectionBody *>(object);
                    section != nullptr && section->GetBar() != nullptr)
                    pending.push_back(section->GetBar());
            }
            // Whatever was accepted is written back whole, record by record.
            std::vector<std::string> written;
            KVSTATUS status = Write(first.body, &written);
            // A damaged tree may be refused with a status, never written wrong.
            Check(status == KVNOERROR || status == KVERR_OBJECT_CORRUPTED || status == KVERR_INVALID_RICHTEXT,
                  "write back");
            uint64_t copied = 0;
            for (const std::string &segment : written)
                copied += segment.size();
            if (copied > size + count + closings)
                std::fprintf(stderr, "read %zu bytes in %zu values, closings %llu\nwritten: %s\n", size,
                             count, static_cast<unsigned long long>(closings), Hex(written).c_str());
            Check(copied <= size + count + closings, "written more than read");
            if (status == KVNOERROR) {
                // What was written loads again into the same tree and
                // writes the same bytes: a stored item is stable from its
                // first save on.
                std::string shape;
                Tree(top.GetRTBaseContainerBody(), &shape);
                Item second(written);
                KVRTContainer again;
                Check(second.rt.GetRTContainer(&again) == KVNOERROR, "written stream loads again");
                std::string shapeAgain;
                Tree(again.GetRTBaseContainerBody(), &shapeAgain);
                if (shape != shapeAgain)
                    std::fprintf(stderr, "first:  %s\nagain:  %s\n", shape.c_str(), shapeAgain.c_str());
                Check(shape == shapeAgain, "written stream loads into the same tree");
                std::vector<std::string> rewritten;
                Check(Write(second.body, &rewritten) == KVNOERROR, "second write");
                if (rewritten != written)
                    std::fprintf(stderr, "first:  %s\nagain:  %s\n", Hex(written).c_str(),
                                 Hex(rewritten).c_str());
                Check(rewritten == written, "second write gives the first write's bytes");
            }
        }
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
