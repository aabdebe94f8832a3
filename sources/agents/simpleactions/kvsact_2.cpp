// The record layouts, readers and part accessors of the send-mail,
// send-newsletter and send-reply simple actions.
#include "kvapi/agents/simpleactions/kvsact_2.h"

#include "folio/ods.h"
#include "kvapi/agents/internal/kvactint.h"

namespace {

using Part = KVSimpleActionPart;

// The entries are To, CC, BCC, Subject and Body, the order of indexes 0 to 4 in
// KVSimpleMailPartsBody, with To at layout index 0. The last value is the flag bit that marks the
// part as a formula; it must equal the bit KV_MAIL_PART passes in the header. Body has 0, as it is
// never a formula.
const KVSimpleActionLayout kSendMail = {ODS_SACT_SEND_MAIL,
                                        5,
                                        {{Part::MAIL, 8, 1, 0x08u},
                                         {Part::MAIL, 10, 1, 0x10u},
                                         {Part::MAIL, 12, 1, 0x20u},
                                         {Part::MAIL, 14, 1, 0x40u},
                                         {Part::MAIL, 16, 1, 0}}};
// The view name first; its setter stores the even record size, the mail
// parts' setters the exact one.
const KVSimpleActionLayout kNewsletter = {ODS_SACT_SEND_NEWSLETTER,
                                          6,
                                          {{Part::TEXT, 12, 1, 0},
                                           {Part::MAIL, 16, 0, 0x08u},
                                           {Part::MAIL, 18, 0, 0x10u},
                                           {Part::MAIL, 20, 0, 0x20u},
                                           {Part::MAIL, 22, 0, 0x40u},
                                           {Part::MAIL, 24, 0, 0}}};
// The length of the one text is at 8, the offset HasMessageBody reads directly.
const KVSimpleActionLayout kSendReply = {ODS_SACT_SEND_REPLY, 1, {{Part::TEXT, 8, 1, 0}}};

constexpr uint32_t kLastFormulaPart = 3; // Subject; Body is always text

} // namespace

// ---- Parts of mailing records ---------------------------------------------------------------

KVString KVSimpleMailPartsBody::GetFieldString(uint32_t index, uint32_t flag) const {
    RequireRecord();
    // A zero length means absent, so an empty part is reported as not found. In a newsletter, CC
    // is index 1, layout entry 2, with its length at 18; in send mail it is entry 1, at 10.
    if (index > 4 || Word(layout_->parts[firstPart_ + index].lengthOffset) == 0)
        throw KVSTATUS(KVERR_FIELD_NOT_FOUND);
    // Body passes flag 0, which skips the formula test.
    if (flag != 0 && GetFlag(flag))
        throw KVSTATUS(KVERR_FIELD_CONTAINS_FORMULA);
    return texts_[firstPart_ + index];
}

KVSTATUS KVSimpleMailPartsBody::GetFieldFormula(uint32_t index, uint32_t flag, KVFormula *formula) const {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Presence is tested before the flag, so an absent part answers not found whatever its formula
    // bit says. Body is refused here too.
    if (index > kLastFormulaPart || Word(layout_->parts[firstPart_ + index].lengthOffset) == 0)
        return KVReturnError(KVERR_FIELD_NOT_FOUND);
    if (!GetFlag(flag))
        return KVReturnError(KVERR_FIELD_CONTAINS_STRING);
    return GetPartFormula(firstPart_ + index, formula);
}

// An index above 4 gives 0, not an error; the range test comes first so the layout is not read
// past its parts.
int KVSimpleMailPartsBody::HasField(uint32_t index) const {
    RequireRecord();
    return index <= 4 && Word(layout_->parts[firstPart_ + index].lengthOffset) != 0;
}

// The flag is left unnamed because the part's layout entry already carries the same bit.
KVSTATUS KVSimpleMailPartsBody::SetFieldString(uint32_t index, uint32_t, const KVString &text) {
    if (index > 4)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return SetPartText(firstPart_ + index, text);
}

KVSTATUS KVSimpleMailPartsBody::SetFieldFormula(uint32_t index, uint32_t, const KVFormula &formula) {
    if (record_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Body is turned away here since it has no formula bit to record the kind.
    if (index > kLastFormulaPart)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return SetPartFormula(firstPart_ + index, formula);
}

// ---- Send mail ----------------------------------------------------------------------------

KV_SIMPLE_BODY_CONSTRUCTORS(KVSimpleSendMailActionBody, KVSimpleMailPartsBody, SIG_SACT_SEND_MAIL,
                            KVSIMPLEACTIONTYPE_SEND_MAIL, kSendMail, , 0)

// ---- Send a newsletter --------------------------------------------------------------------

KVSimpleSendNewsletterActionBody::KVSimpleSendNewsletterActionBody()
    : KVSimpleMailPartsBody(SIG_SACT_SEND_NEWSLETTER, KVSIMPLEACTIONTYPE_SEND_NEWSLETTER, 1) {
    NewRecord(&kNewsletter, SIG_SACT_SEND_NEWSLETTER);
    // Must follow NewRecord, as it writes into that record. It stores the whole flags dword at
    // offset 4.
    SetDword(4, 0x00000001u); // a new newsletter includes the summaries
}

// The signature argument is ignored; the base gets the fixed newsletter signature.
KVSimpleSendNewsletterActionBody::KVSimpleSendNewsletterActionBody(unsigned short, void *record,
                                                                   uint32_t length)
    : KVSimpleMailPartsBody(SIG_SACT_SEND_NEWSLETTER, KVSIMPLEACTIONTYPE_SEND_NEWSLETTER, 1) {
    ReadRecord(&kNewsletter, record, length);
}

// Bit 0x2 says whether the dword at offset 8 counts.
uint32_t KVSimpleSendNewsletterActionBody::GetGatherCount() const {
    if (!GetFlag(0x00000002u))
        throw KVSTATUS(KVERR_NO_GATHER_COUNT);
    return Dword(8);
}

KVSTATUS KVSimpleSendNewsletterActionBody::SetGatherCount(uint32_t count) {
    // The flag goes first, so a failure leaves the count untouched. A count of 5 sets the bit and
    // stores 5; 0 clears the bit and stores 0.
    if (KVSTATUS status = SetFlag(0x00000002u, count != 0))
        return status;
    SetDword(8, count);
    return KVNOERROR;
}

// ---- Send a reply -------------------------------------------------------------------------

KVSimpleSendReplyActionBody::KVSimpleSendReplyActionBody()
    : KVSimpleActionBody(SIG_SACT_SEND_REPLY, KVSIMPLEACTIONTYPE_SEND_REPLY) {
    NewRecord(&kSendReply, SIG_SACT_SEND_REPLY);
    // Bit 0x8 is the inverted one, so GetReplyToAgents answers 0 for a new action.
    SetDword(4, 0x00000008u); // replies to agents are off in a new action
}

KVSimpleSendReplyActionBody::KVSimpleSendReplyActionBody(unsigned short, void *record, uint32_t length)
    : KVSimpleActionBody(SIG_SACT_SEND_REPLY, KVSIMPLEACTIONTYPE_SEND_REPLY) {
    ReadRecord(&kSendReply, record, length);
}

int KVSimpleSendReplyActionBody::HasMessageBody() const {
    RequireRecord();
    return Word(8) != 0;
}
