// Fuzz target: any bytes as a stored frameset value ("$FrameSet", type word
// first) and as JavaScript event records in a buffer. What a reader accepts
// is written back, and the written bytes must read and write again to the
// same bytes. No step may crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"

namespace {

using fuzzsupport::Check;

// The tree's value written back; false when the bytes were refused.
bool FramesetRoundTrip(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
    KVFramesets tree;
    try {
        if (tree.Load(data, static_cast<uint32_t>(size)) != KVNOERROR)
            return false;
        Check(tree.Update(out) == KVNOERROR, "accepted tree written");
    } catch (KVSTATUS) {
        return false;
    }
    return true;
}

// The scripts' buffer form written back; false when the bytes were refused.
bool ScriptsRoundTrip(const char *data, size_t size, std::string *out) {
    KVJavaScript scripts;
    try {
        if (scripts.ParseJavaScript(data, static_cast<uint32_t>(size)) != KVNOERROR)
            return false;
    } catch (KVSTATUS) {
        return false;
    }
    const uint32_t written = scripts.GetSize();
    std::vector<uint16_t> buffer(written / 2 + 1);
    void *end = nullptr;
    Check(scripts.Update(buffer.data(), &end) == KVNOERROR, "accepted scripts written");
    Check(static_cast<char *>(end) - reinterpret_cast<char *>(buffer.data()) ==
              static_cast<ptrdiff_t>(written),
          "size is what is written");
    out->assign(reinterpret_cast<const char *>(buffer.data()), written);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65535)
        return 0;
    fuzzsupport::StartSessionOnce("fuzz_design_records");
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    // Copies of exactly the given size, so that a read past them is seen.
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> tree, treeAgain;
    if (FramesetRoundTrip(bytes.data(), bytes.size(), &tree)) {
        Check(FramesetRoundTrip(tree.data(), tree.size(), &treeAgain), "written tree reads back");
        Check(treeAgain == tree, "written tree writes back the same");
    }
    std::string scripts, scriptsAgain;
    if (ScriptsRoundTrip(reinterpret_cast<const char *>(bytes.data()), bytes.size(), &scripts)) {
        Check(ScriptsRoundTrip(scripts.data(), scripts.size(), &scriptsAgain), "written scripts read back");
        Check(scriptsAgain == scripts, "written scripts write back the same");
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
