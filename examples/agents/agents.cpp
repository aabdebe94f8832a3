// Agents over a database: an agent whose search criteria choose the open
// orders and whose formula bills them, run on demand with the run's
// information read back; then an agent stopped by a formula error, whose
// log names the document and the item it stopped on. Agents are design
// notes and are signed when saved, so the program first makes itself an
// identity. Run it with a folio.ini naming a data directory; a second run
// in the same directory uses the identity the first one made.
#include <cstdio>
#include <fstream>
#include <kvapi/kvapi.h>
#include <string>
#include <sys/stat.h>

namespace {

// The identity this program signs as: made on its first run, used again on
// the next ones. Saving a form, an agent or any design note signs it, and
// without an ID file named by KeyFileName the save fails with "No ID file
// is configured (KeyFileName)".
void UseIdentity(KVFolioSession &session) {
    const std::string dir = static_cast<const char *>(session.GetDataDirectory());
    struct stat seen;
    if (stat((dir + "/clerk.id").c_str(), &seen) != 0) {
        KVDatetime expires = session.GetCurrentDatetime();
        expires.AdjustDate(0, 0, 1); // a year
        KVRegistrationOptions options;
        options.SetPassword("certifier pass phrase");
        KVCertifier certifier;
        session.CreateCertifier("shop-org.id", options, "Shop", expires, &certifier, "");
        options.SetPassword("clerk pass phrase");
        certifier.RegisterUser("clerk.id", options, "Clerk", "Cora", ""); // CN=Cora Clerk/O=Shop
    }
    // The password comes from a file only its owner may read, never from
    // the ini.
    const std::string passwordFile = dir + "/clerk.pw";
    std::ofstream(passwordFile) << "clerk pass phrase\n";
    if (chmod(passwordFile.c_str(), 0600) != 0)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    session.SetEnvironmentString("KeyFileName", "clerk.id");
    session.SetEnvironmentString("KeyFilePasswordFile", "clerk.pw");
}

void AddOrder(KVDatabase &db, const char *status, double amount) {
    KVDocument doc;
    db.CreateDocument(&doc, "Order");
    KVText text;
    doc.CreateItem("Status", &text, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
    text.Append(status);
    KVNumbers number;
    doc.CreateItem("Amount", &number, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
    number.Append(amount);
    doc.Save();
}

// Runs a saved agent and prints what its run left on it.
KVSTATUS RunAndReport(KVAgent &agent) {
    KVSTATUS status = KVNOERROR;
    try {
        agent.Execute();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    const KVAgentRunData data = agent.GetAgentRunData();
    char exitText[256] = "success";
    if (data.GetExitStatus() != KVNOERROR)
        KVGetErrorMessageText(data.GetExitStatus(), exitText, sizeof exitText);
    std::printf("%u document(s) processed, exit status: %s\n%s\n", data.GetDocumentsProcessed(), exitText,
                static_cast<const char *>(data.GetRunLog()));
    return status;
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        UseIdentity(session);
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("billing.vdb", "", options, &db);
            AddOrder(db, "open", 20);
            AddOrder(db, "closed", 35);
            AddOrder(db, "open", 0);

            // The criteria: documents made with the form "Order" whose Status
            // holds "open". The formula changes each one chosen.
            KVAgent bill;
            db.CreateAgent(KVString("Bill open orders"), 1, &bill); // 1: shared
            bill.SetFormula(KVFormula("FIELD Status := \"billed\""), KVAGENTFORMULATYPE_MODIFY);
            bill.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL);
            KVText forms;
            forms.Append("Order");
            KVSearches searches;
            searches.Append(KVSearchByFormUsed(forms));
            searches.Append(KVSearchByTextInField(1, KVString("Status"), KVString("open"))); // 1: contains
            bill.SetSearches(searches);
            bill.Save(); // signed as the identity above
            if (RunAndReport(bill) != KVNOERROR)
                failed = 1;
            KVDocumentArray billed;
            db.Search(KVFormula("Status = \"billed\""), &billed);
            std::printf("%u order(s) billed\n", billed.GetCount());
            failed |= billed.GetCount() != 2;

            // A formula error stops the run; the status is the formula's and
            // the log says on which document and item it stopped.
            KVAgent share;
            db.CreateAgent(KVString("Share per unit"), 1, &share);
            share.SetFormula(KVFormula("FIELD Share := 100 / Amount"), KVAGENTFORMULATYPE_MODIFY);
            share.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL);
            share.Save();
            if (RunAndReport(share) == KVNOERROR)
                failed = 1; // the third order divides by zero
        }                   // handles released here: the database closes with its last handle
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
