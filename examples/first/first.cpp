#include <cstdio>
#include <kvapi/kvapi.h>

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    try {
        session.Init(argc, argv); // reads folio.ini
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("cities.vdb", "", options, &db); // open, in the data directory
            for (const char *name : {"Oslo", "Lima", "Pune"}) {
                KVDocument doc;
                db.CreateDocument(&doc);
                KVText city;
                doc.CreateItem("City", &city, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
                city.Append(name);
                doc.Save();
            }
            KVDocumentArray found;
            db.Search(KVFormula("City = \"Lima\" | City = \"Oslo\""), &found);
            std::printf("%u of 3 documents found\n", found.GetCount());
        } // handles released here: the database closes with its last handle

        session.Term(1); // 1: report any object still alive
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return 0;
}
