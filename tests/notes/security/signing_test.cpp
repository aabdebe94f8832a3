// Signing a note through the library: signing on save, the signer and the
// certifier of a verified signature, removing a signature, and what makes a
// signature fail (changed items, another organisation's certifier, an
// expired certificate).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "folio/names.h"
#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using kvtest::Check;
using kvtest::Number;
using kvtest::ThrownBy;
using sectest::kAliceName;
using sectest::kBobPassword;
using sectest::kOrgName;

// Copies the text, so the result stays usable after a temporary such as the one GetSigner()
// returns is gone, and comparisons look at characters, not at pointers.
std::string Str(const KVString &s) {
    return s.GetTextPtr();
}

// Fixture for the tests below, which start out under Alice's identity: a note signed without a
// call to UseIdentity comes out with her as its signer. A test that needs another signer or reader
// switches with UseIdentity, and the switch holds for every later step until the next one.
class SigningTest : public sectest::IdentityTest {
protected:
    // Three items carry ITEM_SIGN and "Remark" carries no flag, so one memo serves both kinds of
    // test: a change to a flagged item must break the signature, a change to "Remark" must not.
    NOTEID StoreMemo() {
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "Memo", ITEM_SIGN | ITEM_SUMMARY},
                                               {"Subject", DATATYPE_TEXT, "Quarterly figures", ITEM_SIGN},
                                               {"Amount", DATATYPE_NUMBER, Number(12.5), ITEM_SIGN},
                                               {"Remark", DATATYPE_TEXT, "not signed", 0}});
    }
    // Opens through a fresh KVNote each time, so callers see what is stored and not what an
    // earlier handle cached. The check is an EXPECT because an ASSERT can't be used in a function
    // that returns a value; after a failed open the caller still gets the note.
    KVNote OpenNote(NOTEID id) {
        KVNote note(Db(), id);
        EXPECT_EQ(KVNOERROR, note.Open(0));
        return note;
    }
    // Signs the stored note through the library as the current identity.
    void SignStored(NOTEID id) {
        KVNote note = OpenNote(id);
        // Sign() only asks for a signature; the save that follows makes it. Leaving out either
        // call would store the note unsigned. A failing ASSERT here ends this helper only, and the
        // calling test goes on.
        ASSERT_EQ(KVNOERROR, note.Sign());
        ASSERT_EQ(KVNOERROR, note.Save());
        ASSERT_EQ(KVNOERROR, note.Close());
    }
};

TEST_F(SigningTest, SignOnSaveLeavesTheNoteSignedByTheUserAndHerCertifier) {
    NOTEID id = StoreMemo();
    KVNote note = OpenNote(id);
    EXPECT_FALSE(note.IsSigned());
    // A KVNote built from an ID alone is not open yet, and Sign() refuses it at once instead of
    // waiting for a save.
    EXPECT_EQ(KVERR_NOTE_CLOSED, KVNote(Db(), id).Sign());
    ASSERT_EQ(KVNOERROR, note.Sign());
    EXPECT_FALSE(note.IsSigned()); // nothing is signed before the save
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_TRUE(note.IsSigned());
    EXPECT_EQ(kAliceName, Str(note.GetSigner()));
    // The verifier is the organisation whose certificate vouches for the signer, not a person.
    EXPECT_EQ(kOrgName, Str(note.GetVerifier()));
    ASSERT_EQ(KVNOERROR, note.Close());

    // Stored signed: a reader opening it afresh verifies it.
    KVNote again = OpenNote(id);
    EXPECT_TRUE(again.IsSigned());
    EXPECT_EQ(kAliceName, Str(again.GetSigner()));
    // A signed note is signed again by its next save, so editing keeps it valid.
    KVText subject;
    ASSERT_EQ(KVNOERROR, again.GetItem("Subject", &subject));
    ASSERT_EQ(KVNOERROR, subject.SetValue(KVString("Revised figures"), 1));
    ASSERT_EQ(KVNOERROR, again.Save());
    // GetSigner() throws when verification fails, so getting the name back also shows that the new
    // signature covers the revised subject.
    EXPECT_EQ(kAliceName, Str(again.GetSigner()));
}

TEST_F(SigningTest, UnsignDropsTheCachedSignatureAtOnceAndSaveKeepsTheNoteUnsigned) {
    NOTEID id = StoreMemo();
    SignStored(id);
    KVNote note = OpenNote(id);
    // Makes sure there is a signature to remove; without this the checks after Unsign() would pass
    // on a note that was never signed.
    ASSERT_TRUE(note.HasItem("$Signature"));
    ASSERT_EQ(KVNOERROR, note.Unsign());
    EXPECT_FALSE(note.HasItem("$Signature"));
    EXPECT_FALSE(note.IsSigned());
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());
    KVNote again = OpenNote(id);
    EXPECT_FALSE(again.IsSigned());
    // GetSigner() returns a name, so it reports the missing signature by throwing; ThrownBy turns
    // that into a status to compare.
    EXPECT_EQ(KVSTATUS(ERR_NOT_SIGNED), ThrownBy([&] { again.GetSigner(); }));
}

TEST_F(SigningTest, SignedSaveOfADocumentThatClosesItsDatabaseKeepsItOpenAndSigned) {
    // Uses a database of its own, because the test hands the closing of it to the document, and
    // the fixture's database has to stay out of that.
    Check(VDBDbCreateExtended("own.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
    KVDatabase own;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("own.vdb", &own, KVString()));
    ASSERT_EQ(KVNOERROR, own.Open());
    // A plain pointer, read again near the end of the test after "own" has let go. It stays valid
    // there only because the document still holds the body.
    KVDatabaseBody *ownBody = own.GetDatabaseBody();
    NOTEID id = kvtest::StoreNote(ownBody->GetDbHandle(), NOTE_CLASS_DOCUMENT,
                                  {{"Subject", DATATYPE_TEXT, "closing", ITEM_SIGN}});
    KVDocument document;
    document = KVNote(ownBody, id);
    document.SetCloseDatabase(1);
    ASSERT_EQ(KVNOERROR, document.Open());
    // Only the document holds the database now, so closing the document
    // body would close the database under the signing sequence.
    own = static_cast<KVDatabaseBody *>(nullptr);
    ASSERT_EQ(KVNOERROR, document.Sign());
    ASSERT_EQ(KVNOERROR, document.Save());
    EXPECT_TRUE(document.IsOpen());
    // Checked apart from the document: a signing save that closed and reopened carelessly could
    // leave the document looking open over a closed database.
    EXPECT_TRUE(ownBody->IsOpen());
    EXPECT_TRUE(document.IsSigned());
    EXPECT_EQ(kAliceName, Str(document.GetSigner()));
    ASSERT_EQ(KVNOERROR, document.Close());
}

// A save that signs reads the note anew: an object of its rich text taken
// before it is closed, not left working on a copy the note no longer holds.
TEST_F(SigningTest, ASaveThatSignsCutsOffTheObjectsOfTheNotesRichText) {
    KVNote note = OpenNote(StoreMemo());
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem("Body", &rt, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("kept"), 0));
    KVRTObject run;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().GetFirstChild(&run));
    KVString text;
    // Shows that the run answers before the save, so the closed status afterwards can only come
    // from the signing save.
    ASSERT_EQ(KVNOERROR, run.GetText(&text));
    ASSERT_EQ(KVNOERROR, note.Sign());
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(KVERR_OBJECT_CLOSED, run.GetText(&text));
    KVRichText again;
    // The way to go on after a signing save is to fetch the item again; the new rich text holds
    // what was appended before it.
    ASSERT_EQ(KVNOERROR, note.GetItem("Body", &again));
    ASSERT_EQ(KVNOERROR, again.GetText(&text));
    EXPECT_NE(std::string::npos, Str(text).find("kept"));
}

// A note none of whose items is flagged is signed whole; a later store by
// somebody else appends to "$UpdatedBy", which the signature leaves out.
TEST_F(SigningTest, AWholeNoteSignatureHoldsAfterAnotherWriterStoresIt) {
    // With flags 0 on the only item, nothing is marked for signing, which is what selects the
    // whole-note signature.
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "whole", 0}});
    SignStored(id);
    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", kBobPassword);
    // The switch comes before the note is opened and updated, so that the store is recorded under
    // Bob's name while the signature stays Alice's.
    UseIdentity("bob.id", kBobPassword);
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    std::string writers;
    for (const kvtest::RawItem &item : kvtest::ReadNote(DbHandle(), id))
        if (item.name == "$UpdatedBy")
            writers = item.data;
    const std::string later = "CN=Bob Babbage/O=Example/C=GB";
    // Guards the subtraction below: with a shorter value the unsigned difference would wrap and
    // substr would throw. Strictly greater also shows that an earlier writer's entry stands before
    // Bob's.
    ASSERT_GT(writers.size(), later.size());
    // Compares only the tail, as new writers are added at the end. The name has 29 characters, so
    // the last 29 bytes of the item must be Bob's.
    EXPECT_EQ(later, writers.substr(writers.size() - later.size())) << "the store came after the signature";
    char signer[MAXUSERNAME], certifier[MAXUSERNAME];
    EXPECT_EQ(NOERROR, VDBNoteVerifySignature(note, nullptr, nullptr, signer, certifier));
    EXPECT_EQ(kAliceName, std::string(signer));
    // A signed item changed in the same way does break it.
    Check(VDBItemSetText(note, "Subject", "changed", 7), "VDBItemSetText");
    // "Subject" has no ITEM_SIGN flag here either, yet changing it fails, which shows that the
    // signature really covers unflagged items in this mode.
    EXPECT_EQ(ERR_SIGNATURE_INVALID, VDBNoteVerifySignature(note, nullptr, nullptr, signer, certifier));
    VDBNoteClose(note);
}

// One change each to the stored signed note, made through the platform.
struct Tampering {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique and hold only letters and digits.
    const char *name;
    // Receives the open note and changes it in memory only. It must neither store nor close it,
    // since the test verifies the handle first and then does both.
    std::function<void(NOTEHANDLE)> change;
    // The platform's status after the change; NOERROR marks a change the signature must survive.
    STATUS expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Tampering. Without it a failure would print the parameter as raw bytes.
void PrintTo(const Tampering &t, std::ostream *os) {
    *os << t.name;
}

// Changes one bit of an item's value in place, leaving its length, type and flags alone: "Memo"
// becomes "Memn", as 'o' is 0x6f and 0x6f ^ 0x01 is 0x6e. The item must exist and must not be
// empty, because the last byte is found at length - 1.
void FlipLastByte(NOTEHANDLE note, const char *item) {
    BLOCKID block{}, value{};
    DWORD length = 0;
    Check(VDBItemInfo(note, item, static_cast<WORD>(strlen(item)), &block, nullptr, &value, &length),
          "VDBItemInfo");
    // A BLOCKID names a pool and an offset in it: the pool is locked to get an address and the
    // offset added. The pointer is good only until the pool is unlocked.
    char *p = static_cast<char *>(OSLockObject(value.pool)) + value.block;
    p[length - 1] = static_cast<char>(p[length - 1] ^ 0x01);
    OSUnlockObject(value.pool);
}

// Overwrites text inside the stored signature without resizing it, so both strings must have the
// same length, as "Alice Lovelace" and "Alice Lovelacx" do with 14 characters each. A different
// length would spoil neighbouring bytes or leave part of the old text.
void ReplaceInSignature(NOTEHANDLE note, const std::string &from, const std::string &to) {
    BLOCKID block{}, value{};
    DWORD length = 0;
    Check(VDBItemInfo(note, "$Signature", 10, &block, nullptr, &value, &length), "VDBItemInfo");
    char *p = static_cast<char *>(OSLockObject(value.pool)) + value.block;
    // Copied with its length, so the search runs past zero bytes in the binary signature.
    std::string bytes(p, length);
    size_t at = bytes.find(from);
    ASSERT_NE(std::string::npos, at);
    memcpy(p + at, to.data(), to.size());
    OSUnlockObject(value.pool);
}

// Takes WithParamInterface rather than TestWithParam, since SigningTest already brings in the
// GoogleTest base class.
class TamperingTest : public SigningTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperingTest, EveryChangeToWhatWasSignedFailsVerification) {
    NOTEID id = StoreMemo();
    SignStored(id);
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    char signer[MAXUSERNAME], certifier[MAXUSERNAME];
    // The untouched note must verify first; otherwise a failure after the change would prove
    // nothing. This call also fills both name buffers.
    ASSERT_EQ(NOERROR, VDBNoteVerifySignature(note, nullptr, nullptr, signer, certifier));
    GetParam().change(note);
    EXPECT_EQ(GetParam().expected, VDBNoteVerifySignature(note, nullptr, nullptr, signer, certifier));
    if (GetParam().expected != NOERROR) {
        // The buffers still held names from the successful call above, so empty strings show that
        // a failed verification clears them and leaves no name a caller could take as proven.
        EXPECT_STREQ("", signer);
        EXPECT_STREQ("", certifier);
    }
    // Stored, the change is seen by the library as well.
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    VDBNoteClose(note);
    KVNote reopened = OpenNote(id);
    // Opening a note with a broken signature succeeds; the failure appears only when the signer is
    // asked for. ThrownBy yields KVNOERROR when nothing is thrown, which is the "UnsignedRemark"
    // case.
    EXPECT_EQ(GetParam().expected == NOERROR ? KVNOERROR : KVSTATUS(GetParam().expected),
              ThrownBy([&] { reopened.GetSigner(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TamperingTest,
    ::testing::Values(
        Tampering{"FormValue", [](NOTEHANDLE n) { FlipLastByte(n, "Form"); }, ERR_SIGNATURE_INVALID},
        Tampering{"SubjectValue", [](NOTEHANDLE n) { FlipLastByte(n, "Subject"); }, ERR_SIGNATURE_INVALID},
        Tampering{"AmountValue", [](NOTEHANDLE n) { FlipLastByte(n, "Amount"); }, ERR_SIGNATURE_INVALID},
        Tampering{"SubjectRemoved", [](NOTEHANDLE n) { Check(VDBItemDelete(n, "Subject", 7), "delete"); },
                  ERR_SIGNATURE_INVALID},
        Tampering{"SignedItemAdded",
                  [](NOTEHANDLE n) {
                      // Touches no signed value: the new item's ITEM_SIGN flag alone makes the
                      // note differ from what was signed, so additions are caught as well as
                      // changes and removals.
                      Check(VDBItemAppend(n, ITEM_SIGN, "Approved", 8, DATATYPE_TEXT, "yes", 3), "append");
                  },
                  ERR_SIGNATURE_INVALID},
        Tampering{"SignerNameSwapped",
                  [](NOTEHANDLE n) { ReplaceInSignature(n, "Alice Lovelace", "Alice Lovelacx"); },
                  ERR_SIGNATURE_INVALID},
        Tampering{"SignatureRemoved",
                  [](NOTEHANDLE n) { Check(VDBItemDelete(n, "$Signature", 10), "delete"); }, ERR_NOT_SIGNED},
        // What was not signed may change.
        Tampering{"UnsignedRemark", [](NOTEHANDLE n) { FlipLastByte(n, "Remark"); }, NOERROR}),
    [](const ::testing::TestParamInfo<Tampering> &info) { return std::string(info.param.name); });

// A signature proves who signed which content, not that it is the latest:
// an earlier signed state of the note, written back by another writer of
// the database after a later one was signed, verifies as its signer's.
TEST_F(SigningTest, AnEarlierSignedStateWrittenBackStillVerifiesAsItsSigners) {
    const NOTEID id = StoreMemo();
    SignStored(id);
    // Keeps each item with its flags, type and bytes, the signature among them, as the state to be
    // written back later.
    const std::vector<kvtest::RawItem> earlier = kvtest::ReadNote(DbHandle(), id);
    {
        NOTEHANDLE h = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &h), "VDBNoteOpen");
        Check(VDBItemSetText(h, "Subject", "Revised figures", 15), "VDBItemSetText");
        // Signed again after the change and still as Alice, so the stored note is validly signed
        // in its later state before the rollback.
        Check(VDBNoteSign(h), "VDBNoteSign");
        Check(VDBNoteUpdate(h, 0), "VDBNoteUpdate");
        VDBNoteClose(h);
    }
    ORIGINATORID later{};
    Check(VDBDbGetNoteInfo(DbHandle(), id, &later, nullptr, nullptr), "VDBDbGetNoteInfo");

    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", kBobPassword);
    UseIdentity("bob.id", kBobPassword);
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    // Empties the note first, so that the later "Subject" and signature don't remain beside the
    // earlier ones. The loop walks a separate list read from the database, so deleting from the
    // open note doesn't disturb it.
    for (const kvtest::RawItem &item : kvtest::ReadNote(DbHandle(), id))
        VDBItemDelete(note, item.name.c_str(), WORD(item.name.size()));
    // Flags and types go back exactly as they were, because the signature depends on more than the
    // values: ITEM_SIGN decides which items it covers.
    for (const kvtest::RawItem &item : earlier)
        Check(VDBItemAppend(note, item.flags, item.name.c_str(), WORD(item.name.size()), item.type,
                            item.data.data(), DWORD(item.data.size())),
              "VDBItemAppend");
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    VDBNoteClose(note);

    ORIGINATORID rolledBack{};
    Check(VDBDbGetNoteInfo(DbHandle(), id, &rolledBack, nullptr, nullptr), "VDBDbGetNoteInfo");
    // The rollback counts as a newer store although its content is older, so the sequence number,
    // unlike the signature, does show that something was written after the later signing.
    EXPECT_GT(rolledBack.Sequence, later.Sequence);
    KVNote reopened = OpenNote(id);
    EXPECT_EQ(kAliceName, Str(reopened.GetSigner()));
    KVText subject;
    ASSERT_EQ(KVNOERROR, reopened.GetItem("Subject", &subject));
    EXPECT_EQ("Quarterly figures", Str(subject[0]));
}

TEST_F(SigningTest, AnotherOrganisationsUserIsTrustedOnlyOnceCrossCertified) {
    std::unique_ptr<KVCertifier> other = OtherCertifier("other.id", "Elsewhere");
    RegisterUser(*other, "bob.id", "Babbage", "Bob", kBobPassword);
    NOTEID id = StoreMemo();
    UseIdentity("bob.id", kBobPassword);
    // Signing succeeds under a foreign certificate; trust is decided by the reader when the
    // signature is verified.
    SignStored(id);
    UseIdentity("alice.id", sectest::kAlicePassword);
    {
        KVNote note = OpenNote(id);
        EXPECT_EQ(KVSTATUS(ERR_CERT_UNTRUSTED), ThrownBy([&] { note.GetSigner(); }));
    }
    // Alice's organisation vouches for Bob's ID. Bob then signs the note anew, so the checks below
    // are about a signature made after the cross-certification, not about the first one.
    ASSERT_EQ(KVNOERROR, certifier_->CrossCertify("bob.id", "", ""));
    UseIdentity("bob.id", kBobPassword);
    SignStored(id);
    UseIdentity("alice.id", sectest::kAlicePassword);
    KVNote note = OpenNote(id);
    EXPECT_EQ("CN=Bob Babbage/O=Elsewhere", Str(note.GetSigner()));
    // The signer keeps the name from his own organisation, while the verifier is the reader's
    // organisation, through which the trust now runs.
    EXPECT_EQ(kOrgName, Str(note.GetVerifier()));
}

TEST_F(SigningTest, AnExpiredCertificateFailsUntilTheIDIsRecertified) {
    // The date given here is the expiry of the certificates this certifier issues. Two days in the
    // past means that Carol's certificate has lapsed from the moment she is registered, with no
    // waiting in the test.
    KVCertifier lapsed;
    ASSERT_EQ(KVNOERROR,
              Session().GetCertifier("org.id", DaysFromNow(-2), &lapsed, sectest::kCertifierPassword, ""));
    RegisterUser(lapsed, "carol.id", "Cray", "Carol", "carol-pass-5521");
    NOTEID id = StoreMemo();
    UseIdentity("carol.id", "carol-pass-5521");
    // An expired certificate doesn't stop the signing itself; the expiry is reported to the reader
    // below.
    SignStored(id);
    UseIdentity("alice.id", sectest::kAlicePassword);
    {
        KVNote note = OpenNote(id);
        EXPECT_EQ(KVSTATUS(ERR_CERT_EXPIRED), ThrownBy([&] { note.GetSigner(); }));
    }
    ASSERT_EQ(KVNOERROR, certifier_->Recertify("carol.id", DaysFromNow(30), "", ""));
    UseIdentity("carol.id", "carol-pass-5521");
    // The note is signed again after the recertification, so that the signature read below is made
    // with the renewed ID.
    SignStored(id);
    UseIdentity("alice.id", sectest::kAlicePassword);
    KVNote note = OpenNote(id);
    EXPECT_EQ("CN=Carol Cray/O=Example/C=GB", Str(note.GetSigner()));
}

TEST_F(SigningTest, WithoutAnIdentityNothingIsSignedAndTheSaveSaysWhy) {
    NOTEID id = StoreMemo();
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KeyFileName", ""));
    KVNote note = OpenNote(id);
    // Succeeds without an identity, because the ID file is needed only when the save makes the
    // signature; the save therefore reports the error.
    ASSERT_EQ(KVNOERROR, note.Sign());
    EXPECT_EQ(KVSTATUS(ERR_NO_KEY_FILE), note.Save());
}

TEST_F(SigningTest, APasswordFileOthersMayReadIsRefused) {
    NOTEID id = StoreMemo();
    // Mode 0644 lets group and others read the file. The password itself is unchanged and still
    // right, so the refusal rests on the permissions alone.
    ASSERT_EQ(0, chmod(DataDir().File("alice.id.pw").c_str(), 0644));
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.Sign());
    EXPECT_EQ(KVSTATUS(ERR_PASSWORD_FILE_UNSAFE), note.Save());
}

} // namespace
