// Signing, verifying, sealing and opening notes of ten fortunes-text items,
// each figure next to the same OpenSSL calls made directly over the same
// bytes in the same run. Figures are per note.
//
//   BM_SignNote / BM_SignDirect        RSA-PSS signature of the signed items
//   BM_VerifyNote / BM_VerifyDirect    signature check and certificate chain
//   BM_SealNote / BM_SealDirect        AES-256-GCM of the items, key wrapped with RSA-OAEP
//   BM_OpenNote / BM_OpenDirect        key unwrapped, items decrypted
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench_support.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/security.h"
#include "folio/vdb.h"
#include "security/crypto.h"
#include "security/idfile.h"
#include "security/tlv.h"

namespace {

namespace fs = std::filesystem;
namespace sec = folio::security;
using kvbench::Check;

// Also the iteration count at the bottom of the file, so one benchmark run visits each note once.
// BM_VerifyDirect sizes its signature table by it too.
constexpr int kNotes = 10000;
constexpr int kItems = 10;
constexpr const char *kFortunes = "/usr/share/games/fortunes";
// Protects both the certifier's ID file and the user's, and is written to the password file that
// the process reads its identity with.
constexpr const char *kPassword = "bench pass phrase 9";

// Splits the fortune files into texts at lines holding a lone "%". An empty result means no usable
// text was found, which later makes the benchmarks skip themselves instead of failing.
std::vector<std::string> ReadFortunes() {
    std::vector<std::string> texts;
    // Iterating a directory that does not exist would throw, so a missing package has to be caught
    // here.
    if (!fs::is_directory(kFortunes))
        return texts;
    std::vector<fs::path> files;
    // The .dat files are binary indexes that stand beside the texts, not texts themselves.
    for (const auto &entry : fs::directory_iterator(kFortunes))
        if (entry.is_regular_file() && entry.path().extension() != ".dat" &&
            entry.path().extension() != ".u8")
            files.push_back(entry.path());
    // Directory order is unspecified. Sorting gives the notes the same contents on every run over
    // the same files, so figures can be compared.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::ifstream in(file);
        std::string line, text;
        while (std::getline(in, line)) {
            if (line == "%") {
                // Two separators in a row leave nothing to keep, and a text of 4000 bytes or more
                // is dropped whole rather than cut.
                if (!text.empty() && text.size() < 4000)
                    texts.push_back(text);
                text.clear();
            } else {
                // getline strips the newline, so it is put back: the lines "a" and "b" become the
                // four bytes "a\nb\n".
                text += line + "\n";
            }
        }
    }
    return texts;
}

// The platform with an organisation, one registered user as the process's
// identity, and kNotes open notes of kItems text items flagged for signing
// and sealing; beside them the same item bytes and the user's keys for the
// direct calls.
class Fixture {
public:
    // Builds everything in dependency order: certifier, user, identity settings, identity,
    // database, notes. Without fortunes it returns before any of that, leaving the note list empty
    // and the handles zero, which is the state Available() reports.
    Fixture() : platform_("bench-security") {
        std::vector<std::string> fortunes = ReadFortunes();
        if (fortunes.empty())
            return;
        const std::string dir = platform_.Directory();
        Check(REGNewCertifier(0, REG_CERTIFIER_ROOT, nullptr, "GB", "Example", nullptr, kPassword, "org.id",
                              nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr),
              "REGNewCertifier");
        SECKFMPASSWORD password{};
        Check(SECKFMCreatePassword(kPassword, &password), "SECKFMCreatePassword");
        char name[MAXUSERNAME];
        // The context opened from the certifier's ID file is what registers the user next. It
        // stays open until the destructor frees it.
        Check(SECKFMGetCertifierCtx("org.id", &password, nullptr, nullptr, name, &context_, nullptr, nullptr),
              "SECKFMGetCertifierCtx");
        Check(REGNewWorkstationExtended(context_, 4, nullptr, nullptr, "Bench", "Ben", nullptr, kPassword,
                                        "user.id", nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0, 0, nullptr, nullptr),
              "REGNewWorkstationExtended");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its mode is narrowed to the owner.
        std::ofstream(dir + "/user.pw") << kPassword << "\n";
        chmod((dir + "/user.pw").c_str(), 0600);
        // These settings name the user's ID and password files. CurrentIdentity below is given
        // neither, so they must be in place before it is called.
        Check(OSSetEnvironmentVariable("KeyFileName", "user.id"), "OSSetEnvironmentVariable");
        Check(OSSetEnvironmentVariable("KeyFilePasswordFile", "user.pw"), "OSSetEnvironmentVariable");
        // Whatever status CurrentIdentity fails with is reported as ERR_CRYPTO.
        Check(sec::CurrentIdentity(&identity_) == NOERROR ? NOERROR : ERR_CRYPTO, "CurrentIdentity");
        sec::Key key;
        Check(sec::LoadPublicKey(identity_->publicKeyDer, &key), "LoadPublicKey");
        publicKey_ = std::move(key);
        Check(sec::LoadChain(*identity_, &chain_, &cross_), "LoadChain");

        Check(VDBDbCreateExtended("bench.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen("bench.vdb", &db_), "VDBDbOpen");
        for (int n = 0; n < kNotes; ++n) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
            std::vector<std::string> values;
            for (int i = 0; i < kItems; ++i) {
                // Walks the texts in order and wraps round when they run out. With 25 texts, note
                // 2 starts at index 20, takes 20 to 24 for its first five items, then 0 to 4,
                // since (2 * 10 + 5) % 25 is 0.
                const std::string &text = fortunes[(size_t(n) * kItems + size_t(i)) % fortunes.size()];
                std::string itemName = "Item" + std::to_string(i);
                // Both flags are needed: one note serves the signing and the sealing benchmarks.
                Check(VDBItemAppend(note, ITEM_SIGN | ITEM_SEAL, itemName.c_str(), WORD(itemName.size()),
                                    DATATYPE_TEXT, text.data(), DWORD(text.size())),
                      "VDBItemAppend");
                values.push_back(text);
            }
            ORIGINATORID oid{};
            Check(VDBNoteGetInfo(note, NOTE_INFO_OID, &oid), "VDBNoteGetInfo");
            notes_.push_back(note);
            // The universal ID is the leading two TIMEDATEs of the originator ID, kept as raw
            // bytes so that it can go straight into the associated data of a direct seal.
            unids_.emplace_back(reinterpret_cast<const char *>(&oid), 2 * sizeof(TIMEDATE));
            // Must come before the loop below, which puts a type word in front of each value. The
            // signed bytes are joined from the bare texts.
            bytes_.push_back(Join(values));
            // As the note holds them: type word first.
            const WORD type = DATATYPE_TEXT;
            for (std::string &value : values)
                value.insert(0, reinterpret_cast<const char *>(&type), sizeof type);
            items_.push_back(values);
        }
        // The library keeps its own copy of the identity (this program reads
        // it through its own copy of the helpers): a first seal unlocks it,
        // once per process, outside every timing.
        NOTEHANDLE warm = NULLHANDLE;
        Check(VDBNoteCopyAndEncrypt(notes_.front(), SEAL_FOR_SELF, &warm), "VDBNoteCopyAndEncrypt");
        VDBNoteClose(warm);
    }
    // Notes are closed before the database that holds them. platform_ is the first member
    // declared, so it is destroyed last, after this body and all the other members.
    ~Fixture() {
        for (NOTEHANDLE note : notes_)
            VDBNoteClose(note);
        if (db_)
            VDBDbClose(db_);
        SECKFMFreeCertifierCtx(context_);
    }

    // The accessors below take a remainder by the size of these lists or follow the identity
    // pointer, so none of them may be called while this is false.
    bool Available() const { return !notes_.empty(); }
    // Closes a note a benchmark made, outside the timing.
    static void Discard(benchmark::State &state, NOTEHANDLE note) {
        // Expects the timer to be running, and leaves it running again for the next iteration.
        state.PauseTiming();
        VDBNoteClose(note);
        state.ResumeTiming();
    }
    // Indexes wrap in all four accessors, and the lists are filled in step, so the same i gives
    // the note, its signed bytes, its items and its ID together.
    NOTEHANDLE Note(size_t i) const { return notes_[i % notes_.size()]; }
    const std::string &Bytes(size_t i) const { return bytes_[i % bytes_.size()]; }
    const std::vector<std::string> &Items(size_t i) const { return items_[i % items_.size()]; }
    const std::string &Unid(size_t i) const { return unids_[i % unids_.size()]; }
    const std::string &UserName() const { return identity_->name; }
    EVP_PKEY *PrivateKey() const { return identity_->privateKey.get(); }
    EVP_PKEY *PublicKey() const { return publicKey_.get(); }
    // Borrowed pointers, like the keys above: the fixture keeps ownership and callers must not
    // free them.
    X509 *Leaf() const { return chain_.front().get(); }
    X509 *Root() const { return chain_.back().get(); }

private:
    // Names and values as the signature covers them.
    static std::string Join(const std::vector<std::string> &values) {
        // Item 0 with the text "hi" gives "Item0", six zero bytes, then "hi", with nothing between
        // one item and the next. The count constructor is used because a literal of zero bytes
        // would be read as an empty string.
        std::string out;
        for (size_t i = 0; i < values.size(); ++i)
            out += "Item" + std::to_string(i) + std::string(6, '\0') + values[i];
        return out;
    }

    kvbench::Platform platform_;
    DHANDLE context_ = 0;
    DBHANDLE db_ = 0;
    std::shared_ptr<const sec::IdFile> identity_;
    sec::Key publicKey_;
    std::vector<sec::Cert> chain_, cross_;
    std::vector<NOTEHANDLE> notes_;
    std::vector<std::string> unids_; // each note's universal ID, as its seal binds it
    std::vector<std::string> bytes_;
    std::vector<std::vector<std::string>> items_;
};

// Built on the first call and shared by every benchmark, so the keys and notes are made once per
// process.
Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// Has to run first in each benchmark. Its call to Shared() builds the fixture if need be, which
// keeps that cost ahead of the timed loop.
bool Skip(benchmark::State &state) {
    if (Shared().Available())
        return false;
    state.SkipWithError("the fortunes package is not installed");
    return true;
}

// Signs the fixture's own notes in place, not copies, so they remain signed for the benchmarks
// that follow.
void BM_SignNote(benchmark::State &state) {
    if (Skip(state))
        return;
    size_t i = 0;
    for (auto _ : state)
        Check(VDBNoteSign(Shared().Note(i++)), "VDBNoteSign");
    state.counters["notes"] = double(i);
}

void BM_SignDirect(benchmark::State &state) {
    if (Skip(state))
        return;
    // No note is touched here: the joined bytes were prepared by the fixture, so only the
    // signature over them is timed.
    size_t i = 0;
    for (auto _ : state) {
        std::string signature;
        Check(sec::SignPss(Shared().PrivateKey(), Shared().Bytes(i++), &signature), "SignPss");
        benchmark::DoNotOptimize(signature);
    }
}

void BM_VerifyNote(benchmark::State &state) {
    if (Skip(state))
        return;
    char signer[MAXUSERNAME], certifier[MAXUSERNAME];
    // Signs every note itself, outside the timing, so the benchmark also works when a filter
    // leaves BM_SignNote out.
    for (int n = 0; n < kNotes; ++n)
        Check(VDBNoteSign(Shared().Note(size_t(n))), "VDBNoteSign");
    size_t i = 0;
    for (auto _ : state)
        Check(VDBNoteVerifySignature(Shared().Note(i++), nullptr, nullptr, signer, certifier),
              "VDBNoteVerifySignature");
}

void BM_VerifyDirect(benchmark::State &state) {
    if (Skip(state))
        return;
    std::vector<std::string> signatures(kNotes);
    for (int n = 0; n < kNotes; ++n)
        Check(sec::SignPss(Shared().PrivateKey(), Shared().Bytes(size_t(n)), &signatures[size_t(n)]),
              "SignPss");
    size_t i = 0;
    for (auto _ : state) {
        // Bytes() wraps its index but the signatures vector does not, so the remainder is taken
        // once and used for both.
        size_t n = i++ % kNotes;
        // VerifyPss gives a plain truth value rather than a status, hence the throw in place of
        // Check. X509_get0_pubkey lends the certificate's key without a new reference, so there is
        // nothing to free.
        if (!sec::VerifyPss(X509_get0_pubkey(Shared().Leaf()), Shared().Bytes(n), signatures[n]))
            throw std::runtime_error("signature does not verify");
        std::string issuer;
        // The chain is checked anew for every note. The user was registered directly under the
        // root certifier, so the root is the only other certificate passed.
        Check(sec::VerifyChain(Shared().Leaf(), {}, {Shared().Root()}, &issuer), "VerifyChain");
    }
}

void BM_SealNote(benchmark::State &state) {
    if (Skip(state))
        return;
    size_t i = 0;
    for (auto _ : state) {
        NOTEHANDLE copy = NULLHANDLE;
        Check(VDBNoteCopyAndEncrypt(Shared().Note(i++), SEAL_FOR_SELF, &copy), "VDBNoteCopyAndEncrypt");
        // Closing each copy at once keeps up to 10000 sealed notes from piling up in memory.
        Fixture::Discard(state, copy);
    }
}

void BM_SealDirect(benchmark::State &state) {
    if (Skip(state))
        return;
    const WORD sealedType = DATATYPE_SEALED, keysType = DATATYPE_SEAL_KEYS;
    // Built ahead of the loop so that formatting the item names is not timed.
    std::vector<std::string> names;
    for (int k = 0; k < kItems; ++k)
        names.push_back("Item" + std::to_string(k));
    size_t i = 0;
    for (auto _ : state) {
        // Each note gets fresh key material. All 52 bytes are wrapped for the recipient, but only
        // the first 32 serve as the AES-256 key.
        sec::Secret bulk(52);
        RAND_bytes(bulk.data(), int(bulk.size()));
        sec::Secret key(bulk.data(), 32);
        std::string wrapped;
        Check(sec::WrapOaep(Shared().PublicKey(), bulk, &wrapped), "WrapOaep");
        // The wrapped key as "$Seal" keeps it: one recipient, the user.
        std::string recipient, keys(reinterpret_cast<const char *>(&keysType), sizeof keysType);
        // The fields nest: name and wrapped key form one recipient record, which then goes as a
        // single field behind the type word.
        sec::PutField(&recipient, 1, Shared().UserName());
        sec::PutField(&recipient, 2, wrapped);
        sec::PutField(&keys, 2, recipient);
        // Every value sealed, type word first, as the sealed copy holds
        // them, each bound to the note's universal ID and its item's name.
        const std::vector<std::string> &items = Shared().Items(i);
        // Each output starts with its two-byte type word and GcmSealAppend adds to it, so the
        // sealed bytes need no second copy.
        std::vector<std::string> sealed(items.size(),
                                        std::string(reinterpret_cast<const char *>(&sealedType), 2));
        std::string aad;
        for (size_t k = 0; k < items.size(); ++k) {
            // For item 3 this is "FOLIOSEAL1", the note's ID, then "Item3". assign resets the
            // string on each pass and lets its buffer be reused.
            aad.assign("FOLIOSEAL1").append(Shared().Unid(i)).append(names[k]);
            Check(sec::GcmSealAppend(key, aad, items[k].data(), items[k].size(), &sealed[k]), "GcmSealAppend");
        }
        // Advanced only here because Items(i) and Unid(i) must refer to the same note throughout
        // the iteration.
        ++i;
        benchmark::DoNotOptimize(sealed);
        benchmark::DoNotOptimize(keys);
    }
}

void BM_OpenNote(benchmark::State &state) {
    if (Skip(state))
        return;
    std::vector<NOTEHANDLE> sealed;
    // 1000 sealed notes are enough for the 10000 iterations, each being used ten times.
    for (int n = 0; n < 1000; ++n) {
        NOTEHANDLE copy = NULLHANDLE;
        Check(VDBNoteCopyAndEncrypt(Shared().Note(size_t(n)), SEAL_FOR_SELF, &copy), "VDBNoteCopyAndEncrypt");
        sealed.push_back(copy);
    }
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NOTEHANDLE copy = NULLHANDLE;
        // Decryption changes the note it is given, so each iteration opens a throwaway copy and
        // the sealed one stays sealed for its next turn. Making the copy is not timed.
        Check(VDBNoteCopy(sealed[i++ % sealed.size()], &copy), "VDBNoteCopy");
        state.ResumeTiming();
        Check(VDBNoteDecrypt(copy, 0, nullptr), "VDBNoteDecrypt");
        Fixture::Discard(state, copy);
    }
    for (NOTEHANDLE note : sealed)
        VDBNoteClose(note);
}

void BM_OpenDirect(benchmark::State &state) {
    if (Skip(state))
        return;
    sec::Secret bulk(52);
    RAND_bytes(bulk.data(), int(bulk.size()));
    sec::Secret key(bulk.data(), 32);
    std::string wrapped;
    // One wrapped key serves all the prepared notes. It is still unwrapped in every iteration, so
    // the RSA cost is counted once per note.
    Check(sec::WrapOaep(Shared().PublicKey(), bulk, &wrapped), "WrapOaep");
    std::vector<std::vector<std::string>> sealed(1000);
    for (size_t n = 0; n < sealed.size(); ++n)
        for (const std::string &value : Shared().Items(n)) {
            std::string one;
            // The associated data is a fixed "Item" and must be the same in the GcmOpen call
            // below, or authentication fails.
            Check(sec::GcmSeal(key, "Item", value.data(), value.size(), &one), "GcmSeal");
            sealed[n].push_back(one);
        }
    size_t i = 0;
    for (auto _ : state) {
        sec::Secret unwrapped, plain;
        Check(sec::UnwrapOaep(Shared().PrivateKey(), wrapped, &unwrapped), "UnwrapOaep");
        // Takes the same leading 32 bytes that sealed the items.
        sec::Secret opened(unwrapped.data(), 32);
        for (const std::string &one : sealed[i++ % sealed.size()])
            Check(sec::GcmOpen(opened, "Item", one, &plain, ERR_SEAL_CORRUPT), "GcmOpen");
        benchmark::DoNotOptimize(plain);
    }
}

// A fixed count stops the library from making trial runs to choose one, so the setup inside a
// benchmark, such as signing all notes before verifying, is not repeated for them.
BENCHMARK(BM_SignNote)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignDirect)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyNote)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyDirect)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealNote)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealDirect)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenNote)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenDirect)->Iterations(kNotes)->Unit(benchmark::kMicrosecond);

} // namespace
