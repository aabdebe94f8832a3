// Fuzz target: any bytes as a stored simple-action list. The list is read
// from a block exactly as long as the bytes; what was accepted is written
// back, and the written stream must read and write again to the same bytes.
// No step may crash, read out of bounds or hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"

namespace {

using fuzzsupport::Check;

void StartOnce() {
    fuzzsupport::StartSessionOnce("fuzz_simple_actions");
}

// Reads bytes into a new list; the list stays null when nothing was read.
KVSimpleActions Read(const char *data, size_t size) {
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    if (size != 0)
        std::memcpy(block.get(), data, size);
    KVSimpleActions list;
    try {
        list.ParseSimpleActions(block.get(), static_cast<uint32_t>(size));
    } catch (KVSTATUS) {
        // Refused records leave the list with what was read before them.
    }
    return list;
}

// The bytes the list writes; false when it cannot be sized (an action
// without the code it needs).
bool Write(const KVSimpleActions &list, std::string *out) {
    uint32_t size;
    try {
        size = list.GetSize();
    } catch (KVSTATUS) {
        return false;
    }
    std::unique_ptr<uint16_t[]> buffer(new uint16_t[size / 2 + 1]);
    void *end = nullptr;
    Check(list.Update(buffer.get(), &end) == KVNOERROR, "accepted list written");
    size_t written = static_cast<char *>(end) - reinterpret_cast<char *>(buffer.get());
    Check(written == size, "size is what is written");
    out->assign(reinterpret_cast<char *>(buffer.get()), written);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65535)
        return 0;
    StartOnce();
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSimpleActions list = Read(reinterpret_cast<const char *>(data), size);
    std::string first, second;
    if (!list.IsNull() && Write(list, &first)) {
        KVSimpleActions again = Read(first.data(), first.size());
        Check(!again.IsNull() && again.GetCount() == list.GetCount(), "written list reads back whole");
        Check(Write(again, &second) && second == first, "written list writes back the same");
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
