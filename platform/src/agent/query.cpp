// Reading "$AssistQuery": the header, then criteria joined by "AND" records.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "agent/agent.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"

namespace folio::agent {

namespace {

// A reader over the stored bytes that never reads past them.
class Reader {
public:
    explicit Reader(const std::string &bytes) : bytes_(bytes) {}
    size_t At() const { return at_; }
    size_t Left() const { return bytes_.size() - at_; }
    // On a short buffer this fails before writing anything, so out and the position keep their old
    // values.
    bool Record(WORD type, void *out) {
        if (Left() < ODSLength(type))
            return false;
        // The cast only satisfies the pointer type of the call. The position advances by the
        // stored size of the record, which may differ from its size in memory.
        void *p = const_cast<char *>(bytes_.data() + at_);
        ODSReadMemory(&p, type, out, 1);
        at_ += ODSLength(type);
        return true;
    }
    bool Text(size_t length, std::string *out) {
        // Comparing with the bytes left, rather than adding length to the position, keeps a huge
        // stored length from wrapping around.
        if (length > Left())
            return false;
        out->assign(bytes_.data() + at_, length);
        at_ += length;
        return true;
    }
    bool Word(WORD *out) {
        if (Left() < 2)
            return false;
        std::memcpy(out, bytes_.data() + at_, 2);
        at_ += 2;
        return true;
    }
    // Moves to the end of the record that began at start (its stored length,
    // then the pad byte of an odd length).
    bool EndRecord(size_t start, size_t length) {
        // The stored length must cover what was already read and stay inside the buffer. With a
        // start of 10 and a position of 30, a length of 15 fails, 20 fits exactly and 25 skips
        // five unread bytes.
        if (length < at_ - start || length > bytes_.size() - start)
            return false;
        at_ = start + length;
        // A start of 10 and a length of 21 end at 31, so the next record begins at 32. The last
        // record may lack its pad byte.
        if ((at_ & 1) && at_ < bytes_.size())
            ++at_;
        return true;
    }
    // Leaves the position alone, because Record reads the signature again as part of the whole
    // record. With fewer than two bytes left the answer is 0.
    WORD PeekWord() const {
        WORD w = 0;
        if (Left() >= 2)
            std::memcpy(&w, bytes_.data() + at_, 2);
        return w;
    }

private:
    // Held by reference, so the string must outlive the reader.
    const std::string &bytes_;
    size_t at_ = 0;
};

// The text of a stored field value: a text list's first entry, or the
// text records of rich text. ERR_AGENT_DAMAGED for a value whose first
// entry overruns it, or rich text whose records do.
STATUS FieldValueText(const std::string &value, std::string *text) {
    text->clear();
    WORD type = 0;
    if (value.size() < 2)
        return NOERROR;
    std::memcpy(&type, value.data(), 2);
    if (type == DATATYPE_TEXT) {
        *text = value.substr(2);
        return NOERROR;
    }
    if (type == DATATYPE_TEXT_LIST && value.size() >= 6) {
        WORD count = 0, length = 0;
        std::memcpy(&count, value.data() + 2, 2);
        std::memcpy(&length, value.data() + 4, 2);
        if (length > value.size() - 6)
            return ERR_AGENT_DAMAGED;
        // The first text follows the type word, the count and one length word per entry: with
        // three entries it starts at 4 + 3 * 2 = 10.
        const size_t at = 4 + size_t{count} * 2;
        if (count != 0 && at <= value.size() && length <= value.size() - at)
            *text = value.substr(at, length);
        return NOERROR;
    }
    // Other types give an empty text and no error. Matches in runner.cpp skips a form field whose
    // text is empty, so such a value puts no condition on the document.
    if (type != DATATYPE_COMPOSITE)
        return NOERROR;
    DHANDLE block = 0, converted = 0;
    DWORD length = 0;
    STATUS status = OSMemAlloc(0, static_cast<DWORD>(value.size()), &block);
    if (status != NOERROR)
        return status;
    // The block holds the value with its leading type word, the same layout TextsOf builds for
    // this conversion.
    std::memcpy(OSLockObject(block), value.data(), value.size());
    OSUnlockObject(block);
    status = ConvertItemToText(BLOCKID{block, 0, 0}, static_cast<DWORD>(value.size()), "\n", 0, &converted,
                               &length, FALSE);
    // The source block is released before the status is looked at, so a failed conversion does not
    // leak it.
    OSMemFree(block);
    if (status != NOERROR)
        return ERR_AGENT_DAMAGED;
    text->assign(static_cast<const char *>(OSLockObject(converted)), length);
    OSUnlockObject(converted);
    OSMemFree(converted);
    return NOERROR;
}

// A stored date is the minimum, the maximum, the wildcard, or a stamp that
// reads as an instant of some zone.
bool Instant(const TIMEDATE &stored) {
    const DWORD ticks = TimeExtractTicks(&stored), date = TimeExtractDate(&stored);
    // An all-zero date passes here. ParseQuery checks both dates of a condition whatever its
    // operator, so a date left at zero does not make the record damaged.
    if ((ticks == 0 && (date == 0 || date == TIMEDATE_MAX_DATE)) ||
        (ticks == TIMEDATE_WILDCARD && date == TIMEDATE_WILDCARD))
        return true;
    TIME t{};
    t.GM = stored;
    if (ticks != TIMEDATE_WILDCARD && date != TIMEDATE_WILDCARD)
        OSCurrentTimeZone(&t.zone, &t.dst);
    // The conversion returns true on failure, hence the negation.
    return !TimeGMToLocalZone(&t);
}

// Whether a stored operator is one of the kind's.
bool Among(WORD op, std::initializer_list<WORD> ops) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}
// Each operator here has a case in DateMatches, and those of kNumberOperators have one in
// NumberMatches. One added to a list alone would parse, then match no document.
constexpr std::initializer_list<WORD> kDateOperators = {
    QUERY_OP_EQUAL,     QUERY_OP_GREATER,   QUERY_OP_LESS,        QUERY_OP_NOTEQUAL, QUERY_OP_INTHELAST,
    QUERY_OP_INTHENEXT, QUERY_OP_OLDERTHAN, QUERY_OP_DUEMORETHAN, QUERY_OP_BETWEEN,  QUERY_OP_NOTWITHIN};
constexpr std::initializer_list<WORD> kNumberOperators = {
    QUERY_OP_EQUAL, QUERY_OP_NOTEQUAL, QUERY_OP_GREATER, QUERY_OP_LESS, QUERY_OP_BETWEEN, QUERY_OP_NOTWITHIN};

// The kind is tested because FormUsed criteria also keep names in terms, and a form called "AND"
// must not count as a joiner. The comparison is case-sensitive.
bool IsAndOperator(const Criterion &c) {
    return c.kind == Criterion::Kind::TextTerms && c.flags == QUERY_TEXTTERMS_PLAIN && c.terms.size() == 1 &&
           c.terms[0] == "AND";
}

} // namespace

// Criteria are collected in a local list and handed over only at the end, so after an error the
// caller's list is empty, not half filled. An empty query also gives no criteria, which Matches
// treats as accepting every document.
STATUS ParseQuery(const std::string &query, std::vector<Criterion> *criteria) {
    criteria->clear();
    Reader r(query);
    ODS_ASSISTQUERYHEADER_REC header{};
    if (query.empty())
        return NOERROR;
    if (!r.Record(ODS_ASSISTQUERYHEADER, &header))
        return ERR_AGENT_DAMAGED;
    std::vector<Criterion> read;
    // One to three leftover bytes end the loop without an error.
    while (r.Left() >= 4) {
        const size_t start = r.At();
        Criterion c;
        WSIG sig{};
        switch (r.PeekWord()) {
        case SIG_QUERY_TEXTTERMS: {
            ODS_QUERYTEXTTERMS_REC rec{};
            if (!r.Record(ODS_QUERYTEXTTERMS, &rec))
                return ERR_AGENT_DAMAGED;
            sig = rec.Header;
            c.kind = Criterion::Kind::TextTerms;
            c.flags = rec.Flags;
            // Terms are packed one after another and a zero length takes no bytes: lengths 3, 0, 4
            // give two terms, at offsets 0 and 3 after the fixed part.
            for (DWORD length : rec.Lengths) {
                if (length == 0)
                    continue;
                std::string term;
                if (!r.Text(length, &term))
                    return ERR_AGENT_DAMAGED;
                c.terms.push_back(term);
            }
            break;
        }
        case SIG_QUERY_BYFIELD: {
            ODS_QUERYBYFIELD_REC rec{};
            // The order matters: the lengths are known only once the fixed part is read, and the
            // field name is stored before the value.
            if (!r.Record(ODS_QUERYBYFIELD, &rec) || !r.Text(rec.FieldNameLength, &c.field) ||
                !r.Text(rec.ValueLength, &c.value))
                return ERR_AGENT_DAMAGED;
            // An operator its kind of condition does not know is damage, and
            // so is a date of a date condition that names no instant.
            const bool author = (rec.Flags & QUERY_BYFIELD_AUTHOR) != 0;
            // Author wins over date and date over number, the same precedence Matches uses to pick
            // its comparison. Author and text conditions get no operator check here.
            const bool dates = !author && ((rec.Flags & QUERY_BYFIELD_DATE) || rec.DataType == DATATYPE_TIME);
            const bool numbers = !author && !dates && rec.DataType == DATATYPE_NUMBER;
            if ((dates &&
                 (!Among(rec.Operator, kDateOperators) || !Instant(rec.Date1) || !Instant(rec.Date2))) ||
                (numbers && !Among(rec.Operator, kNumberOperators)))
                return ERR_AGENT_DAMAGED;
            sig = rec.Header;
            c.kind = Criterion::Kind::ByField;
            c.flags = rec.Flags;
            c.dataType = rec.DataType;
            c.op = rec.Operator;
            c.date1 = rec.Date1;
            c.date2 = rec.Date2;
            c.number1 = rec.Number1;
            c.number2 = rec.Number2;
            break;
        }
        case SIG_QUERY_FIELDSINFORM: {
            ODS_QUERYFIELDSINFORM_REC rec{};
            if (!r.Record(ODS_QUERYFIELDSINFORM, &rec))
                return ERR_AGENT_DAMAGED;
            sig = rec.Header;
            c.kind = Criterion::Kind::FieldsInForm;
            // Each entry carries its own length, checked from its own start. The form name comes
            // after the last entry, so every entry must be consumed before it can be read.
            for (WORD i = 0; i < rec.FieldCount; ++i) {
                const size_t entryStart = r.At();
                ODS_ACTIONBYFIELD_REC entry{};
                std::string name, value;
                if (!r.Record(ODS_ACTIONBYFIELD, &entry) || !r.Text(entry.FieldNameLength, &name) ||
                    !r.Text(entry.ValueLength, &value) || !r.EndRecord(entryStart, entry.Length))
                    return ERR_AGENT_DAMAGED;
                std::string text;
                // The status is passed on as it is, so running out of memory is not reported as
                // damage.
                if (STATUS status = FieldValueText(value, &text))
                    return status;
                c.fields.emplace_back(name, text);
            }
            if (!r.Text(rec.FormNameLength, &c.form))
                return ERR_AGENT_DAMAGED;
            break;
        }
        case SIG_QUERY_INFOLDER: {
            ODS_QUERYINFOLDER_REC rec{};
            if (!r.Record(ODS_QUERYINFOLDER, &rec) || !r.Text(rec.FolderNameLength, &c.value))
                return ERR_AGENT_DAMAGED;
            sig = rec.Header;
            c.kind = Criterion::Kind::InFolder;
            // FolderMembers tests bit 1 of these flags to choose between a private and a shared
            // folder.
            c.flags = rec.Flags;
            break;
        }
        case SIG_QUERY_FORMUSED: {
            ODS_QUERYFORMUSED_REC rec{};
            WORD count = 0;
            if (!r.Record(ODS_QUERYFORMUSED, &rec) || !r.Word(&count))
                return ERR_AGENT_DAMAGED;
            sig = rec.Header;
            c.kind = Criterion::Kind::FormUsed;
            // All the lengths precede all the names. With a count of 2 and lengths 4 and 6, the
            // names start 6 and 10 bytes after the fixed part.
            std::vector<WORD> lengths(count);
            for (WORD &length : lengths)
                if (!r.Word(&length))
                    return ERR_AGENT_DAMAGED;
            for (WORD length : lengths) {
                std::string name;
                if (!r.Text(length, &name))
                    return ERR_AGENT_DAMAGED;
                c.terms.push_back(name);
            }
            break;
        }
        default:
            // Criteria narrow the selection together, so skipping an unknown one would let the
            // agent act on more documents than its query allows.
            return ERR_AGENT_DAMAGED;
        }
        // Every case must set sig: a length left at zero is less than the bytes already read and
        // fails here.
        if (!r.EndRecord(start, sig.Length))
            return ERR_AGENT_DAMAGED;
        read.push_back(std::move(c));
    }
    // "AND" records stand between two criteria; a lone plain-text "AND" at
    // either end is a criterion of its own.
    for (size_t i = 0; i < read.size(); ++i) {
        // The records A, "AND", B become A, B, while "AND", A keeps both, since the first has
        // nothing before it to join.
        if (IsAndOperator(read[i]) && i > 0 && i + 1 < read.size() && !criteria->empty() &&
            !IsAndOperator(criteria->back()))
            continue;
        // The moved-from element is not looked at again; later rounds consult only
        // criteria->back() and higher indexes.
        criteria->push_back(std::move(read[i]));
    }
    return NOERROR;
}

} // namespace folio::agent
