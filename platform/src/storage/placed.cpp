// Subforms placed in a form's rich text: see placed.h.
#include "storage/placed.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/formula.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formula/code.h"
#include "formula/syntax.h"
#include "formula/value.h"
#include "storage/api.h"
#include "storage/noteaccess.h"

namespace folio::storage {

namespace {

// The hotspot of a subform: type 14; flag 0x10 marks its data as a
// compiled formula rather than a name. Inside a table the begin record
// carries the signature 0xFF7E.
constexpr WORD kSubformHotspot = 14;
constexpr DWORD kFormulaData = 0x10;
constexpr WORD kTableHotspotBegin = 0xFF7E;
// The fields sit at fixed offsets: a 4-byte header, the type at 4, the flags at 6 and the data
// length at 10, so the data starts at 4 + 2 + 4 + 2 = 12.
constexpr size_t kHotspotFixed = 12; // header, type, flags, data length
// Subforms among the notes of the form class.
const char kSubformPattern[] = "+U";

// Puts the word together byte by byte, low byte first, so the record needs no alignment: 0E 00
// gives 14.
WORD Word(const unsigned char *p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}

std::string Trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The note of the name in the database, opened; *handle stays 0 when none.
STATUS OpenDesign(DBHANDLE db, const std::string &name, WORD noteClass, const char *pattern,
                  NOTEHANDLE *handle, NOTEID *id) {
    *handle = NULLHANDLE;
    *id = 0;
    if (name.empty())
        return NOERROR;
    STATUS status = pattern != nullptr ? VIXFindDesignNoteExt(db, name.c_str(), noteClass, pattern, id, TRUE)
                                       : VIXFindDesignNote(db, name.c_str(), noteClass, id);
    // A missing note is no error here, so callers must test the handle as well as the status. On
    // success the opened note is theirs to close.
    if (ERR(status) == ERR_UNID_NOT_FOUND)
        return NOERROR;
    if (status != NOERROR)
        return status;
    return VDBNoteOpen(db, *id, 0, handle);
}

// A note as a formula sees it, whose writes go to a private copy.
class PrivateWrites : public formula::NoteAccess {
public:
    // Only a reference is kept, so the wrapped note must outlive this object.
    explicit PrivateWrites(formula::NoteAccess &note) : note_(note) {}

    bool ReadItem(std::string_view name, std::string *value) override {
        // An entry in own_ has three states. No entry means the name is untouched and the read
        // goes to the note; a value is what the formula wrote; nullopt marks a deletion, which
        // must hide the item the note still has.
        auto own = own_.find(Key(name));
        if (own == own_.end())
            return note_.ReadItem(name, value);
        if (own->second)
            *value = *own->second;
        return own->second.has_value();
    }
    STATUS WriteItem(std::string_view name, const void *value, size_t length) override {
        own_[Key(name)] = std::string(static_cast<const char *>(value), length);
        return NOERROR;
    }
    STATUS DeleteItem(std::string_view name) override {
        own_[Key(name)] = std::nullopt;
        return NOERROR;
    }
    bool GetTime(formula::NoteTime which, TIMEDATE *time) override { return note_.GetTime(which, time); }
    NOTEID GetNoteID() override { return note_.GetNoteID(); }
    bool GetUNID(UNIVERSALNOTEID *unid) override { return note_.GetUNID(unid); }
    bool IsResponse() override { return note_.IsResponse(); }

private:
    // Folds only ASCII letters, so "Status" and "STATUS" share one entry while bytes of other
    // characters stay as they are.
    static std::string Key(std::string_view name) {
        std::string key(name);
        for (char &c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return key;
    }

    formula::NoteAccess &note_;
    std::map<std::string, std::optional<std::string>> own_;
};

} // namespace

// Fills *placed only when it answers Subform; None and Damaged leave it as it was.
Placement ReadPlacement(const unsigned char *record, size_t length, PlacedSubform *placed) {
    // Must come first: the reads below reach byte 11, and the subtraction in the data length check
    // would wrap around on a shorter record.
    if (length < kHotspotFixed)
        return Placement::None;
    const WORD signature = Word(record);
    if ((signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN &&
         signature != kTableHotspotBegin) ||
        Word(record + 4) != kSubformHotspot)
        return Placement::None;
    const DWORD flags = Word(record + 6) | static_cast<DWORD>(Word(record + 8)) << 16;
    const size_t dataLength = Word(record + 10);
    // A record of 20 bytes has room for 8 bytes of data, so a stated length of 9 is damaged. Spare
    // bytes after the data are accepted.
    if (dataLength > length - kHotspotFixed)
        return Placement::Damaged;
    const char *data = reinterpret_cast<const char *>(record + kHotspotFixed);
    placed->computed = (flags & kFormulaData) != 0;
    placed->code.clear();
    placed->name.clear();
    if (placed->computed) {
        placed->code.assign(data, dataLength);
    } else {
        // The name runs to its terminating zero byte (or the data's end);
        // "name | alias" is found by its name.
        std::string name(data, dataLength);
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        // "Address | Addr" gives "Address". The result may be empty, for which OpenSubform finds
        // no note and reports no error.
        placed->name = Trimmed(name.substr(0, name.find('|')));
    }
    return Placement::Subform;
}

STATUS OpenSubform(DBHANDLE db, const std::string &name, NOTEHANDLE *handle, NOTEID *id) {
    return OpenDesign(db, name, NOTE_CLASS_FORM, kSubformPattern, handle, id);
}

STATUS OpenSharedField(DBHANDLE db, const std::string &name, NOTEHANDLE *handle) {
    NOTEID id = 0;
    return OpenDesign(db, name, NOTE_CLASS_FIELD, nullptr, handle, &id);
}

// Writes made by the formula go straight to the note passed in, so a caller that wants them kept
// out must wrap it, as the overload taking a handle does. A result that is not text, or an empty
// list, leaves the name empty with NOERROR; of several texts the first counts.
STATUS ComputedSubformName(formula::Evaluator &evaluator, formula::NoteAccess &note,
                           const formula::ParsedFormula &code, std::string *name) {
    name->clear();
    evaluator.Reset(&note, nullptr);
    formula::Value value;
    STATUS status = evaluator.Run(code, &value);
    if (status != NOERROR)
        return status;
    if (value.kind == formula::Kind::Text && !value.texts.empty())
        *name = Trimmed(value.texts[0]);
    return NOERROR;
}

STATUS ComputedSubformName(NOTEHANDLE handle, const std::string &code, std::string *name) {
    name->clear();
    std::shared_ptr<Note> note;
    STATUS status = LookupNote(handle, &note);
    if (status != NOERROR)
        return status;
    std::unique_ptr<formula::ParsedFormula> parsed;
    status = ParseFormulaCode(reinterpret_cast<const unsigned char *>(code.data()), code.size(), &parsed);
    // Code without statements yields no parsed formula but NOERROR, so this returns success with
    // an empty name.
    if (status != NOERROR || !parsed)
        return status;
    OpenNoteAccess open(note);
    // The formula sees its own writes while it runs, and they vanish with this object instead of
    // reaching the open note.
    PrivateWrites access(open);
    formula::Evaluator evaluator;
    return ComputedSubformName(evaluator, access, *parsed, name);
}

// NOERROR with *out null means there is nothing to run: the code was empty or held no statements.
// Callers must check the pointer before using it.
STATUS ParseFormulaCode(const unsigned char *code, size_t length,
                        std::unique_ptr<formula::ParsedFormula> *out) {
    out->reset();
    if (length == 0)
        return NOERROR;
    std::vector<formula::Chunk> chunks;
    STATUS status = formula::ReadCode(code, length, &chunks);
    if (status != NOERROR)
        return status;
    auto parsed = std::make_unique<formula::ParsedFormula>();
    formula::ParseError error;
    // The order matters: chunks[0] may be read only once the list is known not to be empty. Only
    // the first chunk is parsed.
    if (chunks.empty() || chunks[0].tag != formula::kChunkFormula ||
        !formula::ParseFormula(chunks[0].payload.data(), chunks[0].payload.size(), parsed.get(), &error))
        return ERR_FORMULA_CORRUPT;
    if (!parsed->statements.empty())
        *out = std::move(parsed);
    return NOERROR;
}

} // namespace folio::storage
