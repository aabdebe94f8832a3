// Texts of the formula engine's statuses, registered when the library loads.
#include "core/statustext.h"
#include "folio/formula.h"

namespace {

// Pairs each formula status with the English sentence that describes it and hands the whole table
// to the status text registry during static initialization. Both the table and the registration
// result are local to this file, so other code gets these texts through the registry and not by
// naming the array. A new status needs just one more row, because the registration below takes the
// row count from the array itself. The 65,535 bytes quoted for ERR_FORMULA_VALUE_TOO_BIG is
// kMaxValueBytes in value.h, the limit EncodeValue checks, so the sentence and the constant must
// change together.
const folio::StatusText kTexts[] = {
    {ERR_FORMULA_UNEXPECTED, "Formula error: this character or word is not expected here"},
    {ERR_FORMULA_UNTERMINATED_TEXT, "Formula error: a text in quotes is missing its closing quote"},
    {ERR_FORMULA_UNTERMINATED_BRACES, "Formula error: a text in braces is missing its closing brace"},
    {ERR_FORMULA_UNTERMINATED_BRACKET, "Formula error: a date-time or keyword in brackets is missing its ]"},
    {ERR_FORMULA_BAD_DATETIME, "Formula error: the text in brackets is not a valid date or time"},
    {ERR_FORMULA_BAD_NUMBER, "Formula error: a number is not written correctly or is too large"},
    {ERR_FORMULA_MISSING_OPERAND, "Formula error: a value is missing here"},
    {ERR_FORMULA_MISSING_PAREN, "Formula error: a closing parenthesis is missing"},
    {ERR_FORMULA_EXTRA_PAREN, "Formula error: this closing parenthesis has no opening one"},
    {ERR_FORMULA_UNKNOWN_FUNCTION, "Formula error: there is no @-function of this name"},
    {ERR_FORMULA_ARG_COUNT, "Formula error: wrong number of arguments for this @-function"},
    {ERR_FORMULA_BAD_KEYWORD, "Formula error: this @-function does not know the keyword in brackets"},
    {ERR_FORMULA_KEYWORD_NOT_ALLOWED,
     "Formula error: a keyword in brackets may only be the first argument of an @-function that takes one"},
    {ERR_FORMULA_BAD_ASSIGNMENT, "Formula error: := may only follow a name at the start of a statement"},
    {ERR_FORMULA_FIELD_SYNTAX, "Formula error: FIELD must be followed by a field name and :="},
    {ERR_FORMULA_NEEDS_FIELD_NAME, "Formula error: this @-function takes a field name, not a value"},
    {ERR_FORMULA_TOO_DEEP, "Formula error: the formula is nested too deeply"},
    {ERR_FORMULA_TOO_LONG, "Formula error: the formula or its compiled form is longer than 65,535 bytes"},
    {ERR_FORMULA_MISSING_SEMICOLON, "Formula error: a semicolon is missing between two statements"},
    {ERR_FORMULA_MISPLACED_KEYWORD, "Formula error: SELECT and FIELD may only start a statement"},
    {ERR_FORMULA_WRONG_TYPE,
     "Formula error: a value has the wrong data type for this operator or @-function"},
    {ERR_FORMULA_DIVIDE_BY_ZERO, "Formula error: division by zero"},
    {ERR_FORMULA_ERROR_VALUE, "Formula error: the formula's result is an error value (@Error)"},
    {ERR_FORMULA_NEEDS_UI,
     "Formula error: this @-function needs a user interface, which is not available here"},
    {ERR_FORMULA_VALUE_TOO_BIG, "Formula error: a value computed by the formula is larger than 65,535 bytes"},
    {ERR_FORMULA_TOO_COMPLEX, "Formula error: the formula takes too many steps to evaluate"},
    {ERR_FORMULA_BAD_ARGUMENT, "Formula error: an argument of an @-function is out of range"},
    {ERR_FORMULA_NOT_A_NUMBER, "Formula error: the text cannot be converted to a number"},
    {ERR_FORMULA_NOT_A_TIME, "Formula error: the text cannot be converted to a date-time"},
    {ERR_FORMULA_NO_NOTE, "Formula error: the formula needs a document but was evaluated without one"},
    {ERR_FORMULA_OVERFLOW, "Formula error: a number is too large"},
    {ERR_FORMULA_TIME_LIMIT, "Formula error: the agent's time limit was reached"},
    {ERR_FORMULA_CORRUPT, "The compiled formula is damaged or is not a compiled formula"},
};

// The variable exists to make the call run: initializing a namespace-scope object is what executes
// RegisterStatusTexts without anyone calling into this file. Nothing here reads the result, hence
// maybe_unused. It must stay below kTexts, since objects of one source file are initialized in the
// order they are defined. Dividing the two sizes gives the number of rows, which works only while
// kTexts is a real array and not a pointer.
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

} // namespace
