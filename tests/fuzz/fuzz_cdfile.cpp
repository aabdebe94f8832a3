// Fuzz target: any bytes as a CD exchange file read from disk. The file is
// read into a rich text; when that worked, the rich text is written out as a
// CD exchange file again, which must then read back. No step may crash,
// read past the file's bytes or hang.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

using fuzzsupport::Check;

KVSTATUS ReadInto(KVRichText *rt, const std::string &path) {
    return rt->Import(KVString(path.c_str()), nullptr, KVString("CD"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4 * 65000)
        return 0;
    fuzzsupport::StartSessionOnce("fuzz_cdfile");
    const std::string in = fuzzsupport::Directory() + "/in.cd";
    const std::string out = fuzzsupport::Directory() + "/out.cd";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVRichText rt;
    if (ReadInto(&rt, in) == KVNOERROR) {
        KVRTCursor start, end;
        if (rt.GetCursor(&start) == KVNOERROR && rt.GetEndCursor(&end) == KVNOERROR &&
            rt.Export(KVString(out.c_str()), start, end, KVString("CD")) == KVNOERROR) {
            // What the library wrote, it reads.
            KVRichText back;
            Check(ReadInto(&back, out) == KVNOERROR, "a written exchange file reads back");
        }
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
