// A rich-text note: paragraphs, a bold heading, a word in colour, a file
// attached and shown in the text; then the note read back, searched and its
// file extracted. Run it with a folio.ini naming an existing data directory.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <kvapi/kvapi.h>
#include <string>

namespace {

// A cursor before the first match of text, and one just after it.
void Range(KVRichText &rt, const char *text, KVRTCursor *start, KVRTCursor *end) {
    rt.GetCursor(start);
    if (start->GotoFirst(text) != KVNOERROR) // not found is a warning, never thrown
        throw KVSTATUS(KVWARN_NOT_FOUND);
    *end = *start + static_cast<uint32_t>(std::strlen(text));
}

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        const std::string dir = static_cast<const char *>(session.GetDataDirectory());
        const std::string minutes = dir + "/minutes.txt";
        std::ofstream(minutes) << "Present: Ada, Charles.\n";
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("reports.vdb", "", options, &db);
            uint32_t id = 0;
            {
                KVDocument doc;
                db.CreateDocument(&doc, "Report");
                KVRichText body;
                doc.CreateItem("Body", &body, 0, KVITEMOPTION_REPLACE_SAME_NAME);
                // 1: every line feed starts a new paragraph.
                body.Append("Quarterly report\nSales rose in the north.\nThe minutes: ", 1);

                KVRTCursor start, end;
                Range(body, "Quarterly report", &start, &end);
                KVFontStyle bold;
                bold.SetAttributes(KVSETFONTSTYLEFLAGS_BOLD);
                // The mask says which parts of the style apply to the range.
                body.SetFontStyle(start, end, bold, KVSETFONTSTYLEFLAGS_BOLD);
                Range(body, "north", &start, &end);
                KVFontStyle red;
                red.SetColor(KVColor(200, 0, 0));
                body.SetFontStyle(start, end, red, KVSETFONTSTYLEFLAGS_COLOR);

                // The file goes into the note; the text shows it at the cursor.
                KVRTAttachment shown;
                body.GetEndCursor(&end);
                body.CreateAttachment(minutes.c_str(), &end, &shown);
                std::printf("attached %s\n", static_cast<const char *>(shown.GetAttachmentName()));
                body.Save();
                doc.Save();
                id = doc.GetNoteID();
            }

            KVDocument doc;
            db.GetDocument(id, &doc); // bound, not yet open
            doc.Open();
            KVItem item;
            doc.GetItem("Body", &item);
            KVRichText body(item);
            KVString text;
            body.GetText(&text);
            std::printf("text: %s\n", static_cast<const char *>(text));

            KVRTCursor start, end;
            Range(body, "Quarterly", &start, &end);
            KVFontStyle style;
            body.GetFontStyle(start, &style);
            const int isBold = (style.GetAttributes() & KVSETFONTSTYLEFLAGS_BOLD) != 0;
            Range(body, "north", &start, &end);
            body.GetFontStyle(start, &style);
            const KVColor color = style.GetColor();
            std::printf("heading bold: %s; \"north\" in red %u, green %u, blue %u\n", isBold ? "yes" : "no",
                        color.GetRedValue(), color.GetGreenValue(), color.GetBlueValue());

            // Searches ignore case and accents unless asked otherwise.
            KVRTCursor found;
            body.GetCursor(&found);
            const KVSTATUS search = found.GotoFirst("SALES");
            std::printf("search \"SALES\": %s\n", search == KVNOERROR ? "found" : "not found");

            KVRTAttachment shown;
            body.GetAttachment("minutes.txt", &shown);
            KVAttachment file;
            shown.GetAttachment(&file);
            const std::string copy = dir + "/minutes-copy.txt";
            file.Detach(copy.c_str());
            const int same = FileText(copy) == FileText(minutes);
            std::printf("extracted %u bytes, %s\n", file.GetFileSize(), same ? "as attached" : "CHANGED");
            failed = !isBold || color.GetRedValue() != 200 || search != KVNOERROR || !same;
        } // handles released here: the database closes with its last handle
        // Term answers a warning (never thrown) when objects were left alive.
        if (session.Term(1) != KVNOERROR)
            failed = 1;
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return failed;
}
