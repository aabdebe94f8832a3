// Mail messages: a document handle (KVMailMessage) with typed access to the
// items of a mail memo: recipients ("SendTo", "CopyTo", "BlindCopyTo"),
// subject, sender and posting date (written by sending), body, delivery
// priority and report, importance, mood stamp, return receipt, the sender's
// wish that the message not be copied ("$KeepPrivate"), and whether an agent
// sent it.
//
// A mail message is a KVDocument over a document body (kvdoc.h); new memos
// come from the session (KVFolioSession::CreateMailMessage), replies,
// forwards and invitations from KVDocument's mail operations. The handle
// owns nothing beyond its body reference: every value lives in an item of
// the open note and reaches the database when the note is saved or sent.
//
// Thread rule: a message belongs to its session's thread; nothing locks.
#ifndef KVMAILMSG_H
#define KVMAILMSG_H

#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"

class KVDatetime;
class KVRichText;

// Which recipient list: "SendTo", "CopyTo" or "BlindCopyTo".
enum KVRECIPIENTTYPE : uint32_t {
    KVRECIPIENTTYPE_PRIMARY = 0,
    KVRECIPIENTTYPE_CC = 1,
    KVRECIPIENTTYPE_BCC = 2,
};

// "DeliveryPriority": 'H', 'N', 'L'.
enum KVDELIVERYPRIORITY : uint32_t {
    KVDELIVERYPRIORITY_HIGH = 0,
    KVDELIVERYPRIORITY_NORMAL = 1,
    KVDELIVERYPRIORITY_LOW = 2,
};

// "Importance": '1', '2', '3'.
enum KVMAILIMPORTANCE : uint32_t {
    KVMAILIMPORTANCE_HIGH = 0,
    KVMAILIMPORTANCE_NORMAL = 1,
    KVMAILIMPORTANCE_LOW = 2,
};

// "DeliveryReport": the letters "BCDTRN" in this order.
enum KVDELIVERYREPORT : uint32_t {
    KVDELIVERYREPORT_BASIC = 0,     // 'B'
    KVDELIVERYREPORT_CONFIRMED = 1, // 'C'
    KVDELIVERYREPORT_DETAILED = 2,  // 'D'
    KVDELIVERYREPORT_TRACE = 3,     // 'T'
    KVDELIVERYREPORT_RETURN = 4,    // 'R'
    KVDELIVERYREPORT_NONE = 5,      // 'N'
};

// "SenderTag", the mood stamp: the letters "NPCRTFGJYQM" in this order.
enum KVMOODSTAMP : uint32_t {
    KVMOODSTAMP_NORMAL = 0,       // 'N'
    KVMOODSTAMP_PERSONAL = 1,     // 'P'
    KVMOODSTAMP_CONFIDENTIAL = 2, // 'C'
    KVMOODSTAMP_PRIVATE = 3,      // 'R'
    KVMOODSTAMP_THANKYOU = 4,     // 'T'
    KVMOODSTAMP_FLAME = 5,        // 'F'
    KVMOODSTAMP_GOODJOB = 6,      // 'G'
    KVMOODSTAMP_JOKE = 7,         // 'J'
    KVMOODSTAMP_FYI = 8,          // 'Y'
    KVMOODSTAMP_QUESTION = 9,     // 'Q'
    KVMOODSTAMP_REMINDER = 10,    // 'M'
};

class KVMailMessage : public KVDocument {
public:
    KVMailMessage() = default;
    KVMailMessage(const KVMailMessage &other) = default;
    ~KVMailMessage() = default;
    KVMailMessage &operator=(const KVMailMessage &other) {
        KVDocument::operator=(other);
        return *this;
    }
    // Binds to the document body as KVDocument's assignment does.
    KVMailMessage &operator=(KVDocumentBody *body) {
        KVDocument::operator=(body);
        return *this;
    }

    KVCLASSID GetClassID() const override { return KVCLASSID_MailMessage; }

    // Every operation first needs an open document: KVERR_OBJECT_NOT_INITIALIZED
    // without a note, KVERR_NOTE_CLOSED for a note that is not open; then a
    // null output is KVERR_NULL_POINTER_PARAMETER. Status-returning ones pass
    // failures through KVReturnError; value-returning ones throw them.

    // The list of the type into *list; a missing item makes the handle null
    // and answers KVWARN_NOT_FOUND. A type other than the three throws
    // KVERR_ASSERT_FAILED before anything else.
    KVSTATUS GetRecipients(KVRECIPIENTTYPE type, KVText *list) const;
    KVSTATUS GetRecipients(KVText *list) const;
    KVSTATUS GetCC(KVText *list) const;
    KVSTATUS GetBCC(KVText *list) const;
    // Writes the list (a null list as one empty entry) in place of the
    // item of the type.
    KVSTATUS SetRecipients(KVRECIPIENTTYPE type, const KVText &list) const;
    // Splits the string at each comma, keeping blanks and empty pieces.
    KVSTATUS SetRecipients(KVRECIPIENTTYPE type, const KVString &names) const;
    KVSTATUS SetRecipients(const KVText &list) const;
    KVSTATUS SetRecipients(const KVString &names) const;
    KVSTATUS SetCC(const KVText &list) const;

    KVSTATUS GetSubject(KVText *subject) const;
    KVSTATUS SetSubject(const KVString &subject) const;
    KVSTATUS SetSubject(const KVText &subject) const;
    // The first entry of "From" / "PostedDate"; a missing item empties the
    // output ("" / an undefined date-time) and answers KVWARN_NOT_FOUND.
    KVSTATUS GetSender(KVString *sender) const;
    KVSTATUS GetDateSent(KVDatetime *date) const;
    // The "Body" item; a missing one empties the handle (KVWARN_NOT_FOUND).
    KVSTATUS GetBody(KVRichText *body) const;

    // A value outside the enumeration is KVERR_INVALID_PARAMETER and writes
    // nothing.
    KVSTATUS SetDeliveryPriority(KVDELIVERYPRIORITY priority) const;
    KVSTATUS SetDeliveryReport(KVDELIVERYREPORT report) const;
    KVSTATUS SetMailImportance(KVMAILIMPORTANCE importance) const;
    KVSTATUS SetMoodStamp(KVMOODSTAMP stamp) const;
    // Non-zero writes "1"; zero deletes the item.
    KVSTATUS SetReturnReceipt(int on) const;
    KVSTATUS SetPreventCopying(int on) const;

    // A letter that is missing or not in the table reads as the default
    // (normal priority and importance, report and mood stamp 0).
    KVDELIVERYPRIORITY GetDeliveryPriority() const;
    KVDELIVERYREPORT GetDeliveryReport() const;
    KVMAILIMPORTANCE GetMailImportance() const;
    KVMOODSTAMP GetMoodStamp() const;
    int GetReturnReceipt() const;
    // Whether the first entry of "$KeepPrivate" holds a "1" or a "2".
    int GetPreventCopying() const;
    // Whether the note has a "$AssistMail" item.
    int IsSentByAgent() const;

    // The one-letter item of the name (0 when there is none, or when its
    // first entry is not exactly one byte); throws.
    char GetCharValue(const KVString &itemName) const;
    KVSTATUS SetCharValue(const KVString &itemName, char letter) const;

    // The same on a document body (open, asserted by its calls), for the
    // document operations that mail it.
    static KVSTATUS ReadList(KVDocumentBody *body, const char *itemName, KVText *list);
    static KVSTATUS WriteRecipients(KVDocumentBody *body, const KVText &list);
    static KVSTATUS SplitNames(const KVString &names, KVText *list);
    static int PreventsCopying(KVDocumentBody *body);

private:
    // The open body, or KVERR_NOTE_CLOSED / KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS OpenBody(KVDocumentBody **body) const;
    // OpenBody, throwing its failure.
    KVDocumentBody *OpenOrThrow() const;
    KVSTATUS GetList(const char *itemName, KVText *list) const;
    KVSTATUS WriteList(const char *itemName, const KVText &list, uint16_t flags) const;
    // Writes the letter at index of table, or KVERR_INVALID_PARAMETER.
    KVSTATUS SetTableLetter(const char *itemName, const char *table, uint32_t size, uint32_t index) const;
    // The index in table of the item's letter, or 0.
    uint32_t GetTableIndex(const char *itemName, const char *table, uint32_t size) const;
    KVSTATUS SetFlag(const char *itemName, int on) const;
};

#endif
