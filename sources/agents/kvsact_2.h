// The mailing simple actions: send mail, send a newsletter and send a
// reply. Recipients and subject are texts or formulas; see kvsactio.h for
// what handles share and how records are kept.
#ifndef KVSACT_2_H
#define KVSACT_2_H

#include "kvapi/agents/kvsact_1.h"

// Parts of a mailing record: 0 To, 1 CC, 2 BCC, 3 Subject (text or formula),
// 4 Body (always text).
class KVSimpleMailPartsBody : public KVSimpleActionBody {
public:
    // firstPart tells where To sits among the record's texts, so that one set of part numbers can
    // serve records with different layouts.
    KVSimpleMailPartsBody(unsigned short signature, KVSIMPLEACTIONTYPE type, uint32_t firstPart)
        : KVSimpleActionBody(signature, type), firstPart_(firstPart) {}

    // The text of a part: KVERR_FIELD_NOT_FOUND when absent,
    // KVERR_FIELD_CONTAINS_FORMULA when a formula (thrown).
    KVString GetFieldString(uint32_t index, uint32_t flag) const;
    // KVERR_FIELD_NOT_FOUND when absent, KVERR_FIELD_CONTAINS_STRING when a
    // text (answered).
    KVSTATUS GetFieldFormula(uint32_t index, uint32_t flag, KVFormula *formula) const;
    // Ask this before GetFieldString, which throws for an absent part, where GetFieldFormula
    // answers with a status instead.
    int HasField(uint32_t index) const;
    KVSTATUS SetFieldString(uint32_t index, uint32_t flag, const KVString &text);
    KVSTATUS SetFieldFormula(uint32_t index, uint32_t flag, const KVFormula &formula);

private:
    // Part numbers 0 to 4 count from here. They can't be used as text indexes directly, because a
    // record may keep another text first: the newsletter has its view name in texts_[0].
    uint32_t firstPart_; // layout index of To
};

// The recipient, subject and body accessors of send mail and newsletter.
template <class Body, KVCLASSID kHandleID>
class KVSimpleMailActionOf : public KVSimpleActionOf<Body, kHandleID> {
    using Base = KVSimpleActionOf<Body, kHandleID>;

public:
    using Base::Base;
    // Has to be spelled out: the copy constructor below suppresses the implicit default
    // constructor, and the using line above doesn't inherit one.
    KVSimpleMailActionOf() = default;
    // The cast gives Base an argument of its own type, so its copy constructor is an exact match
    // and no inherited constructor can be preferred.
    KVSimpleMailActionOf(const KVSimpleMailActionOf &other) : Base(static_cast<const Base &>(other)) {}
    // Adds no state of its own to copy; it exists so that the result has the derived type.
    KVSimpleMailActionOf &operator=(const KVSimpleMailActionOf &other) {
        Base::operator=(other);
        return *this;
    }

// Writes six methods for one part: KV_MAIL_PART(To, 0, 0x00000008u) yields GetToString,
// GetToFormula, HasToField, IsToFormula, SetToString and SetToFormula. The setters call Prepare
// first and fetch the body only once it has succeeded, so keep that order. The formula getter
// answers a null handle with a status, while the string getter has no status to return. The this->
// is needed because the base depends on template parameters.
#define KV_MAIL_PART(Name, index, flag)                                                                      \
    KVString Get##Name##String() const {                                                                     \
        return this->GetTypedBody()->GetFieldString(index, flag);                                            \
    }                                                                                                        \
    KVSTATUS Get##Name##Formula(KVFormula *formula) const {                                                  \
        if (this->IsNull())                                                                                  \
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                              \
        return this->GetTypedBody()->GetFieldFormula(index, flag, formula);                                  \
    }                                                                                                        \
    int Has##Name##Field() const {                                                                           \
        return this->GetTypedBody()->HasField(index);                                                        \
    }                                                                                                        \
    int Is##Name##Formula() const {                                                                          \
        return this->GetTypedBody()->GetFlag(flag);                                                          \
    }                                                                                                        \
    KVSTATUS Set##Name##String(const KVString &text) {                                                       \
        if (KVSTATUS status = this->Prepare())                                                               \
            return status;                                                                                   \
        return this->GetTypedBody()->SetFieldString(index, flag, text);                                      \
    }                                                                                                        \
    KVSTATUS Set##Name##Formula(const KVFormula &formula) {                                                  \
        if (KVSTATUS status = this->Prepare())                                                               \
            return status;                                                                                   \
        return this->GetTypedBody()->SetFieldFormula(index, flag, formula);                                  \
    }
    // Part n has the formula bit 0x08 << n, so Subject, part 3, has 0x40. The bits start above
    // 0x01, 0x02 and 0x04, which the derived actions use for their options; a new option must not
    // reuse one of these four.
    KV_MAIL_PART(To, 0, 0x00000008u)
    KV_MAIL_PART(CC, 1, 0x00000010u)
    KV_MAIL_PART(BCC, 2, 0x00000020u)
    KV_MAIL_PART(Subject, 3, 0x00000040u)
#undef KV_MAIL_PART

    KVString GetMessageBody() const {
        // Flag 0 is passed because part 4 has no formula bit. An absent body throws here, so check
        // HasMessageBody first.
        return this->GetTypedBody()->GetFieldString(4, 0);
    }
    int HasMessageBody() const {
        return this->GetTypedBody()->HasField(4);
    }
    // Follows the order of the generated setters: Prepare, then the body, and nothing is written
    // if Prepare fails.
    KVSTATUS SetMessageBody(const KVString &text) {
        if (KVSTATUS status = this->Prepare())
            return status;
        return this->GetTypedBody()->SetFieldString(4, 0, text);
    }
};

// --- Send mail (0xFF86) ---
class KVSimpleSendMailActionBody : public KVSimpleMailPartsBody {
public:
    KV_SIMPLE_BODY_FACTS(KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailActionBody, false, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_MAIL; }
    // The argument is unnamed and never read. The result is a default-constructed body, not a copy
    // of the one passed in.
    static KVSimpleSendMailActionBody *NewLike(const KVSimpleSendMailActionBody *) {
        return new KVSimpleSendMailActionBody();
    }
    KVSimpleSendMailActionBody();
    KVSimpleSendMailActionBody(unsigned short signature, void *record, uint32_t length);
};

// Recipients, subject and message body come from the mail template; this class adds only the three
// option bits. Getters ask the body directly, while setters go through KV_SIMPLE_SET.
class KVSimpleSendMailAction
    : public KVSimpleMailActionOf<KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailAction> {
    using Base = KVSimpleMailActionOf<KVSimpleSendMailActionBody, KVCLASSID_SimpleSendMailAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleSendMailAction, Base, KVSimpleSendMailActionBody)
    KVSimpleSendMailActionBody *GetSimpleSendMailActionBody() const { return GetTypedBody(); }

    // Option bits have a meaning per action type: 0x02 is the doclink here, the gather count in
    // the newsletter and the included document in the reply. A bit value can't be carried from one
    // class to another.
    int GetIncludeDocument() const { return GetTypedBody()->GetFlag(0x00000001u); }
    int GetIncludeDoclink() const { return GetTypedBody()->GetFlag(0x00000002u); }
    int GetSaveMessage() const { return GetTypedBody()->GetFlag(0x00000004u); }
    KVSTATUS SetIncludeDocument(int on) { KV_SIMPLE_SET(SetFlag(0x00000001u, on)); }
    KVSTATUS SetIncludeDoclink(int on) { KV_SIMPLE_SET(SetFlag(0x00000002u, on)); }
    KVSTATUS SetSaveMessage(int on) { KV_SIMPLE_SET(SetFlag(0x00000004u, on)); }
};

// --- Send a newsletter (0xFF8F) ---
class KVSimpleSendNewsletterActionBody : public KVSimpleMailPartsBody {
public:
    KV_SIMPLE_BODY_FACTS(KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterActionBody, false,
                         true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_NEWSLETTER; }
    // As with send mail, the argument is ignored and a default-constructed body is returned.
    static KVSimpleSendNewsletterActionBody *NewLike(const KVSimpleSendNewsletterActionBody *) {
        return new KVSimpleSendNewsletterActionBody();
    }
    KVSimpleSendNewsletterActionBody();
    KVSimpleSendNewsletterActionBody(unsigned short signature, void *record, uint32_t length);

    // Returns the text as it stands, without the presence check that GetFieldString makes for the
    // mail parts.
    KVString GetViewName() const { return texts_[0]; }
    KVSTATUS SetViewName(const KVString &name) { return SetPartText(0, name); }
    // Throws KVERR_NO_GATHER_COUNT while gathering is off.
    uint32_t GetGatherCount() const;
    // 0 turns gathering off.
    KVSTATUS SetGatherCount(uint32_t count);
};

class KVSimpleSendNewsletterAction
    : public KVSimpleMailActionOf<KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterAction> {
    using Base = KVSimpleMailActionOf<KVSimpleSendNewsletterActionBody, KVCLASSID_SimpleSendNewsletterAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleSendNewsletterAction, Base, KVSimpleSendNewsletterActionBody)
    KVSimpleSendNewsletterActionBody *GetSimpleSendNewsletterActionBody() const { return GetTypedBody(); }

    int GetIncludeSummary() const { return GetTypedBody()->GetFlag(0x00000001u); }
    KVSTATUS SetIncludeSummary(int on) { KV_SIMPLE_SET(SetFlag(0x00000001u, on)); }
    // This bit has no plain setter: it is switched through SetGatherCount, where 0 means off.
    int HasGatherCount() const { return GetTypedBody()->GetFlag(0x00000002u); }
    // Throws while gathering is off, so callers should test HasGatherCount first.
    uint32_t GetGatherCount() const { return GetTypedBody()->GetGatherCount(); }
    KVSTATUS SetGatherCount(uint32_t count) { KV_SIMPLE_SET(SetGatherCount(count)); }
    KVString GetViewName() const { return GetTypedBody()->GetViewName(); }
    KVSTATUS SetViewName(const KVString &name) { KV_SIMPLE_SET(SetViewName(name)); }
};

// --- Send a reply (0xFF83) ---
class KVSimpleSendReplyActionBody : public KVSimpleActionBody {
public:
    KV_SIMPLE_BODY_FACTS(KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyActionBody, false, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_SEND_REPLY; }
    static KVSimpleSendReplyActionBody *NewLike(const KVSimpleSendReplyActionBody *) {
        return new KVSimpleSendReplyActionBody();
    }
    KVSimpleSendReplyActionBody();
    KVSimpleSendReplyActionBody(unsigned short signature, void *record, uint32_t length);

    // The reply keeps its message in text 0, not in part 4 as the mailing records do, and an unset
    // one is returned as it stands instead of throwing.
    KVString GetMessageBody() const { return texts_[0]; }
    int HasMessageBody() const;
    KVSTATUS SetMessageBody(const KVString &text) { return SetPartText(0, text); }
};

// Built on KVSimpleActionOf directly, not on the mail template, since a reply has no recipient or
// subject accessors. Its message methods carry the same names as the template's but reach a
// different body layout.
class KVSimpleSendReplyAction
    : public KVSimpleActionOf<KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyAction> {
    using Base = KVSimpleActionOf<KVSimpleSendReplyActionBody, KVCLASSID_SimpleSendReplyAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleSendReplyAction, Base, KVSimpleSendReplyActionBody)
    KVSimpleSendReplyActionBody *GetSimpleSendReplyActionBody() const { return GetTypedBody(); }

    KVString GetMessageBody() const { return GetTypedBody()->GetMessageBody(); }
    int HasMessageBody() const { return GetTypedBody()->HasMessageBody(); }
    KVSTATUS SetMessageBody(const KVString &text) { KV_SIMPLE_SET(SetMessageBody(text)); }
    // With no formula parts in a reply, bits 0x08 and 0x10 are free for options here, though in
    // the mail actions they mark To and CC as formulas.
    int GetReplyToAll() const { return GetTypedBody()->GetFlag(0x00000001u); }
    KVSTATUS SetReplyToAll(int on) { KV_SIMPLE_SET(SetFlag(0x00000001u, on)); }
    int GetIncludeDocument() const { return GetTypedBody()->GetFlag(0x00000002u); }
    KVSTATUS SetIncludeDocument(int on) { KV_SIMPLE_SET(SetFlag(0x00000002u, on)); }
    int GetSaveMessage() const { return GetTypedBody()->GetFlag(0x00000004u); }
    KVSTATUS SetSaveMessage(int on) { KV_SIMPLE_SET(SetFlag(0x00000004u, on)); }
    // Stored inverted: the bit says replies to agents are off.
    int GetReplyToAgents() const { return !GetTypedBody()->GetFlag(0x00000008u); }
    // The negation also reduces every nonzero value to 0: passing 1 or 5 clears the bit, passing 0
    // sets it. A record with the bit clear therefore reads as replying to agents, so keep getter
    // and setter inverted together.
    KVSTATUS SetReplyToAgents(int on) { KV_SIMPLE_SET(SetFlag(0x00000008u, !on)); }
    int GetReplyOnce() const { return GetTypedBody()->GetFlag(0x00000010u); }
    KVSTATUS SetReplyOnce(int on) { KV_SIMPLE_SET(SetFlag(0x00000010u, on)); }
};

#endif
