// An agent's search criteria and "$AssistQuery": the header, then the
// criteria in list order with an "AND" record between two of them (never
// next to a plain-text criterion).
#include <cstdio>
#include <cstring>

#include "folio/agent.h"
#include "folio/compound.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/design/forms/kvform.h"

namespace {

// Both WriteQuery and SyncQuery hand this type to WriteItem. ReadQuery receives the stored type
// from ReadItem but does not compare it with this value.
constexpr uint16_t kDataTypeAssistQuery = 15;
// The joining record is an ordinary plain-text record with the single term "AND". The flag does
// not set it apart from a plain-text criterion, so ReadQuery goes by the term's text and the
// record's position.
constexpr uint16_t kTextFlagAndOperator = QUERY_TEXTTERMS_PLAIN;

// Copies by byte count, not up to a zero byte, so the lengths written beside the text match what
// is appended.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}
// The pointer type selects the string constructor that takes raw data and a length. The length
// passed is a count of bytes, as in Bytes.
KVString FromBytes(const std::string &s) {
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

// Date conditions and number conditions as stored.
const WORD kDateOperators[] = {
    QUERY_OP_EQUAL,     QUERY_OP_GREATER,   QUERY_OP_LESS,        QUERY_OP_NOTEQUAL, QUERY_OP_INTHELAST,
    QUERY_OP_INTHENEXT, QUERY_OP_OLDERTHAN, QUERY_OP_DUEMORETHAN, QUERY_OP_BETWEEN,  QUERY_OP_NOTWITHIN};
// In both tables an entry's index is the numeric value of the condition it stands for, so the
// order is part of the format. The two orders differ: QUERY_OP_GREATER is index 2 here and index 1
// among the dates.
const WORD kNumberOperators[] = {QUERY_OP_EQUAL, QUERY_OP_NOTEQUAL, QUERY_OP_GREATER,
                                 QUERY_OP_LESS,  QUERY_OP_BETWEEN,  QUERY_OP_NOTWITHIN};

// The inverse of indexing a table with a condition: QUERY_OP_BETWEEN gives 4 from the number table
// and 8 from the date table. An operator outside the table returns false and leaves *out alone;
// ReadQuery then reports a corrupted object.
template <size_t N> bool FromOperator(const WORD (&table)[N], WORD op, uint32_t *out) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == op) {
            *out = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

// The whole title of the form a form-used criterion names ("name|alias"),
// so that documents saved with any of its names are found: the form is
// looked up among the forms of the agent's database by the part of the name
// before a bar. A name whose form cannot be had, for whatever reason, is
// kept as given; throw-all is on while the lookup runs, so every failure
// ends it.
std::string FormTitle(KVDatabaseBody *db, const KVString &name) {
    try {
        KVString key = name;
        KVText parts;
        // For "Memo|M" the key becomes "Memo". When the name cannot be split, the key stays the
        // whole name.
        if (name.Parse(KVString("|"), &parts, 3) == KVNOERROR && parts.GetCount() > 0)
            key = KVString(parts[0]);
        // The name goes back as given here, aliases included, not cut down to the key.
        if (db == nullptr || !db->DesignNoteExists(key, KVNOTETYPE_FORM, KVString()))
            return Bytes(name);
        KVNote form;
        db->GetDesignNote(key, KVNOTETYPE_FORM, &form, KVString());
        form.Open(0);
        KVText title;
        form.GetItem(KVString("$TITLE"), &title);
        KVString joined;
        // The entries of $TITLE are joined with bars, so the entries "Memo" and "M" give "Memo|M",
        // whichever part of the name the criterion held.
        title.GetText(&joined, KVString("|"));
        form.Close();
        return Bytes(joined);
    } catch (...) {
        // The catch takes every exception type, so a failed lookup does not stop EncodeQuery; the
        // criterion is then stored with the caller's own spelling.
        return Bytes(name);
    }
}

// A datetime without a TIMEDATE becomes an all-zero one, so the record's date members hold a
// defined value even for conditions that use no dates.
TIMEDATE Stamp(const KVDatetime &d) {
    const TIMEDATE *t = d.GetTIMEDATE();
    return t ? *t : TIMEDATE{};
}

// Builds the stored criteria; every length is checked before it is written.
class QueryWriter {
public:
    // The header goes in at construction and so stands before every record. An empty list
    // therefore encodes to the header alone, which ReadQuery reads back as a list without
    // criteria.
    QueryWriter() {
        ODS_ASSISTQUERYHEADER_REC header{};
        header.Header.Signature = SIG_QUERY_HEADER;
        header.Header.Length = static_cast<BYTE>(ODSLength(ODS_ASSISTQUERYHEADER));
        Put(ODS_ASSISTQUERYHEADER, &header);
    }
    const std::string &Bytes() const { return out_; }

    template <class Rec> void Put(WORD type, const Rec *rec) {
        // The buffer grows by the stored size of the record, which need not equal sizeof(Rec). The
        // write pointer is taken after the resize because growing may move the buffer.
        const size_t at = out_.size();
        out_.resize(at + ODSLength(type));
        void *p = &out_[at];
        ODSWriteMemory(&p, type, rec, 1);
    }
    // Ends a record begun at start: its length word, then a pad byte.
    KVSTATUS End(size_t start) {
        // The length runs from the record's signature to the end of its trailing text. It is known
        // only once everything has been appended, which is why callers note Size() before Put and
        // call End last.
        const size_t length = out_.size() - start;
        if (length > 0xFFFF)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        const WORD w = static_cast<WORD>(length);
        // The record went out with a length of zero. Its real length is patched in behind the
        // two-byte signature.
        std::memcpy(&out_[start + 2], &w, 2);
        // The pad byte is not counted in the length word: a record of 57 bytes from an even offset
        // says 57 and takes 58. QueryReader::Skip steps over the extra byte in the same way.
        if (out_.size() & 1)
            out_.push_back('\0');
        // This limits the whole item, not just the record: with the header and all records so far
        // it may not exceed 0xFFF0, or 65520, bytes.
        return out_.size() > 0xFFF0 ? KVERR_PARAMETER_OUT_OF_RANGE : KVNOERROR;
    }
    size_t Size() const { return out_.size(); }
    void Append(const std::string &s) { out_ += s; }

    KVSTATUS Terms(DWORD flags, const std::vector<std::string> &terms) {
        // The count is checked before the loop below fills the fixed Lengths array of the record.
        if (terms.size() > QUERY_MAX_TERMS)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        const size_t start = Size();
        ODS_QUERYTEXTTERMS_REC rec{};
        rec.Header.Signature = SIG_QUERY_TEXTTERMS;
        rec.Flags = flags;
        // Slots beyond the last term keep the zero they were initialised with, and ReadQuery
        // passes over zero lengths. An empty term is stored the same way, so it does not come back
        // when read.
        for (size_t i = 0; i < terms.size(); ++i)
            rec.Lengths[i] = static_cast<DWORD>(terms[i].size());
        Put(ODS_QUERYTEXTTERMS, &rec);
        // The terms follow the record with nothing between them; the lengths alone tell where one
        // ends. Lengths and texts must therefore be written in the same order.
        for (const std::string &t : terms)
            Append(t);
        return End(start);
    }

    KVSTATUS ByField(DWORD flags, WORD dataType, WORD op, const std::string &field, const std::string &value,
                     const TIMEDATE &d1, const TIMEDATE &d2, double n1, double n2) {
        // Both lengths are stored as 16-bit words, so they are checked before the casts below
        // could cut them short. End still checks the sum of the two with the record.
        if (field.size() > 0xFFFF || value.size() > 0xFFFF)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        const size_t start = Size();
        ODS_QUERYBYFIELD_REC rec{};
        rec.Header.Signature = SIG_QUERY_BYFIELD;
        rec.Flags = flags;
        rec.DataType = dataType;
        rec.Operator = op;
        rec.Date1 = d1;
        rec.Date2 = d2;
        rec.Number1 = n1;
        rec.Number2 = n2;
        rec.FieldNameLength = static_cast<WORD>(field.size());
        rec.ValueLength = static_cast<WORD>(value.size());
        Put(ODS_QUERYBYFIELD, &rec);
        // Field name first, then value: ReadQuery takes them off in this order by the two lengths
        // in the record.
        Append(field);
        Append(value);
        return End(start);
    }

private:
    std::string out_;
};

} // namespace

// Serves two sources: the item in the note when fromNote is nonzero, otherwise the list held in
// memory. On every error the caller's list stays as it was.
KVSTATUS KVAgentBody::GetSearches(KVSearches *searches, int fromNote) const {
    if (searches == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (fromNote != 0) {
        // The caller's list changes only once the whole item has been read.
        KVSearches read(static_cast<KVSearchesBody *>(nullptr));
        KVSTATUS status;
        try {
            // Failures arrive in two ways, as a returned status or as a KVSTATUS thrown while a
            // criterion is built. Both end up in the one status tested below.
            status = ReadQuery(&read);
        } catch (KVSTATUS thrown) {
            status = thrown; // a criterion that its own constructor refuses
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
        *searches = read;
        return KVNOERROR;
    }
    // A recorded refusal wins over whatever list is held, and lasts until SetSearches accepts a
    // new one.
    if (searchesRefused_ != KVNOERROR)
        return KVReturnError(searchesRefused_);
    *searches = searches_.IsNull() ? KVSearches(static_cast<KVSearchesBody *>(nullptr)) : searches_;
    return KVNOERROR;
}

// With toNote nonzero the criteria go straight into the item, and neither the held list nor its
// refusal status changes. Otherwise they are checked against the database and held, for SyncQuery
// to write.
KVSTATUS KVAgentBody::SetSearches(const KVSearches &searches, int toNote) {
    Touch();
    if (toNote != 0)
        return KVReturnError(WriteQuery(searches));
    // In-folder and fields-in-form criteria must name what the database has.
    if (!searches.IsNull()) {
        // The whole list is checked before searches_ is assigned, so one refused criterion leaves
        // the earlier list in force.
        for (unsigned long i = 0; i < searches.GetCount(); ++i) {
            const KVSearch s = searches[i];
            if (s.IsNull())
                return KVReturnError(KVERR_INVALID_PARAMETER);
            NOTEID id = 0;
            if (s.GetSearchType() == KVSEARCHTYPE_IN_FOLDER) {
                const std::string name =
                    Bytes(static_cast<KVSearchInFolderBody *>(s.GetSearchBody())->folder);
                // Folders are looked up as view-class notes, first among the shared ones and then
                // among the private ones. Only a name found in neither is refused.
                if (VIXFindDesignNote(GetDbHandle(), name.c_str(), NOTE_CLASS_VIEW, &id) != NOERROR &&
                    VIXFindPrivateDesignNote(GetDbHandle(), name.c_str(), NOTE_CLASS_VIEW, &id) != NOERROR)
                    return KVReturnError(KVERR_INVALID_IN_FOLDER_SEARCH);
            } else if (s.GetSearchType() == KVSEARCHTYPE_BY_FIELDS_IN_FORM) {
                const std::string name =
                    Bytes(static_cast<KVSearchByFieldsInFormBody *>(s.GetSearchBody())->form);
                // Forms have no private lookup as folders do, and an empty name is refused before
                // any lookup. FormFieldValues repeats this test when encoding, since the form may
                // have gone in the meantime.
                if (name.empty() ||
                    VIXFindDesignNote(GetDbHandle(), name.c_str(), NOTE_CLASS_FORM, &id) != NOERROR)
                    return KVReturnError(KVERR_INVALID_FIELDS_IN_FORM_SEARCH);
            }
        }
    }
    searches_ = searches.IsNull() ? KVSearches(static_cast<KVSearchesBody *>(nullptr)) : searches;
    // Accepting a list clears the earlier refusal; without this GetSearches would go on returning
    // the old error.
    searchesRefused_ = KVNOERROR;
    return KVNOERROR;
}

namespace {

// One field of a form as a fields-in-form criterion stores it: its name and
// its search text in the value form its type takes.
struct FormFieldValue {
    std::string name;
    // Begins with the two-byte data type, by which ReadQuery chooses how to get the text back out.
    std::string value;
};

// A rich-text field's text: a composite value of one text record in face 1
// at 10 points. Any other field's: a one-entry text list.
std::string StoredFieldValue(KVRTTYPE type, const std::string &text) {
    std::string value;
    if (ISRTTYPE(type, KVRTTYPE_RICHTEXTFIELD)) {
        const WORD composite = DATATYPE_COMPOSITE, signature = 0xFF85;
        // The record length covers the fixed text record and the text, but not the data type word
        // in front. A text too long for the cast makes a value above 0xFF00 bytes, which
        // EncodeQuery refuses before writing it.
        const WORD length = static_cast<WORD>(ODSLength(ODS_CDTEXT) + text.size());
        const DWORD font = 0x0A000001;
        value.append(reinterpret_cast<const char *>(&composite), 2);
        value.append(reinterpret_cast<const char *>(&signature), 2);
        value.append(reinterpret_cast<const char *>(&length), 2);
        value.append(reinterpret_cast<const char *>(&font), 4);
    } else {
        // Three words come before the text: type, entry count and entry length. "abc" thus takes 9
        // bytes, and ReadQuery drops the first 6 to recover it. An empty text still gives a 6-byte
        // value.
        const WORD list = DATATYPE_TEXT_LIST, one = 1, length = static_cast<WORD>(text.size());
        value.append(reinterpret_cast<const char *>(&list), 2);
        value.append(reinterpret_cast<const char *>(&one), 2);
        value.append(reinterpret_cast<const char *>(&length), 2);
    }
    return value + text;
}

// Every field of the criterion's form in the form's order, each with the
// criterion's text for it or the empty text; the form and every field the
// criterion names must be in the agent's database.
KVSTATUS FormFieldValues(KVNoteBody *agent, const KVSearchByFieldsInFormBody &criterion,
                         std::vector<FormFieldValue> *fields) {
    const std::string formName = Bytes(criterion.form);
    NOTEID id = 0;
    if (formName.empty() ||
        VIXFindDesignNote(agent->GetDbHandle(), formName.c_str(), NOTE_CLASS_FORM, &id) != NOERROR)
        return KVERR_INVALID_FIELDS_IN_FORM_SEARCH;
    // Throw-all is off within this function, so that failures of the form calls come back as
    // statuses and the form can be closed before returning.
    kvaction::ThrowAll quiet(0);
    KVForm form(agent->GetDatabaseBody(), id);
    KVSTATUS status = form.Open(0);
    if (KVIsError(status))
        return status;
    // All names are checked before any field is produced. A single name the form lacks refuses the
    // whole criterion.
    for (const KVString &name : criterion.names)
        if (!form.HasFormField(name)) {
            form.Close();
            return KVERR_INVALID_FIELDS_IN_FORM_SEARCH;
        }
    KVFormFieldArray all;
    status = form.GetFormFields(&all, KVRTTYPE_FORMFIELD);
    if (KVIsError(status)) {
        form.Close();
        return status;
    }
    // The outer loop runs over the form's fields, so the result follows the form's order, whatever
    // order the criterion lists its names in.
    for (uint32_t i = 0; i < all.GetCount(); ++i) {
        const KVFormField field = all[i];
        const KVString name = field.GetName();
        KVString text;
        // names and values run in parallel, so the index of the name finds its text. If a name
        // occurs twice, the first one counts; if it does not occur, text stays empty.
        for (size_t k = 0; k < criterion.names.size(); ++k)
            if (KVStringCompare(criterion.names[k], name, 0) == 0) {
                text = criterion.values[k];
                break;
            }
        fields->push_back({Bytes(name), StoredFieldValue(field.GetType(), Bytes(text))});
    }
    // The field array is emptied before the form closes, so it does not hold on to fields of a
    // closed form.
    all = KVFormFieldArray();
    // The result of closing counts too: EncodeQuery gives up on any status other than KVNOERROR.
    return form.Close();
}

} // namespace

// The item is written only after the whole list has been encoded, so a criterion that cannot be
// stored leaves the old item in place. Unlike SyncQuery, this does not compare with what is
// stored.
KVSTATUS KVAgentBody::WriteQuery(const KVSearches &searches) {
    std::string bytes;
    const KVSTATUS status = EncodeQuery(searches, &bytes);
    if (status != KVNOERROR)
        return status;
    return WriteItem("$AssistQuery", kDataTypeAssistQuery, bytes, KVITEMFLAG_SIGN);
}

// Writes the held list to the note, but only if it differs in meaning from what the item already
// says.
KVSTATUS KVAgentBody::SyncQuery() {
    std::string bytes;
    KVSTATUS status = EncodeQuery(searches_, &bytes);
    if (status != KVNOERROR)
        return status;
    // Stored criteria that read as the ones held are kept byte for byte:
    // what the reader passes over (a reserved word, the item's type, which
    // neither the library nor the runner asks) is not the save's to change.
    uint16_t type = 0;
    std::string stored;
    if (ReadItem("$AssistQuery", &type, &stored)) {
        try {
            KVSearches read(static_cast<KVSearchesBody *>(nullptr));
            std::string again;
            // The stored criteria are decoded and encoded again, and the results compared, not the
            // raw bytes. Authors stored as "A,B" encode again as "A;B"; if the held list gives the
            // same, the item keeps its comma.
            if (ReadQuery(&read) == KVNOERROR && EncodeQuery(read, &again) == KVNOERROR && again == bytes)
                return KVNOERROR;
        } catch (KVSTATUS) {
            // Criteria that no longer read or write are replaced below.
        }
    }
    return WriteItem("$AssistQuery", kDataTypeAssistQuery, bytes, KVITEMFLAG_SIGN);
}

// Turns a list into the bytes of the item. *bytes is assigned only at the end, so a failure leaves
// the caller's string unchanged. Besides returning a status it can throw, in the form-used case.
KVSTATUS KVAgentBody::EncodeQuery(const KVSearches &searches, std::string *bytes) {
    QueryWriter w;
    const unsigned long count = searches.IsNull() ? 0 : searches.GetCount();
    // Holds the type of the last criterion actually stored, and KVSEARCHTYPE_NONE until there is
    // one, so no "AND" comes first.
    KVSEARCHTYPE previous = KVSEARCHTYPE_NONE;
    for (unsigned long i = 0; i < count; ++i) {
        const KVSearch s = searches[i];
        const KVSearchBody *b = s.GetSearchBody();
        if (b == nullptr)
            continue;
        const KVSEARCHTYPE type = s.GetSearchType();
        // An empty plain text selects nothing of its own: it is not stored.
        if (type == KVSEARCHTYPE_BY_PLAIN_TEXT &&
            static_cast<const KVSearchByPlainTextBody *>(b)->text.GetByteCount() == 0)
            continue;
        KVSTATUS status = KVNOERROR;
        // Author then date gives author, "AND", date; author, plain text, date gives no "AND" at
        // all. A skipped empty plain text does not touch previous, so author, empty text, date
        // still gets its "AND".
        if (previous != KVSEARCHTYPE_NONE && previous != KVSEARCHTYPE_BY_PLAIN_TEXT &&
            type != KVSEARCHTYPE_BY_PLAIN_TEXT)
            status = w.Terms(kTextFlagAndOperator, {"AND"});
        if (status != KVNOERROR)
            return status;
        const TIMEDATE none{};
        switch (type) {
        case KVSEARCHTYPE_BY_AUTHOR: {
            const auto *a = static_cast<const KVSearchByAuthorBody *>(b);
            std::string names;
            // Names are joined as "A;B" without blanks; SplitNames takes them apart again.
            for (size_t k = 0; k < a->authors.size(); ++k)
                names += (k ? ";" : "") + Bytes(a->authors[k]);
            status = w.ByField(QUERY_BYFIELD_AUTHOR, DATATYPE_TEXT,
                               a->contains ? QUERY_OP_CONTAINS : QUERY_OP_DOESNOTCONTAIN, "$UpdatedBy", names,
                               none, none, 0, 0);
            break;
        }
        case KVSEARCHTYPE_BY_DATE: {
            const auto *d = static_cast<const KVSearchByDateBody *>(b);
            // The condition is used as an index into the table, so it is checked against the last
            // enumerator first.
            if (d->condition > KVSEARCHDATECOND_NOT_BETWEEN)
                return KVERR_INVALID_PARAMETER;
            // The number of days is written twice, as the value text and as Number1. ReadQuery
            // takes it from Number1, and tells creation from revision date by the field name.
            status = w.ByField(QUERY_BYFIELD_DATE, DATATYPE_TIME, kDateOperators[d->condition],
                               d->created ? "_CreationDate" : "_RevisionDate", std::to_string(d->days),
                               Stamp(d->date1), Stamp(d->date2), static_cast<double>(d->days), 0);
            break;
        }
        case KVSEARCHTYPE_BY_TEXT_IN_FIELD: {
            const auto *t = static_cast<const KVSearchByTextInFieldBody *>(b);
            // With no flag set, ReadQuery decides by data type, so DATATYPE_TEXT is what marks
            // this as a text criterion.
            status = w.ByField(0, DATATYPE_TEXT, t->contains ? QUERY_OP_CONTAINS : QUERY_OP_DOESNOTCONTAIN,
                               Bytes(t->field), Bytes(t->text), none, none, 0, 0);
            break;
        }
        case KVSEARCHTYPE_BY_NUMBER_IN_FIELD: {
            const auto *n = static_cast<const KVSearchByNumberInFieldBody *>(b);
            if (n->condition > KVSEARCHNUMBERCOND_NOT_BETWEEN)
                return KVERR_INVALID_PARAMETER;
            status = w.ByField(0, DATATYPE_NUMBER, kNumberOperators[n->condition], Bytes(n->field), "", none,
                               none, n->number1, n->number2);
            break;
        }
        case KVSEARCHTYPE_BY_DATE_IN_FIELD: {
            const auto *d = static_cast<const KVSearchByDateInFieldBody *>(b);
            if (d->condition > KVSEARCHDATECOND_NOT_BETWEEN)
                return KVERR_INVALID_PARAMETER;
            // Here the days are stored in Number1 alone; the value text stays empty.
            status = w.ByField(0, DATATYPE_TIME, kDateOperators[d->condition], Bytes(d->field), "",
                               Stamp(d->date1), Stamp(d->date2), static_cast<double>(d->days), 0);
            break;
        }
        case KVSEARCHTYPE_BY_FIELDS_IN_FORM: {
            const auto *f = static_cast<const KVSearchByFieldsInFormBody *>(b);
            std::vector<FormFieldValue> fields;
            if ((status = FormFieldValues(this, *f, &fields)) != KVNOERROR)
                return status;
            const size_t start = w.Size();
            ODS_QUERYFIELDSINFORM_REC rec{};
            rec.Header.Signature = SIG_QUERY_FIELDSINFORM;
            // The record holds both numbers as 16-bit words, so they are checked before the casts.
            if (fields.size() > 0xFFFF || f->form.GetByteCount() > 0xFFFF)
                return KVERR_PARAMETER_OUT_OF_RANGE;
            rec.FieldCount = static_cast<WORD>(fields.size());
            rec.FormNameLength = static_cast<WORD>(f->form.GetByteCount());
            w.Put(ODS_QUERYFIELDSINFORM, &rec);
            for (const FormFieldValue &field : fields) {
                if (field.name.size() > 0xFF || field.value.size() > 0xFF00)
                    return KVERR_PARAMETER_OUT_OF_RANGE;
                ODS_ACTIONBYFIELD_REC entry{};
                // An entry's length includes its pad byte, unlike the length End writes for a
                // whole record: a total of 21 is stored as 22, with one zero byte appended below.
                const size_t total = ODSLength(ODS_ACTIONBYFIELD) + field.name.size() + field.value.size();
                entry.Length = static_cast<WORD>(total + (total & 1));
                entry.Operator = 1;
                entry.FieldNameLength = static_cast<WORD>(field.name.size());
                entry.ValueLength = static_cast<WORD>(field.value.size());
                w.Put(ODS_ACTIONBYFIELD, &entry);
                w.Append(field.name);
                w.Append(field.value);
                if (total & 1)
                    w.Append(std::string(1, '\0'));
            }
            // The form name comes after all the entries, so ReadQuery can reach it only by walking
            // through every one of them.
            w.Append(Bytes(f->form));
            status = w.End(start);
            break;
        }
        case KVSEARCHTYPE_IN_FOLDER: {
            const auto *f = static_cast<const KVSearchInFolderBody *>(b);
            const size_t start = w.Size();
            ODS_QUERYINFOLDER_REC rec{};
            rec.Header.Signature = SIG_QUERY_INFOLDER;
            const std::string name = Bytes(f->folder);
            if (name.size() > 0xFF00)
                return KVERR_PARAMETER_OUT_OF_RANGE;
            NOTEID id = 0;
            // The flag is set when the folder is found only among the private ones. A name found
            // in neither place is still written, with no flag: criteria sent directly to the note
            // have not passed the folder check in SetSearches.
            if (VIXFindDesignNote(GetDbHandle(), name.c_str(), NOTE_CLASS_VIEW, &id) != NOERROR &&
                VIXFindPrivateDesignNote(GetDbHandle(), name.c_str(), NOTE_CLASS_VIEW, &id) == NOERROR)
                rec.Flags = 1;
            rec.FolderNameLength = static_cast<WORD>(name.size());
            w.Put(ODS_QUERYINFOLDER, &rec);
            w.Append(name);
            status = w.End(start);
            break;
        }
        case KVSEARCHTYPE_BY_FORM_USED: {
            const auto *f = static_cast<const KVSearchByFormUsedBody *>(b);
            std::vector<std::string> titles;
            // Adds up the bytes of all titles, so that a list holding nothing but empty names is
            // caught as well as an empty list.
            size_t named = 0;
            {
                // The braces end the throw-all setting with the lookups. FormTitle needs it on,
                // because it takes any exception as the sign to keep the name as given.
                kvaction::ThrowAll on(1);
                for (const KVString &form : f->forms) {
                    titles.push_back(FormTitle(GetDatabaseBody(), form));
                    named += titles.back().size();
                }
            }
            // A criterion without a form name would select nothing: it is
            // refused by a throw, whatever the throw-all setting.
            if (named == 0)
                throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
            if (titles.size() > 0xFFFF)
                return KVERR_PARAMETER_OUT_OF_RANGE;
            const size_t start = w.Size();
            ODS_QUERYFORMUSED_REC rec{};
            rec.Header.Signature = SIG_QUERY_FORMUSED;
            w.Put(ODS_QUERYFORMUSED, &rec);
            // After the record come a count, one length word for each title, then the titles run
            // together. "Memo" and "Task" give 2, 4, 4, "MemoTask", which is 14 bytes.
            const WORD n = static_cast<WORD>(titles.size());
            std::string list(2, '\0');
            std::memcpy(&list[0], &n, 2);
            std::string names;
            for (const std::string &name : titles) {
                if (name.size() > 0xFF00)
                    return KVERR_PARAMETER_OUT_OF_RANGE;
                const WORD length = static_cast<WORD>(name.size());
                list.append(reinterpret_cast<const char *>(&length), 2);
                names += name;
            }
            w.Append(list + names);
            status = w.End(start);
            break;
        }
        case KVSEARCHTYPE_BY_TEXT_TERMS: {
            const auto *t = static_cast<const KVSearchByTextTermsBody *>(b);
            std::vector<std::string> terms;
            for (const KVString &term : t->terms)
                terms.push_back(Bytes(term));
            status = w.Terms(t->isAny ? QUERY_TEXTTERMS_ANY : QUERY_TEXTTERMS_ALL, terms);
            break;
        }
        case KVSEARCHTYPE_BY_PLAIN_TEXT:
            status = w.Terms(QUERY_TEXTTERMS_PLAIN,
                             {Bytes(static_cast<const KVSearchByPlainTextBody *>(b)->text)});
            break;
        // Any other type is refused rather than passed over, so a list is never stored with such a
        // criterion silently missing.
        default:
            return KVERR_INVALID_PARAMETER;
        }
        if (status != KVNOERROR)
            return status;
        // Reached only when the criterion was written; the skipped ones leave the loop body
        // earlier and so do not influence the next "AND".
        previous = type;
    }
    *bytes = w.Bytes();
    return KVNOERROR;
}

namespace {

// A bounded reader of the stored criteria.
class QueryReader {
public:
    // Keeps a reference, not a copy, so the string must outlive the reader.
    explicit QueryReader(const std::string &b) : b_(b) {}
    size_t At() const { return at_; }
    // The subtraction cannot wrap, because Get, Text and Skip never move at_ past the end of the
    // data.
    size_t Left() const { return b_.size() - at_; }
    template <class Rec> bool Get(WORD type, Rec *rec) {
        // The check uses the stored size of the record, the same size by which at_ advances, and
        // comes before anything is read.
        if (Left() < ODSLength(type))
            return false;
        void *p = const_cast<char *>(b_.data() + at_);
        ODSReadMemory(&p, type, rec, 1);
        at_ += ODSLength(type);
        return true;
    }
    bool Text(size_t n, std::string *out) {
        // A text that would run past the end fails without moving the position or changing *out.
        if (n > Left())
            return false;
        out->assign(b_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool Skip(size_t start, size_t length) {
        // The stated length must cover at least what has been read of the record and must not run
        // past the data. A length that is too small would otherwise move the reader backwards.
        if (length < at_ - start || length > b_.size() - start)
            return false;
        at_ = start + length;
        // Steps over the pad byte: start 10 and length 57 lead to 67, then to 68. A last record
        // that ends at an odd offset without a pad is accepted.
        if ((at_ & 1) && at_ < b_.size())
            ++at_;
        return true;
    }
    // Looks at the signature without consuming it, since each record type reads its own header.
    // The loop in ReadQuery runs only with at least four bytes left, so a full word is there.
    WORD Peek() const {
        WORD w = 0;
        if (Left() >= 2)
            std::memcpy(&w, b_.data() + at_, 2);
        return w;
    }

private:
    const std::string &b_;
    size_t at_ = 0;
};

std::vector<KVString> SplitNames(const std::string &text) {
    // The writer joins with ";"; "," is accepted too. The blanks beside a
    // separator are no part of a name.
    std::vector<KVString> out;
    KVText parts;
    const KVSTATUS status = FromBytes(text).Parse(KVString(";,"), &parts, 1);
    // A text with a single name contains no separator; that warning is let through so the name is
    // still collected. Any other status gives an empty list.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return out;
    for (uint32_t i = 0; i < parts.GetCount(); ++i) {
        KVString name(parts[i]);
        if (name.GetByteCount() > 0)
            out.push_back(name);
    }
    return out;
}

} // namespace

// Decodes the item into a list. A missing or empty item is no error and gives an empty list; on
// any failure *searches is not assigned.
KVSTATUS KVAgentBody::ReadQuery(KVSearches *searches) const {
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$AssistQuery", &type, &value) || value.empty()) {
        *searches = KVSearches(static_cast<KVSearchesBody *>(nullptr));
        return KVNOERROR;
    }
    QueryReader r(value);
    ODS_ASSISTQUERYHEADER_REC header{};
    if (!r.Get(ODS_ASSISTQUERYHEADER, &header))
        return KVERR_OBJECT_CORRUPTED;
    std::vector<KVSearch> read;
    // Runs parallel to read and marks possible joining records. Whether one really joins depends
    // on its neighbours, so that is settled after the last record.
    std::vector<bool> isAnd;
    // Four bytes are the signature and length words with which a record begins. A shorter
    // remainder ends the loop and is ignored.
    while (r.Left() >= 4) {
        const size_t start = r.At();
        WSIG sig{};
        KVSearch s;
        bool andRecord = false;
        switch (r.Peek()) {
        case SIG_QUERY_TEXTTERMS: {
            ODS_QUERYTEXTTERMS_REC rec{};
            if (!r.Get(ODS_QUERYTEXTTERMS, &rec))
                return KVERR_OBJECT_CORRUPTED;
            sig = rec.Header;
            std::vector<KVString> terms;
            std::string first;
            // Goes through all slots, since a zero length marks an unused slot and not the end of
            // the terms.
            for (DWORD length : rec.Lengths) {
                std::string term;
                if (length == 0)
                    continue;
                if (!r.Text(length, &term))
                    return KVERR_OBJECT_CORRUPTED;
                if (terms.empty())
                    first = term;
                terms.push_back(FromBytes(term));
            }
            if (rec.Flags & QUERY_TEXTTERMS_PLAIN) {
                // Only a mark at this point. The criterion is built all the same, so that an "AND"
                // which joins nothing can stay in the list as plain text.
                andRecord = terms.size() == 1 && first == "AND";
                s = KVSearchByPlainText(terms.empty() ? KVString("") : terms[0]);
            } else {
                KVSearchByTextTerms t;
                t.SetIsAny((rec.Flags & QUERY_TEXTTERMS_ANY) != 0);
                t.SetSearchStrings(KVMakeText(terms));
                s = t;
            }
            break;
        }
        case SIG_QUERY_BYFIELD: {
            ODS_QUERYBYFIELD_REC rec{};
            std::string field, text;
            if (!r.Get(ODS_QUERYBYFIELD, &rec) || !r.Text(rec.FieldNameLength, &field) ||
                !r.Text(rec.ValueLength, &text))
                return KVERR_OBJECT_CORRUPTED;
            sig = rec.Header;
            uint32_t cond = 0;
            // The flags are tested before the data type because author and date records carry text
            // and time types too, and would otherwise be taken for criteria on a named field.
            if (rec.Flags & QUERY_BYFIELD_AUTHOR) {
                s = KVSearchByAuthor(KVMakeText(SplitNames(text)), rec.Operator != QUERY_OP_DOESNOTCONTAIN);
            } else if (rec.Flags & QUERY_BYFIELD_DATE) {
                if (!FromOperator(kDateOperators, rec.Operator, &cond))
                    return KVERR_OBJECT_CORRUPTED;
                s = KVSearchByDate(field == "_CreationDate", static_cast<KVSEARCHDATECOND>(cond),
                                   KVDatetime(rec.Date1), KVDatetime(rec.Date2),
                                   static_cast<unsigned long>(rec.Number1));
            } else if (rec.DataType == DATATYPE_NUMBER) {
                if (!FromOperator(kNumberOperators, rec.Operator, &cond))
                    return KVERR_OBJECT_CORRUPTED;
                // Copied out of the packed record before they are bound to references.
                const double n1 = rec.Number1, n2 = rec.Number2;
                s = KVSearchByNumberInField(FromBytes(field), static_cast<KVSEARCHNUMBERCOND>(cond), n1, n2);
            } else if (rec.DataType == DATATYPE_TIME) {
                if (!FromOperator(kDateOperators, rec.Operator, &cond))
                    return KVERR_OBJECT_CORRUPTED;
                KVSearchByDateInField date(FromBytes(field), static_cast<KVSEARCHDATECOND>(cond),
                                           KVDatetime(rec.Date1), KVDatetime(rec.Date2));
                date.SetNumberOfDays(static_cast<unsigned long>(rec.Number1));
                s = date;
            } else {
                // Every remaining data type is read as text, and every operator other than
                // QUERY_OP_DOESNOTCONTAIN as "contains".
                s = KVSearchByTextInField(rec.Operator != QUERY_OP_DOESNOTCONTAIN, FromBytes(field),
                                          FromBytes(text));
            }
            break;
        }
        case SIG_QUERY_FIELDSINFORM: {
            ODS_QUERYFIELDSINFORM_REC rec{};
            if (!r.Get(ODS_QUERYFIELDSINFORM, &rec))
                return KVERR_OBJECT_CORRUPTED;
            sig = rec.Header;
            // Every field of the form, those without a condition with an
            // empty value.
            std::vector<KVString> names, values;
            for (WORD k = 0; k < rec.FieldCount; ++k) {
                const size_t entryStart = r.At();
                ODS_ACTIONBYFIELD_REC entry{};
                std::string name, v;
                // The parts are read strictly left to right: entry, name, value, then the skip to
                // the entry's stated end, which takes in the pad byte.
                if (!r.Get(ODS_ACTIONBYFIELD, &entry) || !r.Text(entry.FieldNameLength, &name) ||
                    !r.Text(entry.ValueLength, &v) || !r.Skip(entryStart, entry.Length))
                    return KVERR_OBJECT_CORRUPTED;
                // The value's text: a text list's first entry, or the text
                // of rich text through the platform.
                // One entry is taken to follow the list header: the text
                // is the rest of the value.
                std::string text;
                WORD vtype = 0;
                if (v.size() >= 2)
                    std::memcpy(&vtype, v.data(), 2);
                // A value too short to hold its type leaves vtype at 0. A text list shorter than
                // its six header bytes also fails this test and is reported as corrupted.
                if (vtype == DATATYPE_TEXT_LIST && v.size() >= 6) {
                    text = v.substr(6);
                } else if (vtype == DATATYPE_COMPOSITE) {
                    DHANDLE block = 0, converted = 0;
                    DWORD length = 0;
                    // The conversion takes its input as a block handle, so the value is copied
                    // into memory allocated for it.
                    if (OSMemAlloc(0, static_cast<DWORD>(v.size()), &block) != NOERROR)
                        return KVERR_NO_MEMORY;
                    std::memcpy(OSLockObject(block), v.data(), v.size());
                    OSUnlockObject(block);
                    const STATUS s2 = ConvertItemToText(BLOCKID{block, 0, 0}, static_cast<DWORD>(v.size()),
                                                        "", 24, &converted, &length, 1);
                    // The input block is freed before the status is examined, so it is released
                    // whether or not the conversion worked.
                    OSMemFree(block);
                    if (s2 != NOERROR)
                        return KVMakeKVSTATUS(s2 & 0x3FFF);
                    const char *p = static_cast<const char *>(OSLockObject(converted));
                    if (p == nullptr) {
                        OSMemFree(converted);
                        return KVERR_NO_MEMORY;
                    }
                    // The text is copied by its length, and before the block is unlocked and
                    // freed, since p points into it.
                    text.assign(p, length);
                    OSUnlockObject(converted);
                    OSMemFree(converted);
                } else {
                    return KVERR_OBJECT_CORRUPTED;
                }
                names.push_back(FromBytes(name));
                values.push_back(FromBytes(text));
            }
            std::string form;
            if (!r.Text(rec.FormNameLength, &form))
                return KVERR_OBJECT_CORRUPTED;
            s = KVSearchByFieldsInForm(FromBytes(form), KVMakeText(names), KVMakeText(values));
            break;
        }
        case SIG_QUERY_INFOLDER: {
            ODS_QUERYINFOLDER_REC rec{};
            std::string name;
            if (!r.Get(ODS_QUERYINFOLDER, &rec) || !r.Text(rec.FolderNameLength, &name))
                return KVERR_OBJECT_CORRUPTED;
            sig = rec.Header;
            // The stored flag is not carried into the criterion; EncodeQuery works it out again by
            // lookup.
            s = KVSearchInFolder(FromBytes(name));
            break;
        }
        case SIG_QUERY_FORMUSED: {
            ODS_QUERYFORMUSED_REC rec{};
            std::string countBytes;
            if (!r.Get(ODS_QUERYFORMUSED, &rec) || !r.Text(2, &countBytes))
                return KVERR_OBJECT_CORRUPTED;
            sig = rec.Header;
            WORD n = 0;
            std::memcpy(&n, countBytes.data(), 2);
            std::vector<WORD> lengths(n);
            // All the lengths stand before the first name, so they are collected in one pass and
            // the names cut out in a second.
            for (WORD &length : lengths) {
                std::string w;
                if (!r.Text(2, &w))
                    return KVERR_OBJECT_CORRUPTED;
                std::memcpy(&length, w.data(), 2);
            }
            std::vector<KVString> forms;
            for (WORD length : lengths) {
                std::string name;
                if (!r.Text(length, &name))
                    return KVERR_OBJECT_CORRUPTED;
                forms.push_back(FromBytes(name));
            }
            s = KVSearchByFormUsed(KVMakeText(forms));
            break;
        }
        // An unknown signature refuses the whole item; no partial list is returned.
        default:
            return KVERR_OBJECT_CORRUPTED;
        }
        // Moves to the next record by the length in the header, not by what was read, so extra
        // bytes at the end of a record are passed over.
        if (!r.Skip(start, sig.Length))
            return KVERR_OBJECT_CORRUPTED;
        read.push_back(s);
        isAnd.push_back(andRecord);
    }
    KVSearches list(static_cast<KVSearchesBody *>(nullptr));
    // Author, "AND", date becomes author, date. An "AND" at either end stays as a plain-text
    // criterion, and of two in a row between criteria the first is dropped and the second kept.
    for (size_t i = 0; i < read.size(); ++i) {
        // An "AND" record between two criteria joins them.
        if (isAnd[i] && i > 0 && i + 1 < read.size() && !isAnd[i - 1])
            continue;
        list.Append(read[i]);
    }
    *searches = list;
    return KVNOERROR;
}
