// Mail messages: a document handle (KVMailMessage) with the recipient items
// of mail ("SendTo", "CopyTo", "BlindCopyTo") and the sender's wish that
// the message not be copied ("$KeepPrivate").
//
// A mail message is a KVDocument over a document body (kvdoc.h); replies,
// forwards and invitations are built by KVDocument's mail operations and
// handed out as mail messages. The handle owns nothing beyond its body
// reference.
//
// Thread rule: a message belongs to its session's thread; nothing locks.
#ifndef KVMAILMSG_H
#define KVMAILMSG_H

#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"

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

    // The item "SendTo", "CopyTo" or "BlindCopyTo" into *list; a missing
    // item empties the list and answers KVWARN_NOT_FOUND (returned as it
    // is).
    KVSTATUS GetRecipients(KVText *list) const;
    KVSTATUS GetCC(KVText *list) const;
    KVSTATUS GetBCC(KVText *list) const;
    // Writes the list as "SendTo" (an empty list as one empty entry).
    KVSTATUS SetRecipients(const KVText &list) const;
    // Splits the string at each comma into the entries of "SendTo".
    KVSTATUS SetRecipients(const KVString &names) const;
    // Whether the message's "$KeepPrivate" first entry holds a "1" or a
    // "2"; throws.
    int GetPreventCopying() const;

    // The same on a document body (open, asserted by its calls), for the
    // document operations that mail it.
    static KVSTATUS ReadList(KVDocumentBody *body, const char *itemName, KVText *list);
    static KVSTATUS WriteRecipients(KVDocumentBody *body, const KVText &list);
    static KVSTATUS SplitNames(const KVString &names, KVText *list);
    static int PreventsCopying(KVDocumentBody *body);

private:
    // The open body, or KVERR_NOTE_CLOSED / KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Open(KVDocumentBody **body) const;
    KVSTATUS GetList(const char *itemName, KVText *list) const;
};

#endif
