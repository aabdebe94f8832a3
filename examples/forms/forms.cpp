// A form built by the program and documents computed with it: an order form
// whose fields give defaults, clean up what is typed, compute a total and
// refuse a quantity out of range, with the refusing field and its reason in
// the status text. Design notes are signed when they are saved, so the
// program first makes itself an identity (an organisation's certifier and a
// user's ID file) and names it in the ini. Run it with a folio.ini naming a
// data directory; a second run in the same directory uses the identity the
// first one made.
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

// A field of the form's body, appended with its formulas ("" for none).
void AddField(KVRichText &body, const char *name, KVRTTYPE type, KVCOMPUTEOPTION compute, const char *value,
              const char *translation, const char *validation) {
    KVFormField made(KVString(name), type);
    KVRTObject inserted;
    body.Append(made, &inserted);
    KVFormField field(inserted);
    field.SetComputeOption(compute);
    if (*value)
        field.SetValueFormula(KVFormula(value));
    if (*translation)
        field.SetInputTranslationFormula(KVFormula(translation));
    if (*validation)
        field.SetInputValidationFormula(KVFormula(validation));
}

std::string Text(KVDocument &doc, const char *name) {
    KVText item;
    doc.GetItem(name, &item);
    return static_cast<const char *>(KVString(item[0]));
}

double Number(KVDocument &doc, const char *name) {
    KVNumbers item;
    doc.GetItem(name, &item);
    return double(item[0]);
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        UseIdentity(session);
        std::printf("identity: %s\n", static_cast<const char *>(session.GetUserName()));
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("orders.vdb", "", options, &db);

            // The form "Order", alias "O": three fields in its body.
            KVForm form;
            db.CreateForm(KVString("Order|O"), &form);
            KVRichText body;
            form.GetFormBody(&body);
            AddField(body, "Customer", KVRTTYPE_TEXTFIELD, KVCOMPUTEOPTION_EDITABLE, "\"walk-in\"",
                     "@ProperCase(@Trim(@ThisValue))", "");
            AddField(body, "Quantity", KVRTTYPE_NUMBERFIELD, KVCOMPUTEOPTION_EDITABLE, "1", "",
                     "@If(@ThisValue > 10; @Failure(\"At most 10 per order\"); @Success)");
            AddField(body, "Total", KVRTTYPE_NUMBERFIELD, KVCOMPUTEOPTION_COMPUTED, "Quantity * 4.5", "", "");
            form.Save(); // signed as the identity above
            form.Close();

            // A document names its form; ComputeWithForm runs the form's
            // formulas over it: defaults, translations, computed values,
            // then the validations.
            KVDocument doc;
            db.CreateDocument(&doc, "O");
            KVText customer;
            doc.CreateItem("Customer", &customer, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
            customer.Append("  ada   king ");
            doc.ComputeWithForm(0);
            doc.Save();
            std::printf("%s: %g at %g\n", Text(doc, "Customer").c_str(), Number(doc, "Quantity"),
                        Number(doc, "Total"));

            // A refused value: the status text names the field and gives the
            // validation's own reason. ComputeWithForm answers it, and with
            // throw-all-errors on throws it.
            KVDocument big;
            db.CreateDocument(&big, "Order");
            KVNumbers quantity;
            big.CreateItem("Quantity", &quantity, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
            quantity.Append(12);
            try {
                big.ComputeWithForm(0);
                failed = 1; // the form should have refused it
            } catch (KVSTATUS status) {
                char text[256];
                KVGetErrorMessageText(status, text, sizeof text);
                std::printf("refused: %s\n", text);
            }
        } // handles released here: the database closes with its last handle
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
