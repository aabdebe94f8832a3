// Signing, verifying, sealing and opening notes (see folio/security.h).
//
// These work on the in-memory note through the storage family's Note, so a
// signed or sealed note reaches its database only through VDBNoteUpdate and
// the storage family's writers (rows with their checksums).
#include <cstring>
#include <map>
#include <mutex>

#include <openssl/x509v3.h>

#include "folio/names.h"
#include "folio/os.h"
#include "folio/security.h"
#include "folio/status.h"
#include "security/addrbook.h"
#include "security/crypto.h"
#include "security/idfile.h"
#include "security/seal.h"
#include "security/tlv.h"
#include "storage/api.h"
#include "storage/attach.h"
#include "storage/values.h"

namespace folio::security {

namespace {

using storage::Guarded;
using storage::Note;
using storage::TextEntries;

constexpr const char *kSignatureItem = "$Signature";
constexpr const char *kSealItem = "$Seal";
constexpr const char *kKeysItem = "SecretEncryptionKeys";
constexpr const char *kAuthorItem = "$UpdatedBy";

// Signature modes: the items flagged ITEM_SIGN, or (when none is flagged)
// every item.
constexpr uint8_t kSignFlagged = 1;
constexpr uint8_t kSignAll = 2;

enum SignatureTag : uint8_t { kSigMode = 1, kSigSigner = 2, kSigValue = 3, kSigCert = 4, kSigCross = 5 };
enum SealTag : uint8_t { kSealSecret = 1, kSealPublic = 2 };
enum RecipientTag : uint8_t { kRecipientName = 1, kRecipientBlob = 2 };

constexpr size_t kPayloadSize = kBulkKeySize + SEAL_ATTACHMENT_KEY_SIZE;

// Items kept by the platform itself, which signatures and seals leave out:
// the signature and seal, and the names of the note's writers, which each
// store appends to after the note may have been signed.
bool IsBookkeeping(const std::string &name) {
    return storage::SameItemName(name, kSignatureItem) || storage::SameItemName(name, kSealItem) ||
           storage::SameItemName(name, kAuthorItem);
}

std::string TypeWord(WORD type) {
    return std::string(reinterpret_cast<const char *>(&type), sizeof type);
}

WORD TypeOf(std::string_view value) {
    WORD type = 0;
    if (value.size() >= 2)
        memcpy(&type, value.data(), 2);
    return type;
}

void AppendUnid(const Note &note, std::string *out) {
    out->append(reinterpret_cast<const char *>(&note.oid), 2 * sizeof(TIMEDATE));
}

std::string UnidBytes(const Note &note) {
    std::string out;
    AppendUnid(note, &out);
    return out;
}

// The value (type word first) of the note's first item of the name.
bool FindValue(const Note &note, const char *name, WORD type, std::string *value, long *index = nullptr) {
    long at = note.Find(name, false, 0);
    if (at < 0 || note.ReadValue(note.At(static_cast<size_t>(at)), value) != NOERROR ||
        TypeOf(*value) != type)
        return false;
    if (index)
        *index = at;
    return true;
}

void DeleteAll(Note *note, const char *name) {
    for (long at = note->Find(name, false, 0); at >= 0; at = note->Find(name, false, 0))
        note->Delete(static_cast<size_t>(at));
}

// What the signature covers: the mode, the signer's name, the note's
// universal ID and each covered item's name, flags and value.
std::string SignedBytes(const Note &note, uint8_t mode, const std::string &signer) {
    std::string out = "FOLIOSIG1";
    out.push_back(static_cast<char>(mode));
    PutField(&out, 1, signer);
    PutField(&out, 2, UnidBytes(note));
    for (size_t i = 0; i < note.Count(); ++i) {
        const storage::Item &item = note.At(i);
        if (IsBookkeeping(item.name) || (mode == kSignFlagged && !(item.flags & ITEM_SIGN)))
            continue;
        std::string value;
        if (note.ReadValue(item, &value) != NOERROR)
            throw std::bad_alloc();
        PutField(&out, 3, item.name);
        PutField(&out, 4, Word32(item.flags));
        PutField(&out, 5, value);
    }
    return out;
}

uint8_t SignMode(const Note &note) {
    for (size_t i = 0; i < note.Count(); ++i)
        if ((note.At(i).flags & ITEM_SIGN) && !IsBookkeeping(note.At(i).name))
            return kSignFlagged;
    return kSignAll;
}

// The certifier a verifier trusts: the organisation's certifier at the top
// of its own chain.
X509 *TrustAnchor(const IdFile &self) {
    return self.parsedChain.back().get();
}

// Parsed certificates of signatures, kept by their bytes: the signers of a
// database are few and parsing (with its key) costs more than the check.
STATUS CachedCertificate(const std::string &der, Cert *cert) {
    static std::mutex &mutex = *new std::mutex;
    static auto &cache = *new std::map<std::string, Cert>;
    constexpr size_t kCacheSize = 256;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(der);
    if (found == cache.end()) {
        Cert parsed;
        STATUS status = LoadCertificate(der, &parsed);
        if (status != NOERROR)
            return status;
        // Extensions and key are worked out once, before the certificate is shared.
        X509_check_purpose(parsed.get(), -1, 0);
        X509_get0_pubkey(parsed.get());
        if (cache.size() >= kCacheSize)
            cache.clear();
        found = cache.emplace(der, std::move(parsed)).first;
    }
    X509_up_ref(found->second.get());
    cert->reset(found->second.get());
    return NOERROR;
}

// Verifies one of the leaves (own certificate first, then cross-
// certificates) up to the anchors; the first failure when none does.
STATUS VerifyAnyLeaf(const std::vector<X509 *> &leaves, const std::vector<X509 *> &intermediates,
                     const std::vector<X509 *> &anchors, std::string *certifier) {
    STATUS first = ERR_CERT_UNTRUSTED;
    for (size_t i = 0; i < leaves.size(); ++i) {
        STATUS status = VerifyChain(leaves[i], intermediates, anchors, certifier);
        if (status == NOERROR)
            return NOERROR;
        if (i == 0)
            first = status;
    }
    return first;
}

STATUS Verify(const Note &note, std::string *signer, std::string *certifier) {
    std::string value;
    if (!FindValue(note, kSignatureItem, DATATYPE_SIGNATURE, &value))
        return note.Find(kSignatureItem, false, 0) >= 0 ? ERR_SIGNATURE_INVALID : ERR_NOT_SIGNED;
    Fields fields;
    if (!SplitFields(value, 2, &fields))
        return ERR_SIGNATURE_INVALID;
    std::string mode, name, signature;
    std::vector<Cert> chain, cross;
    for (auto &[tag, bytes] : fields) {
        Cert cert;
        switch (tag) {
        case kSigMode:
            mode = bytes;
            break;
        case kSigSigner:
            name = bytes;
            break;
        case kSigValue:
            signature = bytes;
            break;
        case kSigCert:
        case kSigCross:
            if (CachedCertificate(bytes, &cert) != NOERROR)
                return ERR_SIGNATURE_INVALID;
            (tag == kSigCert ? chain : cross).push_back(std::move(cert));
            break;
        default:
            return ERR_SIGNATURE_INVALID;
        }
    }
    if (mode.size() != 1 || (mode[0] != kSignFlagged && mode[0] != kSignAll) || name.empty() ||
        chain.empty() || SubjectOf(chain[0].get()) != name)
        return ERR_SIGNATURE_INVALID;
    if (!VerifyPss(X509_get0_pubkey(chain[0].get()), SignedBytes(note, static_cast<uint8_t>(mode[0]), name),
                   signature))
        return ERR_SIGNATURE_INVALID;
    std::shared_ptr<const IdFile> self;
    STATUS status = CurrentIdentity(&self);
    if (status != NOERROR)
        return status;
    std::vector<X509 *> leaves{chain[0].get()}, intermediates, trusted{TrustAnchor(*self)};
    for (size_t i = 1; i < chain.size(); ++i)
        intermediates.push_back(chain[i].get());
    for (const Cert &cert : cross)
        if (SubjectOf(cert.get()) == name &&
            SamePublicKey(X509_get0_pubkey(cert.get()), X509_get0_pubkey(chain[0].get())))
            leaves.push_back(cert.get());
    if ((status = VerifyAnyLeaf(leaves, intermediates, trusted, certifier)) != NOERROR)
        return status;
    *signer = name;
    return NOERROR;
}

STATUS Sign(Note *note) {
    std::shared_ptr<const IdFile> self;
    STATUS status = CurrentIdentity(&self);
    if (status != NOERROR)
        return status;
    DeleteAll(note, kSignatureItem);
    uint8_t mode = SignMode(*note);
    std::string signature;
    if ((status = SignPss(self->privateKey.get(), SignedBytes(*note, mode, self->name), &signature)) !=
        NOERROR)
        return status;
    std::string value = TypeWord(DATATYPE_SIGNATURE);
    PutField(&value, kSigMode, std::string(1, static_cast<char>(mode)));
    PutField(&value, kSigSigner, self->name);
    PutField(&value, kSigValue, signature);
    for (const std::string &der : self->chain)
        PutField(&value, kSigCert, der);
    for (const std::string &der : self->cross)
        PutField(&value, kSigCross, der);
    return note->AppendBytes(0, kSignatureItem, value, nullptr);
}

// A recipient's public key: the certificate chain of the address book,
// checked up to the sealer's own organisation's certifier, so that a
// document placed in the address book cannot redirect a sealed note.
STATUS RecipientKey(const std::string &name, const std::vector<X509 *> &anchors, Key *key,
                    std::string *canonical) {
    char buffer[MAXUSERNAME];
    WORD length = 0;
    STATUS status = DNCanonicalize(0, nullptr, name.c_str(), buffer, sizeof buffer, &length);
    if (status != NOERROR)
        return FailWithDetail(ERR_ENCRYPT_KEY_NOT_FOUND, name);
    canonical->assign(buffer, length);
    std::string ders;
    if ((status = FindCertificate(*canonical, &ders)) != NOERROR)
        return status == ERR_ENCRYPT_KEY_NOT_FOUND ? FailWithDetail(status, name) : status;
    std::vector<Cert> chain;
    if (LoadCertificates(ders, &chain) != NOERROR || SubjectOf(chain[0].get()) != *canonical)
        return FailWithDetail(ERR_CERT_UNTRUSTED, name);
    std::vector<X509 *> intermediates;
    for (size_t i = 1; i < chain.size(); ++i)
        intermediates.push_back(chain[i].get());
    if ((status = VerifyChain(chain[0].get(), intermediates, anchors, nullptr)) != NOERROR)
        return FailWithDetail(status, name);
    EVP_PKEY *found = X509_get0_pubkey(chain[0].get());
    if (!found || EVP_PKEY_up_ref(found) != 1)
        return ERR_CRYPTO;
    key->reset(found);
    return NOERROR;
}

std::string Recipient(const std::string &name, const std::string &blob) {
    std::string out;
    PutField(&out, kRecipientName, name);
    PutField(&out, kRecipientBlob, blob);
    return out;
}

std::string SealKeyAad(const Note &note, const std::string &name) {
    return "FOLIOSEALKEY1" + UnidBytes(note) + name;
}

// Written into aad, whose room a caller can keep from one item to the next.
void SealItemAad(const Note &note, const std::string &name, std::string *aad) {
    aad->assign("FOLIOSEAL1");
    AppendUnid(note, aad);
    aad->append(name);
}

std::string SealItemAad(const Note &note, const std::string &name) {
    std::string aad;
    SealItemAad(note, name, &aad);
    return aad;
}

// The names of "SecretEncryptionKeys" (empty entries included).
std::vector<std::string> KeyNames(const Note &note) {
    std::string keys;
    if (FindValue(note, kKeysItem, DATATYPE_TEXT, &keys) || FindValue(note, kKeysItem, DATATYPE_TEXT_LIST, &keys))
        return TextEntries(keys);
    return {};
}

// The wrapped keys of $Seal for the sealed copy.
STATUS WrapKeys(const Note &note, WORD flags, const IdFile &self, const Secret &payload, std::string *value) {
    const std::vector<std::string> names = KeyNames(note);
    std::vector<X509 *> trusted{TrustAnchor(self)};
    STATUS status = NOERROR;
    *value = TypeWord(DATATYPE_SEAL_KEYS);
    size_t recipients = 0;
    for (const std::string &name : names) {
        if (name.empty())
            continue;
        std::string blob;
        auto secret = self.secretKeys.find(name);
        if (secret != self.secretKeys.end()) {
            if ((status = GcmSeal(secret->second, SealKeyAad(note, name), payload.data(), payload.size(),
                                  &blob)) != NOERROR)
                return status;
            PutField(value, kSealSecret, Recipient(name, blob));
        } else {
            Key key;
            std::string canonical;
            if ((status = RecipientKey(name, trusted, &key, &canonical)) != NOERROR ||
                (status = WrapOaep(key.get(), payload, &blob)) != NOERROR)
                return status;
            PutField(value, kSealPublic, Recipient(canonical, blob));
        }
        ++recipients;
    }
    if (flags & SEAL_FOR_SELF) {
        std::string blob;
        if ((status = WrapOaep(self.publicKey.get(), payload, &blob)) != NOERROR)
            return status;
        PutField(value, kSealPublic, Recipient(self.name, blob));
        ++recipients;
    }
    return recipients ? NOERROR
                      : FailWithDetail(ERR_ENCRYPT_KEY_NOT_FOUND, "no key is named in SecretEncryptionKeys");
}

// The bulk and attachment keys of a sealed note, with the process's own
// identity: one of its secret keys, or its private key.
STATUS UnwrapKeys(const Note &note, Secret *payload) {
    std::string value;
    if (!FindValue(note, kSealItem, DATATYPE_SEAL_KEYS, &value))
        return note.Find(kSealItem, false, 0) >= 0 ? ERR_SEAL_CORRUPT : ERR_NOT_SEALED;
    std::shared_ptr<const IdFile> self;
    STATUS status = CurrentIdentity(&self);
    if (status != NOERROR)
        return status;
    Fields fields;
    if (!SplitFields(value, 2, &fields))
        return ERR_SEAL_CORRUPT;
    STATUS failure = ERR_NO_KEY;
    for (auto &[tag, bytes] : fields) {
        Fields parts;
        if (!SplitFields(bytes, 0, &parts) || parts.size() != 2 || parts[0].first != kRecipientName ||
            parts[1].first != kRecipientBlob)
            return ERR_SEAL_CORRUPT;
        const std::string &name = parts[0].second;
        Secret opened;
        if (tag == kSealSecret) {
            auto secret = self->secretKeys.find(name);
            if (secret == self->secretKeys.end())
                continue;
            status =
                GcmOpen(secret->second, SealKeyAad(note, name), parts[1].second, &opened, ERR_SEAL_CORRUPT);
        } else if (tag == kSealPublic) {
            if (name != self->name)
                continue;
            status = UnwrapOaep(self->privateKey.get(), parts[1].second, &opened);
        } else {
            return ERR_SEAL_CORRUPT;
        }
        if (status == NOERROR && opened.size() == kPayloadSize) {
            *payload = opened;
            return NOERROR;
        }
        failure = ERR_SEAL_CORRUPT;
    }
    return failure;
}

// Whether the item's value is sealed into the copy: values of the items
// flagged for it, but neither the platform's own items nor the names of the
// keys, and no attached file's object descriptor (its object is sealed
// instead, see SealAttachmentObjects).
bool SealsValue(const storage::Item &item, WORD type) {
    return (item.flags & ITEM_SEAL) && type != DATATYPE_OBJECT && !IsBookkeeping(item.name) &&
           !storage::SameItemName(item.name, kKeysItem);
}

STATUS CopyAndSeal(NOTEHANDLE handle, WORD flags, NOTEHANDLE *retCopy) {
    std::shared_ptr<Note> source;
    STATUS status = storage::LookupNote(handle, &source);
    if (status != NOERROR)
        return status;
    if (flags & ~SEAL_FOR_SELF)
        return ERR_BAD_PARAMETER;
    if (source->Find(kSealItem, false, 0) >= 0)
        return ERR_NOTE_SEALED;
    std::shared_ptr<const IdFile> self;
    if ((status = CurrentIdentity(&self)) != NOERROR)
        return status;
    std::string keys;
    Secret payload;
    if ((status = RandomBytes(kPayloadSize, &payload.bytes())) != NOERROR)
        return status;
    // Attachments encrypted under an earlier seal stay readable only with
    // that seal's attachment key, which the new seal therefore keeps.
    if (storage::HasEncryptedAttachments(*source)) {
        if (source->sealAttachmentKey.size() != SEAL_ATTACHMENT_KEY_SIZE)
            return ERR_ATTACH_NEED_KEY;
        payload.bytes().replace(kBulkKeySize, SEAL_ATTACHMENT_KEY_SIZE, source->sealAttachmentKey);
    }
    if ((status = WrapKeys(*source, flags, *self, payload, &keys)) != NOERROR)
        return status;
    Secret bulk(payload.data(), kBulkKeySize);
    // Each value is sealed straight from the note into the copy, so the
    // plain text is never copied; the copy notes whether it met an object.
    bool objects = false;
    std::string aad;
    auto seal = [&](const storage::Item &item, std::string_view value, std::string *sealed,
                    bool *rewritten) -> STATUS {
        const WORD type = TypeOf(value);
        objects = objects || type == DATATYPE_OBJECT;
        if (!SealsValue(item, type))
            return NOERROR;
        sealed->assign(TypeWord(DATATYPE_SEALED));
        SealItemAad(*source, item.name, &aad);
        const STATUS sealing = GcmSealAppend(bulk, aad, value.data(), value.size(), sealed);
        if (sealing != NOERROR)
            return sealing;
        if (sealed->size() > MAXITEMVALUE)
            return ERR_VALUE_TOO_BIG;
        *rewritten = true;
        return NOERROR;
    };
    NOTEHANDLE copyHandle = NULLHANDLE;
    if ((status = storage::CopyNote(*source, seal, &copyHandle)) != NOERROR)
        return status;
    std::shared_ptr<Note> copy;
    status = storage::LookupNote(copyHandle, &copy);
    // Attached files are sealed in their objects; the object descriptors
    // stay readable so that copies of the note carry the objects along.
    if (status == NOERROR && objects)
        status = storage::SealAttachmentObjects(*copy, reinterpret_cast<const BYTE *>(payload.data()) +
                                                           kBulkKeySize);
    if (status == NOERROR)
        status = copy->AppendBytes(0, kSealItem, keys, nullptr);
    if (status != NOERROR) {
        VDBNoteClose(copyHandle);
        return status;
    }
    *retCopy = copyHandle;
    return NOERROR;
}

STATUS Open(NOTEHANDLE handle, uint8_t *attachmentKey) {
    std::shared_ptr<Note> note;
    STATUS status = storage::LookupNote(handle, &note);
    if (status != NOERROR)
        return status;
    Secret payload;
    if ((status = UnwrapKeys(*note, &payload)) != NOERROR)
        return status;
    Secret bulk(payload.data(), kBulkKeySize);
    // Every value is opened before any is replaced: a note is either opened
    // whole or left as it was.
    std::vector<std::pair<size_t, Secret>> opened;
    for (size_t i = 0; i < note->Count(); ++i) {
        const storage::Item &item = note->At(i);
        std::string value;
        if ((status = note->ReadValue(item, &value)) != NOERROR)
            return status;
        if (TypeOf(value) != DATATYPE_SEALED)
            continue;
        Secret plain;
        if ((status = GcmOpen(bulk, SealItemAad(*note, item.name), value.substr(2), &plain,
                              ERR_SEAL_CORRUPT)) != NOERROR)
            return status;
        if (plain.size() < 2 || TypeOf(plain.bytes()) == DATATYPE_SEALED)
            return ERR_SEAL_CORRUPT;
        opened.emplace_back(i, plain);
    }
    for (auto &[index, plain] : opened)
        if ((status = note->ReplaceValue(index, plain.bytes())) != NOERROR)
            return status;
    DeleteAll(note.get(), kSealItem);
    note->sealAttachmentKey.assign(payload.bytes(), kBulkKeySize, SEAL_ATTACHMENT_KEY_SIZE);
    if (attachmentKey)
        memcpy(attachmentKey, payload.data() + kBulkKeySize, SEAL_ATTACHMENT_KEY_SIZE);
    return NOERROR;
}

void CopyName(const std::string &name, char *out) {
    if (!out)
        return;
    size_t length = name.size() < MAXUSERNAME - 1 ? name.size() : MAXUSERNAME - 1;
    memcpy(out, name.data(), length);
    out[length] = '\0';
}

} // namespace

STATUS CheckStaysSealed(const Note &note) {
    // Opened from its seal: it holds the seal's attachment key and no "$Seal".
    if (note.sealAttachmentKey.empty() || note.Find(kSealItem, false, 0) >= 0)
        return NOERROR;
    for (const std::string &name : KeyNames(note))
        if (!name.empty())
            return ERR_NOTE_OPENED;
    return NOERROR;
}

STATUS SealNoteAttachmentKey(NOTEHANDLE handle, uint8_t key[SEAL_ATTACHMENT_KEY_SIZE]) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> note;
        STATUS status = storage::LookupNote(handle, &note);
        if (status != NOERROR)
            return status;
        if (!key)
            return ERR_BAD_PARAMETER;
        Secret payload;
        if ((status = UnwrapKeys(*note, &payload)) != NOERROR)
            return status == ERR_NOT_SEALED ? ERR_ITEM_NOT_FOUND : status;
        memcpy(key, payload.data() + kBulkKeySize, SEAL_ATTACHMENT_KEY_SIZE);
        return NOERROR;
    });
}

} // namespace folio::security

using namespace folio::security;

extern "C" {

FOLIO_API STATUS VDBNoteIsSignedOrSealed(NOTEHANDLE note, BOOL *retSigned, BOOL *retSealed) {
    if (retSigned)
        *retSigned = FALSE;
    if (retSealed)
        *retSealed = FALSE;
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = folio::storage::LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        if (retSigned)
            *retSigned = n->Find(kSignatureItem, false, 0) >= 0;
        if (retSealed)
            *retSealed = n->Find(kSealItem, false, 0) >= 0;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBNoteSign(NOTEHANDLE note) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = folio::storage::LookupNote(note, &n);
        return status != NOERROR ? status : Sign(n.get());
    });
}

FOLIO_API STATUS VDBNoteUnsign(NOTEHANDLE note) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = folio::storage::LookupNote(note, &n);
        if (status == NOERROR)
            DeleteAll(n.get(), kSignatureItem);
        return status;
    });
}

FOLIO_API STATUS VDBNoteVerifySignature(NOTEHANDLE note, void *reserved1, void *reserved2, char *retSigner,
                                        char *retCertifier) {
    if (retSigner)
        retSigner[0] = '\0';
    if (retCertifier)
        retCertifier[0] = '\0';
    return Guarded([&]() -> STATUS {
        if (reserved1 || reserved2)
            return ERR_BAD_PARAMETER;
        std::shared_ptr<Note> n;
        STATUS status = folio::storage::LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        std::string signer, certifier;
        if ((status = Verify(*n, &signer, &certifier)) != NOERROR)
            return status;
        CopyName(signer, retSigner);
        CopyName(certifier, retCertifier);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBNoteCopyAndEncrypt(NOTEHANDLE note, WORD flags, NOTEHANDLE *retCopy) {
    if (retCopy)
        *retCopy = NULLHANDLE;
    return Guarded(
        [&]() -> STATUS { return retCopy ? CopyAndSeal(note, flags, retCopy) : ERR_BAD_PARAMETER; });
}

FOLIO_API STATUS VDBNoteDecrypt(NOTEHANDLE note, WORD flags, void *retAttachmentKey) {
    return Guarded([&]() -> STATUS {
        if (flags)
            return ERR_BAD_PARAMETER;
        return Open(note, static_cast<uint8_t *>(retAttachmentKey));
    });
}

FOLIO_API STATUS VDBNoteContract(NOTEHANDLE note) {
    // Values are always held in their compact form; contraction only checks
    // the handle.
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        return folio::storage::LookupNote(note, &n);
    });
}

FOLIO_API STATUS VDBNoteGetAuthor(NOTEHANDLE note, char *retAuthor, WORD *retLength, void *reserved) {
    if (retAuthor)
        retAuthor[0] = '\0';
    if (retLength)
        *retLength = 0;
    return Guarded([&]() -> STATUS {
        if (!retAuthor || reserved)
            return ERR_BAD_PARAMETER;
        std::shared_ptr<Note> n;
        STATUS status = folio::storage::LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        std::string value;
        std::vector<std::string> names;
        if (FindValue(*n, kAuthorItem, DATATYPE_TEXT, &value) ||
            FindValue(*n, kAuthorItem, DATATYPE_TEXT_LIST, &value))
            names = TextEntries(value);
        if (names.empty() || names[0].empty())
            return ERR_ITEM_NOT_FOUND;
        CopyName(names[0], retAuthor);
        if (retLength)
            *retLength = static_cast<WORD>(strlen(retAuthor));
        return NOERROR;
    });
}

} // extern "C"
