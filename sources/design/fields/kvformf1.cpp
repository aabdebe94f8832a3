// The field body's properties: field flags, separators, extended flags,
// style and size, formulas and help, formats, font, scripts, and the
// choices of keywords and names fields.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

// The low five bits of ListDelim hold the input separators as a bit set. The display separator is
// a single code in the top four bits, so the two kinds are read and written without disturbing
// each other.
constexpr WORD kSeparatorBits = 0x1F;

// Rounds a length up to the next even number: 109 becomes 110, and 110 stays 110. Record lengths
// that end in variable data pass through here before they go into Header.Length, while the item's
// own length field keeps the exact, possibly odd, size.
WORD Even(uint32_t length) {
    return static_cast<WORD>((length + 1) & ~1u);
}

// Reads the field record; failures thrown.
template <class Change> KVSTATUS ChangeField(KVFormFieldBody *body, Change change) {
    // Read, change, write back. The callback edits a local copy, so when it returns an error
    // nothing has been written and the stored record is as before. Every failure comes back as a
    // status from KVReturnError, not as an exception, unless the callback or a body call itself
    // throws.
    CDFIELD field = {};
    KVSTATUS status = body->ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if ((status = change(field)) != KVNOERROR)
        return KVReturnError(status);
    status = body->WriteField(field);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// The same read, change and write cycle for the extended field record. Its callers in the choices
// section wrap it in Returned(), because the type check they make first reports by throwing.
template <class Change> KVSTATUS ChangeExt(KVFormFieldBody *body, Change change) {
    CDEXTFIELD ext = {};
    KVSTATUS status = body->ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if ((status = change(ext)) != KVNOERROR)
        return KVReturnError(status);
    status = body->ExtFieldWriteODS(ext);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// For getters that return a plain value and so have no status to report through: a failed read is
// thrown as a KVSTATUS. Setters that must return a status either read through ExtFieldReadODS()
// directly or catch what this throws.
CDEXTFIELD ReadExt(const KVFormFieldBody *body) {
    CDEXTFIELD ext = {};
    KVSTATUS status = body->ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        throw status;
    return ext;
}

// An empty vector is handled apart because its data() pointer may be null. The length is passed
// explicitly, so the bytes need no terminating zero.
KVString FromBytes(const std::vector<char> &bytes) {
    return bytes.empty() ? KVString() : KVString(reinterpret_cast<const int *>(bytes.data()), bytes.size());
}

} // namespace

// --- Field-record properties --------------------------------------------------------------------------

KVCOMPUTEOPTION KVFormFieldBody::GetComputeOption() const {
    // The order of the tests matters. Bit 0x0002 wins over everything, then data type 0x0001
    // without that bit counts as computed whatever its other flags say. For other types 0x0100
    // marks a computed field and 0x0008 separates stored from not stored: flags 0x0108 give
    // COMPUTED, 0x0100 alone gives COMPUTED_NOT_STORED.
    const CDFIELD field = ReadField();
    if (field.Flags & 0x0002)
        return KVCOMPUTEOPTION_EDITABLE;
    if (field.DataType == 0x0001)
        return KVCOMPUTEOPTION_COMPUTED;
    if ((field.Flags & 0x0100) == 0)
        return KVCOMPUTEOPTION_NONE;
    return (field.Flags & 0x0008) ? KVCOMPUTEOPTION_COMPUTED : KVCOMPUTEOPTION_COMPUTED_NOT_STORED;
}

// Writes the flag patterns that GetComputeOption() reads back. The option is used as a number,
// both in the range checks and as an index into kSet, so the order of the enumerators is part of
// this code and must change together with the table.
KVSTATUS KVFormFieldBody::SetComputeOption(KVCOMPUTEOPTION option) {
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        WORD flags = field.Flags;
        // A field of data type 0x0001 knows only editable and computed, and bit 0x0002 alone tells
        // them apart. Options above COMPUTED are refused before any flag changes.
        if (field.DataType == 0x0001) {
            if (option > KVCOMPUTEOPTION_COMPUTED)
                return KVERR_INVALID_PARAMETER;
            flags = option == KVCOMPUTEOPTION_EDITABLE ? (flags | 0x0002) : (flags & ~0x0002);
        } else {
            // Indexed by the option. The mask 0x010A clears all three bits involved before the new
            // pattern goes in, so no bit of the former option survives. With flags 0x0109 and
            // COMPUTED_NOT_STORED, clearing leaves 0x0001 and the result is 0x0101.
            static const WORD kSet[] = {0x000A, 0x0108, 0x0100, 0x0000};
            if (option > KVCOMPUTEOPTION_NONE)
                return KVERR_INVALID_PARAMETER;
            flags = static_cast<WORD>((flags & ~0x010A) | kSet[option]);
        }
        field.Flags = flags;
        return KVNOERROR;
    });
}

// Multiple values are part of the data type, not a flag: the low bit of 0x0300, 0x0400 and 0x0500
// marks the list form of each.
int KVFormFieldBody::GetAllowMultiValues() const {
    const WORD type = ReadField().DataType;
    return type == 0x0301 || type == 0x0401 || type == 0x0501;
}

// Switches the data type between its single and list forms. Unlike most setters here it throws a
// failed write instead of returning it, so callers must be ready for a KVSTATUS exception.
KVSTATUS KVFormFieldBody::SetAllowMultiValues(int on) {
    CDFIELD field = ReadField();
    const WORD type = field.DataType;
    const bool multi = type == 0x0301 || type == 0x0401 || type == 0x0501;
    if (on) {
        // Setting the low bit turns 0x0300 into 0x0301. Type 0x0700 has no list form of its own
        // and becomes 0x0501 with flag 0x0001 set. Switching off later clears only the low bit, so
        // such a field ends as 0x0500 and does not return to 0x0700.
        if (type == 0x0300 || type == 0x0400 || type == 0x0500)
            field.DataType = static_cast<WORD>(type | 1);
        else if (type == 0x0700) {
            field.DataType = 0x0501;
            field.Flags |= 0x0001;
        }
        // Default separators are given only when the field was not already a list, so switching on
        // twice keeps separators chosen in between. 0x3006 reads back as display separator 4 (code
        // 3) and input separators 0x06.
        if (!multi)
            field.ListDelim = 0x3006;
    } else if (multi) {
        // Only the type changes here; ListDelim and the flags stay as they were.
        field.DataType = static_cast<WORD>(type & ~1);
    }
    KVSTATUS status = WriteField(field);
    if (status != KVNOERROR)
        throw status;
    return KVNOERROR;
}

// The top four bits hold a number from 1 to 5, while callers use one bit per separator. Code 3
// comes back as 1 << 2 = 4. Code 0 and codes above 5 come back as 0, meaning no separator.
unsigned short KVFormFieldBody::GetDisplayValueSeparator() const {
    const WORD code = ReadField().ListDelim >> 12;
    return code >= 1 && code <= 5 ? static_cast<unsigned short>(1u << (code - 1)) : 0;
}

// The reverse of the getter: 4 is found at c = 3 and stored as 0x3000. A value that is not exactly
// one of 1, 2, 4, 8 or 16, such as the combination 3, matches nothing and is stored as code 0
// without an error. The low twelve bits are kept.
KVSTATUS KVFormFieldBody::SetDisplayValueSeparator(unsigned short separator) {
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        WORD code = 0;
        for (WORD c = 1; c <= 5; ++c)
            if (separator == (1u << (c - 1)))
                code = c;
        field.ListDelim = static_cast<WORD>((field.ListDelim & 0x0FFF) | (code << 12));
        return KVNOERROR;
    });
}

unsigned short KVFormFieldBody::GetInputValueSeparators() const {
    return ReadField().ListDelim & kSeparatorBits;
}

// Keeps the display code in the top four bits and replaces everything below it. Input bits outside
// the low five are dropped silently, so 0x0026 is stored as 0x06.
KVSTATUS KVFormFieldBody::SetInputValueSeparators(unsigned short separators) {
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        field.ListDelim = static_cast<WORD>((field.ListDelim & 0xF000) | (separators & kSeparatorBits));
        return KVNOERROR;
    });
}

unsigned short KVFormFieldBody::GetSecurityFlags() const {
    return ReadField().Flags & 0x3400;
}

// Zero clears all three bits and is valid. A non-zero value with none of the bits in 0x3400 is
// refused, since it would otherwise clear them by accident. When at least one bit fits, the rest
// are ignored: 0x1001 is stored as 0x1000.
KVSTATUS KVFormFieldBody::SetSecurityFlags(unsigned short flags) {
    if (flags != 0 && (flags & 0x3400) == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        // 0xCBFF is the complement of 0x3400 in 16 bits, so the other flags pass through
        // unchanged.
        field.Flags = static_cast<WORD>((field.Flags & 0xCBFF) | (flags & 0x3400));
        return KVNOERROR;
    });
}

// A formula field reports position 0 whatever its record holds; the setter makes no such
// distinction and stores the number for any type.
uint32_t KVFormFieldBody::GetPositionInTabOrder() const {
    const CDFIELD field = ReadField();
    return GetType() == KVRTTYPE_FORMULAFIELD ? 0 : field.TabOrder;
}

KVSTATUS KVFormFieldBody::SetPositionInTabOrder(uint32_t position) {
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        // The record has room for 16 bits only. A larger position is cut, not refused: 65541 is
        // stored as 5.
        field.TabOrder = static_cast<WORD>(position & 0xFFFF);
        return KVNOERROR;
    });
}

// Shared by the on/off properties of the extended record. Word 1 selects Flags1 and any other
// number selects Flags2. If the mask has several bits, one set bit is enough here, whereas
// GetChoicesFlag() asks for all of them.
int KVFormFieldBody::GetExtFlag(int word, uint32_t bit) const {
    const CDEXTFIELD ext = ReadExt(this);
    return ((word == 1 ? ext.Flags1 : ext.Flags2) & bit) != 0;
}

// Works through a reference into the local copy, so the record gets its new flag only with the
// write that follows. Both the read and the write report failure by throwing; the returned status
// is KVNOERROR in every other case.
KVSTATUS KVFormFieldBody::SetExtFlag(int word, uint32_t bit, int on) {
    CDEXTFIELD ext = ReadExt(this);
    DWORD &flags = word == 1 ? ext.Flags1 : ext.Flags2;
    flags = on ? (flags | bit) : (flags & ~bit);
    KVSTATUS status = ExtFieldWriteODS(ext);
    if (status != KVNOERROR)
        throw status;
    return KVNOERROR;
}

// Applies to rich text fields only, judged from the stored data type and flags. Any other type
// throws, so callers should test the type before asking.
KVWEBDISPLAYOPTION KVFormFieldBody::GetWebDisplayOption() const {
    const CDFIELD field = ReadField();
    if (GetRTType(field.DataType, field.Flags) != KVRTTYPE_RICHTEXTFIELD)
        throw KVSTATUS(KVERR_UNANTICIPATED_FIELD_PROPERTY);
    return GetExtFlag(2, 0x0040) ? KVWEBDISPLAYOPTION_USE_APPLET : KVWEBDISPLAYOPTION_DEFAULT;
}

// ReadExt(), reached through SetExtFlag(), throws its failures, and the catch turns them into a
// returned status. The type is tested before the option, so a field of another type gets the
// field-property error even when the option is also out of range.
KVSTATUS KVFormFieldBody::SetWebDisplayOption(KVWEBDISPLAYOPTION option) {
    try {
        const CDFIELD field = ReadField();
        if (GetRTType(field.DataType, field.Flags) != KVRTTYPE_RICHTEXTFIELD)
            return KVReturnError(KVERR_UNANTICIPATED_FIELD_PROPERTY);
        if (option > KVWEBDISPLAYOPTION_USE_APPLET)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        return SetExtFlag(2, 0x0040, option == KVWEBDISPLAYOPTION_USE_APPLET);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

int KVFormFieldBody::GetStoreAsHTMLAndMIME() const {
    if (GetType() != KVRTTYPE_RICHTEXTFIELD)
        throw KVSTATUS(KVERR_ILLEGAL_OPERATION);
    return ReadField().DataType == 0x0019;
}

// The choice is stored as the data type itself: 0x0019 when on, 0x0001 when off. A wrong field
// type and a failed write are both thrown, as in the getter.
KVSTATUS KVFormFieldBody::SetStoreAsHTMLAndMIME(int on) {
    if (GetType() != KVRTTYPE_RICHTEXTFIELD)
        throw KVSTATUS(KVERR_ILLEGAL_OPERATION);
    CDFIELD field = ReadField();
    field.DataType = on ? 0x0019 : 0x0001;
    KVSTATUS status = WriteField(field);
    if (status != KVNOERROR)
        throw status;
    return KVNOERROR;
}

// Bit 0x0080 of Flags2 marks the control style, so this property is its opposite: a clear bit
// means Folio style. The size, fit and dynamic height methods depend on the same bit.
int KVFormFieldBody::GetIsFolioStyle() const {
    return !GetExtFlag(2, 0x0080);
}

// Changing style touches several records: the flag in the extended record, the embedded control,
// and the begin and end records. They have to agree, so the control is dealt with first, then the
// flag is written, then the begin and end records follow with the opposite of on.
KVSTATUS KVFormFieldBody::SetIsFolioStyle(int on) {
    CDEXTFIELD ext = {};
    KVSTATUS status = ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A field already in the wanted style returns here, before the type test. Asking a keywords
    // field for the style it has therefore succeeds, and only a real change is refused. It also
    // keeps the size of an existing control from being reset.
    if (((ext.Flags2 & 0x0080) == 0) == (on != 0))
        return KVNOERROR;
    const KVRTTYPE type = GetType();
    if (type == KVRTTYPE_RICHTEXTFIELD || type == KVRTTYPE_KEYWORDSFIELD)
        return KVReturnError(KVERR_CANNOT_CHANGE_FIELD_STYLE);
    if (on) {
        ext.Flags2 &= ~0x0080u;
        // Folio style has no embedded control, so it is dropped. Its size is lost with it, and
        // going back to the control style starts from the fixed size below.
        SetEmbeddedControl(nullptr);
    } else {
        ext.Flags2 |= 0x0080u;
        // A field that enters the control style starts with a fixed width: 0x0020, the percentage
        // bit, is cleared and the size is set to 1440 by 360. If the control can't be read or
        // written, the method leaves before the extended record is changed.
        CDEMBEDDEDCTL control = {};
        status = EmbeddedControlReadODS(&control);
        control.Flags &= static_cast<WORD>(~0x0020);
        control.Width = 1440;
        control.Height = 360;
        if (status == KVNOERROR)
            status = EmbeddedControlWriteODS(control);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    status = ExtFieldWriteODS(ext);
    if (status == KVNOERROR)
        status = SetBeginRecordDefaults(!on);
    if (status == KVNOERROR)
        status = SetEndRecordDefaults(!on);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Needs both bits of 0x0280: 0x0200 for the height itself and 0x0080 for the control style. A
// leftover 0x0200 on a field in Folio style therefore reads as off.
int KVFormFieldBody::GetIsDynamicHeight() const {
    const CDEXTFIELD ext = ReadExt(this);
    return (ext.Flags2 & 0x0280) == 0x0280;
}

// Switching on forces the control style too, and creates the control when there is none. Switching
// off clears only 0x0200, so the field stays in the control style with its size.
KVSTATUS KVFormFieldBody::SetIsDynamicHeight(int on) {
    CDEXTFIELD ext = {};
    KVSTATUS status = ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (!on) {
        ext.Flags2 &= ~0x0200u;
        status = ExtFieldWriteODS(ext);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    }
    const KVRTTYPE type = GetType();
    // These types are refused only when switching on; switching off returned earlier and works for
    // any type.
    if (type == KVRTTYPE_RICHTEXTFIELD || type == KVRTTYPE_KEYWORDSFIELD || type == KVRTTYPE_TIMEFIELD ||
        type == KVRTTYPE_NUMBERFIELD || type == KVRTTYPE_FORMULAFIELD)
        return KVReturnError(KVERR_CANNOT_SET_DYNAMIC_HEIGHT);
    ext.Flags2 |= 0x0280u;
    status = ExtFieldWriteODS(ext);
    // An existing control is left alone so that its size survives. Only a field without one gets
    // default control, begin and end records, in that order, and each step runs only if the one
    // before it succeeded.
    if (status == KVNOERROR && GetEmbeddedControl() == nullptr) {
        status = SetEmbeddedControlDefaults();
        if (status == KVNOERROR)
            status = SetBeginRecordDefaults(1);
        if (status == KVNOERROR)
            status = SetEndRecordDefaults(1);
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// A field in Folio style answers no without its control being read. GetIsFolioStyle() may throw as
// well, so this getter has two sources of exceptions.
int KVFormFieldBody::GetIsFitToWindow() const {
    if (GetIsFolioStyle())
        return 0;
    CDEMBEDDEDCTL control = {};
    KVSTATUS status = EmbeddedControlReadODS(&control);
    // A failing read is a failure, never a flag that reads as set.
    if (status != KVNOERROR)
        throw status;
    return (control.Flags & 0x0020) != 0;
}

// Reports all failures as statuses, which is why the style test, which can throw, sits in a try
// block. The three outputs are written only after the control was read, so on failure the caller's
// variables are untouched. A field in Folio style has no size to report and gets an error.
KVSTATUS KVFormFieldBody::GetFieldSize(unsigned long *width, unsigned long *height, int *fixedWidth) const {
    if (width == nullptr || height == nullptr || fixedWidth == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (GetIsFolioStyle())
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    CDEMBEDDEDCTL control = {};
    KVSTATUS status = EmbeddedControlReadODS(&control);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *width = control.Width;
    *height = control.Height;
    *fixedWidth = (control.Flags & 0x0020) ? 0 : 1;
    return KVNOERROR;
}

// Sets the size and, as a side effect, moves the field into the control style. Type checks come
// first and leave the field unchanged; the range check comes only after the style was changed.
// With fixedWidth zero, width is taken as a percentage.
KVSTATUS KVFormFieldBody::SetFieldSize(unsigned long width, unsigned long height, int fixedWidth) {
    const KVRTTYPE type = GetType();
    if (type == KVRTTYPE_RICHTEXTFIELD || type == KVRTTYPE_KEYWORDSFIELD)
        return KVReturnError(KVERR_CANNOT_RESIZE_FIELD);
    // These three types accept only a fixed width, so a percentage is refused before anything is
    // written.
    if (!fixedWidth &&
        (type == KVRTTYPE_TIMEFIELD || type == KVRTTYPE_NUMBERFIELD || type == KVRTTYPE_FORMULAFIELD))
        return KVReturnError(KVERR_CANNOT_SET_WIDTH_IN_PERCENTAGE);
    CDEXTFIELD ext = {};
    KVSTATUS status = ExtFieldReadODS(&ext);
    // Done before the read status is tested, which is harmless: after a failed read the copy is
    // never written. From here each step runs only while status is still KVNOERROR.
    ext.Flags2 |= 0x0080u;
    if (status == KVNOERROR)
        status = ExtFieldWriteODS(ext);
    if (status == KVNOERROR)
        status = SetBeginRecordDefaults(1);
    if (status == KVNOERROR)
        status = SetEndRecordDefaults(1);
    CDEMBEDDEDCTL control = {};
    if (status == KVNOERROR)
        status = EmbeddedControlReadODS(&control);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Width and Height are 16-bit fields in the control, so larger values can't be stored. The
    // limit applies to a percentage as well, before it is capped at 100.
    if (width > 65535 || height > 65535) {
        // The field stays in the control style, with its size as it was.
        if (GetEmbeddedControl() == nullptr)
            EmbeddedControlWriteODS(control);
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    }
    // Bit 0x0020 says which field counts. A fixed width goes into Width. A percentage goes into
    // Percentage, capped so that 150 is stored as 100, while Width takes the constant 1440. Height
    // is an absolute value in both cases.
    if (fixedWidth) {
        control.Flags &= static_cast<WORD>(~0x0020);
        control.Width = static_cast<WORD>(width);
    } else {
        control.Flags |= 0x0020;
        control.Width = 1440;
        control.Percentage = static_cast<WORD>(width > 100 ? 100 : width);
    }
    control.Height = static_cast<WORD>(height);
    status = EmbeddedControlWriteODS(control);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Formulas and help ------------------------------------------------------------------------------

KVFormula KVFormFieldBody::GetFieldFormula(int item) const {
    // The formulas lie behind the fixed record, each with its own length in it. Item 0 is the
    // value formula, 1 input translation, and any other number input validation. ItemOffset()
    // gives the place. A zero length means no formula and returns a null one without reading.
    const CDFIELD field = ReadField();
    const WORD length = item == 0 ? field.DVLength : item == 1 ? field.ITLength : field.IVLength;
    if (length == 0)
        return KVFormula();
    std::vector<char> code(length);
    KVSTATUS status = Read(length, code.data(), ItemOffset(field, item));
    if (status != KVNOERROR)
        throw status;
    KVFormula formula;
    formula.SetCode(code.data(), length, 0);
    return formula;
}

namespace {
// Gives the setters one form for both cases: a null formula becomes a null pointer with length 0,
// which is how they ask for the item to be removed. The pointer belongs to the formula, so it may
// be used only while that formula is alive and unchanged.
KVSTATUS CodeOf(const KVFormula &formula, const char **code, uint32_t *length) {
    *code = nullptr;
    *length = 0;
    if (formula.IsNull())
        return KVNOERROR;
    *code = formula.GetCode();
    *length = formula.GetCodeLength();
    return KVNOERROR;
}
} // namespace

KVSTATUS KVFormFieldBody::SetValueFormula(const KVFormula &formula) {
    // Fields with this older signature can't take a value formula here, and the refusal comes
    // before anything is touched. The translation and validation setters make no such test.
    if (GetCDSignature() == SIG_CD_FIELD_PRE_36)
        return KVReturnError(KVERR_NOT_IMPLEMENTED);
    const char *code;
    uint32_t length;
    CodeOf(formula, &code, &length);
    return SetFieldItem(0, code, length);
}

KVSTATUS KVFormFieldBody::SetInputTranslationFormula(const KVFormula &formula) {
    const char *code;
    uint32_t length;
    CodeOf(formula, &code, &length);
    return SetFieldItem(1, code, length);
}

KVSTATUS KVFormFieldBody::SetInputValidationFormula(const KVFormula &formula) {
    const char *code;
    uint32_t length;
    CodeOf(formula, &code, &length);
    return SetFieldItem(2, code, length);
}

// Item 4 of the field record is the help text; it is stored with its length in DescLength and read
// back by exactly that many bytes.
KVString KVFormFieldBody::GetHelpDescription() const {
    const CDFIELD field = ReadField();
    if (field.DescLength == 0)
        return KVString();
    std::vector<char> bytes(field.DescLength);
    KVSTATUS status = Read(field.DescLength, bytes.data(), ItemOffset(field, 4));
    if (status != KVNOERROR)
        throw status;
    return FromBytes(bytes);
}

KVSTATUS KVFormFieldBody::SetHelpDescription(const KVString &text) {
    // A length of 255 is the longest accepted. An empty text passes and is stored with zero bytes,
    // which the getter returns as an empty string.
    if (text.GetLength() >= 256)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return SetFieldItem(4, text.GetTextPtr(), text.GetByteCount());
}

// The variable part of the extended record is laid out as database name, view name, then the HTML
// attributes block. The block has no stored offset, so its place follows from the two name
// lengths: names of 10 and 6 bytes put it 16 bytes after the fixed part. Whoever changes a name
// length must move the block, as SetChoicesViewName() does.
uint32_t KVFormFieldBody::HTMLAttributesOffset(const CDEXTFIELD &record) {
    return uint32_t(ODSLength(ODS_CDEXTFIELD)) + record.EntryDBNameLen + record.EntryViewNameLen;
}

// Flag 0x0002 in Flags2 says whether the block exists. It starts with a length word and a second
// word, so the code begins four bytes after the block does. A block with length 0 gives a null
// formula, just as a missing one does.
KVFormula KVFormFieldBody::GetHTMLAttributesFormula() const {
    const CDEXTFIELD ext = ReadExt(this);
    if ((ext.Flags2 & 0x0002) == 0)
        return KVFormula();
    const uint32_t at = HTMLAttributesOffset(ext);
    WORD length = 0;
    KVSTATUS status = ExtFieldRead(sizeof length, &length, at);
    if (status != KVNOERROR)
        throw status;
    // Measured in 32 bits: a stored length may not reach past the record.
    if (uint32_t(ext.Header.Length) < at + 4 + uint32_t(length))
        throw KVSTATUS(KVERR_OBJECT_PRE_46);
    KVFormula formula;
    if (length == 0)
        return formula;
    // The length was checked against the record before this allocation and read, so the read can't
    // run beyond what Header.Length covers.
    std::vector<char> code(length);
    if ((status = ExtFieldRead(length, code.data(), at + 4)) != KVNOERROR)
        throw status;
    if ((status = formula.SetCode(code.data(), length, 0)) != KVNOERROR)
        throw status;
    return formula;
}

// Adds, replaces or removes the block at the end of the extended record. A null formula means
// remove. The block is the last item, so a change of its size moves nothing else, and setting
// Header.Length is enough.
KVSTATUS KVFormFieldBody::SetHTMLAttributesFormula(const KVFormula &formula) {
    const char *code;
    uint32_t length;
    CodeOf(formula, &code, &length);
    CDEXTFIELD ext = {};
    KVSTATUS status = ExtFieldReadODS(&ext);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t at = HTMLAttributesOffset(ext);
    // Header.Length is a 16-bit field. The total is formed in 32 bits and refused here, so the
    // casts below can't cut it.
    if (at + 4 + length > 0xFFFF)
        return KVReturnError(KVERR_FIELD_TOO_LARGE);
    if (ext.Flags2 & 0x0002) {
        WORD old = 0;
        // The old block is checked before it is replaced or dropped. A flag without a full block
        // behind it means that the record doesn't have the expected layout, and nothing is written
        // then.
        if ((status = ExtFieldRead(sizeof old, &old, at)) != KVNOERROR)
            return KVReturnError(status);
        if (uint32_t(ext.Header.Length) < at + 4 + uint32_t(old))
            return KVReturnError(KVERR_OBJECT_PRE_46);
        // Removal clears the flag and ends the record right after the names. Both belong together:
        // a flag left set would make the getter look for a length word that is no longer there.
        if (length == 0) {
            ext.Flags2 &= ~0x0002u;
            ext.Header.Length = static_cast<WORD>(at);
            status = ExtFieldWriteODS(ext);
            return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
        }
    } else if (length == 0) {
        // Nothing there and nothing to set, so the record isn't rewritten.
        return KVNOERROR;
    }
    ext.Flags2 |= 0x0002u;
    ext.Header.Length = static_cast<WORD>(at + 4 + length);
    // The four-byte head of the block: the code length, then a zero word. The fixed record goes
    // out first with the new total length, so that the head and the code are then written inside a
    // record long enough for them.
    const WORD head[2] = {static_cast<WORD>(length), 0};
    status = ExtFieldWriteODS(ext);
    if (status == KVNOERROR)
        status = ExtFieldWrite(sizeof head, head, at);
    if (status == KVNOERROR)
        status = ExtFieldWrite(length, code, at + 4);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Formats ----------------------------------------------------------------------------------------

KVNumberFormat KVFormFieldBody::GetNumberFormat() const {
    const CDFIELD field = ReadField();
    NFMT format = {};
    // The four format bytes are copied as they are into the format structure. The size test keeps
    // the copy inside both, whichever is smaller.
    std::memcpy(&format, field.NumberFormat, sizeof format < 4 ? sizeof format : 4);
    return KVNumberFormat(format);
}

KVSTATUS KVFormFieldBody::SetNumberFormat(const KVNumberFormat &format) {
    // Digits from 0 to 15 and formats from 0 to 3 are accepted. The test comes before the record
    // is read, so a refused format costs nothing and changes nothing.
    if (format.GetDigits() >= 16 || format.GetFormat() > 3)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
        // Byte order in the record: digits, format, attributes. The fourth byte isn't set and
        // keeps its stored value.
        field.NumberFormat[0] = static_cast<BYTE>(format.GetDigits());
        field.NumberFormat[1] = static_cast<BYTE>(format.GetFormat());
        field.NumberFormat[2] = static_cast<BYTE>(format.GetAttributes());
        return KVNOERROR;
    });
}

KVDatetimeFormat KVFormFieldBody::GetDatetimeFormat() const {
    const CDFIELD field = ReadField();
    const BYTE *t = field.TimeFormat;
    // The four bytes are date, time, zone and structure, in that order. All are checked before any
    // is used, so a damaged record throws instead of yielding a format with unknown values.
    if (t[0] > 6 || t[1] > 3 || t[2] > 2 || t[3] > 4)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    KVDatetimeFormat format;
    TFMT *record = format.GetTFMT();
    record->Date = t[0];
    record->Time = t[1];
    record->Zone = t[2];
    record->Structure = t[3];
    return format;
}

// A date and time format is kept twice: four bytes in the field record, which GetDatetimeFormat()
// reads, and finer settings in the second extended record. Both are read before the format is
// checked and written only afterwards, so a refused format leaves both as they were.
KVSTATUS KVFormFieldBody::SetDatetimeFormat(const KVDatetimeFormat &format) {
    CDFIELD field = {};
    CDEXT2FIELD ext2 = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status == KVNOERROR)
        status = Ext2FieldReadODS(&ext2);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t date = format.GetDateFormat(), time = format.GetTimeFormat();
    const uint32_t display = format.GetDatetimeDisplay(), zone = format.GetTimeZoneDisplay();
    // These limits also protect the tables below, which are indexed by date, time and display
    // without another test. Adding a format means extending the table and the limit together.
    if (date > 6 || time > 2 || display > 3 || zone > 2)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // One entry for each date format from 0 to 6. Several formats share display 7, and the flags
    // set in the switch tell those apart: format 1 sets 0x08, format 4 sets 0x02 and clears 0x08,
    // format 5 sets both.
    static const BYTE kDateDisplay[] = {7, 7, 6, 2, 7, 7, 2};
    ext2.DateDisplay = kDateDisplay[date];
    switch (date) {
    case 1:
        ext2.DateFlags |= 0x08;
        break;
    case 4:
        ext2.DateFlags = static_cast<BYTE>((ext2.DateFlags | 0x02) & ~0x08);
        break;
    case 5:
        ext2.DateFlags |= 0x0A;
        break;
    case 6:
        ext2.DateFlags |= 0x02;
        break;
    default:
        break;
    }
    // The numbering runs the other way in the second record: time formats 0, 1 and 2 become 3, 2
    // and 1.
    static const BYTE kTimeDisplay[] = {3, 2, 1};
    ext2.TimeDisplay = kTimeDisplay[time];
    // Bits 0x08 and 0x04 are replaced as a pair. Displays 2 and 3 both set 0x0C, and bit 0x01 of
    // DateFlags, set only for 3, separates them. For display 3 the result is 0x0C with 0x01 on;
    // for display 2 it is 0x0C with 0x01 off.
    static const DWORD kFlagsSet[] = {0x08, 0x04, 0x0C, 0x0C};
    ext2.DateTimeFlags = (ext2.DateTimeFlags & ~0x0Cu) | kFlagsSet[display];
    ext2.DateFlags = static_cast<BYTE>(display == 3 ? (ext2.DateFlags | 0x01) : (ext2.DateFlags & ~0x01));
    ext2.ZoneDisplay = static_cast<BYTE>(zone);
    // Zone comes before display here, the same order in which the getter unpacks Zone and
    // Structure.
    field.TimeFormat[0] = static_cast<BYTE>(date);
    field.TimeFormat[1] = static_cast<BYTE>(time);
    field.TimeFormat[2] = static_cast<BYTE>(zone);
    field.TimeFormat[3] = static_cast<BYTE>(display);
    status = WriteField(field);
    if (status == KVNOERROR)
        status = Ext2FieldWriteODS(ext2);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Font ---------------------------------------------------------------------------------------------

KVFontStyle KVFormFieldBody::GetFontStyle() const {
    // The caller gets a separate style object filled by Copy(), not font_ itself. This and a
    // failed copy being thrown are the same whether or not the field has had a font set.
    KVFontStyle copy;
    KVSTATUS status = copy.Copy(font_);
    if (status != KVNOERROR)
        throw status;
    return copy;
}

// The font lives in two places, FontID in the record and the style object font_, and both have to
// be updated. The record goes first, so if it can't be read or written font_ still matches what is
// stored.
KVSTATUS KVFormFieldBody::SetFontStyle(const KVFontStyle &style) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (style.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    // An unchanged FontID saves the write. font_ is still updated below, since a style can differ
    // in more than its ID.
    if (status == KVNOERROR && field.FontID != style.GetFontID()) {
        field.FontID = style.GetFontID();
        status = WriteField(field);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A field without a style object takes over the whole style; otherwise all attributes of the
    // existing one are replaced.
    if (font_.IsNull())
        return font_.Copy(style);
    return font_.SetFontStyle(style, KVSETFONTSTYLEFLAGS_ALL);
}

// Accepts a cursor only if it points at this very field, compared by body address. GetObject() may
// throw, and the catch turns that into a status before the plain setter takes over.
KVSTATUS KVFormFieldBody::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    try {
        KVRTObject at;
        cursor.GetObject(&at);
        if (at.GetRTObjectBody() != this)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return SetFontStyle(style);
}

// Applies a style to a range of a document, of which this field may or may not be part. The mask
// chooses which attributes change, but when the field has no style yet the whole style is copied
// and the mask has no effect.
KVSTATUS KVFormFieldBody::SetFontStyle(const KVRTCursor &start, const KVRTCursor &end,
                                       const KVFontStyle &style, uint32_t mask) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (style.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        if (end < start)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // The field's own position decides. The range includes its start and excludes its end, so
        // a field at start is changed and a field at end is not. A field outside the range is a
        // success without any change, not an error.
        KVRTCursor mine;
        KVSTATUS status = GetCursor(&mine);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // A range that ends where the field starts does not cover it.
        if (mine < start || !(mine < end))
            return KVNOERROR;
        // Here font_ is changed before the record, the reverse of the plain setter. With a mask
        // the final font is a mix of old and new attributes, and its ID is known only after the
        // merge.
        status = font_.IsNull() ? font_.Copy(style) : font_.SetFontStyle(style, mask);
        if (status != KVNOERROR)
            return KVReturnError(status);
        CDFIELD field = ReadField();
        if (field.FontID != font_.GetFontID()) {
            field.FontID = font_.GetFontID();
            if ((status = WriteField(field)) != KVNOERROR)
                return KVReturnError(status);
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// --- Scripts ------------------------------------------------------------------------------------------

KVSTATUS KVFormFieldBody::GetJavaScript(KVJavaScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVJavaScript value;
    const KVRTBaseContainerBody *records = GetScriptRecords();
    if (records != nullptr && records->GetChildCount() != 0) {
        std::vector<char> bytes;
        for (uint32_t i = 0; i < records->GetChildCount(); ++i) {
            const KVRTObjectBody *record = records->GetChild(i);
            const uint32_t size = record->GetRecordSize();
            const uint8_t *p = record->GetBytes();
            // A record without bytes adds nothing, which also keeps a null pointer out of the
            // range insert.
            if (p != nullptr)
                bytes.insert(bytes.end(), p, p + size);
        }
        KVSTATUS status = value.ParseJavaScript(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    *script = value;
    return value.GetSize() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}

// Replaces all script records. The script is written into one buffer, and the buffer is then cut
// into its records. The old records are dropped before the new ones are built, so a failure after
// that point leaves the field with fewer records, not with the old script.
KVSTATUS KVFormFieldBody::SetJavaScript(const KVJavaScript &script) {
    CDFIELD field = {};
    KVSTATUS status = ReadODS(ODS_CDFIELD, &field, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Fields of data type 0x0600 can't carry a script. The test comes before the old records are
    // dropped.
    if (field.DataType == 0x0600)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // The old records go first because new ones are appended. An empty script stops right after
    // this, which makes it the way to remove a script.
    KVRTHoldRecord(&scripts_, nullptr);
    SetDirty(1);
    const uint32_t size = script.GetSize();
    if (size == 0)
        return KVNOERROR;
    // Words rather than bytes, so that the buffer is aligned for 16-bit access. The size is
    // rounded up with one word to spare: 5 bytes give 3 + 1 = 4 words.
    std::vector<uint16_t> buffer((size + 1) / 2 + 1);
    void *end = nullptr;
    if ((status = script.Update(buffer.data(), &end)) != KVNOERROR)
        return KVReturnError(status);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(buffer.data());
    // The end pointer set by Update() gives the number of bytes really written, and only those are
    // kept. The loop below relies on it and not on the estimated size.
    const uint32_t written = static_cast<uint32_t>(static_cast<uint8_t *>(end) - p);
    // One shared copy of the bytes serves all records. Each record object holds the shared pointer
    // with its own offset and length, so the bytes live as long as any record needs them.
    auto value = std::make_shared<std::vector<uint8_t>>(p, p + written);
    // Each record becomes one object of the script records.
    for (uint32_t at = 0; at + 4 <= written;) {
        // Each record starts with a two-byte signature and a two-byte length that counts this
        // header too. memcpy reads them without any demand on alignment.
        uint16_t signature = 0, length = 0;
        std::memcpy(&signature, p + at, 2);
        std::memcpy(&length, p + at + 2, 2);
        // A length below 4 couldn't cover its own header, and a length of 0 would keep the loop at
        // the same place forever. The second test keeps the record inside the written bytes.
        if (length < 4 || at + length > written)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        KVRTObject record(new KVRTObjectBody(signature, value, at, length));
        record.GetRTObjectBody()->SetRTType(signature == 0xFFF9 ? 78 : 79);
        if ((status = AppendScriptRecord(record.GetRTObjectBody())) != KVNOERROR)
            return KVReturnError(status);
        // Records start at even offsets. A record of 7 bytes at offset 0 is followed by one at 8,
        // while the object itself keeps the length 7.
        at += (length + 1u) & ~1u;
    }
    return KVNOERROR;
}

// Answers from script_ when it is already there and otherwise loads it from the note, keeping it
// for the next call. Item names are derived from the field name, so the name is needed before the
// note can be asked. A field without a note gives a null script and KVWARN_NOT_FOUND.
KVSTATUS KVFormFieldBody::GetOrielScript(KVOrielScript *script) {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!script_.IsNull()) {
        *script = script_;
        return KVNOERROR;
    }
    KVNote note;
    if (GetNote(&note) != KVNOERROR) {
        *script = script_;
        return KVWARN_NOT_FOUND;
    }
    KVString name;
    try {
        // GetName() may throw, while this method promises a status.
        name = GetName();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    if (note.GetNoteBody() != nullptr)
        note.GetNoteBody()->GetOrielScript(KVFieldScriptItemName(name), KVFieldScriptObjectItemName(name),
                                           &script_);
    *script = script_;
    return script_.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// The script is kept in the body first, then stored in a note: the one passed in, or else the one
// the field belongs to. A field that is in no note yet counts as success, with the script held
// only in script_ for now.
KVSTATUS KVFormFieldBody::SetOrielScript(const KVOrielScript &script, KVNoteBody *note) {
    script_ = script;
    KVNote holder;
    if (note == nullptr) {
        if (GetNote(&holder) != KVNOERROR || holder.GetNoteBody() == nullptr)
            return KVNOERROR;
        note = holder.GetNoteBody();
    }
    KVString name;
    // By this point script_ has already changed, so a failure to get the name leaves the new
    // script in the body but not in the note.
    try {
        name = GetName();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return note->SetOrielScript(script, KVFieldScriptItemName(name), KVFieldScriptObjectItemName(name), 1);
}

// --- Keywords and names fields ------------------------------------------------------------------------

void KVFormFieldBody::CheckChoicesType(int namesToo) const {
    // The gate at the top of the choices methods. A keywords field passes everywhere; a names
    // field only where namesToo is set. It throws, which is why the setters run inside Returned()
    // and the getters let the exception through.
    if (!IsType(KVRTTYPE_KEYWORDSFIELD) && !(namesToo && IsType(KVRTTYPE_NAMESFIELD)))
        throw KVSTATUS(KVERR_ILLEGAL_OPERATION);
}

namespace {
// Runs a setter body, returning what it throws.
template <class Set> KVSTATUS Returned(Set set) {
    // Lets a setter use the throwing helpers, such as CheckChoicesType() and ReadExt(), and still
    // report by status. Only KVSTATUS is caught; other exceptions, such as a failed allocation,
    // pass on to the caller.
    try {
        return set();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}
} // namespace

// The answer comes from two records. The text value of the field starts with a count, and a count
// of 0 marks a formula instead of a list. A helper number from 1 to 3 in the extended record
// overrides both and is shifted by one: 2 becomes option value 3.
KVKWCHOICES KVFormFieldBody::GetKeywordsChoicesOption() const {
    CheckChoicesType(0);
    const CDFIELD field = ReadField();
    KVKWCHOICES result = KVKWCHOICES_LIST;
    // A text value shorter than the count word is taken as a list, so a field without choices
    // reports KVKWCHOICES_LIST.
    if (field.TextValueLength >= 2) {
        WORD count = 0;
        KVSTATUS status = ReadODS(ODS_LIST, &count, ItemOffset(field, 5), 1);
        if (status != KVNOERROR)
            throw status;
        if (count == 0)
            result = KVKWCHOICES_FORMULA;
    }
    const CDEXTFIELD ext = ReadExt(this);
    if (ext.EntryHelper >= 1 && ext.EntryHelper <= 3)
        result = static_cast<KVKWCHOICES>(ext.EntryHelper + 1);
    return result;
}

KVSTATUS KVFormFieldBody::SetKeywordsChoicesOption(KVKWCHOICES option) {
    if (option > KVKWCHOICES_SOURCE3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return Returned([&] {
        CheckChoicesType(0);
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            // List and formula both store helper 0, and the reader tells them apart by the stored
            // choices themselves. Choosing one of them here therefore only ends the use of a
            // source; SetChoicesList() or SetChoicesFormula() decides which of the two it is.
            // Option value 3 is stored as 2.
            ext.EntryHelper = static_cast<WORD>(option <= KVKWCHOICES_FORMULA ? 0 : option - 1);
            return KVNOERROR;
        });
    });
}

KVNAMESCHOICES KVFormFieldBody::GetNamesChoicesOption() const {
    CheckChoicesType(1);
    // For names choices the helper number is the option value, without the shift that keywords
    // fields use. Values above 3 read as none.
    const WORD source = ReadExt(this).EntryHelper;
    return source <= 3 ? static_cast<KVNAMESCHOICES>(source) : KVNAMESCHOICES_NONE;
}

KVSTATUS KVFormFieldBody::SetNamesChoicesOption(KVNAMESCHOICES option) {
    return Returned([&] {
        // The comparison comes before the range test, and it also runs the type check, since the
        // getter throws for a wrong field type. An unchanged option writes nothing.
        if (option == GetNamesChoicesOption())
            return KVNOERROR;
        if (option > KVNAMESCHOICES_SOURCE3)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            ext.EntryHelper = static_cast<WORD>(option);
            return KVNOERROR;
        });
    });
}

// The list is stored as a count word, one length word for each entry, then all texts without
// separators. The entries ab and c take 2 + 4 + 3 = 9 bytes: count 2, lengths 2 and 1, text abc.
// No text value gives an empty list, while a stored formula throws KVERR_NOT_A_CHOICES_LIST.
KVText KVFormFieldBody::GetChoicesList() const {
    CheckChoicesType(0);
    const CDFIELD field = ReadField();
    KVText list;
    if (field.TextValueLength == 0)
        return list;
    const uint32_t start = ItemOffset(field, 5);
    const uint32_t end = start + field.TextValueLength;
    WORD count = 0;
    KVSTATUS status =
        field.TextValueLength < 2 ? KVERR_OBJECT_CORRUPTED : ReadODS(ODS_LIST, &count, start, 1);
    if (status != KVNOERROR)
        throw status;
    if (count == 0)
        throw KVSTATUS(KVERR_NOT_A_CHOICES_LIST);
    // The lengths and texts are measured against the list's own length.
    if (2u + 2u * count > field.TextValueLength)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    std::vector<WORD> lengths(count);
    if ((status = Read(2u * count, lengths.data(), start + 2)) != KVNOERROR)
        throw status;
    // The texts begin right after the length table. For the two-entry example that is start + 6,
    // with 3 bytes left before end.
    uint32_t at = start + 2 + 2u * count;
    for (WORD length : lengths) {
        // Compared as what remains, not as at + length. Since at never passes end, the subtraction
        // can't go below zero, and the read stays inside the text value.
        if (length > end - at)
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        std::vector<char> bytes(length);
        if (length != 0 && (status = Read(length, bytes.data(), at)) != KVNOERROR)
            throw status;
        // An entry ends at its first zero byte if it has one. at still moves on by the full stored
        // length, or the following entries would be read from the wrong place.
        const size_t text = std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin();
        bytes.resize(text);
        if ((status = list.Append(FromBytes(bytes))) != KVNOERROR)
            throw status;
        at += length;
    }
    return list;
}

// Builds the layout that GetChoicesList() reads, then rewrites the record and the text value. The
// text value is the last item in the field record, so the new record length is its start plus its
// size and nothing behind it has to move. An empty list stores no text value at all, not a count
// of 0, which would mean a formula.
KVSTATUS KVFormFieldBody::SetChoicesList(const KVText &choices) {
    return Returned([&] {
        CheckChoicesType(0);
        CDFIELD field = ReadField();
        const uint32_t start = ItemOffset(field, 5);
        const uint32_t count = choices.GetCount();
        std::vector<char> bytes;
        // The count and each entry length are stored in 16 bits, so neither may exceed 65535.
        if (count > 65535)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (count != 0) {
            // Room for the count and the whole length table comes first; the texts are then
            // appended behind it.
            bytes.resize(2 + 2 * count);
            const WORD entries = static_cast<WORD>(count);
            std::memcpy(bytes.data(), &entries, 2);
            for (uint32_t i = 0; i < count; ++i) {
                const KVString text(choices[i]);
                const uint32_t length = text.GetByteCount();
                if (length > 65535)
                    return KVReturnError(KVERR_OBJECT_CORRUPTED);
                const WORD word = static_cast<WORD>(length);
                // The address is taken from bytes.data() anew for each entry, because the insert
                // below may move the vector's storage and make an older pointer invalid.
                std::memcpy(bytes.data() + 2 + 2 * i, &word, 2);
                bytes.insert(bytes.end(), text.GetTextPtr(), text.GetTextPtr() + length);
            }
        }
        // Measures all variable data of the record, the items before the list included, and not
        // the list alone. It also guarantees that the casts to 16 bits below lose nothing.
        if (start - ODSLength(ODS_CDFIELD) + bytes.size() > 60000)
            return KVReturnError(KVERR_FIELD_TOO_LARGE);
        field.TextValueLength = static_cast<WORD>(bytes.size());
        // With start at 100 and 9 bytes of choices the record length becomes 110, while
        // TextValueLength stays 9 so that the reader knows the true end.
        field.Header.Length = Even(static_cast<uint32_t>(start + bytes.size()));
        // The record goes first, with its new lengths, and the choices are then written at start.
        KVSTATUS status = WriteField(field);
        if (status == KVNOERROR && !bytes.empty())
            status = Write(static_cast<uint32_t>(bytes.size()), bytes.data(), start, 0);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

// A formula sits in the same place as a list, behind a count word of 0. Without a text value the
// result is a null formula; a stored list throws KVERR_NOT_A_CHOICES_FORMULA.
KVFormula KVFormFieldBody::GetChoicesFormula() const {
    CheckChoicesType(0);
    const CDFIELD field = ReadField();
    if (field.TextValueLength == 0)
        return KVFormula();
    // The zero count alone takes two bytes, so a formula needs at least three.
    if (field.TextValueLength <= 2)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    const uint32_t start = ItemOffset(field, 5);
    WORD count = 0;
    KVSTATUS status = ReadODS(ODS_LIST, &count, start, 1);
    if (status != KVNOERROR)
        throw status;
    if (count != 0)
        throw KVSTATUS(KVERR_NOT_A_CHOICES_FORMULA);
    // The two bytes of the count are not part of the code: a text value of 20 bytes holds 18 bytes
    // of formula.
    const uint32_t length = field.TextValueLength - 2u;
    std::vector<char> code(length);
    if ((status = Read(length, code.data(), start + 2)) != KVNOERROR)
        throw status;
    KVFormula formula;
    formula.SetCode(code.data(), length, 0);
    return formula;
}

// Replaces whatever choices are stored, list or formula. The same size limit and the same order of
// writes apply as in SetChoicesList().
KVSTATUS KVFormFieldBody::SetChoicesFormula(const KVFormula &formula) {
    return Returned([&] {
        CheckChoicesType(0);
        CDFIELD field = ReadField();
        const uint32_t start = ItemOffset(field, 5);
        const char *code;
        uint32_t length;
        CodeOf(formula, &code, &length);
        // A null formula removes the choices: the text value gets length 0 and the record ends
        // where it would have started.
        if (formula.IsNull()) {
            field.TextValueLength = 0;
            field.Header.Length = Even(start);
            KVSTATUS status = WriteField(field);
            return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
        }
        // The largest length that still fits a 16-bit text value with its two-byte count: 65533 +
        // 2 = 65535. The test also comes before the sum below, which a huge length could otherwise
        // wrap.
        if (length > 65533)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        if (start - ODSLength(ODS_CDFIELD) + 2 + length > 60000)
            return KVReturnError(KVERR_FIELD_TOO_LARGE);
        // The vector starts out filled with zeros, so its first two bytes already are the count of
        // 0 that marks a formula. The code follows behind them.
        std::vector<char> bytes(2 + length);
        std::memcpy(bytes.data() + 2, code, length);
        field.TextValueLength = static_cast<WORD>(bytes.size());
        field.Header.Length = Even(static_cast<uint32_t>(start + bytes.size()));
        KVSTATUS status = WriteField(field);
        if (status == KVNOERROR)
            status = Write(static_cast<uint32_t>(bytes.size()), bytes.data(), start, 0);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

// Two places hold the answer, and the field flags are asked first. Bits in the extended record
// count only when both 0x4000 and 0x8000 are clear. With both set, which is how values outside the
// list are allowed, the result is KVKWINTERFACEOPTION_MANY.
KVKWINTERFACEOPTION KVFormFieldBody::GetInterfaceOption() const {
    CheckChoicesType(0);
    const WORD flags = ReadField().Flags;
    if (flags & 0x4000)
        return KVKWINTERFACEOPTION_MANY;
    if (flags & 0x8000)
        return KVKWINTERFACEOPTION_ONE;
    const DWORD ext = ReadExt(this).Flags1;
    if (ext & 0x80000000u)
        return KVKWINTERFACEOPTION_CONTROL_MANY;
    if (ext & 0x40000000u)
        return KVKWINTERFACEOPTION_CONTROL_ONE;
    return KVKWINTERFACEOPTION_DEFAULT;
}

// Changes up to four records, depending on the option. The new field flags stay in a local copy
// until the end, so a failure in the extended, control, begin or end records leaves the field
// record unwritten.
KVSTATUS KVFormFieldBody::SetInterfaceOption(KVKWINTERFACEOPTION option) {
    return Returned([&] {
        CheckChoicesType(0);
        CDFIELD field = ReadField();
        if (option > KVKWINTERFACEOPTION_CONTROL_ONE)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // Clears both bits first, so only one can be set afterwards. This also ends a setting that
        // allows values outside the list, because that setting is the same two bits together.
        field.Flags &= static_cast<WORD>(~0xC000);
        KVSTATUS status = KVNOERROR;
        if (option == KVKWINTERFACEOPTION_MANY)
            field.Flags |= 0x4000;
        else if (option == KVKWINTERFACEOPTION_ONE)
            field.Flags |= 0x8000;
        else
            status = ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
                // For MANY and ONE the extended record is left alone, since the reader finds the
                // field flag first. For the other options the field flags are clear, so these two
                // bits decide and must be set afresh.
                ext.Flags1 &= ~0xC0000000u;
                if (option == KVKWINTERFACEOPTION_CONTROL_MANY)
                    ext.Flags1 |= 0x80000000u;
                else if (option == KVKWINTERFACEOPTION_CONTROL_ONE)
                    ext.Flags1 |= 0x40000000u;
                // The control interfaces need the control style, the bit that GetIsFolioStyle()
                // reads. The default option does not touch it.
                if (option != KVKWINTERFACEOPTION_DEFAULT)
                    ext.Flags2 |= 0x0080u;
                return KVNOERROR;
            });
        // Relies on the two control options being the last enumerators. They need an embedded
        // control with its begin and end records, as the bit set above promises one.
        if (status == KVNOERROR && option >= KVKWINTERFACEOPTION_CONTROL_MANY) {
            status = SetEmbeddedControlDefaults();
            if (status == KVNOERROR)
                status = SetBeginRecordDefaults(1);
            if (status == KVNOERROR)
                status = SetEndRecordDefaults(1);
        }
        if (status == KVNOERROR)
            status = WriteField(field);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

KVKWFRAMEOPTION KVFormFieldBody::GetInterfaceFrameOption() const {
    CheckChoicesType(0);
    // Two bits give four patterns, of which three are defined. Both bits set at once throws.
    switch (ReadExt(this).Flags1 & 0x30000000u) {
    case 0:
        return KVKWFRAMEOPTION_STANDARD;
    case 0x10000000u:
        return KVKWFRAMEOPTION_NONE;
    case 0x20000000u:
        return KVKWFRAMEOPTION_3D;
    default:
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    }
}

KVSTATUS KVFormFieldBody::SetInterfaceFrameOption(KVKWFRAMEOPTION option) {
    return Returned([&] {
        CheckChoicesType(0);
        if (option > KVKWFRAMEOPTION_NONE)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            // Indexed by the option, so it follows the order of the enumerators and reads back
            // through the getter's switch. The range test above keeps the index within the three
            // entries.
            static const DWORD kBits[] = {0x20000000u, 0, 0x10000000u};
            ext.Flags1 = (ext.Flags1 & ~0x30000000u) | kBits[option];
            return KVNOERROR;
        });
    });
}

uint32_t KVFormFieldBody::GetInterfaceColumnCount() const {
    CheckChoicesType(0);
    // Three bits starting at bit 25 hold the count less one, so 1 to 8 columns fit and a cleared
    // field means one column.
    return ((ReadExt(this).Flags1 >> 25) & 7u) + 1;
}

KVSTATUS KVFormFieldBody::SetInterfaceColumnCount(uint32_t count) {
    return Returned([&] {
        CheckChoicesType(0);
        if (count < 1 || count > 8)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            // 4 columns are stored as 3 << 25 = 0x06000000, and 8 columns fill the mask
            // 0x0E000000. A count of 0 was refused above; here it would wrap around and spill into
            // other flags.
            ext.Flags1 = (ext.Flags1 & ~0x0E000000u) | ((count - 1) << 25);
            return KVNOERROR;
        });
    });
}

// Word 0 selects the flags of the field record, 1 Flags1 and any other number Flags2 of the
// extended record. All bits of the mask must be set. That matters for 0xC000, where a single bit
// stands for an interface option instead.
int KVFormFieldBody::GetChoicesFlag(int namesToo, int word, uint32_t bits) const {
    CheckChoicesType(namesToo);
    if (word == 0)
        return (ReadField().Flags & bits) == bits;
    const CDEXTFIELD ext = ReadExt(this);
    return ((word == 1 ? ext.Flags1 : ext.Flags2) & bits) == bits;
}

// Sets or clears all bits of the mask together, in the word that the getter reads. Type errors and
// record failures both come back as a status.
KVSTATUS KVFormFieldBody::SetChoicesFlag(int namesToo, int word, uint32_t bits, int on) {
    return Returned([&] {
        CheckChoicesType(namesToo);
        if (word == 0)
            return ChangeField(this, [&](CDFIELD &field) -> KVSTATUS {
                field.Flags = static_cast<WORD>(on ? (field.Flags | bits) : (field.Flags & ~bits));
                return KVNOERROR;
            });
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            DWORD &flags = word == 1 ? ext.Flags1 : ext.Flags2;
            flags = on ? (flags | bits) : (flags & ~bits);
            return KVNOERROR;
        });
    });
}

// View 0 reads the database name, which lies right behind the fixed part of the record; any other
// number reads the view name behind it. The place of the view name therefore depends on the length
// of the database name.
KVString KVFormFieldBody::GetChoicesViewName(int view) const {
    CheckChoicesType(1);
    const CDEXTFIELD ext = ReadExt(this);
    const WORD length = view == 0 ? ext.EntryDBNameLen : ext.EntryViewNameLen;
    if (length == 0)
        return KVString();
    std::vector<char> bytes(length);
    const uint32_t at = ODSLength(ODS_CDEXTFIELD) + (view == 0 ? 0u : ext.EntryDBNameLen);
    KVSTATUS status = ExtFieldRead(length, bytes.data(), at);
    if (status != KVNOERROR)
        throw status;
    return FromBytes(bytes);
}

// Replaces one of the two names and keeps what follows it. With names of 10 and 6 bytes and an
// HTML block of 24, a database name of 14 bytes moves the 30 bytes behind it by 4, and the
// variable part grows from 40 to 44 bytes.
KVSTATUS KVFormFieldBody::SetChoicesViewName(int view, const KVString &name) {
    const uint32_t length = name.GetByteCount();
    if (view == 1 && length > 130)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return Returned([&] {
        CheckChoicesType(1);
        CDEXTFIELD ext = ReadExt(this);
        const uint32_t fixed = ODSLength(ODS_CDEXTFIELD);
        const uint32_t old = view == 0 ? ext.EntryDBNameLen : ext.EntryViewNameLen;
        const uint32_t nameAt = fixed + (view == 0 ? 0u : ext.EntryDBNameLen);
        // Taken from the old lengths, before ext is changed. It marks the end of both names and so
        // the place where the HTML block is now.
        const uint32_t after = HTMLAttributesOffset(ext);
        // Counts the bytes behind the name that must move. Behind the database name lies the view
        // name; behind the view name lies only the HTML block, which is added below if there is
        // one.
        uint32_t following = view == 0 ? ext.EntryViewNameLen : 0u;
        uint32_t html = 0;
        if (ext.Flags2 & 0x0002) {
            WORD code = 0;
            KVSTATUS status = ExtFieldRead(sizeof code, &code, after);
            if (status != KVNOERROR)
                return KVReturnError(status);
            // A set flag with an empty block is refused here, although the formula getter accepts
            // it as a null formula. Nothing has been written yet at this point.
            if (code == 0)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (uint32_t(ext.Header.Length) < after + 4 + uint32_t(code))
                return KVReturnError(KVERR_OBJECT_PRE_46);
            // The block counts with its four-byte head, since head and code move as one.
            html = 4u + code;
            following += html;
        }
        if (view == 0 && length > 256)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        // The old name goes out, the new one comes in, and the HTML block is added because after
        // covers only the names. In the example above: 16 - 10 + 14 + 24 = 44 beyond the fixed
        // part.
        const uint32_t total = after - old + length + html;
        if (total > 0xFFFF)
            return KVReturnError(KVERR_FIELD_TOO_LARGE);
        (view == 0 ? ext.EntryDBNameLen : ext.EntryViewNameLen) = static_cast<WORD>(length);
        ext.Header.Length = static_cast<WORD>(total);
        // Asked before the write, so it tells whether there was a record whose bytes may need
        // moving.
        const bool hadRecord = GetExtendedField() != nullptr;
        KVSTATUS status = ExtFieldWriteODS(ext);
        // The bytes are moved from the end of the old name, and only if the length really changed.
        // The distance is signed, because a shorter name gives a negative one. The move has to
        // come before the name is written, or a longer name would overwrite the start of what
        // follows.
        if (status == KVNOERROR && hadRecord && following != 0 && length != old)
            status = ExtFieldShiftToRight(following, static_cast<int32_t>(length) - static_cast<int32_t>(old),
                                          nameAt + old);
        if (status == KVNOERROR && length != 0)
            status = ExtFieldWrite(length, name.GetTextPtr(), nameAt);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

uint32_t KVFormFieldBody::GetChoicesViewColumnNumber() const {
    CheckChoicesType(1);
    return ReadExt(this).EntryColumnNumber;
}

KVSTATUS KVFormFieldBody::SetChoicesViewColumnNumber(uint32_t column) {
    // The column is stored in 16 bits, and a larger number is refused, not cut.
    if (column >= 65536)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return Returned([&] {
        CheckChoicesType(1);
        return ChangeExt(this, [&](CDEXTFIELD &ext) -> KVSTATUS {
            ext.EntryColumnNumber = static_cast<WORD>(column);
            return KVNOERROR;
        });
    });
}

// --- Handles ------------------------------------------------------------------------------------------

KVFormField::KVFormField(const KVString &name, KVRTTYPE type) {
    // Checked before the body is created, so that no field is built without a running session. The
    // new body goes straight to the base handle.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVFormFieldBody(name, type));
}

// The kind is checked before the assignment, so a handle isn't attached to an object that the
// check refuses.
KVFormField::KVFormField(const KVRTObject &object) {
    ValidateRTType(object);
    KVRTObject::operator=(object);
}

// Takes a body that is already of the right C++ type, so no kind check is made. A null pointer
// leaves a handle on which OwnBody() throws.
KVFormField::KVFormField(KVFormFieldBody *body) {
    KVRTObject::operator=(body);
}

KVFormField &KVFormField::operator=(KVFormFieldBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

void KVFormField::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVFormField::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_FORMFIELD);
}

// An unchecked cast that rests on the kind checks made when a general object is assigned. The
// result is null for a handle without a body.
KVFormFieldBody *KVFormField::GetFormFieldBody() const {
    return static_cast<KVFormFieldBody *>(GetRTObjectBody());
}

// The definition behind a reference, as the body gives it. This may be null, and WorkingBody()
// tests for that.
KVFormFieldBody *KVFormField::GetSharedFormFieldBody() const {
    return OwnBody()->GetSharedFormFieldBody();
}

// The body this handle points to, even if it is only a reference to a shared field. Used for what
// belongs to the single place in the document, such as sharing itself and the font.
KVFormFieldBody *KVFormField::OwnBody() const {
    KVFormFieldBody *body = GetFormFieldBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}

// The body that holds the definition, which is what most properties read and change. A change made
// through a reference therefore applies to the shared field and shows wherever else that field is
// used.
KVFormFieldBody *KVFormField::WorkingBody() const {
    KVFormFieldBody *body = OwnBody();
    // A reference works on its shared field's definition.
    if (body->IsShared() && (body = body->GetSharedFormFieldBody()) == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}

// Lets operations that return a status learn of a missing body without an exception. The second
// member is null whenever the first is an error.
std::pair<KVSTATUS, KVFormFieldBody *> KVFormField::FindWorkingBody() const {
    try {
        return {KVNOERROR, WorkingBody()};
    } catch (KVSTATUS status) {
        return {status, nullptr};
    }
}

// Needs no try block, since GetFormFieldBody() gives null where OwnBody() would throw.
std::pair<KVSTATUS, KVFormFieldBody *> KVFormField::FindOwnBody() const {
    KVFormFieldBody *body = GetFormFieldBody();
    return {body != nullptr ? KVNOERROR : KVERR_OBJECT_NOT_INITIALIZED, body};
}

namespace {
// A status operation: the failure of finding the body returned.
template <class Call> KVSTATUS Forward(std::pair<KVSTATUS, KVFormFieldBody *> body, Call call) {
    // The call runs only with a body that was found, so the lambdas can use the pointer without
    // testing it. Exceptions from the call itself are not caught here.
    if (body.first != KVNOERROR)
        return KVReturnError(body.first);
    return call(body.second);
}
} // namespace

KVRTTYPE KVFormField::GetType() const {
    return WorkingBody()->GetType();
}
// Asks the handle's own body, since the working body of a reference is the definition, not the
// reference.
int KVFormField::IsShared() const {
    return OwnBody()->IsShared();
}
KVSTATUS KVFormField::Validate() {
    return Forward(FindWorkingBody(), [](KVFormFieldBody *b) { return b->Validate(); });
}
// Sharing, unsharing and choosing a shared field change what this handle's own field is, so all
// three go to the own body. Resolving a reference first would change the definition instead.
KVSTATUS KVFormField::Share() {
    return Forward(FindOwnBody(), [](KVFormFieldBody *b) { return b->Share(); });
}
KVSTATUS KVFormField::Unshare() {
    return Forward(FindOwnBody(), [](KVFormFieldBody *b) { return b->Unshare(); });
}
KVSTATUS KVFormField::SetSharedField(const KVSharedField &field) {
    return Forward(FindOwnBody(), [&field](KVFormFieldBody *b) { return b->SetSharedField(field); });
}
KVString KVFormField::GetName() const {
    return OwnBody()->GetName();
}
// An empty name is refused. For a field of its own the name is set on the body; for a reference it
// is the shared field that gets renamed, so the new name applies to every use of it.
KVSTATUS KVFormField::SetName(const KVString &name) {
    if (name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    return Forward(FindOwnBody(), [&](KVFormFieldBody *b) {
        KVSTATUS status = KVNOERROR;
        // Both GetName() and the renaming may throw, and Forward() does not catch, so the status
        // is collected here.
        try {
            // A name that differs only in case or accents leaves the field
            // as it is.
            uint32_t length = 0;
            // The stored bytes are compared directly where possible, which avoids building a
            // string. A reference has no bytes of its own to compare and a body may give none, and
            // both cases fall back to comparing GetName().
            const char *bytes = b->IsShared() ? nullptr : b->GetNameBytes(&length);
            if (bytes != nullptr ? KVSameFieldName(bytes, length, name.GetTextPtr(), name.GetByteCount())
                                 : KVStringCompare(b->GetName(), name, 0) == 0)
                return KVNOERROR;
            // A reference's name is its shared field's.
            status = b->IsShared() ? b->RenameSharedField(name) : b->SetName(name);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

KVCOMPUTEOPTION KVFormField::GetComputeOption() const {
    return WorkingBody()->GetComputeOption();
}
KVSTATUS KVFormField::SetComputeOption(KVCOMPUTEOPTION option) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetComputeOption(option); });
}
int KVFormField::GetAllowMultiValues() const {
    return WorkingBody()->GetAllowMultiValues();
}
// Setters that call WorkingBody() directly, like this one, throw when the handle has no body.
// Those that go through Forward() return KVERR_OBJECT_NOT_INITIALIZED instead. The body's own
// setter throws here too, so the call needs a try block in either case.
KVSTATUS KVFormField::SetAllowMultiValues(int on) {
    return WorkingBody()->SetAllowMultiValues(on);
}
unsigned short KVFormField::GetDisplayValueSeparator() const {
    return WorkingBody()->GetDisplayValueSeparator();
}
KVSTATUS KVFormField::SetDisplayValueSeparator(unsigned short separator) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetDisplayValueSeparator(separator); });
}
unsigned short KVFormField::GetInputValueSeparators() const {
    return WorkingBody()->GetInputValueSeparators();
}
KVSTATUS KVFormField::SetInputValueSeparators(unsigned short separators) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetInputValueSeparators(separators); });
}
unsigned short KVFormField::GetSecurityFlags() const {
    return WorkingBody()->GetSecurityFlags();
}
KVSTATUS KVFormField::SetSecurityFlags(unsigned short flags) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetSecurityFlags(flags); });
}
uint32_t KVFormField::GetPositionInTabOrder() const {
    return WorkingBody()->GetPositionInTabOrder();
}
KVSTATUS KVFormField::SetPositionInTabOrder(uint32_t position) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetPositionInTabOrder(position); });
}
// This and the on/off properties after it are single bits in the extended record: the first
// argument picks the flag word, the second the bit. Getter and setter must name the same pair.
int KVFormField::GetComputeAfterValidation() const {
    return WorkingBody()->GetExtFlag(1, 0x00080000);
}
KVSTATUS KVFormField::SetComputeAfterValidation(int on) {
    return WorkingBody()->SetExtFlag(1, 0x00080000, on);
}
int KVFormField::GetGiveDefaultFocus() const {
    return WorkingBody()->GetExtFlag(1, 0x00100000);
}
KVSTATUS KVFormField::SetGiveDefaultFocus(int on) {
    return WorkingBody()->SetExtFlag(1, 0x00100000, on);
}
int KVFormField::GetFormulaLiteralize() const {
    return WorkingBody()->GetExtFlag(2, 0x0100);
}
KVSTATUS KVFormField::SetFormulaLiteralize(int on) {
    return WorkingBody()->SetExtFlag(2, 0x0100, on);
}
int KVFormField::GetRTLReadingOrder() const {
    return WorkingBody()->GetExtFlag(2, 0x0008);
}
KVSTATUS KVFormField::SetRTLReadingOrder(int on) {
    return WorkingBody()->SetExtFlag(2, 0x0008, on);
}
int KVFormField::GetTabExitsField() const {
    return WorkingBody()->GetExtFlag(2, 0x0010);
}
KVSTATUS KVFormField::SetTabExitsField(int on) {
    return WorkingBody()->SetExtFlag(2, 0x0010, on);
}
// The stored bit means that delimiters are hidden, so getter and setter both negate it. A field
// with the bit clear shows them.
int KVFormField::GetShowDelimiters() const {
    return !WorkingBody()->GetExtFlag(2, 0x0004);
}
KVSTATUS KVFormField::SetShowDelimiters(int on) {
    return WorkingBody()->SetExtFlag(2, 0x0004, !on);
}
KVWEBDISPLAYOPTION KVFormField::GetWebDisplayOption() const {
    return WorkingBody()->GetWebDisplayOption();
}
KVSTATUS KVFormField::SetWebDisplayOption(KVWEBDISPLAYOPTION option) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetWebDisplayOption(option); });
}
int KVFormField::GetStoreAsHTMLAndMIME() const {
    return WorkingBody()->GetStoreAsHTMLAndMIME();
}
KVSTATUS KVFormField::SetStoreAsHTMLAndMIME(int on) {
    return WorkingBody()->SetStoreAsHTMLAndMIME(on);
}
int KVFormField::GetIsFolioStyle() const {
    return WorkingBody()->GetIsFolioStyle();
}
KVSTATUS KVFormField::SetIsFolioStyle(int on) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetIsFolioStyle(on); });
}
int KVFormField::GetIsDynamicHeight() const {
    return WorkingBody()->GetIsDynamicHeight();
}
KVSTATUS KVFormField::SetIsDynamicHeight(int on) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetIsDynamicHeight(on); });
}
int KVFormField::GetIsFitToWindow() const {
    return WorkingBody()->GetIsFitToWindow();
}
// A missing body is thrown, although other failures come back as a status from the body.
KVSTATUS KVFormField::GetFieldSize(unsigned long *width, unsigned long *height, int *fixedWidth) const {
    return WorkingBody()->GetFieldSize(width, height, fixedWidth);
}
KVSTATUS KVFormField::SetFieldSize(unsigned long width, unsigned long height, int fixedWidth) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetFieldSize(width, height, fixedWidth); });
}
int KVFormField::IsControlledSectionField() const {
    return WorkingBody()->IsControlledSectionField();
}

KVFormula KVFormField::GetValueFormula() const {
    return WorkingBody()->GetValueFormula();
}
KVSTATUS KVFormField::SetValueFormula(const KVFormula &formula) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetValueFormula(formula); });
}
KVFormula KVFormField::GetInputTranslationFormula() const {
    return WorkingBody()->GetInputTranslationFormula();
}
KVSTATUS KVFormField::SetInputTranslationFormula(const KVFormula &formula) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetInputTranslationFormula(formula); });
}
KVFormula KVFormField::GetInputValidationFormula() const {
    return WorkingBody()->GetInputValidationFormula();
}
KVSTATUS KVFormField::SetInputValidationFormula(const KVFormula &formula) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetInputValidationFormula(formula); });
}
KVFormula KVFormField::GetHTMLAttributesFormula() const {
    return WorkingBody()->GetHTMLAttributesFormula();
}
KVSTATUS KVFormField::SetHTMLAttributesFormula(const KVFormula &formula) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetHTMLAttributesFormula(formula); });
}
KVString KVFormField::GetHelpDescription() const {
    return WorkingBody()->GetHelpDescription();
}
KVSTATUS KVFormField::SetHelpDescription(const KVString &text) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetHelpDescription(text); });
}
KVNumberFormat KVFormField::GetNumberFormat() const {
    return WorkingBody()->GetNumberFormat();
}
KVSTATUS KVFormField::SetNumberFormat(const KVNumberFormat &format) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetNumberFormat(format); });
}
KVDatetimeFormat KVFormField::GetDatetimeFormat() const {
    return WorkingBody()->GetDatetimeFormat();
}
KVSTATUS KVFormField::SetDatetimeFormat(const KVDatetimeFormat &format) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetDatetimeFormat(format); });
}
// The font is taken from the handle's own body, and set there as well, so a reference can look
// different from the shared field it refers to.
KVFontStyle KVFormField::GetFontStyle() const {
    return OwnBody()->GetFontStyle();
}
KVSTATUS KVFormField::SetFontStyle(const KVFontStyle &style) {
    return Forward(FindOwnBody(), [&](KVFormFieldBody *b) { return b->SetFontStyle(style); });
}
// Scripts belong to the definition, so a reference reads and changes those of its shared field.
KVSTATUS KVFormField::GetJavaScript(KVJavaScript *script) const {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->GetJavaScript(script); });
}
KVSTATUS KVFormField::SetJavaScript(const KVJavaScript &script) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetJavaScript(script); });
}
// Const for the handle only: the body may load the script from the note and keep it during this
// call.
KVSTATUS KVFormField::GetOrielScript(KVOrielScript *script) const {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->GetOrielScript(script); });
}
KVSTATUS KVFormField::SetOrielScript(const KVOrielScript &script) {
    return Forward(FindWorkingBody(), [&](KVFormFieldBody *b) { return b->SetOrielScript(script, nullptr); });
}
KVHTMLTags KVFormField::GetHTMLTags() const {
    KVHTMLTags tags;
    WorkingBody()->GetHTMLTags(&tags);
    return tags;
}
KVSTATUS KVFormField::SetHTMLTags(const KVHTMLTags &tags) {
    return Forward(FindWorkingBody(),
                   [&](KVFormFieldBody *b) { return b->SetHTMLTags(tags, SIG_CD_IDNAME); });
}

// --- Keywords and names fields --------------------------------------------------------------------------

KVKeywordsField::KVKeywordsField(const KVString &name) : KVFormField(name, KVRTTYPE_KEYWORDSFIELD) {}
// Repeats the check and the assignment instead of passing the object to the base constructor.
// There the base class version of ValidateRTType() would run, and it tests only for a form field
// of any kind.
KVKeywordsField::KVKeywordsField(const KVRTObject &object) {
    ValidateRTType(object);
    KVRTObject::operator=(object);
}
KVKeywordsField::KVKeywordsField(KVFormFieldBody *body) {
    KVRTObject::operator=(body);
}
void KVKeywordsField::ValidateRTType(const KVRTObject &object) const {
    KVRTRefuseOtherKind(object.GetRTObjectBody(), KVRTTYPE_KEYWORDSFIELD);
}
void KVKeywordsField::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_KEYWORDSFIELD);
}

// The base constructor builds the body for whatever type is given, and the type is checked on the
// finished body. For a type that is no names field the exception ends the construction, and the
// base part is destroyed again.
KVNamesField::KVNamesField(const KVString &name, KVRTTYPE type) : KVFormField(name, type) {
    if (!GetFormFieldBody()->IsType(KVRTTYPE_NAMESFIELD))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}
KVNamesField::KVNamesField(const KVRTObject &object) {
    ValidateRTType(object);
    KVRTObject::operator=(object);
}
KVNamesField::KVNamesField(KVFormFieldBody *body) {
    KVRTObject::operator=(body);
}
void KVNamesField::ValidateRTType(const KVRTObject &object) const {
    KVRTRefuseOtherKind(object.GetRTObjectBody(), KVRTTYPE_NAMESFIELD);
}
void KVNamesField::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_NAMESFIELD);
}

// Both handles' setters throw KVERR_OBJECT_NOT_INITIALIZED without a body.
KVKWCHOICES KVKeywordsField::GetChoicesOption() const {
    return WorkingBody()->GetKeywordsChoicesOption();
}
KVSTATUS KVKeywordsField::SetChoicesOption(KVKWCHOICES option) {
    return WorkingBody()->SetKeywordsChoicesOption(option);
}
KVText KVKeywordsField::GetChoicesList() const {
    return WorkingBody()->GetChoicesList();
}
// A list and a formula share one place in the record, so setting one replaces the other.
KVSTATUS KVKeywordsField::SetChoicesList(const KVText &choices) {
    return WorkingBody()->SetChoicesList(choices);
}
KVFormula KVKeywordsField::GetChoicesFormula() const {
    return WorkingBody()->GetChoicesFormula();
}
KVSTATUS KVKeywordsField::SetChoicesFormula(const KVFormula &formula) {
    return WorkingBody()->SetChoicesFormula(formula);
}
KVKWINTERFACEOPTION KVKeywordsField::GetInterfaceOption() const {
    return WorkingBody()->GetInterfaceOption();
}
KVSTATUS KVKeywordsField::SetInterfaceOption(KVKWINTERFACEOPTION option) {
    return WorkingBody()->SetInterfaceOption(option);
}
KVKWFRAMEOPTION KVKeywordsField::GetInterfaceFrameOption() const {
    return WorkingBody()->GetInterfaceFrameOption();
}
KVSTATUS KVKeywordsField::SetInterfaceFrameOption(KVKWFRAMEOPTION option) {
    return WorkingBody()->SetInterfaceFrameOption(option);
}
uint32_t KVKeywordsField::GetInterfaceColumnCount() const {
    return WorkingBody()->GetInterfaceColumnCount();
}
KVSTATUS KVKeywordsField::SetInterfaceColumnCount(uint32_t count) {
    return WorkingBody()->SetInterfaceColumnCount(count);
}
// These two properties pass 0 as the first argument, which makes the body refuse names fields. The
// properties generated by the macro below pass 1 and are open to both kinds.
int KVKeywordsField::GetRefreshFieldsOnChange() const {
    return WorkingBody()->GetChoicesFlag(0, 1, 0x00020000);
}
KVSTATUS KVKeywordsField::SetRefreshFieldsOnChange(int on) {
    return WorkingBody()->SetChoicesFlag(0, 1, 0x00020000, on);
}
int KVKeywordsField::GetRefreshChoicesOnDocRefresh() const {
    return WorkingBody()->GetChoicesFlag(0, 2, 0x00000001);
}
KVSTATUS KVKeywordsField::SetRefreshChoicesOnDocRefresh(int on) {
    return WorkingBody()->SetChoicesFlag(0, 2, 0x00000001, on);
}

// The properties keywords and names fields share.
#define KV_SHARED_CHOICES_PROPERTIES(Class)                                                                  \
    int Class::GetAllowValuesNotInList() const {                                                             \
        return WorkingBody()->GetChoicesFlag(1, 0, 0xC000);                                                  \
    }                                                                                                        \
    KVSTATUS Class::SetAllowValuesNotInList(int on) {                                                        \
        return WorkingBody()->SetChoicesFlag(1, 0, 0xC000, on);                                              \
    }                                                                                                        \
    int Class::GetLookUpNames() const {                                                                      \
        return WorkingBody()->GetChoicesFlag(1, 1, 0x00010000);                                              \
    }                                                                                                        \
    KVSTATUS Class::SetLookUpNames(int on) {                                                                 \
        return WorkingBody()->SetChoicesFlag(1, 1, 0x00010000, on);                                          \
    }                                                                                                        \
    int Class::GetDontDisplayHelperButton() const {                                                          \
        return WorkingBody()->GetChoicesFlag(1, 1, 0x00040000);                                              \
    }                                                                                                        \
    KVSTATUS Class::SetDontDisplayHelperButton(int on) {                                                     \
        return WorkingBody()->SetChoicesFlag(1, 1, 0x00040000, on);                                          \
    }                                                                                                        \
    KVString Class::GetChoicesViewDatabase() const {                                                         \
        return WorkingBody()->GetChoicesViewName(0);                                                         \
    }                                                                                                        \
    KVSTATUS Class::SetChoicesViewDatabase(const KVString &name) {                                           \
        return WorkingBody()->SetChoicesViewName(0, name);                                                   \
    }                                                                                                        \
    KVString Class::GetChoicesView() const {                                                                 \
        return WorkingBody()->GetChoicesViewName(1);                                                         \
    }                                                                                                        \
    KVSTATUS Class::SetChoicesView(const KVString &name) {                                                   \
        return WorkingBody()->SetChoicesViewName(1, name);                                                   \
    }                                                                                                        \
    uint32_t Class::GetChoicesViewColumnNumber() const {                                                     \
        return WorkingBody()->GetChoicesViewColumnNumber();                                                  \
    }                                                                                                        \
    KVSTATUS Class::SetChoicesViewColumnNumber(uint32_t column) {                                            \
        return WorkingBody()->SetChoicesViewColumnNumber(column);                                            \
    }

// Generates the same members for both handles. In the calls the first argument lets names fields
// in, and the second picks the flag word or the name. Values outside the list use word 0 with
// 0xC000, both bits together, so for keywords fields this setting and SetInterfaceOption() act on
// the same bits, and the later call wins.
KV_SHARED_CHOICES_PROPERTIES(KVKeywordsField)
KV_SHARED_CHOICES_PROPERTIES(KVNamesField)
#undef KV_SHARED_CHOICES_PROPERTIES

KVNAMESCHOICES KVNamesField::GetChoicesOption() const {
    // Leads to the body method that takes the helper number unshifted. That method accepts
    // keywords fields too, so it is the kind check of this handle that keeps them apart.
    return WorkingBody()->GetNamesChoicesOption();
}
KVSTATUS KVNamesField::SetChoicesOption(KVNAMESCHOICES option) {
    return WorkingBody()->SetNamesChoicesOption(option);
}
