// A first program on the library: start a session, take a non-ASCII string
// into the platform character set and back, show a status and its message
// text, and stop cleanly.
//
// Run it with FOLIO_INI naming a folio.ini (examples/run-demo.sh makes one).
#include <cstdio>
#include <cstring>

#include <kvapi/kvapi.h>

namespace {

void ShowStatus(const char *what, KVSTATUS status) {
    char text[256];
    KVGetErrorMessageText(status, text, sizeof text);
    std::printf("%-34s 0x%08X  %s\n", what, status, status == KVNOERROR ? "success" : text);
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSTATUS status = session.Init(argc, argv);
    if (status != KVNOERROR) {
        ShowStatus("Starting the session failed:", status);
        return 1;
    }
    std::printf("Session started (library interface version %u).\n\n", KVGetAPILibraryVersion());

    {
        // Native text is UTF-8; the platform keeps text in its own multi-byte
        // character set, so the same characters take other bytes there.
        const char *native = "Grüße aus Köln, 東京 and 🌍";
        KVString text(native);
        std::printf("Native text:              %s\n", native);
        std::printf("  native bytes:           %zu\n", std::strlen(native));
        std::printf("  platform bytes:         %u\n", text.GetByteCount());
        std::printf("  characters:             %u\n", text.GetLength());
        std::printf("  platform bytes (hex):  ");
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text.GetTextPtr()); *p; ++p)
            std::printf(" %02X", *p);
        std::printf("\n");
        const char *back = text;
        std::printf("  back to native:         %s (%s)\n\n", back,
                    std::strcmp(back, native) == 0 ? "identical" : "DIFFERENT");

        // Every operation answers a status; each has a message text.
        KVString upper(text);
        upper.ToUpper();
        std::printf("Upper case:               %s\n\n", static_cast<const char *>(upper));
    } // the strings go here, so that Term finds no object left behind
    ShowStatus("Text too long for a string:", KVERR_STRING_TOO_LONG);
    ShowStatus("A handle without a body:", KVERR_OBJECT_NOT_INITIALIZED);
    ShowStatus("A lookup that finds nothing:", KVWARN_NOT_FOUND);
    ShowStatus("A platform status (item missing):", KVMakeKVSTATUS(0x222));

    status = session.Term(1);
    ShowStatus("\nStopping the session:", status);
    return status == KVNOERROR ? 0 : 1;
}
