// Reading "$AssistQuery": the header, then criteria joined by "AND" records.
#include <cstring>

#include "agent/agent.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/vdb.h"

namespace folio::agent {

namespace {

// A reader over the stored bytes that never reads past them.
class Reader {
public:
    explicit Reader(const std::string &bytes) : bytes_(bytes) {}
    size_t At() const { return at_; }
    size_t Left() const { return bytes_.size() - at_; }
    bool Record(WORD type, void *out) {
        if (Left() < ODSLength(type))
            return false;
        void *p = const_cast<char *>(bytes_.data() + at_);
        ODSReadMemory(&p, type, out, 1);
        at_ += ODSLength(type);
        return true;
    }
    bool Text(size_t length, std::string *out) {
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
        if (length < at_ - start || length > bytes_.size() - start)
            return false;
        at_ = start + length;
        if ((at_ & 1) && at_ < bytes_.size())
            ++at_;
        return true;
    }
    WORD PeekWord() const {
        WORD w = 0;
        if (Left() >= 2)
            std::memcpy(&w, bytes_.data() + at_, 2);
        return w;
    }

private:
    const std::string &bytes_;
    size_t at_ = 0;
};

// The text of a stored field value: a text list's first entry, or the
// text records of rich text.
std::string FieldValueText(const std::string &value) {
    WORD type = 0;
    if (value.size() < 2)
        return std::string();
    std::memcpy(&type, value.data(), 2);
    if (type == DATATYPE_TEXT)
        return value.substr(2);
    if (type == DATATYPE_TEXT_LIST && value.size() >= 6) {
        WORD count = 0, length = 0;
        std::memcpy(&count, value.data() + 2, 2);
        std::memcpy(&length, value.data() + 4, 2);
        const size_t at = 4 + size_t{count} * 2;
        if (count == 0 || at > value.size() || length > value.size() - at)
            return std::string();
        return value.substr(at, length);
    }
    if (type == DATATYPE_COMPOSITE) {
        DHANDLE block = 0, text = 0;
        DWORD length = 0;
        std::string out;
        if (OSMemAlloc(0, static_cast<DWORD>(value.size()), &block) != NOERROR)
            return out;
        std::memcpy(OSLockObject(block), value.data(), value.size());
        OSUnlockObject(block);
        if (ConvertItemToText(BLOCKID{block, 0, 0}, static_cast<DWORD>(value.size()), "\n", 0, &text, &length,
                              FALSE) == NOERROR) {
            out.assign(static_cast<const char *>(OSLockObject(text)), length);
            OSUnlockObject(text);
            OSMemFree(text);
        }
        OSMemFree(block);
        return out;
    }
    return std::string();
}

bool IsAndOperator(const Criterion &c) {
    return c.kind == Criterion::Kind::TextTerms && c.flags == QUERY_TEXTTERMS_PLAIN && c.terms.size() == 1 &&
           c.terms[0] == "AND";
}

} // namespace

STATUS ParseQuery(const std::string &query, std::vector<Criterion> *criteria) {
    criteria->clear();
    Reader r(query);
    ODS_ASSISTQUERYHEADER_REC header{};
    if (query.empty())
        return NOERROR;
    if (!r.Record(ODS_ASSISTQUERYHEADER, &header))
        return ERR_AGENT_DAMAGED;
    std::vector<Criterion> read;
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
            if (!r.Record(ODS_QUERYBYFIELD, &rec) || !r.Text(rec.FieldNameLength, &c.field) ||
                !r.Text(rec.ValueLength, &c.value))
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
            for (WORD i = 0; i < rec.FieldCount; ++i) {
                const size_t entryStart = r.At();
                ODS_ACTIONBYFIELD_REC entry{};
                std::string name, value;
                if (!r.Record(ODS_ACTIONBYFIELD, &entry) || !r.Text(entry.FieldNameLength, &name) ||
                    !r.Text(entry.ValueLength, &value) || !r.EndRecord(entryStart, entry.Length))
                    return ERR_AGENT_DAMAGED;
                c.fields.emplace_back(name, FieldValueText(value));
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
            return ERR_AGENT_DAMAGED;
        }
        if (!r.EndRecord(start, sig.Length))
            return ERR_AGENT_DAMAGED;
        read.push_back(std::move(c));
    }
    // "AND" records stand between two criteria; a lone plain-text "AND" at
    // either end is a criterion of its own.
    for (size_t i = 0; i < read.size(); ++i) {
        if (IsAndOperator(read[i]) && i > 0 && i + 1 < read.size() && !criteria->empty() &&
            !IsAndOperator(criteria->back()))
            continue;
        criteria->push_back(std::move(read[i]));
    }
    return NOERROR;
}

} // namespace folio::agent
