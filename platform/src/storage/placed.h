// Subforms that a form's rich text places, as computing a document with a
// form and rendering a document through a form both find them: the hotspot
// record that places one, the subform note its name finds, and the name a
// computed subform's formula gives for a document.
#ifndef FOLIO_STORAGE_PLACED_H
#define FOLIO_STORAGE_PLACED_H

#include <cstddef>
#include <memory>
#include <string>

#include "folio/global.h"
#include "formula/evaluator.h"
#include "formula/noteaccess.h"
#include "formula/syntax.h"

namespace folio::storage {

struct PlacedSubform {
    bool computed = false;
    std::string name; // named: the part before any "|", trimmed
    std::string code; // computed: the compiled formula that names the subform
};

enum class Placement { None, Subform, Damaged };

// Whether the record is a hotspot that places a subform (Damaged when its
// data does not fit it); *placed is filled for a subform.
Placement ReadPlacement(const unsigned char *record, size_t length, PlacedSubform *placed);

// The subform of that name or alias in the database, opened (with the
// rights of the handle), and its note ID; *handle stays 0 when the
// database holds none or the name is empty.
STATUS OpenSubform(DBHANDLE db, const std::string &name, NOTEHANDLE *handle, NOTEID *id);

// The shared field of that name in the database, opened; *handle stays 0
// when the database holds none.
STATUS OpenSharedField(DBHANDLE db, const std::string &name, NOTEHANDLE *handle);

// A formula's compiled code (none when length is 0) parsed; *out stays
// empty for code of no statement. ERR_FORMULA_CORRUPT when it does not read.
STATUS ParseFormulaCode(const unsigned char *code, size_t length,
                        std::unique_ptr<formula::ParsedFormula> *out);

// The name a computed subform's formula gives over the note: the first
// text of its value, "" when it gives no text. A formula that ends in an
// error value answers that error's status.
STATUS ComputedSubformName(formula::Evaluator &evaluator, formula::NoteAccess &note,
                           const formula::ParsedFormula &code, std::string *name);

// The same over an open note from the formula's compiled code; what the
// formula would write goes to a private copy, so the note stays as it is.
STATUS ComputedSubformName(NOTEHANDLE note, const std::string &code, std::string *name);

} // namespace folio::storage

#endif
