// A signed and sealed document: an organisation certifier, a user's ID file
// named in the ini with its password file, a note signed and sealed for the
// user, verified and opened; then what a change made behind the library's
// back looks like. Run it with a folio.ini naming a data directory: the
// first run writes example-org.id, ada.id and ada.pw there (an ID file is
// never overwritten), and a later run in the same directory uses them.
#include <cstdio>
#include <fstream>
#include <kvapi/kvapi.h>
#include <string>
#include <sys/stat.h>

namespace {

const char *const kCertifierPassword = "certifier pass phrase";
const char *const kUserPassword = "ada's pass phrase";

void AddText(KVDocument &doc, const char *name, const char *value, uint16_t flags) {
    KVText item;
    doc.CreateItem(name, &item, flags, KVITEMOPTION_REPLACE_SAME_NAME);
    item.Append(value);
}

std::string ItemText(KVDocument &doc, const char *name) {
    KVText item;
    doc.GetItem(name, &item);
    return static_cast<const char *>(KVString(item[0]));
}

// The signer, or why the signature does not hold: GetSigner and
// GetVerifier throw that status whatever the throw setting.
std::string Signer(KVDocument &doc) {
    try {
        return static_cast<const char *>(doc.GetSigner());
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        return std::string("refused: ") + text;
    }
}

// Stands for another program that writes the database through the platform
// alone: it drops the sealed item. A change saved through the library would
// be signed again, since every Save of a signed note signs it anew.
void DropBehindTheLibrary(KVDatabase &db, uint32_t noteID) {
    const DBHANDLE handle = db.GetDatabaseHandle(1); // 1: the database keeps it
    NOTEHANDLE note = 0;
    STATUS error = VDBNoteOpen(handle, noteID, 0, &note);
    if (error == NOERROR) {
        error = VDBItemDelete(note, "Body", 4);
        if (error == NOERROR)
            error = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
    }
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        const std::string dir = static_cast<const char *>(session.GetDataDirectory());
        {
            // The organisation's certifier, then a user it certifies, made
            // on the first run. A user's name parts are last name, first
            // name, middle: the common name reads "Ada King".
            struct stat seen;
            if (stat((dir + "/ada.id").c_str(), &seen) != 0) {
                KVDatetime expires = session.GetCurrentDatetime();
                expires.AdjustDate(0, 0, 1);
                KVRegistrationOptions options;
                options.SetPassword(kCertifierPassword);
                KVCertifier certifier;
                session.CreateCertifier("example-org.id", options, "Example", expires, &certifier, "");
                options.SetPassword(kUserPassword);
                certifier.RegisterUser("ada.id", options, "King", "Ada", "");
            }

            // The process signs and seals as the ID file KeyFileName names;
            // its password is read from a file only its owner may read.
            const std::string passwordFile = dir + "/ada.pw";
            std::ofstream(passwordFile) << kUserPassword << "\n";
            if (chmod(passwordFile.c_str(), 0600) != 0)
                throw KVSTATUS(KVERR_INVALID_PARAMETER);
            session.SetEnvironmentString("KeyFileName", "ada.id");
            session.SetEnvironmentString("KeyFilePasswordFile", "ada.pw");
            std::printf("identity: %s\n", static_cast<const char *>(session.GetUserName()));
        }

        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("letters.vdb", "", options, &db);
            uint32_t id = 0;
            {
                KVDocument doc;
                db.CreateDocument(&doc, "Letter");
                AddText(doc, "Subject", "Salaries", KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN);
                AddText(doc, "Body", "the figures themselves", KVITEMFLAG_SIGN | KVITEMFLAG_SEAL);
                doc.Sign();                                // signs at the next Save
                doc.Encrypt(KVString("Ada King/Example")); // seals for a person of the address book
                doc.Save();                                // the signature is made over the sealed values
                id = doc.GetNoteID();
            }
            {
                KVDocument doc;
                db.GetDocument(id, &doc);
                doc.Open();
                // Check the signature before opening the seal: a seal hides each
                // item but does not prove that they are all there.
                std::printf("signed by %s, certified by %s\n", static_cast<const char *>(doc.GetSigner()),
                            static_cast<const char *>(doc.GetVerifier()));
                std::printf("sealed: %s\n", doc.IsEncrypted() ? "yes" : "no");
                doc.Decrypt();
                std::printf("opened: %s\n", ItemText(doc, "Body").c_str());
            }

            DropBehindTheLibrary(db, id);
            {
                KVDocument doc;
                db.GetDocument(id, &doc);
                doc.Open();
                const std::string signer = Signer(doc);
                doc.Decrypt(); // the seal still opens: it cannot tell an item is missing
                std::printf("Body dropped: the seal opens, the signature is %s\n", signer.c_str());
                failed = signer.rfind("refused: ", 0) != 0;
            }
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
