// The mailing simple actions: send mail, send a newsletter and send a
// reply. Recipients and subject are texts or formulas; see kvsactio.h for
// what handles share and how records are kept.
#ifndef KVSACT_2_H
#define KVSACT_2_H

#include "kvapi/agents/simpleactions/kvsact_1.h"

// The recipient, subject and body accessors of send mail and newsletter.
template <class Body, KVCLASSID kHandleID>
class KVSimpleMailActionOf : public KVSimpleActionOf<Body, kHandleID> {
    using Base = KVSimpleActionOf<Body, kHandleID>;

public:
    using Base::Base;
    // The using declaration above does not bring in the base's default and copy constructors as
    // inherited ones, so this class declares its own, along with the assignment.
    KVSimpleMailActionOf() = default;
    KVSimpleMailActionOf(const KVSimpleMailActionOf &other);
    KVSimpleMailActionOf &operator=(const KVSimpleMailActionOf &other);

#define KV_MAIL_PART(Name)                                                                                   \
    KVString Get##Name##String() const;                                                                      \
    KVSTATUS Get##Name##Formula(KVFormula *formula) const;                                                   \
    int Has##Name##Field() const;                                                                            \
    int Is##Name##Formula() const;                                                                           \
    KVSTATUS Set##Name##String(const KVString &text);                                                        \
    KVSTATUS Set##Name##Formula(const KVFormula &formula);
    // Each line declares six members that a text search for their names will not find: To gives
    // GetToString, GetToFormula, HasToField, IsToFormula, SetToString and SetToFormula. A second
    // macro of the same name, further down, defines them.
    KV_MAIL_PART(To)
    KV_MAIL_PART(CC)
    KV_MAIL_PART(BCC)
    KV_MAIL_PART(Subject)
#undef KV_MAIL_PART

    KVString GetMessageBody() const;
    // Worth asking before GetMessageBody, which throws KVERR_FIELD_NOT_FOUND for a mail or
    // newsletter record without a body text.
    int HasMessageBody() const;
    // The body has no formula variant, in contrast to the recipients and subject, so this is its
    // one setter.
    KVSTATUS SetMessageBody(const KVString &text);
};

// Declared ahead because the handles below take them as template arguments. The template's members
// are defined after the bodies and need them complete only when they are used.
class KVSimpleSendMailActionBody;
class KVSimpleSendNewsletterActionBody;
class KVSimpleSendReplyActionBody;

// --- Send mail (0xFF86) ---
class KVSimpleSendMailAction
    : public KVSimpleMailActionOf<KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailAction> {
    using Base = KVSimpleMailActionOf<KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailAction>;

public:
    // Base is the mailing pattern here and not KVSimpleActionOf directly, so the copy operations
    // pass through KVSimpleMailActionOf's own.
    KV_SIMPLE_HANDLE(KVSimpleSendMailAction, Base, KVSimpleSendMailActionBody)
    KVSimpleSendMailActionBody *GetSimpleSendMailActionBody() const;

    // The three options are bits 0x1, 0x2 and 0x4, below the formula bits of the mail parts, which
    // start at 0x8. A message that includes the document, is saved and has a formula for To
    // carries 0x1 + 0x4 + 0x8 = 0xD.
    int GetIncludeDocument() const;
    int GetIncludeDoclink() const;
    int GetSaveMessage() const;
    KVSTATUS SetIncludeDocument(int on);
    KVSTATUS SetIncludeDoclink(int on);
    KVSTATUS SetSaveMessage(int on);
};

// --- Send a newsletter (0xFF8F) ---
class KVSimpleSendNewsletterAction
    : public KVSimpleMailActionOf<KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterAction> {
    using Base = KVSimpleMailActionOf<KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleSendNewsletterAction, Base, KVSimpleSendNewsletterActionBody)
    KVSimpleSendNewsletterActionBody *GetSimpleSendNewsletterActionBody() const;

    // On in a newsletter made from scratch, because the default constructor sets bit 0x1; a body
    // read from a record keeps what the record says.
    int GetIncludeSummary() const;
    KVSTATUS SetIncludeSummary(int on);
    // Ask this before GetGatherCount, which throws while gathering is off instead of returning 0.
    int HasGatherCount() const;
    uint32_t GetGatherCount() const;
    KVSTATUS SetGatherCount(uint32_t count);
    // The view name is a text alone; it has no formula variant and no Has member, and an absent
    // one is not reported as an error by the body's getter.
    KVString GetViewName() const;
    KVSTATUS SetViewName(const KVString &name);
};

// --- Send a reply (0xFF83) ---
class KVSimpleSendReplyAction
    : public KVSimpleActionOf<KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyAction> {
    using Base = KVSimpleActionOf<KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleSendReplyAction, Base, KVSimpleSendReplyActionBody)
    KVSimpleSendReplyActionBody *GetSimpleSendReplyActionBody() const;

    // Unlike the mail and newsletter getter of the same name, this one returns the text slot as it
    // is, without a not-found error. HasMessageBody is how a caller tells whether a text is
    // stored.
    KVString GetMessageBody() const;
    int HasMessageBody() const;
    KVSTATUS SetMessageBody(const KVString &text);
    // The flags of a reply are numbered on their own: include document is 0x2 here but 0x1 in send
    // mail, while save message is 0x4 in both. Masks must not be carried from one action to
    // another.
    int GetReplyToAll() const;
    KVSTATUS SetReplyToAll(int on);
    int GetIncludeDocument() const;
    KVSTATUS SetIncludeDocument(int on);
    int GetSaveMessage() const;
    KVSTATUS SetSaveMessage(int on);
    // Stored inverted: the bit says replies to agents are off.
    int GetReplyToAgents() const;
    // Takes the plain sense, so a caller passes 1 to allow replies to agents; the inversion is
    // done inside and must not be repeated outside.
    KVSTATUS SetReplyToAgents(int on);
    int GetReplyOnce() const;
    KVSTATUS SetReplyOnce(int on);
};

// ==== Library internal (not for programs) ====

// Parts of a mailing record: 0 To, 1 CC, 2 BCC, 3 Subject (text or formula),
// 4 Body (always text).
class KVSimpleMailPartsBody : public KVSimpleActionBody {
public:
    // firstPart shifts the mail indexes to where To stands in the layout: 0 for send mail, 1 for a
    // newsletter, whose entry 0 is the view name. Subject, index 3, is thus entry 3 with its
    // length at 14 in send mail, and entry 4 with its length at 22 in a newsletter.
    KVSimpleMailPartsBody(unsigned short signature, KVSIMPLEACTIONTYPE type, uint32_t firstPart)
        : KVSimpleActionBody(signature, type), firstPart_(firstPart) {}

    // The text of a part: KVERR_FIELD_NOT_FOUND when absent,
    // KVERR_FIELD_CONTAINS_FORMULA when a formula (thrown).
    KVString GetFieldString(uint32_t index, uint32_t flag) const;
    // KVERR_FIELD_NOT_FOUND when absent, KVERR_FIELD_CONTAINS_STRING when a
    // text (answered).
    KVSTATUS GetFieldFormula(uint32_t index, uint32_t flag, KVFormula *formula) const;
    // Looks at the stored length alone, so it is nonzero for a text and for a formula.
    int HasField(uint32_t index) const;
    // The flag parameter is unused in both setters; it keeps their shape equal to the getters', so
    // that one macro can write the calls.
    KVSTATUS SetFieldString(uint32_t index, uint32_t flag, const KVString &text);
    KVSTATUS SetFieldFormula(uint32_t index, uint32_t flag, const KVFormula &formula);

private:
    // Set once by the constructor. It must agree with the layout the derived body hands to
    // NewRecord or ReadRecord, or part indexes would land on the wrong entries.
    uint32_t firstPart_; // layout index of To
};

// --- Send mail (0xFF86) ---
class KVSimpleSendMailActionBody : public KVSimpleMailPartsBody {
public:
    // A null source gives no default, but setters may create a body. The class adds no accessors,
    // since its parts come from KVSimpleMailPartsBody and its options are plain flags.
    KV_SIMPLE_BODY_FACTS(KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailActionBody, false, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_MAIL; }
    // A send-mail body has one type, so the source's contents do not matter here and the default
    // constructor is enough.
    static KVSimpleSendMailActionBody *NewLike(const KVSimpleSendMailActionBody *) {
        return new KVSimpleSendMailActionBody();
    }
    KVSimpleSendMailActionBody();
    KVSimpleSendMailActionBody(unsigned short signature, void *record, uint32_t length);
};

// --- Send a newsletter (0xFF8F) ---
class KVSimpleSendNewsletterActionBody : public KVSimpleMailPartsBody {
public:
    KV_SIMPLE_BODY_FACTS(KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterActionBody, false,
                         true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_NEWSLETTER; }
    static KVSimpleSendNewsletterActionBody *NewLike(const KVSimpleSendNewsletterActionBody *) {
        return new KVSimpleSendNewsletterActionBody();
    }
    // The default constructor turns the summaries on; the reading one leaves the record's flags
    // alone. A copy made through NewLike therefore starts with that bit set until the source's
    // contents are copied in.
    KVSimpleSendNewsletterActionBody();
    KVSimpleSendNewsletterActionBody(unsigned short signature, void *record, uint32_t length);

    // Uses layout index 0 directly, without firstPart_, because the view name is not one of the
    // mail parts and stands in front of them.
    KVString GetViewName() const { return texts_[0]; }
    KVSTATUS SetViewName(const KVString &name) { return SetPartText(0, name); }
    // Throws KVERR_NO_GATHER_COUNT while gathering is off.
    uint32_t GetGatherCount() const;
    // 0 turns gathering off.
    KVSTATUS SetGatherCount(uint32_t count);
};

// --- Send a reply (0xFF83) ---
class KVSimpleSendReplyActionBody : public KVSimpleActionBody {
public:
    // Derives from KVSimpleActionBody and not the mail parts body: a reply stores no recipients or
    // subject, just one text and its flags.
    KV_SIMPLE_BODY_FACTS(KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyActionBody, false, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_REPLY; }
    static KVSimpleSendReplyActionBody *NewLike(const KVSimpleSendReplyActionBody *) {
        return new KVSimpleSendReplyActionBody();
    }
    // The default constructor starts with bit 0x8 set, so replies to agents are off until
    // SetReplyToAgents(1) clears it.
    KVSimpleSendReplyActionBody();
    KVSimpleSendReplyActionBody(unsigned short signature, void *record, uint32_t length);

    KVString GetMessageBody() const { return texts_[0]; }
    int HasMessageBody() const;
    KVSTATUS SetMessageBody(const KVString &text) { return SetPartText(0, text); }
};

// The members of the mailing handle pattern.
template <class Body, KVCLASSID kHandleID>
inline KVSimpleMailActionOf<Body, kHandleID>::KVSimpleMailActionOf(const KVSimpleMailActionOf &other)
    : Base(static_cast<const Base &>(other)) {}

// The cast-free call works because the argument is also a Base. Returning this type and not Base
// lets the derived handles' assignments build on it.
template <class Body, KVCLASSID kHandleID>
inline KVSimpleMailActionOf<Body, kHandleID> &
KVSimpleMailActionOf<Body, kHandleID>::operator=(const KVSimpleMailActionOf &other) {
    Base::operator=(other);
    return *this;
}

// Index is the mail part's number and flag its formula bit. The calls go through this-> because
// the base depends on the template arguments, and its members would not be found by a plain name.
// The setters run Prepare before fetching the body and return its error unchanged; the formula
// getter answers a null handle with a status, while the text getter can only throw.
#define KV_MAIL_PART(Name, index, flag)                                                                      \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline KVString KVSimpleMailActionOf<Body, kHandleID>::Get##Name##String() const {                       \
        return this->GetTypedBody()->GetFieldString(index, flag);                                            \
    }                                                                                                        \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline KVSTATUS KVSimpleMailActionOf<Body, kHandleID>::Get##Name##Formula(KVFormula *formula) const {    \
        if (this->IsNull())                                                                                  \
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                              \
        return this->GetTypedBody()->GetFieldFormula(index, flag, formula);                                  \
    }                                                                                                        \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline int KVSimpleMailActionOf<Body, kHandleID>::Has##Name##Field() const {                             \
        return this->GetTypedBody()->HasField(index);                                                        \
    }                                                                                                        \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline int KVSimpleMailActionOf<Body, kHandleID>::Is##Name##Formula() const {                            \
        return this->GetTypedBody()->GetFlag(flag);                                                          \
    }                                                                                                        \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline KVSTATUS KVSimpleMailActionOf<Body, kHandleID>::Set##Name##String(const KVString &text) {         \
        if (KVSTATUS status = this->Prepare())                                                               \
            return status;                                                                                   \
        return this->GetTypedBody()->SetFieldString(index, flag, text);                                      \
    }                                                                                                        \
    template <class Body, KVCLASSID kHandleID>                                                               \
    inline KVSTATUS KVSimpleMailActionOf<Body, kHandleID>::Set##Name##Formula(const KVFormula &formula) {    \
        if (KVSTATUS status = this->Prepare())                                                               \
            return status;                                                                                   \
        return this->GetTypedBody()->SetFieldFormula(index, flag, formula);                                  \
    }
// Indexes follow To, CC, BCC, Subject, and the bits double from 0x8 to 0x40, matching the last
// values in kSendMail and kNewsletter. The Is members read just this bit and not the length, so
// use the Has member to learn whether the part is present.
KV_MAIL_PART(To, 0, 0x00000008u)
KV_MAIL_PART(CC, 1, 0x00000010u)
KV_MAIL_PART(BCC, 2, 0x00000020u)
KV_MAIL_PART(Subject, 3, 0x00000040u)
#undef KV_MAIL_PART

template <class Body, KVCLASSID kHandleID>
inline KVString KVSimpleMailActionOf<Body, kHandleID>::GetMessageBody() const {
    // Index 4 is the body, and flag 0 says that no formula bit exists for it, so the formula test
    // in GetFieldString is skipped.
    return this->GetTypedBody()->GetFieldString(4, 0);
}

template <class Body, KVCLASSID kHandleID>
inline int KVSimpleMailActionOf<Body, kHandleID>::HasMessageBody() const {
    return this->GetTypedBody()->HasField(4);
}

template <class Body, KVCLASSID kHandleID>
inline KVSTATUS KVSimpleMailActionOf<Body, kHandleID>::SetMessageBody(const KVString &text) {
    // Prepare has to come before GetTypedBody, as it can fail, and its status then ends the call
    // with nothing written.
    if (KVSTATUS status = this->Prepare())
        return status;
    return this->GetTypedBody()->SetFieldString(4, 0, text);
}

// The typed handles' members, which need their bodies.
KV_SIMPLE_HANDLE_DEFS(KVSimpleSendMailAction, KVSimpleSendMailActionBody)
inline KVSimpleSendMailActionBody *KVSimpleSendMailAction::GetSimpleSendMailActionBody() const {
    return GetTypedBody();
}
// The masks of these three getters are repeated in the setters below; change them in pairs.
inline int KVSimpleSendMailAction::GetIncludeDocument() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline int KVSimpleSendMailAction::GetIncludeDoclink() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
inline int KVSimpleSendMailAction::GetSaveMessage() const {
    return GetTypedBody()->GetFlag(0x00000004u);
}
inline KVSTATUS KVSimpleSendMailAction::SetIncludeDocument(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
inline KVSTATUS KVSimpleSendMailAction::SetIncludeDoclink(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000002u, on));
}
inline KVSTATUS KVSimpleSendMailAction::SetSaveMessage(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000004u, on));
}

KV_SIMPLE_HANDLE_DEFS(KVSimpleSendNewsletterAction, KVSimpleSendNewsletterActionBody)
inline KVSimpleSendNewsletterActionBody *
KVSimpleSendNewsletterAction::GetSimpleSendNewsletterActionBody() const {
    return GetTypedBody();
}
inline int KVSimpleSendNewsletterAction::GetIncludeSummary() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline KVSTATUS KVSimpleSendNewsletterAction::SetIncludeSummary(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
// This is the same bit that SetGatherCount switches, so it follows the last count given: nonzero
// after SetGatherCount(5), 0 after SetGatherCount(0).
inline int KVSimpleSendNewsletterAction::HasGatherCount() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
inline uint32_t KVSimpleSendNewsletterAction::GetGatherCount() const {
    return GetTypedBody()->GetGatherCount();
}
// There is no separate switch for gathering; the body derives the flag from the count, which keeps
// the two in step.
inline KVSTATUS KVSimpleSendNewsletterAction::SetGatherCount(uint32_t count) {
    KV_SIMPLE_SET(SetGatherCount(count));
}
inline KVString KVSimpleSendNewsletterAction::GetViewName() const {
    return GetTypedBody()->GetViewName();
}
inline KVSTATUS KVSimpleSendNewsletterAction::SetViewName(const KVString &name) {
    KV_SIMPLE_SET(SetViewName(name));
}

// Uses KVSimpleActionOf as Base directly, so none of the recipient or subject members of the
// mailing pattern exist on a reply.
KV_SIMPLE_HANDLE_DEFS(KVSimpleSendReplyAction, KVSimpleSendReplyActionBody)
inline KVSimpleSendReplyActionBody *KVSimpleSendReplyAction::GetSimpleSendReplyActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleSendReplyAction::GetMessageBody() const {
    return GetTypedBody()->GetMessageBody();
}
inline int KVSimpleSendReplyAction::HasMessageBody() const {
    return GetTypedBody()->HasMessageBody();
}
// Goes to the reply body's own setter for part 0, not to index 4 as in the mailing pattern.
inline KVSTATUS KVSimpleSendReplyAction::SetMessageBody(const KVString &text) {
    KV_SIMPLE_SET(SetMessageBody(text));
}
inline int KVSimpleSendReplyAction::GetReplyToAll() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline KVSTATUS KVSimpleSendReplyAction::SetReplyToAll(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
inline int KVSimpleSendReplyAction::GetIncludeDocument() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
inline KVSTATUS KVSimpleSendReplyAction::SetIncludeDocument(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000002u, on));
}
inline int KVSimpleSendReplyAction::GetSaveMessage() const {
    return GetTypedBody()->GetFlag(0x00000004u);
}
inline KVSTATUS KVSimpleSendReplyAction::SetSaveMessage(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000004u, on));
}
// The negation makes the answer exactly 0 or 1: with bit 0x8 set it is 0, with the bit clear it is
// 1.
inline int KVSimpleSendReplyAction::GetReplyToAgents() const {
    return !GetTypedBody()->GetFlag(0x00000008u);
}
// The opposite of on is stored, so SetReplyToAgents(1) clears bit 0x8 and SetReplyToAgents(0) sets
// it. Any nonzero value counts as on, since the negation reduces it first.
inline KVSTATUS KVSimpleSendReplyAction::SetReplyToAgents(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000008u, !on));
}
// Bit 0x10 is stored in its plain sense, unlike its neighbour 0x8. A reply sent once with agents
// excluded carries 0x10 + 0x8 = 0x18.
inline int KVSimpleSendReplyAction::GetReplyOnce() const {
    return GetTypedBody()->GetFlag(0x00000010u);
}
inline KVSTATUS KVSimpleSendReplyAction::SetReplyOnce(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000010u, on));
}

#endif
