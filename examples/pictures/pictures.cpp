// A picture of one's own in a document's rich text: the bytes of a GIF file
// put into a new graphic, shown at a display size of 64 by 32 pixels between
// two paragraphs of text; then the saved document read back and the picture
// found again, with its kind and its display size. Run it with a folio.ini
// naming a data directory; it runs again in the same directory.
#include <cstdio>
#include <kvapi/kvapi.h>
#include <vector>

namespace {

// A GIF file of one pixel (the bytes a file on disk would hold).
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// A new, empty graphic: its graphic record, to which the picture's records
// are added.
KVGraphic NewGraphic() {
    CDGRAPHIC record = {};
    record.Header.Signature = SIG_CD_GRAPHIC;
    record.Header.Length = ODSLength(ODS_CDGRAPHIC);
    record.Version = 1;
    return KVGraphic(new KVGraphicBody(record));
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("pictures.vdb", "", options, &db);
            uint32_t id = 0;
            {
                KVDocument doc;
                db.CreateDocument(&doc);
                KVRichText body;
                doc.CreateItem("Body", &body, 0, KVITEMOPTION_REPLACE_SAME_NAME);
                body.Append("Our logo:", 1);

                // The file's bytes go into the graphic unchanged (a GIF or
                // a JPEG; nothing is decoded), its display size in pixels.
                KVGraphic logo = NewGraphic();
                logo.SetImage(reinterpret_cast<const char *>(kGif), sizeof kGif, KVGRAPHICTYPE_GIF);
                logo.SetDestinationWidth(64, 1);
                logo.SetDestinationHeight(32, 1);
                KVRTObject inserted;
                body.Append(logo, &inserted); // a copy goes into the rich text
                body.Append("\nThat was it.", 1);
                body.Save();
                doc.Save();
                id = doc.GetNoteID();
            }

            // Read back: the graphic is found by its rich-text type.
            KVDocument doc;
            db.GetDocument(id, &doc);
            doc.Open();
            KVRichText body;
            doc.GetItem("Body", &body);
            KVRTCursor cursor;
            body.GetCursor(&cursor);
            KVRTObject found;
            cursor.GotoFirst(KVRTTYPE_GRAPHIC, &found);
            KVGraphic logo(found);
            int pixels = 0;
            const unsigned long width = logo.GetDestinationWidth(&pixels);
            const unsigned long height = logo.GetDestinationHeight(&pixels);
            std::printf("picture: %s, shown at %lu x %lu %s\n",
                        logo.GetGraphicType() == KVGRAPHICTYPE_GIF ? "GIF" : "another kind", width, height,
                        pixels ? "pixels" : "twips");
            if (logo.GetGraphicType() != KVGRAPHICTYPE_GIF || width != 64 || height != 32 || pixels != 1)
                failed = 1;

            // A bitmap is not imported: turn it into a GIF or JPEG first.
            KVGraphic bitmap = NewGraphic();
            const std::vector<char> bmp(54, '\0');
            try {
                bitmap.SetImage(bmp.data(), static_cast<uint32_t>(bmp.size()), KVGRAPHICTYPE_BITMAP);
                failed = 1;
            } catch (KVSTATUS status) {
                std::printf("a bitmap: %s\n",
                            status == KVERR_BMP_IMAGE_NOT_SUPPORTED ? "not supported" : "?");
            }
        }
        session.Term(1);
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return failed;
}
