// Search criteria: what chooses the documents an agent runs on, one
// criterion of ten kinds each, and the ordered list of them an agent holds.
//
// A criterion's handle shares its body on copy and assignment; a kind's copy
// constructor (and its conversion from a KVSearch) makes a body of its own.
// A list copy has its own entries that share the criteria. Criteria are
// values in memory: they open nothing and check no name.
#ifndef KVAPI_AGENTS_KVSEARCH_H
#define KVAPI_AGENTS_KVSEARCH_H

#include <vector>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/kvtext.h"

enum KVSEARCHTYPE : uint32_t {
    KVSEARCHTYPE_NONE = 0,
    KVSEARCHTYPE_BY_AUTHOR = 1,
    KVSEARCHTYPE_BY_DATE = 2,
    KVSEARCHTYPE_BY_TEXT_IN_FIELD = 3,
    KVSEARCHTYPE_BY_NUMBER_IN_FIELD = 4,
    KVSEARCHTYPE_BY_DATE_IN_FIELD = 5,
    KVSEARCHTYPE_BY_FIELDS_IN_FORM = 6,
    KVSEARCHTYPE_IN_FOLDER = 7,
    KVSEARCHTYPE_BY_FORM_USED = 8,
    KVSEARCHTYPE_BY_TEXT_TERMS = 9,
    KVSEARCHTYPE_BY_PLAIN_TEXT = 10,
};

enum KVSEARCHDATECOND : uint32_t {
    KVSEARCHDATECOND_ON = 0,
    KVSEARCHDATECOND_AFTER = 1,
    KVSEARCHDATECOND_BEFORE = 2,
    KVSEARCHDATECOND_NOT_ON = 3,
    KVSEARCHDATECOND_IN_LAST_DAYS = 4,
    KVSEARCHDATECOND_IN_NEXT_DAYS = 5,
    KVSEARCHDATECOND_OLDER_THAN_DAYS = 6,
    KVSEARCHDATECOND_AFTER_NEXT_DAYS = 7,
    KVSEARCHDATECOND_BETWEEN = 8,
    KVSEARCHDATECOND_NOT_BETWEEN = 9,
};

enum KVSEARCHNUMBERCOND : uint32_t {
    KVSEARCHNUMBERCOND_EQUAL = 0,
    KVSEARCHNUMBERCOND_NOT_EQUAL = 1,
    KVSEARCHNUMBERCOND_GREATER = 2,
    KVSEARCHNUMBERCOND_LESS = 3,
    KVSEARCHNUMBERCOND_BETWEEN = 4,
    KVSEARCHNUMBERCOND_NOT_BETWEEN = 5,
};

class KVSearchBody;

// The handle of a criterion of any kind; its search type lives in the
// handle, so a null handle of a kind still knows its kind.
class KVSearch : public KVSmartPtr {
public:
    KVSearch() = default;
    explicit KVSearch(KVSEARCHTYPE type) : type_(type) {}
    explicit KVSearch(KVSearchBody *body);
    KVSearch(const KVSearch &other) : KVSmartPtr(other), type_(other.type_) {}
    KVSearch &operator=(const KVSearch &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_Search; }
    KVSEARCHTYPE GetSearchType() const { return type_; }
    KVSearchBody *GetSearchBody() const;

protected:
    // Gives a kind's handle a new body of its defaults when it has none.
    template <class Body> Body *EnsureBody() {
        if (body_ == nullptr)
            KVSmartPtr::operator=(new Body());
        return static_cast<Body *>(body_);
    }
    template <class Body> Body *Checked() const {
        CheckBody();
        return static_cast<Body *>(body_);
    }
    // A kind's copy: a new body copied from the other's (none for a null one).
    template <class Body> void CopyFrom(const KVSearch &other) {
        if (other.body_ != nullptr)
            KVSmartPtr::operator=(new Body(*static_cast<Body *>(other.body_)));
    }
    // A kind's assignment from any criterion (KVERR_OBJECT_MISMATCH for
    // another kind).
    void AssignKind(const KVSearch &other, KVSEARCHTYPE type);

    KVSEARCHTYPE type_ = KVSEARCHTYPE_NONE;
};

// Every kind has the same constructors and assignments.
#define KV_SEARCH_KIND(Kind, Type, ClassID)                                                                  \
public:                                                                                                      \
    Kind() : KVSearch(Type) {}                                                                               \
    Kind(const Kind &other) : KVSearch(Type) {                                                               \
        CopyFrom<Kind##Body>(other);                                                                         \
    }                                                                                                        \
    Kind(const KVSearch &other) : KVSearch(Type) {                                                           \
        if (other.GetSearchType() != Type)                                                                   \
            throw KVERR_INVALID_CONVERSION;                                                                  \
        CopyFrom<Kind##Body>(other);                                                                         \
    }                                                                                                        \
    Kind &operator=(const Kind &other) {                                                                     \
        AssignKind(other, Type);                                                                             \
        return *this;                                                                                        \
    }                                                                                                        \
    Kind &operator=(const KVSearch &other) {                                                                 \
        AssignKind(other, Type);                                                                             \
        return *this;                                                                                        \
    }                                                                                                        \
    KVCLASSID GetClassID() const override {                                                                  \
        return ClassID;                                                                                      \
    }

class KVSearchByAuthorBody;
class KVSearchByAuthor : public KVSearch {
    KV_SEARCH_KIND(KVSearchByAuthor, KVSEARCHTYPE_BY_AUTHOR, KVCLASSID_SearchByAuthor)
    KVSearchByAuthor(const KVText &authors, int contains);
    KVText GetAuthorList() const;
    KVSTATUS SetAuthorList(const KVText &authors);
    int GetContains() const;
    void SetContains(int contains);
};

class KVSearchByDateBody;
class KVSearchByDate : public KVSearch {
    KV_SEARCH_KIND(KVSearchByDate, KVSEARCHTYPE_BY_DATE, KVCLASSID_SearchByDate)
    KVSearchByDate(int isDateCreated, KVSEARCHDATECOND condition, const KVDatetime &date1,
                   const KVDatetime &date2, unsigned long days);
    int GetIsDateCreated();
    void SetIsDateCreated(int created);
    KVSEARCHDATECOND GetDateCondition() const;
    KVSTATUS SetDateCondition(KVSEARCHDATECOND condition);
    KVDatetime GetDate1() const;
    KVDatetime GetDate2() const;
    KVSTATUS SetDate1(const KVDatetime &date);
    KVSTATUS SetDate2(const KVDatetime &date);
    unsigned long GetNumberOfDays() const;
    KVSTATUS SetNumberOfDays(unsigned long days);
};

class KVSearchByTextInFieldBody;
class KVSearchByTextInField : public KVSearch {
    KV_SEARCH_KIND(KVSearchByTextInField, KVSEARCHTYPE_BY_TEXT_IN_FIELD, KVCLASSID_SearchByTextInField)
    KVSearchByTextInField(int contains, const KVString &field, const KVString &text);
    int GetContains() const;
    void SetContains(int contains);
    KVString GetFieldName() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVString GetSearchString() const;
    KVSTATUS SetSearchString(const KVString &text);
};

class KVSearchByNumberInFieldBody;
class KVSearchByNumberInField : public KVSearch {
    KV_SEARCH_KIND(KVSearchByNumberInField, KVSEARCHTYPE_BY_NUMBER_IN_FIELD, KVCLASSID_SearchByNumberInField)
    KVSearchByNumberInField(const KVString &field, KVSEARCHNUMBERCOND condition, const double &number1,
                            const double &number2);
    KVString GetFieldName() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVSEARCHNUMBERCOND GetNumberCondition() const;
    KVSTATUS SetNumberCondition(KVSEARCHNUMBERCOND condition);
    double GetNumber1() const;
    double GetNumber2() const;
    KVSTATUS SetNumber1(const double &n);
    KVSTATUS SetNumber2(const double &n);
};

class KVSearchByDateInFieldBody;
class KVSearchByDateInField : public KVSearch {
    KV_SEARCH_KIND(KVSearchByDateInField, KVSEARCHTYPE_BY_DATE_IN_FIELD, KVCLASSID_SearchByDateInField)
    // The number of days starts at 0.
    KVSearchByDateInField(const KVString &field, KVSEARCHDATECOND condition, const KVDatetime &date1,
                          const KVDatetime &date2);
    KVString GetFieldName() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVSEARCHDATECOND GetDateCondition() const;
    KVSTATUS SetDateCondition(KVSEARCHDATECOND condition);
    KVDatetime GetDate1() const;
    KVDatetime GetDate2() const;
    KVSTATUS SetDate1(const KVDatetime &date);
    KVSTATUS SetDate2(const KVDatetime &date);
    unsigned long GetNumberOfDays() const;
    KVSTATUS SetNumberOfDays(unsigned long days);
};

class KVSearchByFieldsInFormBody;
class KVSearchByFieldsInForm : public KVSearch {
    KV_SEARCH_KIND(KVSearchByFieldsInForm, KVSEARCHTYPE_BY_FIELDS_IN_FORM, KVCLASSID_SearchByFieldsInForm)
    // The field names and their values run in parallel; both are copied.
    KVSearchByFieldsInForm(const KVString &form, const KVText &names, const KVText &values);
    KVString GetFormName() const;
    KVSTATUS SetFormName(const KVString &form);
    KVText GetFieldNames() const;
    // Sets (or adds) the value searched for in a field; an empty field name
    // or value is KVERR_INVALID_PARAMETER.
    KVSTATUS SetField(const KVString &field, const KVString &value);
    // Removes a field's condition (0 also when the field has none).
    KVSTATUS RemoveField(const KVString &field);
    // The value searched for in a field: KVERR_NOT_FOUND when the field has
    // no condition here, KVERR_INVALID_PARAMETER without a name or an out.
    KVSTATUS GetFieldSearchString(const KVString &field, KVString *value);
};

class KVSearchInFolderBody;
class KVSearchInFolder : public KVSearch {
    KV_SEARCH_KIND(KVSearchInFolder, KVSEARCHTYPE_IN_FOLDER, KVCLASSID_SearchInFolder)
    explicit KVSearchInFolder(const KVString &folder);
    KVString GetFolderName() const;
    KVSTATUS SetFolderName(const KVString &folder);
};

class KVSearchByFormUsedBody;
class KVSearchByFormUsed : public KVSearch {
    KV_SEARCH_KIND(KVSearchByFormUsed, KVSEARCHTYPE_BY_FORM_USED, KVCLASSID_SearchByFormUsed)
    explicit KVSearchByFormUsed(const KVText &forms);
    KVText GetFormNames() const;
    KVSTATUS SetFormNames(const KVText &forms);
};

class KVSearchByTextTermsBody;
class KVSearchByTextTerms : public KVSearch {
    KV_SEARCH_KIND(KVSearchByTextTerms, KVSEARCHTYPE_BY_TEXT_TERMS, KVCLASSID_SearchByTextTerms)
    KVSearchByTextTerms(int isAny, const KVText &terms);
    int GetIsAny() const;
    void SetIsAny(int isAny);
    KVText GetSearchStrings() const;
    KVSTATUS SetSearchStrings(const KVText &terms);
};

class KVSearchByPlainTextBody;
class KVSearchByPlainText : public KVSearch {
    KV_SEARCH_KIND(KVSearchByPlainText, KVSEARCHTYPE_BY_PLAIN_TEXT, KVCLASSID_SearchByPlainText)
    explicit KVSearchByPlainText(const KVString &text);
    KVString GetSearchString() const;
    KVSTATUS SetSearchString(const KVString &text);
};

#undef KV_SEARCH_KIND

class KVSearchesBody;

// The ordered list of an agent's criteria (entries share the criteria).
class KVSearches : public KVSmartPtr {
public:
    KVSearches() = default;
    KVSearches(const KVSearches &other);
    explicit KVSearches(KVSearchesBody *body);
    KVSearches &operator=(const KVSearches &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_Searches; }
    KVSearch operator[](unsigned long index) const;
    KVSTATUS Append(const KVSearch &search);
    KVSTATUS Insert(unsigned long index, const KVSearch &search);
    KVSTATUS Delete(unsigned long index, unsigned long count);
    unsigned long GetCount() const;
    KVSearchesBody *GetSearchesBody() const;
    void CreateBody(KVSearchesBody *from);
};

// ==== Library internal (not for programs) ====

class KVSearchBody : public KVBody {
public:
    explicit KVSearchBody(KVSEARCHTYPE type) : type_(type) {}
    KVSearchBody(const KVSearchBody &other) : KVBody(), type_(other.type_) {}
    KVSearchBody &operator=(const KVSearchBody &other) {
        KVBody::operator=(other);
        type_ = other.type_;
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchBody; }
    KVSEARCHTYPE GetSearchType() const { return type_; }

private:
    KVSEARCHTYPE type_;
};

// The bodies hold their values as plain fields; text lists as strings.
class KVSearchByAuthorBody : public KVSearchBody {
public:
    KVSearchByAuthorBody() : KVSearchBody(KVSEARCHTYPE_BY_AUTHOR) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByAuthorBody; }
    std::vector<KVString> authors;
    int contains = 1;
};

class KVSearchByDateBody : public KVSearchBody {
public:
    KVSearchByDateBody() : KVSearchBody(KVSEARCHTYPE_BY_DATE) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByDateBody; }
    int created = 1;
    KVSEARCHDATECOND condition = KVSEARCHDATECOND_ON;
    KVDatetime date1{KVDATETIMESPECIAL(0)}, date2{KVDATETIMESPECIAL(0)};
    unsigned long days = 0;
};

class KVSearchByTextInFieldBody : public KVSearchBody {
public:
    KVSearchByTextInFieldBody() : KVSearchBody(KVSEARCHTYPE_BY_TEXT_IN_FIELD) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByTextInFieldBody; }
    int contains = 1;
    KVString field, text;
};

class KVSearchByNumberInFieldBody : public KVSearchBody {
public:
    KVSearchByNumberInFieldBody() : KVSearchBody(KVSEARCHTYPE_BY_NUMBER_IN_FIELD) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByNumberInFieldBody; }
    KVString field;
    KVSEARCHNUMBERCOND condition = KVSEARCHNUMBERCOND_EQUAL;
    double number1 = 0, number2 = 0;
};

class KVSearchByDateInFieldBody : public KVSearchBody {
public:
    KVSearchByDateInFieldBody() : KVSearchBody(KVSEARCHTYPE_BY_DATE_IN_FIELD) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByDateInFieldBody; }
    KVString field;
    KVSEARCHDATECOND condition = KVSEARCHDATECOND_ON;
    KVDatetime date1{KVDATETIMESPECIAL(0)}, date2{KVDATETIMESPECIAL(0)};
    unsigned long days = 0;
};

class KVSearchByFieldsInFormBody : public KVSearchBody {
public:
    KVSearchByFieldsInFormBody() : KVSearchBody(KVSEARCHTYPE_BY_FIELDS_IN_FORM) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByFieldsInFormBody; }
    KVString form;
    std::vector<KVString> names, values; // parallel
};

class KVSearchInFolderBody : public KVSearchBody {
public:
    KVSearchInFolderBody() : KVSearchBody(KVSEARCHTYPE_IN_FOLDER) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchInFolderBody; }
    KVString folder;
};

class KVSearchByFormUsedBody : public KVSearchBody {
public:
    KVSearchByFormUsedBody() : KVSearchBody(KVSEARCHTYPE_BY_FORM_USED) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByFormUsedBody; }
    std::vector<KVString> forms;
};

class KVSearchByTextTermsBody : public KVSearchBody {
public:
    KVSearchByTextTermsBody() : KVSearchBody(KVSEARCHTYPE_BY_TEXT_TERMS) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByTextTermsBody; }
    int isAny = 1;
    std::vector<KVString> terms;
};

class KVSearchByPlainTextBody : public KVSearchBody {
public:
    KVSearchByPlainTextBody() : KVSearchBody(KVSEARCHTYPE_BY_PLAIN_TEXT) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchByPlainTextBody; }
    KVString text;
};

class KVSearchesBody : public KVBody {
public:
    // An empty list with room for ten entries; KVERR_NO_MEMORY is thrown
    // when there is none.
    KVSearchesBody();
    KVCLASSID GetClassID() const override { return KVCLASSID_SearchesBody; }
    virtual KVSTATUS CopyBody(const KVSearchesBody *source);
    KVSearch &operator[](unsigned long index);
    KVSTATUS Append(const KVSearch &search) { return Insert(entries_.size(), search); }
    KVSTATUS Insert(unsigned long index, const KVSearch &search);
    KVSTATUS Delete(unsigned long index, unsigned long count);
    unsigned long GetCount() const { return static_cast<unsigned long>(entries_.size()); }
    // Slots the list holds before it grows again (steps of ten, always one spare).
    unsigned long GetCapacity() const { return static_cast<unsigned long>(entries_.capacity()); }
    // Gives the list (needed / 10 + 1) * 10 slots, its entries kept in order
    // (never fewer slots than entries). KVERR_NO_MEMORY leaves it as it was.
    KVSTATUS ReallocateArray(unsigned long needed);

private:
    std::vector<KVSearch> entries_;
};

// Text lists at the boundary: a list of the entries, and a KVText of them.
std::vector<KVString> KVTextEntries(const KVText &text);
KVText KVMakeText(const std::vector<KVString> &entries);

#endif
