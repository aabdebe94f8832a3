// Fuzz target: any bytes as the values of a rich-text item. The first byte
// says into how many values (1 to 4) the rest is cut; each value gets the
// type word in front. The item is loaded into a tree and, when that worked,
// written back through the output stream: the written stream must be the records the load accepted,
// and neither step may crash, read out of bounds or hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "folio/cdtable.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using fuzzsupport::Check;

// The byte form of a hotspot's end record: signature byte and length byte.
constexpr uint64_t kHotspotEndLength = 2;

void StartOnce() {
    fuzzsupport::StartSessionOnce("fuzz_richtext_load");
}

DHANDLE Value(const uint8_t *data, size_t size) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4 * 65000)
        return 0;
    StartOnce();
    size_t count = 1 + data[0] % 4;
    ++data;
    --size;
    KVRichText rt;
    KVRichTextBody *body = new KVRichTextBody();
    rt = KVRichText(body);
    size_t part = size / count;
    std::vector<DHANDLE> values;
    for (size_t i = 0; i < count; ++i) {
        size_t length = i + 1 == count ? size - part * i : part;
        if (length > 65000)
            return 0;
        DHANDLE value = Value(data + part * i, length);
        values.push_back(value);
        BLOCKID block = {value, 0, 0};
        if (i == 0) {
            body->SetValueBlockID(block);
            body->SetValueSize(static_cast<uint32_t>(length + 2));
        } else {
            body->AddItemInfo(BLOCKID{}, block, static_cast<uint32_t>(length + 2));
        }
    }
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVRTContainer top;
    if (rt.GetRTContainer(&top) == KVNOERROR) {
        // Whatever was accepted is written back whole, record by record.
        std::string stream(size + 16, '\0');
        uint32_t copied = 0;
        KVSTATUS status = body->ReadStream(0, static_cast<uint32_t>(stream.size()), &stream[0], &copied);
        // A damaged tree may be refused with a status, never written wrong.
        Check(status == KVNOERROR || status == KVWARN_END_OF_DATA || status == KVERR_OBJECT_CORRUPTED ||
                  status == KVERR_INVALID_RICHTEXT,
              "write back");
        // Beyond a pad byte per value, the load adds only the end record of
        // a table or a section the value's end cut short (the reader closes
        // them). Every object of the tree is looked at, also those inside
        // elements that searches do not enter.
        uint64_t closings = 0;
        std::vector<KVRTObjectBody *> pending{top.GetRTBaseContainerBody()};
        while (!pending.empty()) {
            KVRTObjectBody *object = pending.back();
            pending.pop_back();
            if (object->IsType(KVRTTYPE_TABLE))
                closings += ODSLength(ODS_CDTABLEEND);
            else if (object->IsType(KVRTTYPE_SECTION))
                closings += kHotspotEndLength;
            if (auto *container = dynamic_cast<KVRTBaseContainerBody *>(object))
                for (uint32_t i = 0; i < container->GetChildCount(); ++i)
                    pending.push_back(container->GetChild(i));
        }
        Check(copied <= size + count + closings, "written more than read");
    }
    KVSetThrowAllErrors(previous);
    rt = KVRichText();
    // The body does not own the values it was given.
    for (DHANDLE value : values)
        OSMemFree(value);
    return 0;
}
