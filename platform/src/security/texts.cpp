// Texts of the security family's statuses.
#include "core/statustext.h"
#include "folio/security.h"

namespace {

// Pairs the security statuses with the sentences shown for them and hands the whole table to the
// shared status text registry while static objects are initialized, so no other code has to call
// in here. A status that gets no row here gets no text from this table. The wording addresses the
// person using the program, and where there is a remedy, as for a missing key file setting, the
// text names it.
const folio::StatusText kSecurityTexts[] = {
    {ERR_ID_WRONG_PASSWORD, "The password does not open this ID file"},
    {ERR_ID_CORRUPT, "The ID file is damaged or was altered"},
    {ERR_ID_NOT_FOUND, "ID file not found"},
    {ERR_ID_EXISTS, "An ID file already exists at that path"},
    {ERR_PASSWORD_TOO_SHORT, "The password is shorter than the minimum length"},
    {ERR_NO_KEY_FILE,
     "No ID file is configured to sign or seal with: set KeyFileName in the configuration file "
     "(folio.ini) to the path of an ID file"},
    {ERR_PASSWORD_FILE_UNSAFE, "The password file may be read by others or belongs to another user"},
    {ERR_PASSWORD_FILE, "The password file cannot be read"},
    {ERR_NOT_SIGNED, "The note is not signed"},
    {ERR_SIGNATURE_INVALID, "The note was changed after it was signed"},
    {ERR_CERT_UNTRUSTED, "The certificate was not issued by a trusted certifier"},
    {ERR_CERT_EXPIRED, "The certificate has expired"},
    {ERR_NO_KEY, "You do not hold any of the keys this note is encrypted for"},
    {ERR_SEAL_CORRUPT, "Encrypted data was altered"},
    {ERR_ENCRYPT_KEY_NOT_FOUND, "No secret key or certified person of that name"},
    {ERR_NOT_CERTIFIER, "The ID file is not a certifier"},
    {ERR_BAD_CONTEXT, "The certifier context is not valid"},
    {ERR_NOTE_SEALED, "The note is encrypted"},
    {ERR_CERT_NAME, "The name does not fit the certifier's hierarchy"},
    {ERR_NOTE_OPENED, "The note was decrypted: encrypt it again before saving it"},
    {ERR_CRYPTO, "The cryptographic library failed"},
    {ERR_NOT_SEALED, "The note is not encrypted"},
};

// The variable exists for the call in its initializer. The row count is taken from the array
// itself, so a new row is registered without a further change.
const bool kRegistered =
    folio::RegisterStatusTexts(kSecurityTexts, sizeof kSecurityTexts / sizeof kSecurityTexts[0]);

} // namespace
