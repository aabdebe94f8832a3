// Search criteria and their list.
#include "kvapi/agents/search/kvsearch.h"

#include <algorithm>
#include <cstring>
#include <new>

// Builds and edits search criteria and keeps them in an ordered list. A criterion is a light
// handle holding a type tag over a body with the values: setters reach the body through
// EnsureBody, which makes a default one when the handle has none, while getters go through
// Checked, which calls CheckBody first. Text lists are held as string vectors and cross the
// interface through KVTextEntries and KVMakeText. The list has the same split, KVSearches over
// KVSearchesBody, and its entries are criterion handles, so copying a list copies handles and
// leaves the criteria shared.
std::vector<KVString> KVTextEntries(const KVText &text) {
    std::vector<KVString> out;
    if (text.IsNull())
        return out;
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        out.push_back(KVString(text[i]));
    return out;
}

// Builds a new KVText on each call, so a caller that edits the text it got from a getter does not
// change the criterion.
KVText KVMakeText(const std::vector<KVString> &entries) {
    KVText text;
    text.SetValue(KVString(""), 1);
    for (const KVString &entry : entries)
        text.Append(entry);
    return text;
}

// --- KVSearch -------------------------------------------------------------------------------

KVSearch::KVSearch(KVSearchBody *body) : KVSmartPtr(body) {
    // The handle keeps its own copy of the type, taken from the body here; a null body gives
    // KVSEARCHTYPE_NONE.
    type_ = body ? body->GetSearchType() : KVSEARCHTYPE_NONE;
}

// Takes over the type together with the body. The two must move as a pair, because AssignKind and
// the kinds' conversions test the handle's type and then cast the body without looking at it
// again.
KVSearch &KVSearch::operator=(const KVSearch &other) {
    if (this != &other) {
        KVSmartPtr::operator=(other);
        type_ = other.type_;
    }
    return *this;
}

KVSearchBody *KVSearch::GetSearchBody() const {
    return static_cast<KVSearchBody *>(body_);
}

// Backs the assignment operators of the kinds. Unlike their copy constructors, which clone the
// body, this shares it: after a = b, a setter called on b also shows through a. If b had no body
// yet there is nothing to share, and each handle later makes its own.
void KVSearch::AssignKind(const KVSearch &other, KVSEARCHTYPE type) {
    if (this == &other)
        return;
    // Tested before anything is changed, so a mismatch throws and leaves this handle with the
    // criterion it had. The test also keeps the static_cast in EnsureBody and Checked valid.
    if (other.type_ != type)
        throw KVERR_OBJECT_MISMATCH;
    KVSmartPtr::operator=(other);
    type_ = other.type_;
}

// --- The kinds ------------------------------------------------------------------------------

KVSearchByAuthor::KVSearchByAuthor(const KVText &authors, int contains) : KVSearch(KVSEARCHTYPE_BY_AUTHOR) {
    // The base constructor sets just the type, so there is no body yet and EnsureBody makes one
    // here. The other value-taking constructors work the same way.
    KVSearchByAuthorBody *b = EnsureBody<KVSearchByAuthorBody>();
    b->authors = KVTextEntries(authors);
    b->contains = contains;
}
KVText KVSearchByAuthor::GetAuthorList() const {
    return KVMakeText(Checked<KVSearchByAuthorBody>()->authors);
}
// Replaces the whole list rather than adding to it; a null text leaves it empty. The body is
// changed in place, so handles that share it through assignment see the new list too.
KVSTATUS KVSearchByAuthor::SetAuthorList(const KVText &authors) {
    EnsureBody<KVSearchByAuthorBody>()->authors = KVTextEntries(authors);
    return KVNOERROR;
}
int KVSearchByAuthor::GetContains() const {
    return Checked<KVSearchByAuthorBody>()->contains;
}
void KVSearchByAuthor::SetContains(int contains) {
    EnsureBody<KVSearchByAuthorBody>()->contains = contains;
}

KVSearchByDate::KVSearchByDate(int isDateCreated, KVSEARCHDATECOND condition, const KVDatetime &date1,
                               const KVDatetime &date2, unsigned long days)
    : KVSearch(KVSEARCHTYPE_BY_DATE) {
    // Both dates and the day count are stored whatever the condition is, so a later
    // SetDateCondition finds the earlier values still there.
    KVSearchByDateBody *b = EnsureBody<KVSearchByDateBody>();
    b->created = isDateCreated;
    b->condition = condition;
    b->date1 = date1;
    b->date2 = date2;
    b->days = days;
}
int KVSearchByDate::GetIsDateCreated() {
    return Checked<KVSearchByDateBody>()->created;
}
void KVSearchByDate::SetIsDateCreated(int created) {
    EnsureBody<KVSearchByDateBody>()->created = created;
}
KVSEARCHDATECOND KVSearchByDate::GetDateCondition() const {
    return Checked<KVSearchByDateBody>()->condition;
}
KVSTATUS KVSearchByDate::SetDateCondition(KVSEARCHDATECOND condition) {
    EnsureBody<KVSearchByDateBody>()->condition = condition;
    return KVNOERROR;
}
KVDatetime KVSearchByDate::GetDate1() const {
    return Checked<KVSearchByDateBody>()->date1;
}
KVDatetime KVSearchByDate::GetDate2() const {
    return Checked<KVSearchByDateBody>()->date2;
}
KVSTATUS KVSearchByDate::SetDate1(const KVDatetime &date) {
    EnsureBody<KVSearchByDateBody>()->date1 = date;
    return KVNOERROR;
}
KVSTATUS KVSearchByDate::SetDate2(const KVDatetime &date) {
    EnsureBody<KVSearchByDateBody>()->date2 = date;
    return KVNOERROR;
}
unsigned long KVSearchByDate::GetNumberOfDays() const {
    return Checked<KVSearchByDateBody>()->days;
}
KVSTATUS KVSearchByDate::SetNumberOfDays(unsigned long days) {
    EnsureBody<KVSearchByDateBody>()->days = days;
    return KVNOERROR;
}

KVSearchByTextInField::KVSearchByTextInField(int contains, const KVString &field, const KVString &text)
    : KVSearch(KVSEARCHTYPE_BY_TEXT_IN_FIELD) {
    // The parameter order differs from the other field criteria: contains comes first here, ahead
    // of the field name.
    KVSearchByTextInFieldBody *b = EnsureBody<KVSearchByTextInFieldBody>();
    b->field = field;
    b->text = text;
    b->contains = contains;
}
int KVSearchByTextInField::GetContains() const {
    return Checked<KVSearchByTextInFieldBody>()->contains;
}
void KVSearchByTextInField::SetContains(int contains) {
    EnsureBody<KVSearchByTextInFieldBody>()->contains = contains;
}
KVString KVSearchByTextInField::GetFieldName() const {
    return Checked<KVSearchByTextInFieldBody>()->field;
}
KVSTATUS KVSearchByTextInField::SetFieldName(const KVString &name) {
    EnsureBody<KVSearchByTextInFieldBody>()->field = name;
    return KVNOERROR;
}
KVString KVSearchByTextInField::GetSearchString() const {
    return Checked<KVSearchByTextInFieldBody>()->text;
}
KVSTATUS KVSearchByTextInField::SetSearchString(const KVString &text) {
    EnsureBody<KVSearchByTextInFieldBody>()->text = text;
    return KVNOERROR;
}

KVSearchByNumberInField::KVSearchByNumberInField(const KVString &field, KVSEARCHNUMBERCOND condition,
                                                 const double &number1, const double &number2)
    : KVSearch(KVSEARCHTYPE_BY_NUMBER_IN_FIELD) {
    KVSearchByNumberInFieldBody *b = EnsureBody<KVSearchByNumberInFieldBody>();
    b->field = field;
    b->condition = condition;
    b->number1 = number1;
    b->number2 = number2;
}
KVString KVSearchByNumberInField::GetFieldName() const {
    return Checked<KVSearchByNumberInFieldBody>()->field;
}
KVSTATUS KVSearchByNumberInField::SetFieldName(const KVString &name) {
    EnsureBody<KVSearchByNumberInFieldBody>()->field = name;
    return KVNOERROR;
}
KVSEARCHNUMBERCOND KVSearchByNumberInField::GetNumberCondition() const {
    return Checked<KVSearchByNumberInFieldBody>()->condition;
}
// Changes the condition alone; number1 and number2 keep their values, so moving to a two-number
// condition may also call for SetNumber2.
KVSTATUS KVSearchByNumberInField::SetNumberCondition(KVSEARCHNUMBERCOND condition) {
    EnsureBody<KVSearchByNumberInFieldBody>()->condition = condition;
    return KVNOERROR;
}
double KVSearchByNumberInField::GetNumber1() const {
    return Checked<KVSearchByNumberInFieldBody>()->number1;
}
double KVSearchByNumberInField::GetNumber2() const {
    return Checked<KVSearchByNumberInFieldBody>()->number2;
}
KVSTATUS KVSearchByNumberInField::SetNumber1(const double &n) {
    EnsureBody<KVSearchByNumberInFieldBody>()->number1 = n;
    return KVNOERROR;
}
KVSTATUS KVSearchByNumberInField::SetNumber2(const double &n) {
    EnsureBody<KVSearchByNumberInFieldBody>()->number2 = n;
    return KVNOERROR;
}

KVSearchByDateInField::KVSearchByDateInField(const KVString &field, KVSEARCHDATECOND condition,
                                             const KVDatetime &date1, const KVDatetime &date2)
    : KVSearch(KVSEARCHTYPE_BY_DATE_IN_FIELD) {
    KVSearchByDateInFieldBody *b = EnsureBody<KVSearchByDateInFieldBody>();
    b->field = field;
    b->condition = condition;
    b->date1 = date1;
    b->date2 = date2;
    // The constructor takes no day count, so a caller who needs one sets it afterwards with
    // SetNumberOfDays.
    b->days = 0;
}
KVString KVSearchByDateInField::GetFieldName() const {
    return Checked<KVSearchByDateInFieldBody>()->field;
}
KVSTATUS KVSearchByDateInField::SetFieldName(const KVString &name) {
    EnsureBody<KVSearchByDateInFieldBody>()->field = name;
    return KVNOERROR;
}
KVSEARCHDATECOND KVSearchByDateInField::GetDateCondition() const {
    return Checked<KVSearchByDateInFieldBody>()->condition;
}
KVSTATUS KVSearchByDateInField::SetDateCondition(KVSEARCHDATECOND condition) {
    EnsureBody<KVSearchByDateInFieldBody>()->condition = condition;
    return KVNOERROR;
}
KVDatetime KVSearchByDateInField::GetDate1() const {
    return Checked<KVSearchByDateInFieldBody>()->date1;
}
KVDatetime KVSearchByDateInField::GetDate2() const {
    return Checked<KVSearchByDateInFieldBody>()->date2;
}
KVSTATUS KVSearchByDateInField::SetDate1(const KVDatetime &date) {
    EnsureBody<KVSearchByDateInFieldBody>()->date1 = date;
    return KVNOERROR;
}
KVSTATUS KVSearchByDateInField::SetDate2(const KVDatetime &date) {
    EnsureBody<KVSearchByDateInFieldBody>()->date2 = date;
    return KVNOERROR;
}
unsigned long KVSearchByDateInField::GetNumberOfDays() const {
    return Checked<KVSearchByDateInFieldBody>()->days;
}
KVSTATUS KVSearchByDateInField::SetNumberOfDays(unsigned long days) {
    EnsureBody<KVSearchByDateInFieldBody>()->days = days;
    return KVNOERROR;
}

KVSearchByFieldsInForm::KVSearchByFieldsInForm(const KVString &form, const KVText &names,
                                               const KVText &values)
    : KVSearch(KVSEARCHTYPE_BY_FIELDS_IN_FORM) {
    KVSearchByFieldsInFormBody *b = EnsureBody<KVSearchByFieldsInFormBody>();
    b->form = form;
    // The names decide the length of both lists. With 3 names and 2 values, the third value
    // becomes an empty string; with 3 names and 5 values, the last two values are dropped. Names
    // are taken as given, without the duplicate lookup that SetField does.
    b->names = KVTextEntries(names);
    b->values = KVTextEntries(values);
    // The lists stay parallel: a name without a value has an empty one.
    b->values.resize(b->names.size());
}
KVString KVSearchByFieldsInForm::GetFormName() const {
    return Checked<KVSearchByFieldsInFormBody>()->form;
}
KVSTATUS KVSearchByFieldsInForm::SetFormName(const KVString &form) {
    EnsureBody<KVSearchByFieldsInFormBody>()->form = form;
    return KVNOERROR;
}
KVText KVSearchByFieldsInForm::GetFieldNames() const {
    const KVSearchByFieldsInFormBody *b = Checked<KVSearchByFieldsInFormBody>();
    // With no conditions the result is a default-constructed KVText, not one built by KVMakeText
    // as in the other list getters.
    return b->names.empty() ? KVText() : KVMakeText(b->names);
}

namespace {

// Field names match without case, as item names do.
size_t FindField(const std::vector<KVString> &names, const KVString &field) {
    // A linear scan that returns the first match, or names.size() when there is none, so callers
    // must compare the result with the size before using it as an index.
    for (size_t i = 0; i < names.size(); ++i) {
        // Lowercases copies, so the stored name keeps the case it was given.
        KVString a = names[i], b = field;
        a.ToLower();
        b.ToLower();
        // Comparing the lengths first keeps memcmp inside both buffers and stops a prefix from
        // matching: "Total" matches "TOTAL" but not "TotalDue".
        if (a.GetByteCount() == b.GetByteCount() &&
            std::memcmp(a.GetBuf(), b.GetBuf(), a.GetByteCount()) == 0)
            return i;
    }
    return names.size();
}

} // namespace

KVSTATUS KVSearchByFieldsInForm::SetField(const KVString &field, const KVString &value) {
    // A condition names its field and the text to match.
    if (field.GetByteCount() == 0 || value.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Reached after the parameter checks, so a rejected call does not give an empty handle a body.
    KVSearchByFieldsInFormBody *b = EnsureBody<KVSearchByFieldsInFormBody>();
    const size_t i = FindField(b->names, field);
    if (i < b->names.size()) {
        // The stored name is left alone: setting "TOTAL" where "Total" exists changes the value
        // and keeps the spelling "Total".
        b->values[i] = value;
    } else {
        // Name and value are added together, since the index found in names is used directly on
        // values.
        b->names.push_back(field);
        b->values.push_back(value);
    }
    return KVNOERROR;
}
KVSTATUS KVSearchByFieldsInForm::RemoveField(const KVString &field) {
    KVSearchByFieldsInFormBody *b = EnsureBody<KVSearchByFieldsInFormBody>();
    // A field without a condition has nothing to remove.
    const size_t i = FindField(b->names, field);
    if (i < b->names.size()) {
        // The same position goes from both vectors, or later names would pair with the wrong
        // values. Removing "b" from A, B, C finds index 1 and leaves A, C with their own values.
        // If the constructor was given a name twice, one call removes just the first.
        b->names.erase(b->names.begin() + static_cast<long>(i));
        b->values.erase(b->values.begin() + static_cast<long>(i));
    }
    return KVNOERROR;
}
// Uses EnsureBody although it only reads, so a handle without a body gets a default one and the
// answer is KVERR_NOT_FOUND. The output is written on success alone.
KVSTATUS KVSearchByFieldsInForm::GetFieldSearchString(const KVString &field, KVString *value) {
    if (value == nullptr || field.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // One condition asked for by its field's name: none is an error.
    const KVSearchByFieldsInFormBody *b = EnsureBody<KVSearchByFieldsInFormBody>();
    const size_t i = FindField(b->names, field);
    if (i == b->names.size())
        return KVReturnError(KVERR_NOT_FOUND);
    *value = b->values[i];
    return KVNOERROR;
}

KVSearchInFolder::KVSearchInFolder(const KVString &folder) : KVSearch(KVSEARCHTYPE_IN_FOLDER) {
    EnsureBody<KVSearchInFolderBody>()->folder = folder;
}
KVString KVSearchInFolder::GetFolderName() const {
    return Checked<KVSearchInFolderBody>()->folder;
}
KVSTATUS KVSearchInFolder::SetFolderName(const KVString &folder) {
    EnsureBody<KVSearchInFolderBody>()->folder = folder;
    return KVNOERROR;
}

KVSearchByFormUsed::KVSearchByFormUsed(const KVText &forms) : KVSearch(KVSEARCHTYPE_BY_FORM_USED) {
    EnsureBody<KVSearchByFormUsedBody>()->forms = KVTextEntries(forms);
}
KVText KVSearchByFormUsed::GetFormNames() const {
    return KVMakeText(Checked<KVSearchByFormUsedBody>()->forms);
}
// Replaces the earlier form names; duplicates and order are kept as given.
KVSTATUS KVSearchByFormUsed::SetFormNames(const KVText &forms) {
    EnsureBody<KVSearchByFormUsedBody>()->forms = KVTextEntries(forms);
    return KVNOERROR;
}

KVSearchByTextTerms::KVSearchByTextTerms(int isAny, const KVText &terms)
    : KVSearch(KVSEARCHTYPE_BY_TEXT_TERMS) {
    KVSearchByTextTermsBody *b = EnsureBody<KVSearchByTextTermsBody>();
    // The terms are stored as separate strings in their given order, and isAny is kept beside them
    // without being interpreted here.
    b->terms = KVTextEntries(terms);
    b->isAny = isAny;
}
int KVSearchByTextTerms::GetIsAny() const {
    return Checked<KVSearchByTextTermsBody>()->isAny;
}
void KVSearchByTextTerms::SetIsAny(int isAny) {
    EnsureBody<KVSearchByTextTermsBody>()->isAny = isAny;
}
KVText KVSearchByTextTerms::GetSearchStrings() const {
    return KVMakeText(Checked<KVSearchByTextTermsBody>()->terms);
}
KVSTATUS KVSearchByTextTerms::SetSearchStrings(const KVText &terms) {
    EnsureBody<KVSearchByTextTermsBody>()->terms = KVTextEntries(terms);
    return KVNOERROR;
}

KVSearchByPlainText::KVSearchByPlainText(const KVString &text) : KVSearch(KVSEARCHTYPE_BY_PLAIN_TEXT) {
    EnsureBody<KVSearchByPlainTextBody>()->text = text;
}
KVString KVSearchByPlainText::GetSearchString() const {
    return Checked<KVSearchByPlainTextBody>()->text;
}
KVSTATUS KVSearchByPlainText::SetSearchString(const KVString &text) {
    EnsureBody<KVSearchByPlainTextBody>()->text = text;
    return KVNOERROR;
}

// --- The list -------------------------------------------------------------------------------

KVSearch &KVSearchesBody::operator[](unsigned long index) {
    // Valid indexes run from 0 to size - 1, so with 3 entries index 3 throws. The result refers to
    // the slot itself and goes stale once the list reallocates, inserts or deletes before it.
    if (index >= entries_.size())
        throw KVERR_SUBSCRIPT_OUT_OF_RANGE;
    return entries_[index];
}

KVSearchesBody::KVSearchesBody() {
    // Asking for 0 slots still reserves (0 / 10 + 1) * 10 = 10.
    if (ReallocateArray(0) != KVNOERROR)
        throw KVSTATUS(KVERR_NO_MEMORY);
}

KVSTATUS KVSearchesBody::ReallocateArray(unsigned long needed) {
    // Never plans for fewer slots than there are entries: needed 3 with 12 entries gives 12, which
    // rounds to (12 / 10 + 1) * 10 = 20. An exact multiple also moves up a step, so 10 gives 20.
    const size_t want = std::max<size_t>(needed, entries_.size());
    try {
        // The new storage is filled apart and swapped in last, so a bad_alloc on the way leaves
        // entries_ untouched. References to the old slots are invalid after the swap.
        std::vector<KVSearch> slots;
        slots.reserve((want / 10 + 1) * 10);
        slots.insert(slots.end(), entries_.begin(), entries_.end());
        entries_.swap(slots);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVSearchesBody::Insert(unsigned long index, const KVSearch &search) {
    // An index past the end means append: with 4 entries, index 9 becomes 4.
    const size_t at = index > entries_.size() ? entries_.size() : index;
    // Grows in steps of ten slots, always keeping one spare.
    if (entries_.size() + 1 > entries_.capacity())
        if (KVSTATUS status = ReallocateArray(static_cast<unsigned long>(entries_.size() + 1)))
            return status;
    entries_.insert(entries_.begin() + static_cast<long>(at), search);
    return KVNOERROR;
}

KVSTATUS KVSearchesBody::Delete(unsigned long index, unsigned long count) {
    // An index equal to the size is accepted and deletes nothing. This check also keeps the
    // subtraction below from wrapping around.
    if (index > entries_.size())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVSTATUS result = KVNOERROR;
    // Too large a count is cut to what is left and reported as a warning, with the deletion still
    // done. With 5 entries, index 3 and count 4, entries 3 and 4 go and the result is
    // KVWARN_END_OF_DATA.
    if (count > entries_.size() - index) {
        count = static_cast<unsigned long>(entries_.size() - index);
        result = KVWARN_END_OF_DATA;
    }
    entries_.erase(entries_.begin() + static_cast<long>(index),
                   entries_.begin() + static_cast<long>(index + count));
    return result;
}

KVSTATUS KVSearchesBody::CopyBody(const KVSearchesBody *source) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Emptied first so that the reallocation carries nothing over and the slot count follows the
    // source: 12 entries give 20 slots.
    entries_.clear();
    if (KVSTATUS status = ReallocateArray(static_cast<unsigned long>(source->entries_.size())))
        return status;
    // Copies handles, so both lists refer to the same criteria while their order and length can
    // change independently.
    entries_.insert(entries_.end(), source->entries_.begin(), source->entries_.end());
    return KVNOERROR;
}

KVSearches::KVSearches(const KVSearches &other) : KVSmartPtr() {
    other.CheckBody();
    CreateBody(other.GetSearchesBody());
}

KVSearches::KVSearches(KVSearchesBody *body) : KVSmartPtr() {
    // The given body serves as a source of entries and is not adopted as this list's body; null
    // gives an empty list.
    CreateBody(body);
}

KVSearches &KVSearches::operator=(const KVSearches &other) {
    if (this != &other) {
        other.CheckBody();
        CreateBody(static_cast<KVSearchesBody *>(other.body_));
    }
    return *this;
}

void KVSearches::CreateBody(KVSearchesBody *from) {
    // Checked before the handle changes, so a body of another class throws and leaves the current
    // list in place.
    if (from != nullptr && from->GetClassID() != KVCLASSID_SearchesBody)
        throw KVERR_INVALID_CONVERSION;
    // Made before the old body is let go, so a failed allocation leaves the handle as it was.
    KVSearchesBody *body = new KVSearchesBody();
    // Keep the source alive across the release of our old body (it may be it).
    KVSearches hold;
    if (from != nullptr)
        hold.KVSmartPtr::operator=(from);
    KVSmartPtr::operator=(body);
    if (from != nullptr)
        body->CopyBody(from);
}

KVSearch KVSearches::operator[](unsigned long index) const {
    // Returns a copy of the entry's handle. Assigning it to a kind's handle shares the criterion,
    // so setters there reach the list; constructing a kind from it clones the body, and edits then
    // stay outside the list.
    return (*GetSearchesBody())[index];
}

KVSTATUS KVSearches::Append(const KVSearch &search) {
    // The first addition to a null handle creates the list; Insert does the same, while Delete
    // reports KVERR_OBJECT_NOT_INITIALIZED.
    if (body_ == nullptr)
        CreateBody(nullptr);
    return GetSearchesBody()->Append(search);
}

KVSTATUS KVSearches::Insert(unsigned long index, const KVSearch &search) {
    if (body_ == nullptr)
        CreateBody(nullptr);
    return GetSearchesBody()->Insert(index, search);
}

KVSTATUS KVSearches::Delete(unsigned long index, unsigned long count) {
    if (body_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetSearchesBody()->Delete(index, count);
}

unsigned long KVSearches::GetCount() const {
    return GetSearchesBody()->GetCount();
}

KVSearchesBody *KVSearches::GetSearchesBody() const {
    // Runs before the cast, so operator[] and GetCount pass through this check without repeating
    // it.
    CheckBody();
    return static_cast<KVSearchesBody *>(body_);
}
