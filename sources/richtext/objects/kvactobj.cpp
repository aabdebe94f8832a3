// Active objects: parameters, storage links, the object body over its
// hotspot record, the handle and the reader of a stored object.
#include "kvapi/richtext/objects/kvactobj.h"

#include <cstring>
#include <memory>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvpicrec.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtjava.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// Makes a string from length raw bytes that need no terminator. A zero length gives the null
// string, which Bytes counts as 0, so an empty field is written back with length 0.
KVString FromBytes(const uint8_t *bytes, uint32_t length) {
    if (length == 0)
        return KVString();
    return KVString(reinterpret_cast<const int *>(bytes), length);
}

// Appends raw bytes at the end of the record. Strings go through here without a terminator, so
// their length must already stand in a fixed part written before them.
void AppendBytes(std::vector<uint8_t> *record, const void *bytes, uint32_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    record->insert(record->end(), p, p + length);
}

// Appends one fixed structure in its stored form, whose length is ODSLength and not sizeof.
template <class Fixed> void AppendFixed(std::vector<uint8_t> *record, uint16_t type, const Fixed &fixed) {
    // The position is kept as an index, because the resize may move the buffer and a pointer taken
    // before it would dangle.
    const size_t at = record->size();
    record->resize(at + ODSLength(type));
    void *p = record->data() + at;
    ODSWriteMemory(&p, type, &fixed, 1);
}

// Reads one fixed structure at *offset and moves the offset past it. When too few bytes are left
// it returns false and leaves both the offset and the structure alone.
template <class Fixed>
bool ReadFixed(const uint8_t *bytes, uint32_t size, uint32_t *offset, uint16_t type, Fixed *fixed) {
    const uint32_t length = ODSLength(type);
    // The offset is compared first, so the unsigned subtraction cannot wrap: with size 10 and
    // offset 12 the difference would be a huge number and the length test would pass.
    if (*offset > size || size - *offset < length)
        return false;
    // ODSReadMemory wants a non-const pointer and advances it. It advances only this local one, so
    // the caller's offset is moved separately below.
    void *p = const_cast<uint8_t *>(bytes + *offset);
    ODSReadMemory(&p, type, fixed, 1);
    *offset += length;
    return true;
}

// Length of a string in bytes, not characters, because the stored length words count bytes. A null
// string counts as 0.
uint32_t Bytes(const KVString &text) {
    return text.IsNull() ? 0 : text.GetBufLength();
}

// Reads count entries of a list one after another (readOne reads one and
// keeps it); the first failure ends the reading.
template <class ReadOne> KVSTATUS ReadEntries(uint32_t count, ReadOne readOne) {
    KVSTATUS status = KVNOERROR;
    // A count of 0 succeeds without a call. Entries kept before a failure stay in the target,
    // which is why ParseODSData reads into local lists first.
    for (uint32_t i = 0; status == KVNOERROR && i < count; ++i)
        status = readOne();
    return status;
}
} // namespace

// --- Parameter ---------------------------------------------------------------------------------

KVActiveObjectParameterBody::KVActiveObjectParameterBody() = default;

KVActiveObjectParameterBody::KVActiveObjectParameterBody(const KVString &name) {
    SetParameterName(name);
}

// The base is built anew rather than copied, so nothing of the other's KVBody part carries over.
// The assignment does the rest and throws when the source has no name yet.
KVActiveObjectParameterBody::KVActiveObjectParameterBody(const KVActiveObjectParameterBody &other)
    : KVBody() {
    *this = other;
}

KVActiveObjectParameterBody &
KVActiveObjectParameterBody::operator=(const KVActiveObjectParameterBody &other) {
    if (this == &other)
        return *this;
    // Checked before the first field is assigned, so a source without a name throws and leaves
    // this parameter as it was.
    other.Check();
    nameLength_ = other.nameLength_;
    name_ = other.name_;
    formula_ = other.formula_;
    value_ = other.value_;
    code_ = other.code_;
    return *this;
}

// A nameLength_ of 0 marks a parameter as uninitialized. The value getters and setters call this
// first, so the name has to be set before the value, and a missing name throws even from methods
// that otherwise return a status.
void KVActiveObjectParameterBody::Check() const {
    if (nameLength_ == 0)
        throw KVSTATUS(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
}

// Must equal the number of bytes AppendTo writes, since RewriteHotspotRecord compares the total
// with the record it made. The 1 is the equals sign between name and string value; a formula
// follows its name without one.
uint32_t KVActiveObjectParameterBody::GetSize() const {
    return ODSLength(ODS_CDACTIVEOBJECTPARAM) + Bytes(name_) +
           (formula_ ? code_.GetCodeLength() : 1 + Bytes(value_));
}

// Throws when the parameter holds a formula, whereas GetValueFormula returns a status for the
// opposite case, since a string result leaves no room for one.
KVString KVActiveObjectParameterBody::GetValueString() const {
    Check();
    if (formula_)
        throw KVSTATUS(KVERR_FIELD_CONTAINS_FORMULA);
    return value_;
}

// The kind of value is tested before the pointer, so a string parameter reports
// KVERR_FIELD_CONTAINS_STRING even for a null formula pointer.
KVSTATUS KVActiveObjectParameterBody::GetValueFormula(KVFormula *formula) const {
    Check();
    if (!formula_)
        return KVReturnError(KVERR_FIELD_CONTAINS_STRING);
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = code_;
    return KVNOERROR;
}

KVSTATUS KVActiveObjectParameterBody::SetParameterName(const KVString &name) {
    // The length is tested before anything is stored, so a refused name leaves the former one in
    // place.
    if (Bytes(name) > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER); // the length word holds 16 bits
    name_ = name;
    // Kept in step with name_. An empty name sets it to 0, which makes the parameter uninitialized
    // again for Check.
    nameLength_ = static_cast<uint16_t>(Bytes(name));
    return KVNOERROR;
}

// A parameter holds either a string or a formula. Setting one clears the other and flips formula_,
// the flag that GetSize and AppendTo go by.
KVSTATUS KVActiveObjectParameterBody::SetValueString(const KVString &value) {
    Check();
    value_ = value;
    formula_ = 0;
    code_ = KVFormula();
    return KVNOERROR;
}

KVSTATUS KVActiveObjectParameterBody::SetValueFormula(const KVFormula &formula) {
    Check();
    code_ = formula;
    formula_ = 1;
    value_ = KVString();
    return KVNOERROR;
}

// Appends the fixed part, the name and the value. For the name color and the value red the Length
// word is 5 + 1 + 3 = 9 and FormulaLength is 0; for a formula, Length covers the name alone and
// the code is counted in FormulaLength.
KVSTATUS KVActiveObjectParameterBody::AppendTo(std::vector<uint8_t> *record) const {
    Check();
    CDACTIVEOBJECTPARAM fixed = {};
    const uint32_t name = Bytes(name_);
    const uint32_t text = formula_ ? name : name + 1 + Bytes(value_);
    const uint32_t code = formula_ ? code_.GetCodeLength() : 0;
    // Both sums are made in 32 bits and tested before the casts to WORD. Nothing has been appended
    // yet, so a refused parameter leaves the record as it was.
    if (text > 0xFFFF || code > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    fixed.Length = static_cast<WORD>(text);
    fixed.FormulaLength = static_cast<WORD>(code);
    AppendFixed(record, ODS_CDACTIVEOBJECTPARAM, fixed);
    AppendBytes(record, name_.GetTextPtr(), name);
    if (formula_) {
        AppendBytes(record, code_.GetCode(), code);
    } else {
        // The equals sign is written even for a null value, since Read splits name and value at
        // it.
        record->push_back('=');
        if (!value_.IsNull())
            AppendBytes(record, value_.GetTextPtr(), Bytes(value_));
    }
    return KVNOERROR;
}

// Reads one parameter at *offset into a fresh body. A nonzero FormulaLength is what tells a
// formula from a string value; the fixed part is read for nothing else but the two lengths.
KVSTATUS KVActiveObjectParameterBody::Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                                           KVActiveObjectParameterBody *into) {
    CDACTIVEOBJECTPARAM fixed;
    // ReadFixed runs first, because its success puts the offset within size and so keeps the
    // subtraction from wrapping. The sum of the two 16-bit lengths is made in 32 bits and cannot
    // overflow.
    if (!ReadFixed(bytes, size, offset, ODS_CDACTIVEOBJECTPARAM, &fixed) ||
        size - *offset < uint32_t(fixed.Length) + fixed.FormulaLength)
        return KVERR_INVALID_RICHTEXT;
    const uint8_t *text = bytes + *offset;
    *offset += fixed.Length;
    // The target stays without a name here, and the list reader turns that into
    // KVERR_INVALID_RICHTEXT.
    if (fixed.Length == 0)
        return KVNOERROR; // an uninitialized parameter
    into->nameLength_ = fixed.Length;
    if (fixed.FormulaLength != 0) {
        into->name_ = FromBytes(text, fixed.Length);
        into->code_ = KVFormula(reinterpret_cast<const char *>(bytes + *offset), fixed.FormulaLength, 0);
        into->formula_ = 1;
        *offset += fixed.FormulaLength;
        return KVNOERROR;
    }
    // The text has no terminator, so the search is bounded by its length. The first equals sign
    // splits it and later ones belong to the value: a=b=c gives the name a and the value b=c.
    const uint8_t *equals = static_cast<const uint8_t *>(std::memchr(text, '=', fixed.Length));
    if (equals == nullptr) {
        // Text without an equals sign serves as both name and value, so a stored x is written back
        // as x=x when the record is rebuilt.
        into->name_ = into->value_ = FromBytes(text, fixed.Length);
    } else {
        into->name_ = FromBytes(text, static_cast<uint32_t>(equals - text));
        into->value_ = FromBytes(equals + 1, static_cast<uint32_t>(text + fixed.Length - equals - 1));
    }
    // The length is taken from the name alone, not from name and value together. For text such as
    // =v the name is empty and the full length is kept, so Check still passes; the list reader
    // then refuses it for its null name.
    into->nameLength_ = static_cast<uint16_t>(Bytes(into->name_) == 0 ? fixed.Length : Bytes(into->name_));
    return KVNOERROR;
}

KVActiveObjectParameter::KVActiveObjectParameter(const KVString &name)
    : KVSmartPtr(new KVActiveObjectParameterBody(name)) {}

// Gives the new handle a body of its own, so a change through one handle does not show in the
// other. A source that is uninitialized throws.
KVActiveObjectParameter::KVActiveObjectParameter(const KVActiveObjectParameter &other) : KVSmartPtr() {
    KVSmartPtr::operator=(new KVActiveObjectParameterBody(*other.GetActiveObjectParameterBody()));
}

KVActiveObjectParameter::KVActiveObjectParameter(KVActiveObjectParameterBody *body) : KVSmartPtr() {
    *this = body;
}

// Copies the body instead of sharing it, so the caller keeps its own and may pass the address of a
// local one. Null gives a fresh parameter without a name.
KVActiveObjectParameter &KVActiveObjectParameter::operator=(KVActiveObjectParameterBody *body) {
    if (body != nullptr && body == GetBody())
        return *this;
    // The class is tested before the copy, because GetActiveObjectParameterBody later casts the
    // held body without a further test.
    if (body != nullptr && body->GetClassID() != KVCLASSID_ActiveObjectParameterBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVSmartPtr::operator=(body != nullptr ? new KVActiveObjectParameterBody(*body)
                                          : new KVActiveObjectParameterBody());
    return *this;
}

KVActiveObjectParameter &KVActiveObjectParameter::operator=(const KVActiveObjectParameter &other) {
    // Assigning a handle to itself is skipped, as it would only replace the body by an equal copy.
    if (this != &other)
        KVSmartPtr::operator=(new KVActiveObjectParameterBody(*other.GetActiveObjectParameterBody()));
    return *this;
}

KVActiveObjectParameterBody *KVActiveObjectParameter::GetActiveObjectParameterBody() const {
    CheckBody();
    return static_cast<KVActiveObjectParameterBody *>(GetBody());
}

// The handle methods that return a status report a missing body that way. The body's own Check
// still throws when the body is there but has no name.
KVSTATUS KVActiveObjectParameter::GetValueFormula(KVFormula *formula) const {
    KVSTATUS status = CheckBodyStatus();
    return status != KVNOERROR ? status : GetActiveObjectParameterBody()->GetValueFormula(formula);
}

KVSTATUS KVActiveObjectParameter::SetParameterName(const KVString &name) {
    KVSTATUS status = CheckBodyStatus();
    return status != KVNOERROR ? status : GetActiveObjectParameterBody()->SetParameterName(name);
}

KVSTATUS KVActiveObjectParameter::SetValueString(const KVString &value) {
    KVSTATUS status = CheckBodyStatus();
    return status != KVNOERROR ? status : GetActiveObjectParameterBody()->SetValueString(value);
}

KVSTATUS KVActiveObjectParameter::SetValueFormula(const KVFormula &formula) {
    KVSTATUS status = CheckBodyStatus();
    return status != KVNOERROR ? status : GetActiveObjectParameterBody()->SetValueFormula(formula);
}

// --- Parameter list ----------------------------------------------------------------------------

KVActiveObjectParametersBody::KVActiveObjectParametersBody(const KVActiveObjectParametersBody &other)
    : KVBody(), entries_(other.entries_) {} // each entry copies its body

// Returns the stored entry itself, so changes through it alter the list. A later Insert or Delete
// may leave the reference dangling.
KVActiveObjectParameter &KVActiveObjectParametersBody::operator[](unsigned long index) {
    if (index >= entries_.size())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return entries_[index];
}

// An index equal to the count is valid for Insert and means the end, which also makes this work on
// an empty list.
KVSTATUS KVActiveObjectParametersBody::Append(const KVActiveObjectParameter &parameter) {
    return Insert(GetCount(), parameter);
}

KVSTATUS KVActiveObjectParametersBody::Insert(unsigned long index, const KVActiveObjectParameter &parameter) {
    if (index > entries_.size())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    if (parameter.GetClassID() != KVCLASSID_ActiveObjectParameter)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    // The copy is made before any entry moves. An uninitialized parameter therefore throws with
    // the list unchanged, and the argument may itself be an entry of this list.
    entries_.insert(entries_.begin() + index, KVActiveObjectParameter(parameter)); // a copy, checked
    return KVNOERROR;
}

// Builds the parameter in a local handle first, so the list is touched only once name and value
// are in place. An empty name throws from SetValueString.
KVSTATUS KVActiveObjectParametersBody::CreateStringParameter(const KVString &name, const KVString &value) {
    KVActiveObjectParameter parameter(name);
    KVSTATUS status = parameter.SetValueString(value);
    return status != KVNOERROR ? status : Append(parameter);
}

KVSTATUS KVActiveObjectParametersBody::CreateFormulaParameter(const KVString &name,
                                                              const KVFormula &formula) {
    KVActiveObjectParameter parameter(name);
    KVSTATUS status = parameter.SetValueFormula(formula);
    return status != KVNOERROR ? status : Append(parameter);
}

KVSTATUS KVActiveObjectParametersBody::Delete(unsigned long index, unsigned long count) {
    if (index >= entries_.size())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // The index is known to be below the size here, so the subtraction cannot wrap, and comparing
    // with the rest avoids an overflow of index + count. With 5 entries and index 3, a count of 2
    // passes and 3 is refused; a count of 0 deletes nothing.
    if (count > entries_.size() - index)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    entries_.erase(entries_.begin() + index, entries_.begin() + index + count);
    return KVNOERROR;
}

// Sums the stored sizes for ComputeHeaderLengths, so it has to agree with what AppendTo writes for
// the same entries.
uint32_t KVActiveObjectParametersBody::GetSize() const {
    uint32_t size = 0;
    for (const KVActiveObjectParameter &p : entries_)
        size += p.GetActiveObjectParameterBody()->GetSize();
    return size;
}

// Stops at the first entry that fails and leaves the bytes of the earlier ones in the record.
// RewriteHotspotRecord then drops its whole buffer.
KVSTATUS KVActiveObjectParametersBody::AppendTo(std::vector<uint8_t> *record) const {
    for (const KVActiveObjectParameter &p : entries_) {
        KVSTATUS status = p.GetActiveObjectParameterBody()->AppendTo(record);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVActiveObjectParametersBody::Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                                            uint32_t count, KVActiveObjectParametersBody *into) {
    return ReadEntries(count, [&] {
        // A new body for each entry, because Read sets only the fields it finds and would
        // otherwise leave parts of the entry before.
        KVActiveObjectParameterBody read;
        KVSTATUS status = KVActiveObjectParameterBody::Read(bytes, size, offset, &read);
        // A stored parameter without a name could be neither kept nor
        // written back.
        if (status == KVNOERROR && (read.GetSize() == 0 || read.GetParameterName().IsNull()))
            status = KVERR_INVALID_RICHTEXT;
        // The handle made from the pointer copies the body, so the entry does not refer to this
        // local after the lambda returns.
        if (status == KVNOERROR)
            into->entries_.push_back(KVActiveObjectParameter(&read));
        return status;
    });
}

KVActiveObjectParameters::KVActiveObjectParameters() : KVSmartPtr(new KVActiveObjectParametersBody()) {}

// The copy has its own body with its own entries. GetActiveObjectParameters relies on this to hand
// out a list that is independent of the object.
KVActiveObjectParameters::KVActiveObjectParameters(const KVActiveObjectParameters &other) : KVSmartPtr() {
    KVSmartPtr::operator=(new KVActiveObjectParametersBody(*other.GetActiveObjectParametersBody()));
}

KVActiveObjectParameters::KVActiveObjectParameters(KVActiveObjectParametersBody *body) : KVSmartPtr() {
    *this = body;
}

// Takes a copy of the body; null gives an empty list, not an empty handle. A body of another class
// is refused, since the accessor casts without looking.
KVActiveObjectParameters &KVActiveObjectParameters::operator=(KVActiveObjectParametersBody *body) {
    if (body != nullptr && body == GetBody())
        return *this;
    if (body != nullptr && body->GetClassID() != KVCLASSID_ActiveObjectParametersBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVSmartPtr::operator=(body != nullptr ? new KVActiveObjectParametersBody(*body)
                                          : new KVActiveObjectParametersBody());
    return *this;
}

KVActiveObjectParameters &KVActiveObjectParameters::operator=(const KVActiveObjectParameters &other) {
    if (this != &other)
        KVSmartPtr::operator=(new KVActiveObjectParametersBody(*other.GetActiveObjectParametersBody()));
    return *this;
}

KVActiveObjectParametersBody *KVActiveObjectParameters::GetActiveObjectParametersBody() const {
    CheckBody();
    return static_cast<KVActiveObjectParametersBody *>(GetBody());
}

// Gives a handle without a body an empty list first, so that adding to it works. The expansion
// contains the return, so it has to be the last thing in a method.
#define KV_PARAMETERS_FORWARD(Call)                                                                          \
    if (GetBody() == nullptr)                                                                                \
        KVSmartPtr::operator=(new KVActiveObjectParametersBody());                                           \
    return GetActiveObjectParametersBody()->Call;

KVSTATUS KVActiveObjectParameters::Append(const KVActiveObjectParameter &parameter){
    KV_PARAMETERS_FORWARD(Append(parameter))}

KVSTATUS KVActiveObjectParameters::Insert(unsigned long index, const KVActiveObjectParameter &parameter){
    KV_PARAMETERS_FORWARD(Insert(index, parameter))}

KVSTATUS KVActiveObjectParameters::CreateStringParameter(const KVString &name, const KVString &value){
    KV_PARAMETERS_FORWARD(CreateStringParameter(name, value))}

KVSTATUS KVActiveObjectParameters::CreateFormulaParameter(const KVString &name, const KVFormula &formula){
    KV_PARAMETERS_FORWARD(CreateFormulaParameter(name, formula))}
#undef KV_PARAMETERS_FORWARD

// Does not create a list for a handle without a body, unlike the adding methods: there would be
// nothing to delete, so the missing body is reported.
KVSTATUS KVActiveObjectParameters::Delete(unsigned long index, unsigned long count) {
    KVSTATUS status = CheckBodyStatus();
    return status != KVNOERROR ? status : GetActiveObjectParametersBody()->Delete(index, count);
}

// --- Storage links -----------------------------------------------------------------------------

KVActiveObjectInternalLink::KVActiveObjectInternalLink(const KVString &link) {
    SetLinkString(link);
}

KVActiveObjectInternalLink::KVActiveObjectInternalLink(const KVActiveObjectInternalLink &other)
    : KVFolioClass(), record_(other.record_), link_(other.link_) {}

KVActiveObjectInternalLink &KVActiveObjectInternalLink::operator=(const KVActiveObjectInternalLink &other) {
    record_ = other.record_;
    link_ = other.link_;
    return *this;
}

// Sets the string and the Length word together. GetSize and AppendTo take Length as the byte count
// of link_, so the two must not drift apart.
KVSTATUS KVActiveObjectInternalLink::SetLinkString(const KVString &link) {
    if (Bytes(link) > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    link_ = link;
    record_.Length = static_cast<WORD>(Bytes(link));
    return KVNOERROR;
}

uint32_t KVActiveObjectInternalLink::GetSize() const {
    return ODSLength(ODS_CDACTIVEOBJECTSTORAGELINK) + record_.Length;
}

KVSTATUS KVActiveObjectInternalLink::AppendTo(std::vector<uint8_t> *record) const {
    // The whole fixed part is written as held, so fields of a link that was read and not changed
    // come out as they came in.
    AppendFixed(record, ODS_CDACTIVEOBJECTSTORAGELINK, record_);
    if (record_.Length != 0)
        AppendBytes(record, link_.GetTextPtr(), record_.Length);
    return KVNOERROR;
}

KVSTATUS KVActiveObjectInternalLink::Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                                          KVActiveObjectInternalLink *into) {
    // ReadFixed has to succeed before the second test, both to fill in Length and to bring the
    // offset within size.
    if (!ReadFixed(bytes, size, offset, ODS_CDACTIVEOBJECTSTORAGELINK, &into->record_) ||
        size - *offset < into->record_.Length)
        return KVERR_INVALID_RICHTEXT;
    into->link_ = FromBytes(bytes + *offset, into->record_.Length);
    *offset += into->record_.Length;
    return KVNOERROR;
}

KVActiveObjectInternalLinks::KVActiveObjectInternalLinks(const KVActiveObjectInternalLinks &other)
    : KVFolioClass(), links_(other.links_) {}

KVActiveObjectInternalLinks &
KVActiveObjectInternalLinks::operator=(const KVActiveObjectInternalLinks &other) {
    if (this != &other)
        links_ = other.links_;
    return *this;
}

// The reference is to the stored link and may dangle after a later Insert or Delete.
KVActiveObjectInternalLink &KVActiveObjectInternalLinks::operator[](unsigned long index) {
    if (index >= links_.size())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return links_[index];
}

KVSTATUS KVActiveObjectInternalLinks::Append(const KVActiveObjectInternalLink &link) {
    return Insert(GetCount(), link);
}

KVSTATUS KVActiveObjectInternalLinks::Insert(unsigned long index, const KVActiveObjectInternalLink &link) {
    // An index equal to the count is allowed and appends; a larger one is refused with the list
    // unchanged.
    if (index > links_.size())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    links_.insert(links_.begin() + index, link);
    return KVNOERROR;
}

KVSTATUS KVActiveObjectInternalLinks::Delete(unsigned long index, unsigned long count) {
    if (index >= links_.size())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // Compared with the links left from index on, after index itself was checked, so that neither
    // a wrapped difference nor an overflowing sum can let a bad range through.
    if (count > links_.size() - index)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    links_.erase(links_.begin() + index, links_.begin() + index + count);
    return KVNOERROR;
}

// Returns the lowest index whose link equals the name, so a later duplicate is not found. The
// largest 32-bit value stands for no match and has to be tested before it is used as an index.
uint32_t KVActiveObjectInternalLinks::FindName(const KVString &name) const {
    for (size_t i = 0; i < links_.size(); ++i)
        if (links_[i].GetLinkString() == name)
            return static_cast<uint32_t>(i);
    return 0xFFFFFFFFu;
}

uint32_t KVActiveObjectInternalLinks::GetSize() const {
    uint32_t size = 0;
    for (const KVActiveObjectInternalLink &link : links_)
        size += link.GetSize();
    return size;
}

KVSTATUS KVActiveObjectInternalLinks::Close() {
    links_.clear();
    return KVNOERROR;
}

// Appends to the target as it reads. Unlike a parameter without a name, a link of length 0 is
// accepted.
KVSTATUS KVActiveObjectInternalLinks::Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                                           uint32_t count, KVActiveObjectInternalLinks *into) {
    return ReadEntries(count, [&] {
        KVActiveObjectInternalLink link;
        KVSTATUS status = KVActiveObjectInternalLink::Read(bytes, size, offset, &link);
        if (status == KVNOERROR)
            into->links_.push_back(link);
        return status;
    });
}

// The result of the single append is not looked at, as that method returns KVNOERROR in every
// case.
KVSTATUS KVActiveObjectInternalLinks::AppendTo(std::vector<uint8_t> *record) const {
    for (const KVActiveObjectInternalLink &link : links_)
        link.AppendTo(record);
    return KVNOERROR;
}

// --- The object body ---------------------------------------------------------------------------

KVActiveObjectBody::KVActiveObjectBody(Empty, uint16_t signature) : KVRTElementBody(signature) {
    SetRTType(KVRTTYPE_ACTIVEOBJECT);
}

// Makes a new object: the header fields of its hotspot record, the two bracketing records and the
// closing hotspot end child. The length words are not set here; ComputeHeaderLengths fills them
// when a setter rebuilds the record.
KVActiveObjectBody::KVActiveObjectBody(uint16_t signature) : KVActiveObjectBody(Empty(), signature) {
    hotspot_.Header.Signature = SIG_CD_HOTSPOTBEGIN;
    hotspot_.Type = KVACTIVEOBJECT_HOTSPOT_TYPE;
    hotspot_.Flags = 9;
    KVSTATUS status = SetBeginRecord(uint16_t(SIG_CD_HOTSPOTBEGIN));
    if (status == KVNOERROR)
        status = SetEndRecord(uint16_t(SIG_CD_HOTSPOTEND));
    // The hotspot end record, the last child.
    const uint8_t end[2] = {SIG_CD_HOTSPOTEND, 2};
    // Owned here until AppendChild has taken it, so a failure on the way frees it. The release at
    // the end comes only after success, when the child list holds the record.
    std::unique_ptr<KVRTObjectBody> record(new KVRTObjectBody(SIG_CD_HOTSPOTEND));
    record->SetRTType(68);
    if (status == KVNOERROR)
        status = record->Write(2, end, 0, 2);
    if (status == KVNOERROR)
        status = AppendChild(record.get());
    // The delegated constructor has finished by now, so the destructor runs for this object when
    // the throw leaves.
    if (status != KVNOERROR)
        throw status;
    record.release();
}

KVActiveObjectBody::KVActiveObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_ACTIVEOBJECT);
    // The fields are decoded while constructing, so a record that cannot be read throws and no
    // half-filled object comes into being.
    KVSTATUS status = ParseODSData();
    if (status != KVNOERROR)
        throw status;
}

// Takes over just the fields decoded from the record. The alternate text is not among them because
// it lives in a child record, and origin_ is left to KeepOriginOf.
void KVActiveObjectBody::CopyFieldsFrom(const KVActiveObjectBody &other) {
    hotspot_ = other.hotspot_;
    object_ = other.object_;
    url_ = other.url_;
    codeBase_ = other.codeBase_;
    code_ = other.code_;
    objectName_ = other.objectName_;
    parameters_ = other.parameters_;
    links_ = other.links_;
}

KVSTATUS KVActiveObjectBody::Close() {
    // Lets go of the attachment handles, through which GetOriginalNote could otherwise still reach
    // a note after the close.
    origin_.clear();
    return KVRTElementBody::Close();
}

KVRTObjectBody *KVActiveObjectBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The type decides the class, so a copy of an applet is again an applet body. The unique_ptr
    // frees the copy if one of the steps below throws.
    std::unique_ptr<KVActiveObjectBody> copy(
        IsType(KVRTTYPE_JAVAAPPLET) ? new KVRTJavaAppletBody(Empty()) : new KVActiveObjectBody(Empty(), 0));
    CopyContentInto(copy.get());
    // Set again after the content, since the constructors put in a type of their own and the
    // source may have a more specific one.
    copy->SetRTType(GetType());
    copy->CopyFieldsFrom(*this);
    copy->KeepOriginOf(*this);
    // Ownership passes to the caller with the raw pointer.
    return copy.release();
}

// Remembers in a copy the attachments its storage links name, so that GetOriginalNote can find the
// source's note even where the copy has no item of its own. A list already held by the source is
// taken over unchanged, so a copy of a copy still points to the first note.
void KVActiveObjectBody::KeepOriginOf(const KVActiveObjectBody &source) {
    origin_ = source.origin_;
    if (!origin_.empty())
        return;
    KVNote note;
    // The cast is needed because GetOriginalNote is not const. Without a note there is nothing to
    // remember, and origin_ simply stays empty.
    if (const_cast<KVActiveObjectBody &>(source).GetOriginalNote(note) != KVNOERROR ||
        note.GetNoteBody() == nullptr)
        return;
    // Indexing hands out a non-const reference, so a local copy is walked in place of the const
    // source's list.
    KVActiveObjectInternalLinks links = source.links_;
    for (uint32_t i = 0; i < links.GetCount(); ++i) {
        KVAttachment attachment;
        // A link whose attachment is not found is passed over, so origin_ may be shorter than the
        // list of links.
        if (KVRTNoteAttachment(note.GetNoteBody(), links[i].GetLinkString(), &attachment) == KVNOERROR)
            origin_.push_back(attachment);
    }
}

// Looks at the remembered attachments first and takes the first note still held by one; only then
// does it go through the rich-text item the object stands in. The argument is assigned only on
// success, and an item without a note gives KVWARN_NOT_FOUND.
KVSTATUS KVActiveObjectBody::GetOriginalNote(KVNote &note) {
    for (const KVAttachment &attachment : origin_) {
        KVNote held = attachment.GetNote();
        if (!held.IsNull()) {
            note = held;
            return KVNOERROR;
        }
    }
    KVRichText item;
    KVSTATUS status = GetRichTextItem(&item);
    if (status != KVNOERROR)
        return status;
    KVNote found = item.GetNote();
    if (found.IsNull())
        return KVWARN_NOT_FOUND;
    note = found;
    return KVNOERROR;
}

KVSTATUS KVActiveObjectBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // Copying onto itself is refused along with null. The closed test comes next, before the
    // source's type is asked for.
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The static_cast further down relies on this test.
    if (!source->IsType(KVRTTYPE_ACTIVEOBJECT))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVSTATUS status = KVRTElementBody::CopyRTObject(source, options);
    if (status != KVNOERROR)
        return status;
    // The alternate text, runs and hotspot end are children: a deep copy
    // brought them; the fields come from the copied record.
    SetDirty(1);
    // Runs after the base copy, because the fields are decoded from the record that copy has just
    // put in place.
    status = ParseODSData();
    if (status == KVNOERROR)
        KeepOriginOf(*static_cast<const KVActiveObjectBody *>(source));
    return status;
}

// Finds the first child with the alternate text signature, or null when there is none. The record
// stays owned by the tree.
KVRTObjectBody *KVActiveObjectBody::AlternateTextRecord() const {
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->GetCDSignature() == SIG_CD_ALTTEXT)
            return GetChild(i);
    return nullptr;
}

// Decodes the held record in the order RewriteHotspotRecord writes it: hotspot part, object part,
// four strings, parameters, links. A change to one of the two methods needs the same change in the
// other.
KVSTATUS KVActiveObjectBody::ParseODSData() {
    const uint32_t size = GetHeldSize();
    const uint8_t *bytes = GetBytes();
    uint32_t at = 0;
    // The object part starts where the first ReadFixed left the position, so the order of the two
    // calls matters.
    if (bytes == nullptr || !ReadFixed(bytes, size, &at, ODS_CDHOTSPOTBEGIN, &hotspot_) ||
        !ReadFixed(bytes, size, &at, ODS_CDACTIVEOBJECT, &object_))
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // Lengths come from the note: each is checked against the record.
    KVString *strings[] = {&url_, &codeBase_, &code_, &objectName_};
    // Same order as the pointers above and as the strings in the record. Lengths of 3, 0, 4 and 2
    // put the strings at 0, 3, 3 and 7 after the fixed parts and the parameters at 9.
    const uint16_t lengths[] = {object_.URLLength, object_.CodebaseLength, object_.CodeLength,
                                object_.ObjectNameLength};
    for (int i = 0; i < 4; ++i) {
        // Each pass keeps the position within size, so this difference cannot wrap in the next
        // one.
        if (size - at < lengths[i])
            return KVReturnError(KVERR_INVALID_RICHTEXT);
        *strings[i] = FromBytes(bytes + at, lengths[i]);
        at += lengths[i];
    }
    // The lists are read into locals and stored only when both have succeeded, so an unreadable
    // entry does not leave part of a list in the object.
    KVActiveObjectParameters parameters;
    KVSTATUS status = KVActiveObjectParametersBody::Read(bytes, size, &at, object_.ParamCount,
                                                         parameters.GetActiveObjectParametersBody());
    KVActiveObjectInternalLinks links;
    if (status == KVNOERROR)
        status = KVActiveObjectInternalLinks::Read(bytes, size, &at, object_.StorageLinkCount, &links);
    // The list readers return bare codes; the code goes through KVReturnError once, here.
    if (status != KVNOERROR)
        return KVReturnError(status);
    parameters_ = parameters;
    links_ = links;
    return KVNOERROR;
}

KVSTATUS KVActiveObjectBody::ComputeHeaderLengths() {
    // Summed in 64 bits, so that large strings and lists cannot wrap the total below the limit.
    uint64_t strings = 0;
    for (const KVString *text : {&url_, &codeBase_, &code_, &objectName_})
        strings += Bytes(*text);
    const uint64_t data = uint64_t(ODSLength(ODS_CDACTIVEOBJECT)) + strings +
                          parameters_.GetActiveObjectParametersBody()->GetSize() + links_.GetSize();
    // Both length words are 16 bits: a longer record would be stored wrong.
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    // Tested before the length words are written, so a refused size leaves the former ones in
    // place.
    if (data + fixed > 0xFFFF)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    object_.URLLength = static_cast<WORD>(Bytes(url_));
    object_.CodebaseLength = static_cast<WORD>(Bytes(codeBase_));
    object_.CodeLength = static_cast<WORD>(Bytes(code_));
    object_.ObjectNameLength = static_cast<WORD>(Bytes(objectName_));
    // DataLength counts what follows the fixed hotspot part, while the header's Length counts that
    // part as well; the two differ by exactly its stored size.
    hotspot_.DataLength = static_cast<WORD>(data);
    hotspot_.Header.Length = static_cast<WORD>(data + fixed);
    return KVNOERROR;
}

// Builds the whole record anew from the fields. The setters for strings, sizes, units and
// parameters end here, so the stored bytes follow each change.
KVSTATUS KVActiveObjectBody::RewriteHotspotRecord() {
    // The counts are written from object_, so a list whose size differs from its count would be
    // stored unreadable. Whoever replaces a list has to set the count first.
    if (parameters_.GetCount() != object_.ParamCount || links_.GetCount() != object_.StorageLinkCount)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = ComputeHeaderLengths();
    if (status != KVNOERROR)
        return status;
    // Built in a separate buffer, so a failure on the way leaves the record in use untouched.
    std::vector<uint8_t> record;
    try {
        hotspot_.Header.Signature = SIG_CD_HOTSPOTBEGIN;
        AppendFixed(&record, ODS_CDHOTSPOTBEGIN, hotspot_);
        AppendFixed(&record, ODS_CDACTIVEOBJECT, object_);
        for (const KVString *text : {&url_, &codeBase_, &code_, &objectName_})
            if (!text->IsNull())
                AppendBytes(&record, text->GetTextPtr(), Bytes(*text));
        status = parameters_.GetActiveObjectParametersBody()->AppendTo(&record);
        if (status == KVNOERROR)
            status = links_.AppendTo(&record);
    } catch (const std::bad_alloc &) {
        // Running out of memory while the bytes are gathered is turned into a status, in keeping
        // with the setters that call this.
        return KVReturnError(KVERR_NO_MEMORY);
    }
    if (status != KVNOERROR)
        return status;
    // The lengths counted are the bytes made.
    if (record.size() != hotspot_.Header.Length)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // Rounds up to the next even size: 41 becomes 42 and 42 stays. The header and the length
    // passed below still give the unpadded number.
    record.resize((record.size() + 1) & ~size_t(1)); // stored records are even
    // The object gets a new shared buffer instead of having the old one overwritten, so others
    // that share the old bytes do not see the change.
    SetRecordInPlace(std::make_shared<const std::vector<uint8_t>>(std::move(record)), 0,
                     hotspot_.Header.Length);
    SetDirty(1);
    return KVNOERROR;
}

// Accepts up to 65535 bytes, the most a 16-bit length word holds. Whether the record as a whole
// still fits is left to ComputeHeaderLengths.
KVSTATUS KVActiveObjectBody::CheckLength(const KVString &text) {
    return Bytes(text) > 0xFFFF ? KVReturnError(KVERR_INVALID_PARAMETER) : KVNOERROR;
}

// The stored number is checked when asked for and not when the record is parsed, so an object of
// an unknown type can still be read and throws only here.
uint32_t KVActiveObjectBody::GetActiveObjectType() const {
    if (object_.ObjectType < 1 || object_.ObjectType > 3)
        throw KVSTATUS(KVERR_ACTIVEOBJECTTYPE_UNKNOWN);
    return object_.ObjectType;
}

namespace {
// Maps the stored unit codes 0 and 3 to the two enumerators; other codes throw. SetWidthUnits and
// SetHeightUnits do the reverse mapping.
KVACTIVEOBJECTUNITTYPE UnitOf(uint8_t code) {
    if (code == 0)
        return KVACTIVEOBJECTUNITTYPE_0;
    if (code == 3)
        return KVACTIVEOBJECTUNITTYPE_1;
    throw KVSTATUS(KVERR_UNKNOWN_FIELD_VALUE);
}
} // namespace

KVACTIVEOBJECTUNITTYPE KVActiveObjectBody::GetWidthUnits() const {
    return UnitOf(object_.WidthUnitType);
}

KVACTIVEOBJECTUNITTYPE KVActiveObjectBody::GetHeightUnits() const {
    return UnitOf(object_.HeightUnitType);
}

// The caller gets a copy, so changing it has no effect on the object until it is handed to
// SetActiveObjectParameters.
KVSTATUS KVActiveObjectBody::GetActiveObjectParameters(KVActiveObjectParameters *parameters) const {
    if (parameters == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *parameters = parameters_;
    return KVNOERROR;
}

KVSTATUS KVActiveObjectBody::SetActiveObjectParameters(const KVActiveObjectParameters &parameters) {
    // Assignment copies the list in full, so this copy is not affected by the new one and can be
    // put back.
    const KVActiveObjectParameters kept = parameters_;
    const WORD count = object_.ParamCount;
    parameters_ = parameters;
    // Set before the rebuild, which compares it with the list. A count of 65536 would become 0 in
    // the cast, so the full count is tested below and refused before any rebuild.
    object_.ParamCount = static_cast<WORD>(parameters_.GetCount());
    KVSTATUS status =
        parameters_.GetCount() > 0xFFFF ? KVReturnError(KVERR_INVALID_PARAMETER) : RewriteHotspotRecord();
    if (status != KVNOERROR) {
        parameters_ = kept; // a refused list leaves the object as it was
        object_.ParamCount = count;
    }
    return status;
}

// Common path of the string setters; field points to a member of this object. The length is tested
// first, so an overlong text is refused without touching the field.
KVSTATUS KVActiveObjectBody::SetStringField(KVString *field, const KVString &text) {
    KVSTATUS status = CheckLength(text);
    if (status != KVNOERROR)
        return status;
    const KVString kept = *field;
    *field = text;
    // Can still fail for a text that passed the length test, when it makes the record as a whole
    // longer than 65535 bytes.
    status = RewriteHotspotRecord();
    if (status != KVNOERROR)
        *field = kept; // a refused rebuild leaves the object as it was
    return status;
}

KVSTATUS KVActiveObjectBody::SetURL(const KVString &url) {
    return SetStringField(&url_, url);
}

KVSTATUS KVActiveObjectBody::SetCodeBase(const KVString &codeBase) {
    return SetStringField(&codeBase_, codeBase);
}

KVSTATUS KVActiveObjectBody::SetWidth(unsigned long width) {
    object_.Width = static_cast<DWORD>(width);
    // Setting the field alone would not change the stored bytes, so the record is rebuilt.
    return RewriteHotspotRecord();
}

KVSTATUS KVActiveObjectBody::SetHeight(unsigned long height) {
    object_.Height = static_cast<DWORD>(height);
    return RewriteHotspotRecord();
}

KVSTATUS KVActiveObjectBody::SetWidthUnits(KVACTIVEOBJECTUNITTYPE units) {
    // Refused here because the choice below would turn any other value into 3.
    if (units != KVACTIVEOBJECTUNITTYPE_0 && units != KVACTIVEOBJECTUNITTYPE_1)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    object_.WidthUnitType = units == KVACTIVEOBJECTUNITTYPE_0 ? 0 : 3;
    return RewriteHotspotRecord();
}

KVSTATUS KVActiveObjectBody::SetHeightUnits(KVACTIVEOBJECTUNITTYPE units) {
    if (units != KVACTIVEOBJECTUNITTYPE_0 && units != KVACTIVEOBJECTUNITTYPE_1)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    object_.HeightUnitType = units == KVACTIVEOBJECTUNITTYPE_0 ? 0 : 3;
    return RewriteHotspotRecord();
}

// Gives an empty string, not a null one, both when there is no alternate text record and when the
// record has length 0. An unreadable record throws.
KVString KVActiveObjectBody::GetAlternateText() const {
    const KVRTObjectBody *record = AlternateTextRecord();
    if (record == nullptr)
        return KVString("");
    CDALTTEXT fixed;
    KVSTATUS status = record->ReadODS(ODS_CDALTTEXT, &fixed, 0, 1);
    if (status != KVNOERROR)
        throw status;
    const uint32_t fixedSize = ODSLength(ODS_CDALTTEXT);
    if (fixed.wLength == 0)
        return KVString("");
    // The length word comes from the stored record, so it is checked against the bytes held before
    // the text is taken.
    if (record->GetHeldSize() < fixedSize + fixed.wLength)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    return FromBytes(record->GetBytes() + fixedSize, fixed.wLength);
}

KVSTATUS KVActiveObjectBody::SetAlternateText(const KVString &text) {
    KVSTATUS status = CheckLength(text);
    if (status != KVNOERROR)
        return status;
    const uint32_t fixedSize = ODSLength(ODS_CDALTTEXT);
    CDALTTEXT fixed = {};
    fixed.Header.Signature = SIG_CD_ALTTEXT;
    fixed.wLength = static_cast<WORD>(Bytes(text));
    fixed.Header.Length = static_cast<WORD>(fixedSize + fixed.wLength);
    // CheckLength looked at the text alone. A text of 65535 bytes passes there but not with the
    // fixed part added, and the length cast above is then discarded unused.
    if (fixedSize + fixed.wLength > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> bytes;
    AppendFixed(&bytes, ODS_CDALTTEXT, fixed);
    if (fixed.wLength != 0)
        AppendBytes(&bytes, text.GetTextPtr(), fixed.wLength);
    bytes.resize((bytes.size() + 1) & ~size_t(1)); // stored records are even
    KVRTObjectBody *record = AlternateTextRecord();
    // An existing record gets new bytes but keeps its place among the children. An empty text does
    // not remove it; it leaves a record with length 0.
    if (record != nullptr) {
        record->SetRecordInPlace(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0,
                                 fixed.Header.Length);
        record->SetDirty(1);
        return KVNOERROR;
    }
    // The handle holds the new body while it is set up and inserted. It goes in at position 0
    // because ReadObject accepts an alternate text only as the first child.
    KVRTObject made(new KVRTObjectBody(SIG_CD_ALTTEXT));
    made.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
    made.GetRTObjectBody()->SetRecordInPlace(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)),
                                             0, fixed.Header.Length);
    // Right after the object's own record.
    return InsertChild(0, made.GetRTObjectBody());
}

// --- Handle ------------------------------------------------------------------------------------

KVActiveObject::KVActiveObject(const KVRTObject &other) : KVRTElement() {
    // An empty handle is refused up front, so a KVActiveObject made from another handle starts out
    // with a body.
    if (other.GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVRTObject::operator=(other);
}

KVActiveObject::KVActiveObject(const KVActiveObject &other) : KVRTElement() {
    if (other.GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVRTObject::operator=(other);
}

KVActiveObject &KVActiveObject::operator=(const KVRTObject &other) {
    // Assigning an empty handle to itself is let through; assigning another empty one throws and
    // leaves this handle as it was.
    if (this != &other && other.GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVRTObject::operator=(other);
    return *this;
}

KVActiveObject &KVActiveObject::operator=(KVActiveObjectBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVActiveObject &KVActiveObject::operator=(const KVActiveObject &other) {
    // The cast selects the overload above with its check for an empty handle; without it this
    // operator would call itself without end.
    return *this = static_cast<const KVRTObject &>(other);
}

void KVActiveObject::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVActiveObject::ValidateRTType(const KVRTObjectBody *body) const {
    // Goes by the rich-text type rather than the C++ class, so types that descend from the active
    // object type count as well.
    KVRTRefuseOtherKind(body, KVRTTYPE_ACTIVEOBJECT);
}

// Throws on an empty handle, whereas the forwarding methods below test for one first and return a
// status.
KVActiveObjectBody *KVActiveObject::GetActiveObjectBody() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVActiveObjectBody *>(GetRTObjectBody());
}

// Contains the return, so it has to be the last statement of a method. The body is tested here so
// that an empty handle gives a status and does not reach the throw in GetActiveObjectBody.
#define KV_ACTIVE_FORWARD(Call)                                                                              \
    if (GetBody() == nullptr)                                                                                \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return GetActiveObjectBody()->Call;

KVSTATUS KVActiveObject::GetActiveObjectParameters(KVActiveObjectParameters *p) const {
    KV_ACTIVE_FORWARD(GetActiveObjectParameters(p))} KVSTATUS
    KVActiveObject::SetActiveObjectParameters(const KVActiveObjectParameters &p){
        KV_ACTIVE_FORWARD(SetActiveObjectParameters(p))} KVSTATUS
    KVActiveObject::SetAlternateText(const KVString &text){KV_ACTIVE_FORWARD(SetAlternateText(text))} KVSTATUS
    KVActiveObject::SetCodeBase(const KVString &codeBase){
        KV_ACTIVE_FORWARD(SetCodeBase(codeBase))} KVSTATUS KVActiveObject::SetURL(const KVString &url){
        KV_ACTIVE_FORWARD(SetURL(url))} KVSTATUS KVActiveObject::SetWidth(unsigned long width){
        KV_ACTIVE_FORWARD(SetWidth(width))} KVSTATUS KVActiveObject::SetHeight(unsigned long height){
        KV_ACTIVE_FORWARD(SetHeight(height))} KVSTATUS
    KVActiveObject::SetWidthUnits(KVACTIVEOBJECTUNITTYPE units){KV_ACTIVE_FORWARD(
        SetWidthUnits(units))} KVSTATUS KVActiveObject::SetHeightUnits(KVACTIVEOBJECTUNITTYPE units) {
    KV_ACTIVE_FORWARD(SetHeightUnits(units))
}
#undef KV_ACTIVE_FORWARD

// --- Reading a stored object -------------------------------------------------------------------

namespace {
// Reads one object from consecutive stored records: an optional begin bracket, the hotspot record,
// an optional alternate text, at most two text runs, the hotspot end and, if a bracket was opened,
// its end. Any other sequence gives false. The result and the end position are assigned only at
// the very end, so they stay untouched on a refusal.
bool ReadObject(const KVRTValueRef &value, uint32_t offset, const KVFontTable *fonts, KVRTObject *result,
                uint32_t *end, std::vector<uint8_t> *written) {
    const std::vector<uint8_t> &bytes = *value;
    KVStoredRunsRewrite rewrite(bytes, offset, written);
    KVStoredRecord record, begin;
    if (!KVStoredRecordAt(bytes, offset, &record))
        return false;
    if (record.signature == SIG_CD_BEGIN) {
        // A bracket that belongs to something other than a hotspot is not the start of such an
        // object.
        if (KVStoredBracket(bytes, record) != SIG_CD_HOTSPOTBEGIN)
            return false;
        // A nonzero begin.length later stands for an opened bracket and makes the closing one
        // compulsory.
        begin = record;
        if (!KVStoredRecordAt(bytes, record.next, &record))
            return false;
    }
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    // ODSReadMemory does not know where the record ends, so the length has to cover both fixed
    // parts before they are decoded.
    if (record.signature != SIG_CD_HOTSPOTBEGIN || record.length < fixed + ODSLength(ODS_CDACTIVEOBJECT))
        return false;
    CDHOTSPOTBEGIN hotspot;
    CDACTIVEOBJECT object;
    void *p = const_cast<uint8_t *>(bytes.data() + record.offset);
    // Moves the pointer past the hotspot part, which is where the next call finds the object part.
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &hotspot, 1);
    ODSReadMemory(&p, ODS_CDACTIVEOBJECT, &object, 1);
    if (hotspot.Type != KVACTIVEOBJECT_HOTSPOT_TYPE)
        return false;
    // The class is chosen by the object type: 1 makes an applet body, other numbers the general
    // one. The handle holds the body during the early returns below.
    KVRTObject hold(object.ObjectType == 1
                        ? static_cast<KVRTObjectBody *>(
                              new KVRTJavaAppletBody(record.signature, value, record.offset, record.length))
                        : new KVActiveObjectBody(record.signature, value, record.offset, record.length));
    KVActiveObjectBody *body = static_cast<KVActiveObjectBody *>(hold.GetRTObjectBody());
    if (begin.length != 0)
        body->SetBeginRecord(new KVRTObjectBody(begin.signature, value, begin.offset, begin.length));
    uint32_t at = record.next;
    int runs = 0;
    bool closed = false;
    // Also ends when no further record can be read; closed is then still false and the object is
    // refused.
    while (!closed && KVStoredRecordAt(bytes, at, &record)) {
        std::unique_ptr<KVRTObjectBody> child;
        if (rewrite.IsLongText(record)) {
            // Its runs, as the word-form records a save writes for it.
            std::vector<KVRTObject> pieces;
            if (!rewrite.Runs(record, fonts, &pieces))
                return false;
            // Counts each piece against the limit of two runs. With none read before, the first
            // sees 0 and the second 1; a third sees 2 and is refused.
            for (const KVRTObject &piece : pieces)
                if (runs++ == 2 || body->AppendChild(piece.GetRTObjectBody()) != KVNOERROR)
                    return false;
            // The position is advanced here because continue skips the step at the bottom of the
            // loop.
            at = record.next;
            continue;
        }
        // Accepted only while there are no children, so an alternate text after a run, or a second
        // one, ends in the refusal below.
        if (record.signature == SIG_CD_ALTTEXT && body->GetChildCount() == 0) {
            child.reset(new KVRTObjectBody(record.signature, value, record.offset, record.length));
            child->SetRTType(KVRTTYPE_COMPOSITEDATA);
        } else if (record.signature == SIG_CD_TEXT && runs < 2 && record.length >= ODSLength(ODS_CDTEXT)) {
            child.reset(
                KVNewStylizedTextBody(record.signature, value, record.offset, record.length, nullptr, fonts));
            ++runs;
        } else if (record.signature == SIG_CD_HOTSPOTEND) {
            child.reset(new KVRTObjectBody(record.signature, value, record.offset, record.length));
            child->SetRTType(68);
            closed = true;
        } else {
            return false;
        }
        // The child stays owned by the unique_ptr until the append has succeeded; releasing it
        // earlier would leak it on the failure return.
        if (body->AppendChild(child.get()) != KVNOERROR)
            return false;
        child.release();
        at = record.next;
    }
    if (!closed)
        return false;
    // The end bracket must follow the hotspot end directly and name the hotspot end as its
    // partner. An object without a begin bracket stops before any such record.
    if (begin.length != 0) {
        if (!KVStoredRecordAt(bytes, at, &record) || record.signature != SIG_CD_END ||
            KVStoredBracket(bytes, record) != SIG_CD_HOTSPOTEND)
            return false;
        body->SetEndRecord(new KVRTObjectBody(record.signature, value, record.offset, record.length));
        at = record.next;
    }
    // Called only once the whole object has been accepted, with the position after its last
    // record.
    rewrite.Finish(at);
    // Reset after the children and brackets are in place, so that reading an object does not by
    // itself count as a change.
    body->SetDirty(0);
    *result = hold;
    *end = at;
    return true;
}
} // namespace

KVRTObjectBody *KVNewActiveObjectFromRecords(const KVRTValueRef &value, uint32_t offset,
                                             const KVFontTable *fonts, uint32_t *end, std::vector<uint8_t> *written) {
    // A missing value or output pointer gives null before anything is read or cleared.
    if (value == nullptr || end == nullptr || written == nullptr)
        return nullptr;
    KVRTObjectBody *object = KVBuildFromRecords(
        [&](KVRTObject *object) { return ReadObject(value, offset, fonts, object, end, written); });
    // On a refusal the output bytes gathered so far are dropped, so the caller does not take part
    // of an object for a whole one. The end position is meaningful only with a non-null result.
    if (object == nullptr)
        written->clear();
    return object;
}
