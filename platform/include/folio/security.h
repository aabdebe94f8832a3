/* Identities, certifiers, registration, and the signing and sealing of notes.
 *
 * An ID file holds one identity: its kind (user, server or certifier), its
 * canonical name, an RSA-2048 key pair, its X.509 certificate chain up to the
 * organisation's certifier (the subject carries the hierarchical name), any
 * certificates other certifiers gave it (cross-certification), and named
 * secret keys. The private key and the secret keys are sealed with
 * AES-256-GCM under a key derived from the password (PBKDF2-HMAC-SHA256, a
 * random salt per file); no password and no password hash is stored. The file
 * is written atomically with mode 0600. Facts of the public part
 * (REGGetIDInfo) are read without a password.
 *
 * The process's own identity for signing and sealing is the ID file named by
 * the ini variable KeyFileName (relative to the data directory); its password
 * is read from the file that KeyFilePasswordFile names, which must belong to
 * the process's user and be readable by nobody else. Passwords never come
 * from the ini itself.
 *
 * Certifier contexts are handles of a guarded table; each holds the unlocked
 * certifier and is wiped when freed. Every function may be called from any
 * thread; a context or note is used by one thread at a time.
 */
#ifndef FOLIO_SECURITY_H
#define FOLIO_SECURITY_H

#include "folio/global.h"
#include "folio/time.h"
#include "folio/vdb.h"

FOLIO_EXTERN_C_BEGIN

/* ---- Statuses of this family (block 0x3900-0x39FF) --------------------- */
#define ERR_ID_WRONG_PASSWORD 0x3901    /* the password does not open the ID file */
#define ERR_ID_CORRUPT 0x3902           /* the ID file is damaged or was altered */
#define ERR_ID_NOT_FOUND 0x3903         /* no ID file at that path */
#define ERR_ID_EXISTS 0x3904            /* an ID file already exists at that path */
#define ERR_PASSWORD_TOO_SHORT 0x3905   /* the password is shorter than the minimum length */
#define ERR_NO_KEY_FILE 0x3906          /* KeyFileName is not set: no identity to sign or seal with */
#define ERR_PASSWORD_FILE_UNSAFE 0x3907 /* the password file is readable by others or not the user's */
#define ERR_PASSWORD_FILE 0x3908        /* the password file cannot be read */
#define ERR_NOT_SIGNED 0x3909           /* the note carries no signature */
#define ERR_SIGNATURE_INVALID 0x390A    /* signed items were changed after signing */
#define ERR_CERT_UNTRUSTED 0x390B       /* the certificate does not lead to a trusted certifier */
#define ERR_CERT_EXPIRED 0x390C         /* a certificate of the chain has expired */
#define ERR_NO_KEY 0x390D               /* none of the keys the note is sealed for is held */
#define ERR_SEAL_CORRUPT 0x390E         /* sealed data was altered */
#define ERR_ENCRYPT_KEY_NOT_FOUND                                                                            \
    0x390F /* a named key is neither a held secret key nor a person with a certificate */
#define ERR_NOT_CERTIFIER 0x3910 /* the ID file is not a certifier */
#define ERR_BAD_CONTEXT 0x3911   /* the certifier context is not valid or was freed */
#define ERR_NOTE_SEALED 0x3912   /* the note is sealed: decrypt it first */
#define ERR_CERT_NAME 0x3913     /* the name does not fit the certifier's hierarchy */
#define ERR_NOTE_OPENED 0x3914   /* a decrypted note names keys: seal it again before storing it */
#define ERR_CRYPTO 0x3916        /* the cryptographic library failed */
#define ERR_NOT_SEALED 0x3917    /* the note is not sealed */

/* ---- Values ------------------------------------------------------------ */

/* REGGetIDInfo codes. */
#define REGIDGET_NORTH_AMERICAN 1 /* DWORD */
#define REGIDGET_HIERARCHICAL 2   /* DWORD */
#define REGIDGET_SAFE_COPY 3      /* DWORD: the file holds no private part */
#define REGIDGET_CERTIFIER 4      /* DWORD */
#define REGIDGET_CLIENT_TYPE_2 5  /* DWORD: client type 2 (flag 0x0080 at registration) */
#define REGIDGET_CLIENT_TYPE_0 6  /* DWORD: client type 0 (flag 0x0100 at registration) */
#define REGIDGET_USERNAME 7       /* the canonical name, no NUL; length in retLength */

/* REGNewCertifier kinds. */
#define REG_CERTIFIER_ROOT 2 /* an organisation's certifier, certified by itself */
#define REG_CERTIFIER_UNIT 3 /* a certifier certified by the context's certifier */

/* Registration flags read by the stand-in (others are kept in no place). */
#define REG_FLAG_CLIENT_TYPE_2 0x0080
#define REG_FLAG_CLIENT_TYPE_0 0x0100

/* A prepared password: a digest of the text, never the text. Wipe it with
 * SECKFMWipePassword once the ID file it opens has been opened. */
typedef struct {
    BYTE Digest[32];
    DWORD Prepared; /* non-zero once SECKFMCreatePassword filled it */
} SECKFMPASSWORD;

/* Room for the attachment key VDBNoteDecrypt returns. */
#define SEAL_ATTACHMENT_KEY_SIZE 20

/* ---- ID files and certifiers -------------------------------------------- */

/* One fact of the ID file at path (codes REGIDGET_*). Codes 1-6 need a
 * 4-byte buffer; code 7 writes at most size bytes of the name. retLength (may
 * be null) receives the bytes written. No password is needed.
 * ERR_ID_NOT_FOUND, ERR_ID_CORRUPT, ERR_BUFFER_TOO_SMALL, ERR_BAD_PARAMETER. */
FOLIO_API STATUS REGGetIDInfo(const char *path, WORD code, void *buffer, WORD size, WORD *retLength);

FOLIO_API STATUS SECKFMCreatePassword(const char *password, SECKFMPASSWORD *record);
FOLIO_API void SECKFMWipePassword(SECKFMPASSWORD *record);

/* Opens a certifier ID file with the prepared password (null: the empty
 * password) into a new context. `reserved` is not used. expiration is the
 * expiration of the certificates the context will issue until
 * SECKFMSetCertifierExpiration changes it (null: one year from now). name
 * (MAXUSERNAME bytes) receives the certifier's canonical name; hierarchical
 * and version (each may be null) its facts. ERR_NOT_CERTIFIER for another
 * kind of ID, ERR_ID_WRONG_PASSWORD, ERR_ID_CORRUPT. */
FOLIO_API STATUS SECKFMGetCertifierCtx(const char *path, const SECKFMPASSWORD *password, const char *reserved,
                                       const TIMEDATE *expiration, char *name, DHANDLE *retContext,
                                       DWORD *retHierarchical, WORD *retVersion);
/* The expiration of the certificates the context issues from now on; a
 * stamp without a date is ERR_BAD_PARAMETER. */
FOLIO_API STATUS SECKFMSetCertifierExpiration(DHANDLE context, const TIMEDATE *expiration);
/* Wipes and frees a context; 0 is accepted and does nothing. */
FOLIO_API STATUS SECKFMFreeCertifierCtx(DHANDLE context);

/* Registration. Text arguments are OMBCS; null means empty. The new ID file
 * is written at idPath (relative paths are taken from the data directory;
 * ERR_BAD_PARAMETER when null: the stand-in keeps no IDs anywhere else) and
 * a person or server document carrying the name and certificate is added to
 * the address book "names.vdb" of the registration server (null or empty:
 * this machine; another server: ERR_SERVER_UNREACHABLE), as the process's
 * identity and with its rights there (ERR_NOACCESS, and no ID file, without
 * them). A person document names the person in its authors item "Owner".
 * The first registration makes the book: the process's identity and the
 * server groups "LocalDomainServers" and "OtherDomainServers" manage it, and
 * every other user reads it. A password shorter
 * than minPasswordLength is ERR_PASSWORD_TOO_SHORT; an existing file
 * ERR_ID_EXISTS. The common name of a user is "name2 name3 name1" (empty
 * parts left out); orgUnit, when given, adds an OU below the certifier's
 * name. Arguments marked reserved must be null. */
FOLIO_API STATUS REGNewWorkstationExtended(DHANDLE context, WORD idType, const char *registrationServer,
                                           const char *orgUnit, const char *name1, const char *name2,
                                           const char *name3, const char *password, const char *idPath,
                                           const char *location, const char *comment, WORD mailProgram,
                                           const char *mailServer, const char *mailFile,
                                           const char *forwardingAddress, const char *profileNames,
                                           const char *localAdministrator, WORD flags, WORD minPasswordLength,
                                           void *reserved1, void *reserved2);
/* A server ID: text2 is the server's domain, kept in the server document. */
FOLIO_API STATUS REGNewServerExtended(DHANDLE context, WORD idType, const char *registrationServer,
                                      const char *orgUnit, const char *serverName, const char *password,
                                      const char *idPath, const char *location, const char *comment,
                                      const char *text2, const char *networkName, const char *administrator,
                                      const char *title, const char *localAdministrator, WORD flags,
                                      WORD minPasswordLength, void *reserved1, void *reserved2);
/* A certifier ID. Kind REG_CERTIFIER_ROOT needs context 0 and names the
 * organisation (orgName; country, when given, two letters); kind
 * REG_CERTIFIER_UNIT needs a context and names the unit (unitName) below
 * the context's certifier. No address-book document is written. */
FOLIO_API STATUS REGNewCertifier(DHANDLE context, WORD kind, const char *registrationServer,
                                 const char *country, const char *orgName, const char *unitName,
                                 const char *password, const char *idPath, const char *location,
                                 const char *comment, const char *mailServer, const char *mailFile,
                                 const char *forwardingAddress, WORD flags, WORD reserved0,
                                 WORD minPasswordLength, void *reserved1, void *reserved2);
/* Gives the ID file at idPath a certificate from the context's certifier
 * over its name and public key (replacing an earlier one from the same
 * certifier); signatures made with that ID then verify for those who trust
 * this certifier. registrationServer must be null, empty or this machine;
 * comment is not kept. */
FOLIO_API STATUS REGCrossCertifyID(DHANDLE context, WORD flags, const char *registrationServer,
                                   const char *idPath, void *reserved0, const char *comment, void *reserved1,
                                   void *reserved2, void *reserved3, void *reserved4);
/* Renews the ID's certificate from the context's certifier with the new
 * expiration (which must carry a date). The ID must already hold a
 * certificate from that certifier (ERR_CERT_UNTRUSTED otherwise). */
FOLIO_API STATUS REGReCertifyID(DHANDLE context, WORD flags, const char *registrationServer,
                                const char *comment, const char *idPath, const TIMEDATE *expiration,
                                void *reserved0, void *reserved1, void *reserved2, void *reserved3);

/* Adds a new random 256-bit secret key named keyName to the ID file
 * (ERR_FILE_EXISTS when the ID already holds a key of that name). Secret
 * keys let notes be sealed for everyone whose ID holds the key. */
FOLIO_API STATUS SECIDCreateSecretKey(const char *idPath, const SECKFMPASSWORD *password,
                                      const char *keyName);
/* Copies the named secret key from one ID file into another (the way a key
 * is shared); an existing key of the name in the target is replaced. */
FOLIO_API STATUS SECIDCopySecretKey(const char *fromPath, const SECKFMPASSWORD *fromPassword,
                                    const char *toPath, const SECKFMPASSWORD *toPassword,
                                    const char *keyName);

/* ---- Notes --------------------------------------------------------------
 *
 * Signing: VDBNoteSign hashes (SHA-256) a canonical serialization of the
 * items flagged ITEM_SIGN (name, flags, value with its data type, in note
 * order; $Signature itself excluded), signs it with RSA-PSS and stores the
 * signature, the signer's name and certificate chain in the item
 * "$Signature". VDBNoteVerifySignature recomputes the hash and checks the
 * certificates up to the root certifier of the process's own ID.
 *
 * Sealing: VDBNoteCopyAndEncrypt encrypts the values of the items flagged
 * ITEM_SEAL with a fresh 256-bit bulk key (AES-256-GCM, each item bound to
 * its name); the bulk key is wrapped for every name in
 * "SecretEncryptionKeys": a secret key of the process's ID under that name,
 * else a person of the address book whose certificate leads to a trusted
 * certifier (RSA-OAEP). With flags SEAL_FOR_SELF it is also wrapped for the
 * process's own public key. Sealed values take the data type
 * DATATYPE_SEALED; the wrapped keys are in the item "$Seal". The objects of
 * attached files are sealed into new objects (OBJECT_ENCRYPTED) under the
 * note's attachment key; "$FILE" values stay unsealed. */
#define DATATYPE_SEALED 0x7F10    /* a sealed value: opaque until decrypted */
#define DATATYPE_SIGNATURE 0x7F11 /* the value of $Signature */
#define DATATYPE_SEAL_KEYS 0x7F12 /* the value of $Seal: the wrapped keys */
#define SEAL_FOR_SELF 0x0001

FOLIO_API STATUS VDBNoteGetAuthor(NOTEHANDLE note, char *retAuthor, WORD *retLength, void *reserved);
FOLIO_API STATUS VDBNoteContract(NOTEHANDLE note);

FOLIO_EXTERN_C_END

#endif
