// Fuzz target: sequences of the edits a user makes in rich text, through the
// public rich-text calls, each checked against a plain model of the text and
// objects (richtext_edit_model.h) that the target keeps itself.
//
// The input is read as operations: a byte picks the operation, the bytes
// after it its arguments (which item, where, what text, which style). Two
// documents' "Body" items are edited: text appended and inserted at cursors,
// ranges and runs styled (standard and named faces), paragraphs started,
// tables made, filled and grown, sections made around ranges, hotspots over
// text, links, buttons and subforms placed, ranges and objects deleted and
// ranges copied from one item into the other.
//
// After every step the edited item must hold what the model says: its text
// (soft breaks aside, see the model), its objects in document order, the font
// of every character; every cursor walk by type must end, visiting each
// object of the type once in document order, forward and back. The item is
// then saved and opened again through a second handle on the database: the
// text, objects and fonts must be the same, the walks must hold there too,
// and what the reopened tree would write must be the bytes that were stored.
// No step may crash, leak or hang.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folio/vdb.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/database/kvcrdbopt.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "richtext_edit_model.h"
#include "richtext_shape.h"

namespace {

using fuzzsupport::Check;
using namespace rtmodel;

// A call that must succeed.
void Ok(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        std::fprintf(stderr, "%s: 0x%08X\n", what, status);
    Check(status == KVNOERROR, what);
}

// --- The input -----------------------------------------------------------------------------

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // A number below n from two bytes, the first the low one (0 for n 0).
    uint32_t Below(uint32_t n) {
        const uint32_t low = Byte();
        const uint32_t high = Byte();
        return n == 0 ? 0 : (low | high << 8) % n;
    }
    // Short text of letters and digits; with breaks, a line feed may be one
    // of its characters.
    std::string Text(bool breaks) {
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        size_t length = 1 + Byte() % 8;
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            uint8_t b = Byte();
            text += breaks && b % 11 == 10 ? '\n' : kLetters[b % 36];
        }
        return text;
    }
};

// --- Fonts ---------------------------------------------------------------------------------

const char *const kFaces[] = {"Default Serif", "Default Sans Serif", "Default Monospace",
                              "Edit Face One", "Edit Face Two",      "Edit Face Three"};
constexpr size_t kStandardFaces = 3;
const uint16_t kAttributeChoices[] = {0, KVSETFONTSTYLEFLAGS_BOLD, KVSETFONTSTYLEFLAGS_ITALIC,
                                      KVSETFONTSTYLEFLAGS_BOLD | KVSETFONTSTYLEFLAGS_UNDERLINE,
                                      KVSETFONTSTYLEFLAGS_STRIKETHROUGH};
const uint32_t kSizes[] = {8, 10, 12, 18};

// The font of text nobody styled.
Font DefaultFont() { return Font{"Default Sans Serif", 0, 10}; }
// The mark of characters whose font the library chooses (see Adopt).
const char kChosen[] = "?";

Font ReadFont(const KVFontStyle &style) {
    Font font;
    font.face = static_cast<const char *>(style.GetFaceName());
    font.attributes = style.GetAttributes();
    font.size = style.GetPointSize();
    return font;
}

KVFontStyle MakeStyle(const Font &font) {
    // Standard faces by their names too: the style takes the face ID of the
    // name.
    KVFontStyle style(0, 0, KVString(font.face.c_str()), 1, 0);
    Ok(style.SetAttributes(font.attributes), "attributes set");
    Ok(style.SetPointSize(font.size), "size set");
    return style;
}

// --- The library's tree, read through the public calls -----------------------------------------

using PropMap = std::map<std::string, std::string>;

struct Tree {
    std::string objects;             // characters and objects, as Objects of the model writes them
    std::vector<PropMap> props;      // of each table, cell and section, in document order
    std::vector<KVRTObject> all;     // every object, in document order
    std::vector<KVRTObject> holders; // cells, sections and hotspots, in document order
    std::vector<KVRTObject> runs;    // text runs, in document order
    std::string text;                // every run's text, in document order
};

using rtshape::Str;

// The properties the editor sets, read from a table, cell or section.
PropMap PropsOf(const KVRTObject &object) {
    PropMap props;
    switch (object.GetType()) {
    case KVRTTYPE_TABLE: {
        KVTable table(object);
        props["name"] = Str(table.GetTableName());
        props["display"] = std::to_string(table.GetRowDisplay());
        props["border"] = std::to_string(table.GetCellBorderStyle());
        break;
    }
    case KVRTTYPE_TABLECELL: {
        const KVColor color = KVTableCell(object).GetBackgroundColor();
        props["color"] = std::to_string(color.GetRedValue()) + "." + std::to_string(color.GetGreenValue()) + "." +
                         std::to_string(color.GetBlueValue());
        break;
    }
    default: {
        KVSection section(object);
        props["expanded"] = std::to_string(section.GetIsExpanded());
        props["hide"] = std::to_string(section.GetHideTitleWhenExpanded());
        props["border"] = std::to_string(section.GetBorderStyle());
        break;
    }
    }
    return props;
}

void ReadTree(const KVRTContainer &container, Tree *tree) {
    for (uint32_t i = 0; i < container.GetChildCount(); ++i) {
        KVRTObject child;
        Ok(container.GetChild(i, &child), "child read");
        tree->all.push_back(child);
        const KVRTTYPE type = child.GetType();
        if (type == KVRTTYPE_STYLIZEDTEXT) {
            tree->runs.push_back(child);
            KVString text;
            Ok(KVStylizedText(child).GetText(&text), "run text read");
            tree->text += Str(text);
            tree->objects += Str(text);
            continue;
        }
        bool opens = false;
        std::string token = rtshape::Token(child, &opens);
        if (token.empty()) {
            // Any other container or element shows by its type.
            if (child.IsType(KVRTTYPE_CONTAINER))
                token = "?" + std::to_string(type) + "(", opens = true;
            else if (child.IsType(KVRTTYPE_ELEMENT) && type != KVRTTYPE_COMPOSITEDATA)
                token = "?" + std::to_string(type);
        }
        if (type == KVRTTYPE_TABLE || type == KVRTTYPE_TABLECELL || type == KVRTTYPE_SECTION) {
            // The properties come after the token's name, before "(".
            tree->props.push_back(PropsOf(child));
            token.insert(token.size() - 1, Props(tree->props.back()));
        }
        tree->objects += token;
        if (!opens)
            continue;
        if (type != KVRTTYPE_TABLE)
            tree->holders.push_back(child); // a cell, a section or a hotspot
        ReadTree(KVRTContainer(child), tree);
        tree->objects += ")";
    }
}

Tree Read(KVRichText &rt) {
    Tree tree;
    KVRTContainer top;
    Ok(rt.GetRTContainer(&top), "tree built");
    tree.all.push_back(top);
    ReadTree(top, &tree);
    return tree;
}

std::string Text(KVRichText &rt) {
    KVString text;
    Ok(rt.GetText(&text), "text read");
    return Str(text);
}

// --- Checks --------------------------------------------------------------------------------------

std::string Printable(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : c == kSoft ? std::string("~") : std::string(1, c);
    return out;
}

// FUZZ_EDIT_TRACE set in the environment: every step and the item after it
// are printed.
bool Tracing() {
    static const bool on = std::getenv("FUZZ_EDIT_TRACE") != nullptr;
    return on;
}

// The tree's objects by type, nested, for the trace.
void DumpTree(const KVRTContainer &container, int depth) {
    for (uint32_t i = 0; i < container.GetChildCount(); ++i) {
        KVRTObject child;
        if (container.GetChild(i, &child) != KVNOERROR)
            return;
        std::fprintf(stderr, "%*s%u%s", depth * 2 + 4, "", child.GetType(), child.IsType(KVRTTYPE_STYLIZEDTEXT) ? " \"" : "\n");
        if (child.IsType(KVRTTYPE_STYLIZEDTEXT)) {
            KVString text;
            child.GetText(&text);
            std::fprintf(stderr, "%s\"\n", text.IsNull() ? "" : static_cast<const char *>(text));
        } else if (child.IsType(KVRTTYPE_CONTAINER)) {
            DumpTree(KVRTContainer(child), depth + 1);
        }
    }
}

void Fail(const char *what, const std::string &expected, const std::string &found) {
    std::fprintf(stderr, "%s\n  expected: %s\n  found:    %s\n", what, Printable(expected).c_str(),
                 Printable(found).c_str());
    Check(false, what);
}

// The characters of the library's runs, each with its run's font.
std::vector<std::pair<char, Font>> LibraryCharacters(const Tree &tree) {
    std::vector<std::pair<char, Font>> out;
    for (const KVRTObject &object : tree.runs) {
        KVStylizedText run(object);
        KVString text;
        Ok(run.GetText(&text), "run text");
        KVFontStyle style;
        Ok(run.GetFontStyle(&style), "run font");
        const Font font = ReadFont(style);
        for (char c : Str(text))
            out.emplace_back(c, font);
    }
    return out;
}

std::string FontText(const Font &font) {
    return font.face + "/" + std::to_string(font.attributes) + "/" + std::to_string(font.size);
}

// The model's characters against the runs' characters and fonts. A font the
// library chose for new text (kChosen) is taken from the library when it is
// the font of a neighbouring character, the default font or a font the
// item's text has had (an emptied run keeps its font and may take the new
// text). Every font met joins the item's fonts.
void CheckCharacters(Seq &model, const Tree &tree, std::vector<Font> *fonts) {
    std::vector<const Node *> chars;
    Characters(model, &chars);
    const std::vector<std::pair<char, Font>> found = LibraryCharacters(tree);
    std::string expectedText, foundText;
    for (const Node *n : chars)
        expectedText += n->ch;
    for (const auto &c : found)
        foundText += c.first;
    if (expectedText != foundText)
        Fail("the runs hold the model's characters", expectedText, foundText);
    for (size_t i = 0; i < chars.size(); ++i) {
        Node &n = const_cast<Node &>(*chars[i]);
        const Font &f = found[i].second;
        if (n.font.face == kChosen) {
            bool fits = f == DefaultFont() || (i > 0 && found[i - 1].second == f) ||
                        (i + 1 < found.size() && found[i + 1].second == f) ||
                        std::find(fonts->begin(), fonts->end(), f) != fonts->end();
            if (!fits)
                Fail("new text takes its neighbour's font, the default or one the item had", "neighbour",
                     FontText(f));
            n.font = f;
        } else if (n.font != f) {
            Fail("every character keeps its font", std::string(1, n.ch) + " " + FontText(n.font), FontText(f));
        }
        if (std::find(fonts->begin(), fonts->end(), f) == fonts->end())
            fonts->push_back(f);
    }
}

// The types walked: every object of the type is visited once, in document
// order, both ways (where characters answer the type, their run counts
// once). A forward walk of any object or of new paragraphs starts at the
// first element: GotoFirst takes those two types for it.
const KVRTTYPE kWalkTypes[] = {KVRTTYPE_OBJECT,        KVRTTYPE_ELEMENT,       KVRTTYPE_CONTAINER,
                               KVRTTYPE_STYLIZEDTEXT,  KVRTTYPE_HOTSPOT,       KVRTTYPE_URL_LINK,
                               KVRTTYPE_TEXT_POPUP,    KVRTTYPE_SECTION,       KVRTTYPE_NEWPARAGRAPH,
                               KVRTTYPE_TABLE,         KVRTTYPE_TABLECELL,     KVRTTYPE_TABLEEND,
                               KVRTTYPE_LINK,          KVRTTYPE_BUTTON,        KVRTTYPE_SUBFORM,
                               KVRTTYPE_PAB_REFERENCE, KVRTTYPE_PAB_DEFINITION, KVRTTYPE_BASECONTAINER};

// One walk: GotoFirst then GotoNext (or GotoLast, GotoPrevious), the objects
// handed out in order, consecutive repeats (the characters of one run) taken
// once. A walk that does not end within bound steps fails.
std::vector<KVRTObjectBody *> Walk(KVRichText &rt, KVRTTYPE type, bool forward, size_t bound) {
    std::vector<KVRTObjectBody *> visited;
    KVRTCursor cursor;
    if (rt.GetCursor(&cursor) != KVNOERROR || cursor.IsNull())
        return visited;
    KVRTObject out;
    KVSTATUS status = forward ? cursor.GotoFirst(type, &out) : cursor.GotoLast(type, &out);
    size_t steps = 0;
    while (status == KVNOERROR) {
        if (out.GetType() != KVRTTYPE_TOPCONTAINER &&
            (visited.empty() || visited.back() != out.GetRTObjectBody()))
            visited.push_back(out.GetRTObjectBody());
        if (++steps > bound) {
            std::fprintf(stderr, "walk of type %u %s\n", type, forward ? "forward" : "back");
            Check(false, "every cursor walk ends");
        }
        status = forward ? cursor.GotoNext(type, &out) : cursor.GotoPrevious(type, &out);
    }
    if (status != KVWARN_NOT_FOUND)
        std::fprintf(stderr, "walk of type %u %s answered 0x%08X\n", type, forward ? "forward" : "back", status);
    Check(status == KVWARN_NOT_FOUND, "a walk ends with not found");
    return visited;
}

std::string Types(const std::vector<KVRTObjectBody *> &bodies) {
    std::string out;
    for (KVRTObjectBody *body : bodies)
        out += std::to_string(KVRTObject(body).GetType()) + " ";
    return out;
}

void CheckWalks(KVRichText &rt, const Tree &tree) {
    const size_t bound = 4 * (tree.all.size() + tree.text.size()) + 16;
    for (KVRTTYPE type : kWalkTypes) {
        const bool chars = type == KVRTTYPE_OBJECT || ISRTTYPE(KVRTTYPE_CHAR, type);
        std::vector<KVRTObjectBody *> expected, forwardExpected;
        bool started = false;
        for (const KVRTObject &object : tree.all) {
            if (object.GetType() == KVRTTYPE_TOPCONTAINER)
                continue;
            const bool element = object.IsType(KVRTTYPE_ELEMENT) || object.IsType(KVRTTYPE_STYLIZEDTEXT);
            const bool of = object.IsType(type) || (chars && object.IsType(KVRTTYPE_STYLIZEDTEXT));
            if (of)
                expected.push_back(object.GetRTObjectBody());
            if ((of && started) || (element && !started))
                forwardExpected.push_back(object.GetRTObjectBody());
            started = started || element;
        }
        if (type != KVRTTYPE_OBJECT && type != KVRTTYPE_NEWPARAGRAPH)
            forwardExpected = expected;
        for (bool forward : {true, false}) {
            std::vector<KVRTObjectBody *> visited = Walk(rt, type, forward, bound);
            if (!forward)
                std::reverse(visited.begin(), visited.end());
            if (visited != (forward ? forwardExpected : expected)) {
                std::fprintf(stderr, "walk of type %u %s\n", type, forward ? "forward" : "back");
                Fail("a walk visits each object of its type once, in order",
                     Types(forward ? forwardExpected : expected), Types(visited));
            }
        }
    }
}

// --- The items ---------------------------------------------------------------------------------

// An edited item: a document's "Body" or a form's "$Body" (the form is where
// subforms go).
struct Item {
    KVNote note;
    KVRichText rt;
    NOTEID id = 0;
    const char *name = "Body";
    bool form = false;
    Seq model;
    std::vector<Font> fonts; // every font the item's text has had
};

struct World {
    KVDatabase db;
    KVDatabase second; // the same database through a handle of its own: notes read back from disk
    NOTEID target = 0; // the document the links point to
};

// Notes are stored without waiting for the disk at each commit: a fuzz
// run stores every step.
constexpr uint16_t kSaveFlags = UPDATE_NOCOMMIT;

World &TheWorld() {
    static World *world = nullptr;
    if (world != nullptr)
        return *world;
    fuzzsupport::StartSessionOnce("fuzz_richtext_edit");
    KVFolioSession *session = KVGetSession();
    Check(session != nullptr, "session found");
    world = new World();
    KVCreateDatabaseOptions options;
    options.SetOverwriteExistingFile(1);
    Ok(session->CreateDatabase("edit.vdb", "", options, &world->db), "database made");
    Ok(session->GetDatabase("edit.vdb", &world->second, KVString()), "second handle");
    Check(world->second.Open() == KVNOERROR, "second handle open");
    // No ID file here to sign design notes with.
    world->db.GetDatabaseBody()->SetSignDesignNotes(0);
    world->second.GetDatabaseBody()->SetSignDesignNotes(0);
    // Notes stay open within one input only: an open note holds its memory
    // by handles, which the leak check between inputs cannot follow.
    KVDocument target;
    Ok(world->db.CreateDocument(&target), "target made");
    Ok(target.Save(kSaveFlags), "target saved");
    world->target = target.GetNoteID();
    // The handles go before the session ends.
    std::atexit([] {
        delete world;
        world = nullptr;
    });
    return *world;
}

// The stored values of the note's "Body" items, type words left out, end to
// end.
std::string Stored(DBHANDLE db, NOTEID id, const std::string &name) {
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db, id, 0, &note) == NOERROR, "stored note opened");
    std::string all;
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    const WORD size = static_cast<WORD>(name.size());
    STATUS status = VDBItemInfo(note, name.c_str(), size, &item, &type, &value, &length);
    while (status == NOERROR) {
        const char *p = static_cast<const char *>(OSLockBlock(value));
        all.append(p + 2, length - 2);
        OSUnlockBlock(value);
        BLOCKID previous = item;
        status = VDBItemInfoNext(note, previous, name.c_str(), size, &item, &type, &value, &length);
    }
    VDBNoteClose(note);
    return all;
}

// The record stream a tree would write.
std::string Stream(KVRichText &rt) {
    KVRichTextBody *body = rt.GetRichTextBody();
    std::string all(body->GetValueSize() + 1, '\0');
    uint32_t copied = 0;
    KVSTATUS status = body->ReadStream(0, static_cast<uint32_t>(all.size()), &all[0], &copied);
    Check(status == KVWARN_END_OF_DATA, "stream read whole");
    all.resize(copied);
    return all;
}

// Everything the checks compare, of one tree.
struct Snapshot {
    std::string text, objects;
    std::vector<std::pair<char, Font>> chars;
    bool operator==(const Snapshot &other) const {
        return text == other.text && objects == other.objects && chars == other.chars;
    }
};

Snapshot Take(KVRichText &rt) {
    Tree tree = Read(rt);
    return Snapshot{Text(rt), tree.objects, LibraryCharacters(tree)};
}

// The property maps of the model's tables, cells and sections in document
// order (a table's cells get their maps first).
void PropMaps(Seq &seq, std::vector<PropMap *> *out) {
    for (Node &n : seq) {
        if (n.kind == Kind::Table) {
            n.cellProps.resize(n.parts.size());
            out->push_back(&n.props);
            for (size_t i = 0; i < n.parts.size(); ++i) {
                out->push_back(&n.cellProps[i]);
                PropMaps(n.parts[i], out);
            }
            continue;
        }
        if (n.kind == Kind::Section)
            out->push_back(&n.props);
        for (Seq &part : n.parts)
            PropMaps(part, out);
    }
}

// A property the model does not know yet (of a new table, cell or
// section) is taken from the library; one it knows must be the same.
void AdoptProps(Seq &model, const Tree &tree) {
    std::vector<PropMap *> maps;
    PropMaps(model, &maps);
    if (maps.size() != tree.props.size())
        return; // the objects differ: the comparison of the objects says so
    for (size_t i = 0; i < maps.size(); ++i)
        for (const auto &prop : tree.props[i])
            maps[i]->emplace(prop.first, prop.second);
}

// The checks after a step (see the top of the file).
void Verify(Item &item) {
    World &world = TheWorld();
    Tree tree = Read(item.rt);
    if (Tracing()) {
        std::string pattern, objects, fonts;
        Pattern(item.model, &pattern);
        Objects(item.model, &objects);
        std::vector<const Node *> chars;
        Characters(item.model, &chars);
        for (const Node *n : chars)
            fonts += std::string(1, n->ch) + ":" + FontText(n->font) + " ";
        std::fprintf(stderr, "  model: %s | %s\n  fonts: %s\n  library: %s | %s\n  fonts: ",
                     Printable(pattern).c_str(), objects.c_str(), fonts.c_str(), Printable(Text(item.rt)).c_str(),
                     tree.objects.c_str());
        for (const auto &c : LibraryCharacters(tree))
            std::fprintf(stderr, "%c:%s ", c.first, FontText(c.second).c_str());
        std::fprintf(stderr, "\n");
        if (std::getenv("FUZZ_EDIT_TREE") != nullptr)
            DumpTree(item.rt.GetRTContainer(), 0);
    }
    AdoptProps(item.model, tree);
    std::string modelObjects;
    Objects(item.model, &modelObjects);
    if (tree.objects != modelObjects)
        Fail("the item holds the model's objects", modelObjects, tree.objects);
    std::string pattern;
    Pattern(item.model, &pattern);
    const std::string text = Text(item.rt);
    if (!Matches(pattern, text))
        Fail("the item's text is the model's", pattern, text);
    CheckCharacters(item.model, tree, &item.fonts);
    CheckWalks(item.rt, tree);

    // Saved and read back from disk: the same text, objects and fonts, and
    // what the tree read back writes is what was stored.
    const Snapshot before{text, tree.objects, LibraryCharacters(tree)};
    Ok(item.rt.Save(), "item saved");
    Ok(item.note.Save(kSaveFlags), "note saved");
    {
        KVNote again;
        Ok(world.second.GetNote(item.id, &again), "note found again");
        Ok(again.Open(), "note opened again");
        KVItem body;
        Ok(again.GetItem(item.name, &body), "item found again");
        KVRichText reopened(body);
        const Snapshot after = Take(reopened);
        if (after.text != before.text)
            Fail("the text is the same after save and reopen", before.text, after.text);
        if (after.objects != before.objects)
            Fail("the objects are the same after save and reopen", before.objects, after.objects);
        if (after.chars != before.chars) {
            for (size_t i = 0; i < std::min(after.chars.size(), before.chars.size()); ++i)
                if (after.chars[i] != before.chars[i])
                    Fail("every font is the same after save and reopen",
                         std::string(1, before.chars[i].first) + " " + FontText(before.chars[i].second),
                         std::string(1, after.chars[i].first) + " " + FontText(after.chars[i].second));
            Check(false, "the characters are the same after save and reopen");
        }
        CheckWalks(reopened, Read(reopened));
        const std::string stored = Stored(world.second.GetDatabaseBody()->GetDbHandle(), item.id, item.name);
        if (Stream(reopened) != stored)
            Check(false, "the tree read back writes the stored bytes");
    }
}

// Whether the place lies right behind a subform (soft breaks aside): nothing
// may be put there unless a text run or a paragraph stands between, which
// the library decides.
bool BehindSubform(const Seq &model, const Place &place) {
    const Seq &seq = At(model, place.path);
    for (size_t i = place.index; i-- > 0;) {
        if (seq[i].kind == Kind::Soft)
            continue;
        return seq[i].kind == Kind::Element && seq[i].tag == 'F';
    }
    return false;
}

// An insertion's status: success, or the refusal of a place right behind a
// subform (then nothing changed). True when it succeeded.
bool Inserted(KVSTATUS status, const Seq &model, const Place &place, const char *what) {
    if (status == KVERR_NOT_INSERTABLE_TYPE && BehindSubform(model, place))
        return false;
    Ok(status, what);
    return true;
}

// Whether the model holds a subform of the name.
bool HasSubform(const Seq &model, const std::string &name) {
    Path path;
    std::vector<Place> subforms;
    NodesOf(model, path, 'F', false, &subforms);
    for (const Place &place : subforms)
        if (At(model, place.path)[place.index].name == name)
            return true;
    return false;
}

// --- Places and cursors --------------------------------------------------------------------------

// Where an operation acts: before or after a character, or at the start or
// end of a sequence (the top, a cell, a section's or hotspot's content).
struct Anchor {
    enum How { Before, After, Start, End } how;
    size_t which; // the character's index in document order, or the sequence's
    Place place;
};

std::vector<Anchor> Anchors(const Seq &model) {
    std::vector<Anchor> out;
    Path path;
    std::vector<Place> chars;
    CharacterPlaces(model, path, &chars);
    for (size_t g = 0; g < chars.size(); ++g) {
        out.push_back(Anchor{Anchor::Before, g, chars[g]});
        Place after = chars[g];
        ++after.index;
        out.push_back(Anchor{Anchor::After, g, after});
    }
    std::vector<Path> seqs;
    Sequences(model, path, &seqs);
    // A sequence's edge cursor stands before its first element or after its
    // last: a paragraph break at the edge may lie on either side of it, so
    // such edges are left out.
    auto isBreak = [](const Node &n) { return n.kind == Kind::Break || n.kind == Kind::Soft; };
    for (size_t s = 0; s < seqs.size(); ++s) {
        const Seq &seq = At(model, seqs[s]);
        if (seq.empty() || !isBreak(seq.front()))
            out.push_back(Anchor{Anchor::Start, s, Place{seqs[s], 0}});
        if (seq.empty() || !isBreak(seq.back()))
            out.push_back(Anchor{Anchor::End, s, Place{seqs[s], seq.size()}});
    }
    return out;
}

// The library's container holding the sequence at index s of Sequences (0:
// the top): the cells, sections and hotspots in document order.
KVRTContainer HolderOf(KVRichText &rt, size_t s) {
    if (s == 0)
        return rt.GetRTContainer();
    Tree tree = Read(rt);
    Check(s - 1 < tree.holders.size(), "the sequence has its container");
    return KVRTContainer(tree.holders[s - 1]);
}

// A cursor at the anchor: before a character, found by searching a piece of
// text from it (the how-manieth occurrence of that piece), after it one
// step further; the edges of a sequence from its container. False when the
// library gives no cursor there (an empty container).
bool CursorAt(KVRichText &rt, const Seq &model, const Anchor &anchor, KVRTCursor *cursor) {
    if (anchor.how == Anchor::Start || anchor.how == Anchor::End) {
        KVRTContainer holder = HolderOf(rt, anchor.which);
        KVSTATUS status = anchor.how == Anchor::Start ? holder.GetCursor(cursor) : holder.GetEndCursor(cursor);
        if (status == KVWARN_NOT_FOUND)
            return false;
        Ok(status, "edge cursor");
        return true;
    }
    std::vector<const Node *> chars;
    Characters(model, &chars);
    std::string all;
    for (const Node *n : chars)
        all += n->ch;
    const size_t g = anchor.which;
    const std::string piece = all.substr(g, 4);
    size_t before = 0;
    for (size_t i = all.find(piece); i < g; i = all.find(piece, i + 1))
        ++before;
    Ok(rt.GetCursor(cursor), "start cursor");
    Ok(cursor->SetSearchOptions(KVRTSEARCH_ACCENT_SENSITIVE | KVRTSEARCH_CASE_SENSITIVE),
          "search options");
    KVSTATUS status = cursor->GotoFirst(KVString(piece.c_str()));
    for (size_t i = 0; i < before && status == KVNOERROR; ++i)
        status = cursor->GotoNext(KVString(piece.c_str()));
    if (status != KVNOERROR)
        std::fprintf(stderr, "searching \"%s\", occurrence %zu: 0x%08X\n", piece.c_str(), before, status);
    Ok(status, "the text is found where the model has it");
    if (anchor.how == Anchor::After)
        ++*cursor;
    return true;
}

// The kind of sequence a place lies in: 'top', or the holder's tag ('T' for
// a cell).
char SequenceKind(const Seq &model, const Path &path) {
    const Node *holder = Holder(model, path);
    return holder == nullptr ? 0 : holder->tag;
}

// --- Operations ------------------------------------------------------------------------------

struct Editor {
    explicit Editor(Input &input) : in(input) {
        Ok(TheWorld().db.GetDocument(TheWorld().target, &target), "target found");
        Ok(target.Open(), "target opened");
    }
    Input &in;
    Item items[3]; // two documents and a form
    int current = 0;
    KVDocument target; // what the links point to

    Item &Pick() { return items[current = in.Byte() % 3]; }
    // An anchor of the item; false when the item offers none (nothing but
    // breaks).
    bool PickAnchor(const Item &item, Anchor *anchor) {
        std::vector<Anchor> anchors = Anchors(item.model);
        const uint32_t pick = in.Below(static_cast<uint32_t>(anchors.size()));
        if (anchors.empty())
            return false;
        *anchor = anchors[pick];
        if (Tracing()) {
            static const char *const kHow[] = {"before", "after", "start", "end"};
            std::string path;
            for (const Step &step : anchor->place.path)
                path += std::to_string(step.node) + "." + std::to_string(step.part) + "/";
            std::fprintf(stderr, "  item %d, %s %zu: %s%zu\n", static_cast<int>(&item - items), kHow[anchor->how],
                         anchor->which, path.c_str(), anchor->place.index);
        }
        return true;
    }
    // Two anchors in one sequence, in order (start not after end); false
    // when the two picked do not share a sequence.
    bool PickRange(const Item &item, Anchor *start, Anchor *end) {
        const bool picked = PickAnchor(item, start);
        if (!PickAnchor(item, end) || !picked)
            return false;
        if (!(start->place.path == end->place.path))
            return false;
        // Of two anchors at one place of the model, a sequence's start comes
        // first and its end last (an empty run may lie between them).
        if (end->place.index < start->place.index ||
            (end->place.index == start->place.index && (end->how == Anchor::Start || start->how == Anchor::End)))
            std::swap(*start, *end);
        return true;
    }

    // New text at a place takes the font the library chooses.
    static Seq NewText(const std::string &text, bool breaks) {
        Seq nodes;
        Font chosen;
        chosen.face = kChosen;
        for (char c : text)
            nodes.push_back(c == '\n' && breaks ? Node::Of(Kind::Break) : Node::Character(c, chosen));
        return nodes;
    }

    void AppendText() {
        Item &item = Pick();
        const bool breaks = in.Byte() % 2;
        const std::string text = in.Text(breaks);
        Ok(item.rt.Append(KVString(text.c_str()), breaks), "text appended");
        Insert(item.model, item.model.size(), NewText(text, breaks));
    }

    void InsertText() {
        Item &item = Pick();
        Anchor anchor;
        if (!PickAnchor(item, &anchor))
            return;
        const bool breaks = in.Byte() % 2;
        const std::string text = in.Text(breaks);
        const char kind = SequenceKind(item.model, anchor.place.path);
        if (breaks && (kind == 'U' || kind == 'P'))
            return; // no paragraphs inside a hotspot
        KVRTCursor cursor;
        if (!CursorAt(item.rt, item.model, anchor, &cursor))
            return;
        if (!Inserted(item.rt.Insert(KVString(text.c_str()), &cursor, breaks), item.model, anchor.place,
                      "text inserted"))
            return;
        Insert(At(item.model, anchor.place.path), anchor.place.index, NewText(text, breaks));
    }

    template <class Styled> static void RestyleAll(Node &node, const Styled &styled) {
        if (node.kind == Kind::Char)
            node.font = styled(node.font);
        for (Seq &part : node.parts)
            for (Node &n : part)
                RestyleAll(n, styled);
    }

    Font PickFont(bool named) {
        Font font;
        font.face = kFaces[in.Byte() % (named ? 6 : kStandardFaces)];
        font.attributes = kAttributeChoices[in.Byte() % 5];
        font.size = kSizes[in.Byte() % 4];
        return font;
    }

    void StyleRange() {
        Item &item = Pick();
        Anchor start, end;
        if (!PickRange(item, &start, &end) || start.place.index == end.place.index)
            return;
        Seq &seq = At(item.model, start.place.path);
        const Font font = PickFont(true);
        const uint8_t parts = in.Byte();
        uint32_t mask = 0;
        if (parts & 1)
            mask |= KVSETFONTSTYLEFLAGS_FACE;
        if (parts & 2)
            mask |= KVSETFONTSTYLEFLAGS_ALL_ATTRIBUTES;
        if (parts & 4)
            mask |= KVSETFONTSTYLEFLAGS_SIZE;
        KVRTCursor c1, c2;
        if (!CursorAt(item.rt, item.model, start, &c1) || !CursorAt(item.rt, item.model, end, &c2))
            return;
        Ok(item.rt.SetFontStyle(c1, c2, MakeStyle(font), mask), "range styled");
        auto styled = [&](Font f) {
            if (mask & KVSETFONTSTYLEFLAGS_FACE)
                f.face = font.face;
            if (mask & KVSETFONTSTYLEFLAGS_ALL_ATTRIBUTES)
                f.attributes = font.attributes;
            if (mask & KVSETFONTSTYLEFLAGS_SIZE)
                f.size = font.size;
            return f;
        };
        // The characters of tables, sections and hotspots in the range too.
        for (size_t i = start.place.index; i < end.place.index; ++i)
            RestyleAll(seq[i], styled);
        // Empty runs in the range take the style too, and new text may join
        // them later.
        std::vector<Font> more{styled(DefaultFont())};
        for (const Font &f : item.fonts)
            more.push_back(styled(f));
        for (const Font &f : more)
            if (std::find(item.fonts.begin(), item.fonts.end(), f) == item.fonts.end())
                item.fonts.push_back(f);
    }

    // A run's own style (the whole run), or the style from a cursor to the
    // end of its run: the run found at a character.
    void StyleRun() {
        Item &item = Pick();
        Path path;
        std::vector<Place> places;
        CharacterPlaces(item.model, path, &places);
        if (places.empty())
            return;
        const size_t g = in.Below(static_cast<uint32_t>(places.size()));
        const bool fromCursor = in.Byte() % 2;
        const Font font = PickFont(true);
        KVRTCursor cursor;
        CursorAt(item.rt, item.model, Anchor{Anchor::Before, g, places[g]}, &cursor);
        KVRTObject object;
        Check(cursor.GetRTObject(&object) == KVNOERROR && object.IsType(KVRTTYPE_STYLIZEDTEXT),
              "a character's run found");
        KVStylizedText run(object);
        const uint32_t offset = cursor.GetOffset();
        const uint32_t count = run.GetCharacterCount();
        Check(offset >= 1 && offset <= count, "the cursor stands in its run");
        size_t first = g + 1 - offset;
        if (fromCursor) {
            Ok(item.rt.SetFontStyle(cursor, MakeStyle(font)), "styled from a cursor");
            first = g;
        } else {
            Ok(run.SetFontStyle(MakeStyle(font)), "run styled");
        }
        for (size_t i = first; i < g + 1 - offset + count; ++i) {
            Check(i < places.size(), "the run's characters are the model's");
            At(item.model, places[i].path)[places[i].index].font = font;
        }
    }

    void NewParagraph() {
        Item &item = Pick();
        Anchor anchor;
        if (!PickAnchor(item, &anchor))
            return;
        const char kind = SequenceKind(item.model, anchor.place.path);
        if (kind == 'U' || kind == 'P')
            return;
        KVRTCursor cursor;
        if (!CursorAt(item.rt, item.model, anchor, &cursor))
            return;
        if (!Inserted(item.rt.StartNewParagraph(&cursor), item.model, anchor.place, "paragraph started"))
            return;
        Insert(At(item.model, anchor.place.path), anchor.place.index, Seq{Node::Of(Kind::Break)});
    }

    void MakeTable() {
        Item &item = Pick();
        Anchor anchor;
        if (!PickAnchor(item, &anchor))
            return;
        const uint32_t rows = 1 + in.Byte() % 3, columns = 1 + in.Byte() % 3;
        const char kind = SequenceKind(item.model, anchor.place.path);
        if (kind == 'U' || kind == 'P')
            return;
        KVRTCursor cursor;
        if (!CursorAt(item.rt, item.model, anchor, &cursor))
            return;
        KVTable table;
        if (!Inserted(item.rt.CreateTable(rows, columns, &cursor, &table), item.model, anchor.place, "table made"))
            return;
        Insert(At(item.model, anchor.place.path), anchor.place.index,
               Seq{Node::Of(Kind::Soft), NewTable(rows, columns), Node::Of(Kind::Soft)});
    }

    // The table's library handle and its model node, by its place among the
    // tables in document order.
    bool PickTable(Item &item, KVTable *table, Node **node) {
        Path path;
        std::vector<Place> tables;
        NodesOf(item.model, path, 'T', true, &tables);
        if (tables.empty())
            return false;
        const size_t k = in.Below(static_cast<uint32_t>(tables.size()));
        *node = &At(item.model, tables[k].path)[tables[k].index];
        Tree tree = Read(item.rt);
        size_t seen = 0;
        for (const KVRTObject &object : tree.all)
            if (object.GetType() == KVRTTYPE_TABLE && seen++ == k) {
                *table = KVTable(object);
                return true;
            }
        Check(false, "the table is in the tree");
        return false;
    }

    void FillCell() {
        Item &item = Pick();
        KVTable table;
        Node *node = nullptr;
        if (!PickTable(item, &table, &node))
            return;
        const uint32_t cellIndex = in.Below(node->rows * node->columns);
        const uint32_t row = cellIndex / node->columns, column = cellIndex % node->columns;
        const uint8_t how = in.Byte() % 4;
        const bool breaks = in.Byte() % 2;
        const std::string text = in.Text(breaks);
        KVTableCell cell = table(row, column);
        Seq &content = node->parts[cellIndex];
        KVRTCursor cursor;
        switch (how) {
        case 0:
            Ok(cell.Append(KVString(text.c_str()), breaks), "appended to a cell");
            Insert(content, content.size(), NewText(text, breaks));
            break;
        case 1:
            Ok(cell.GetEndCursor(&cursor), "cell end");
            Ok(cell.Insert(KVString(text.c_str()), &cursor, breaks), "inserted at a cell's end");
            Insert(content, content.size(), NewText(text, breaks));
            break;
        case 3: {
            // A subform element of the form's appended into the cell.
            if (!item.form)
                return;
            KVRTObject inserted;
            const KVSTATUS status = cell.Append(KVRTSubform(KVString(text.c_str())), &inserted);
            if (HasSubform(item.model, text)) {
                Check(status == KVERR_SUBFORM_DUPLICATE_NAME, "a form takes one subform of a name");
                return;
            }
            Ok(status, "subform appended to a cell");
            Insert(content, content.size(),
                   Seq{Node::Of(Kind::Soft), Node::Of(Kind::Element, 'F', text), Node::Of(Kind::Soft)});
            break;
        }
        default:
            if (!content.empty() && (content[0].kind == Kind::Break || content[0].kind == Kind::Soft))
                return; // which side of the break the cell's start lies on is open
            Ok(cell.GetCursor(&cursor), "cell start");
            Ok(cell.Insert(KVString(text.c_str()), &cursor, breaks), "inserted at a cell's start");
            Insert(content, 0, NewText(text, breaks));
            break;
        }
    }

    // Rows or columns appended, inserted or deleted; a table keeps one row
    // and one column at least.
    void ChangeTable() {
        Item &item = Pick();
        KVTable table;
        Node *node = nullptr;
        if (!PickTable(item, &table, &node))
            return;
        const uint8_t how = in.Byte() % 6;
        const uint32_t count = 1 + in.Byte() % 2;
        const bool rows = how < 3;
        const uint32_t have = rows ? node->rows : node->columns;
        const uint32_t at = how % 3 == 0 ? have : in.Below(have);
        KVSTATUS status;
        if (how % 3 == 2) {
            if (at + count > have || count == have)
                return;
            status = rows ? table.DeleteRows(at, count) : table.DeleteColumns(at, count);
            Ok(status, "rows or columns deleted");
            (rows ? DeleteRows : DeleteColumns)(*node, at, count);
            return;
        }
        if (have + count > (rows ? 6u : 5u))
            return;
        if (how % 3 == 0)
            status = rows ? table.AppendRows(count) : table.AppendColumns(count);
        else
            status = rows ? table.InsertRows(at, count) : table.InsertColumns(at, count);
        Ok(status, "rows or columns added");
        (rows ? InsertRows : InsertColumns)(*node, at, count);
    }

    // A property of a table, one of its cells or a section set to a value.
    void SetProperty(bool table) {
        Item &item = Pick();
        Path path;
        std::vector<Place> places;
        NodesOf(item.model, path, table ? 'T' : 'S', true, &places);
        const uint32_t k = in.Below(static_cast<uint32_t>(places.size()));
        const uint8_t which = in.Byte(), value = in.Byte();
        if (places.empty())
            return;
        Node &node = At(item.model, places[k].path)[places[k].index];
        Tree tree = Read(item.rt);
        size_t seen = 0;
        KVRTObject object;
        for (const KVRTObject &o : tree.all)
            if (o.GetType() == (table ? KVRTTYPE_TABLE : KVRTTYPE_SECTION) && seen++ == k)
                object = o;
        Check(!object.IsNull(), "the object is in the tree");
        if (table) {
            KVTable t(object);
            switch (which % 4) {
            case 0: {
                const std::string name = "t" + std::to_string(value);
                Ok(t.SetTableName(KVString(name.c_str())), "table name");
                node.props["name"] = name;
                break;
            }
            case 1:
                Ok(t.SetRowDisplay(1 + value % 8), "row display");
                node.props["display"] = std::to_string(1 + value % 8);
                break;
            case 2: {
                static const KVTABLEBORDERSTYLE kStyles[] = {1, 5, 6};
                Ok(t.SetCellBorderStyle(kStyles[value % 3]), "border style");
                node.props["border"] = std::to_string(kStyles[value % 3]);
                break;
            }
            default: {
                const uint32_t cell = value % node.parts.size();
                const uint8_t red = static_cast<uint8_t>(value * 37), green = static_cast<uint8_t>(value * 11);
                Ok(t(cell / node.columns, cell % node.columns).SetBackgroundColor(KVColor(red, green, 200)),
                   "cell colour");
                node.cellProps.resize(node.parts.size());
                node.cellProps[cell]["color"] = std::to_string(red) + "." + std::to_string(green) + ".200";
                break;
            }
            }
            return;
        }
        KVSection section(object);
        switch (which % 3) {
        case 0:
            section.SetIsExpanded(value % 2);
            node.props["expanded"] = std::to_string(value % 2);
            break;
        case 1:
            section.SetHideTitleWhenExpanded(value % 2);
            node.props["hide"] = std::to_string(value % 2);
            break;
        default:
            Ok(section.SetBorderStyle(value % 6), "section border");
            node.props["border"] = std::to_string(value % 6);
            break;
        }
    }

    void MakeSection() {
        Item &item = Pick();
        Anchor start, end;
        if (!PickRange(item, &start, &end))
            return;
        const uint8_t how = in.Byte() % 3;
        const std::string title = in.Text(false);
        const char kind = SequenceKind(item.model, start.place.path);
        if (kind == 'U' || kind == 'P')
            return;
        Seq &seq = At(item.model, start.place.path);
        KVRTCursor c1, c2;
        if (!CursorAt(item.rt, item.model, start, &c1) || !CursorAt(item.rt, item.model, end, &c2))
            return;
        KVSection section;
        if (start.place.index == end.place.index) {
            // No text: refused as an empty range, or (an empty text run
            // between the cursors) an empty section.
            const KVSTATUS status = item.rt.CreateSection(&c1, &c2, &section);
            if (status != KVERR_INVALID_SELECTION) {
                Ok(status, "section around an empty run made");
                Wrap(seq, start.place.index, end.place.index, Node::Of(Kind::Section, 'S'), Seq{Node::Of(Kind::Soft)});
                Insert(seq, start.place.index + 1, Seq{Node::Of(Kind::Soft)});
                Insert(seq, start.place.index, Seq{Node::Of(Kind::Soft)});
            }
            return;
        }
        std::string name;
        switch (how) {
        case 0:
            Ok(item.rt.CreateSection(&c1, &c2, &section), "section made");
            break;
        case 1:
            Ok(item.rt.CreateStringSection(KVString(title.c_str()), &c1, &c2, &section),
                  "section with a title made");
            name = title;
            break;
        default:
            Ok(item.rt.CreateFormulaSection(KVFormula(KVString(("\"" + title + "\"").c_str())), &c1, &c2,
                                               &section),
                  "section with a formula title made");
            name = "=";
            break;
        }
        Wrap(seq, start.place.index, end.place.index, Node::Of(Kind::Section, 'S', name), Seq{Node::Of(Kind::Soft)});
        Insert(seq, start.place.index + 1, Seq{Node::Of(Kind::Soft)});
        Insert(seq, start.place.index, Seq{Node::Of(Kind::Soft)});
    }

    void MakeHotspot() {
        Item &item = Pick();
        Anchor start, end;
        if (!PickRange(item, &start, &end))
            return;
        const bool popup = in.Byte() % 2;
        const std::string text = in.Text(false);
        const char kind = SequenceKind(item.model, start.place.path);
        Seq &seq = At(item.model, start.place.path);
        if (kind == 'U' || kind == 'P' || !OnlyCharacters(seq, start.place.index, end.place.index))
            return;
        KVRTCursor c1, c2;
        if (!CursorAt(item.rt, item.model, start, &c1) || !CursorAt(item.rt, item.model, end, &c2))
            return;
        const std::string url = "http://example.com/" + text;
        const bool records = c1.IsAtStart() && SequenceKind(item.model, start.place.path) == 0;
        if (popup) {
            KVTextPopup placed;
            Ok(item.rt.CreateTextPopup(KVString(text.c_str()), &c1, &c2, &placed), "pop-up made");
            Node made = Node::Of(Kind::Hotspot, 'P');
            made.records = records;
            Wrap(seq, start.place.index, end.place.index, made);
        } else {
            KVURLLink placed;
            Ok(item.rt.CreateURLLink(KVString(url.c_str()), &c1, &c2, &placed), "URL link made");
            // The linked text becomes bold and underlined.
            for (size_t i = start.place.index; i < end.place.index; ++i)
                seq[i].font.attributes |= KVSETFONTSTYLEFLAGS_BOLD | KVSETFONTSTYLEFLAGS_UNDERLINE;
            Node made = Node::Of(Kind::Hotspot, 'U', url);
            made.records = records;
            Wrap(seq, start.place.index, end.place.index, made);
        }
    }

    // A URL link with text of its own, placed at a cursor.
    void PlaceLink() {
        Item &item = Pick();
        Anchor anchor;
        if (!PickAnchor(item, &anchor))
            return;
        const std::string text = in.Text(false);
        const char kind = SequenceKind(item.model, anchor.place.path);
        if (kind == 'U' || kind == 'P')
            return;
        KVRTCursor cursor;
        if (!CursorAt(item.rt, item.model, anchor, &cursor))
            return;
        const std::string url = "http://example.com/" + text;
        KVRTObject inserted;
        Check(item.rt.Insert(KVURLLink(KVString(url.c_str()), KVString(text.c_str())), &cursor, &inserted) ==
                  KVNOERROR,
              "URL link placed");
        // The link's own text is bold and underlined.
        Node link = Node::Of(Kind::Hotspot, 'U', url);
        link.parts.emplace_back();
        for (char c : text)
            link.parts[0].push_back(Node::Character(c, Font{"Default Sans Serif", 5, 10}));
        Insert(At(item.model, anchor.place.path), anchor.place.index, Seq{link});
    }

    void PlaceElement() {
        Item &item = Pick();
        Anchor anchor;
        if (!PickAnchor(item, &anchor))
            return;
        const uint8_t how = in.Byte() % 4;
        const std::string name = in.Text(false);
        const char kind = SequenceKind(item.model, anchor.place.path);
        if (kind == 'U' || kind == 'P')
            return;
        KVRTCursor cursor;
        if (!CursorAt(item.rt, item.model, anchor, &cursor))
            return;
        Seq &seq = At(item.model, anchor.place.path);
        switch (how) {
        case 0: {
            KVDocumentLink link;
            Ok(item.rt.CreateDocumentLink(target, &cursor, &link), "document link");
            const UNIVERSALNOTEID *id = target.GetUniversalID();
            Insert(seq, anchor.place.index, Seq{Node::Of(Kind::Element, 'D', rtshape::Hex(id, sizeof *id))});
            break;
        }
        case 1: {
            KVDatabaseLink link;
            Ok(item.rt.CreateDatabaseLink(TheWorld().db, &cursor, &link), "database link");
            const TIMEDATE replica = TheWorld().db.GetReplicaID();
            Insert(seq, anchor.place.index,
                   Seq{Node::Of(Kind::Element, 'B', rtshape::Hex(&replica, sizeof replica))});
            break;
        }
        case 2: {
            KVButton button;
            Check(item.rt.CreateButton(KVString(name.c_str()), KVFormula(KVString("1")), &cursor, &button) ==
                      KVNOERROR,
                  "button");
            Insert(seq, anchor.place.index, Seq{Node::Of(Kind::Element, 'K')});
            break;
        }
        default: {
            // A subform goes into a form, with a paragraph of its own; a
            // document refuses it and nothing changes.
            KVRTSubform subform;
            const KVSTATUS status = item.rt.CreateRTSubform(KVString(name.c_str()), &cursor, &subform);
            if (!item.form) {
                Check(status == KVERR_NOT_FORM_NOTE, "a document refuses a subform");
                break;
            }
            if (HasSubform(item.model, name)) {
                Check(status == KVERR_SUBFORM_DUPLICATE_NAME, "a form takes one subform of a name");
                break;
            }
            // Placed in any case; a name that names no subform of the
            // form's database is answered with the warning.
            if (status != KVWARN_NOT_FOUND)
                Ok(status, "subform placed");
            Insert(seq, anchor.place.index,
                   Seq{Node::Of(Kind::Soft), Node::Of(Kind::Element, 'F', name), Node::Of(Kind::Soft)});
            break;
        }
        }
    }

    void DeleteRange() {
        Item &item = Pick();
        Anchor start, end;
        if (!PickRange(item, &start, &end) || start.place.index == end.place.index)
            return;
        KVRTCursor c1, c2;
        if (!CursorAt(item.rt, item.model, start, &c1) || !CursorAt(item.rt, item.model, end, &c2))
            return;
        Ok(item.rt.Delete(&c1, &c2), "range deleted");
        RemoveFrom(item.model, start.place.path, start.place.index, end.place.index);
    }

    void DeleteObject() {
        Item &item = Pick();
        Path path;
        std::vector<Place> places;
        NodesOf(item.model, path, 0, true, &places);
        for (char tag : {'D', 'B', 'K'})
            NodesOf(item.model, path, tag, false, &places);
        if (places.empty())
            return;
        // The objects of the model by kind, found among the library's objects
        // of the same kind in document order.
        const Place place = places[in.Below(static_cast<uint32_t>(places.size()))];
        const Node &node = At(item.model, place.path)[place.index];
        std::vector<Place> same;
        NodesOf(item.model, path, node.kind == Kind::Element ? node.tag : node.tag, node.kind != Kind::Element, &same);
        size_t k = 0;
        while (!(same[k].path == place.path && same[k].index == place.index))
            ++k;
        const KVRTTYPE type = node.tag == 'T'   ? KVRTTYPE_TABLE
                              : node.tag == 'S' ? KVRTTYPE_SECTION
                              : node.tag == 'U' ? KVRTTYPE_URL_LINK
                              : node.tag == 'P' ? KVRTTYPE_TEXT_POPUP
                              : node.tag == 'D' ? KVRTTYPE_DOCUMENT_LINK
                              : node.tag == 'B' ? KVRTTYPE_DATABASE_LINK
                                                : KVRTTYPE_BUTTON;
        Tree tree = Read(item.rt);
        KVRTObject object;
        size_t seen = 0;
        for (const KVRTObject &o : tree.all)
            if (o.GetType() == type && seen++ == k)
                object = o;
        Check(!object.IsNull(), "the object is in the tree");
        Ok(item.rt.Delete(&object), "object deleted");
        RemoveFrom(item.model, place.path, place.index, place.index + 1);
    }

    // A range copied out (GetRichText) and inserted into an item at a cursor,
    // or appended. A range whose objects share a container (a hotspot, a
    // section) comes in a copy of that container; a range inside one text
    // run, or of top-level objects, comes as it is.
    void CopyRange() {
        Item &from = Pick();
        Anchor start, end;
        if (!PickRange(from, &start, &end))
            return;
        Item &to = items[in.Byte() % 3];
        Anchor target;
        if (!PickAnchor(to, &target))
            return;
        const bool append = in.Byte() % 4 == 0;
        const char into = append ? 0 : SequenceKind(to.model, target.place.path);
        const Seq &seq = At(from.model, start.place.path);
        Seq copied(seq.begin() + static_cast<std::ptrdiff_t>(start.place.index),
                   seq.begin() + static_cast<std::ptrdiff_t>(end.place.index));
        KVRTCursor c1, c2, at;
        if (!CursorAt(from.rt, from.model, start, &c1) || !CursorAt(from.rt, from.model, end, &c2))
            return;
        // A range without text between cursors that differ holds only what
        // the model does not show (paragraph records, empty runs).
        if (start.place.index == end.place.index && !(c1 == c2))
            return;
        if (start.place.index != end.place.index) {
            KVRTSelection selection;
            Check(from.rt.GetRTContainer().IsSelectionValid(c1, c2, 0, &selection) == 1, "a range is a selection");
            const KVRTTYPE common = selection.CommonAncestor.GetType();
            const Node *holder = Holder(from.model, start.place.path);
            if (holder != nullptr && common != KVRTTYPE_STYLIZEDTEXT && holder->kind != Kind::Table) {
                Node wrapped = *holder;
                wrapped.parts.assign(1, copied);
                if (holder->kind == Kind::Section)
                    wrapped.parts[0].insert(wrapped.parts[0].begin(), Node::Of(Kind::Soft));
                copied = Seq{Node::Of(Kind::Soft), wrapped, Node::Of(Kind::Soft)};
            }
        }
        bool structures = false;
        for (const Node &n : copied)
            structures = structures || n.kind != Kind::Char;
        if ((into == 'U' || into == 'P') && structures)
            return;
        // A range of paragraph breaks alone copies no text run and no
        // element: the copy is refused and nothing changes.
        bool content = false;
        for (const Node &n : copied)
            content = content || (n.kind != Kind::Break && n.kind != Kind::Soft);
        KVRichText copy;
        const KVSTATUS copiedStatus = from.rt.GetRichText(c1, c2, &copy);
        if (!content && copiedStatus == KVERR_OBJECT_CORRUPTED)
            return;
        Ok(copiedStatus, "range copied");
        for (const Font &font : from.fonts)
            if (std::find(to.fonts.begin(), to.fonts.end(), font) == to.fonts.end())
                to.fonts.push_back(font);
        // A document refuses rich text holding subforms, a form a second
        // subform of a name; nothing changes.
        Path top;
        std::vector<Place> subforms;
        NodesOf(copied, top, 'F', false, &subforms);
        bool twice = false;
        for (const Place &place : subforms)
            twice = twice || HasSubform(to.model, At(copied, place.path)[place.index].name);
        const KVSTATUS refusal = !to.form && !subforms.empty() ? KVERR_NOT_FORM_NOTE
                                 : twice                      ? KVERR_SUBFORM_DUPLICATE_NAME
                                                              : KVNOERROR;
        const bool refused = refusal != KVNOERROR;
        if (!append && !CursorAt(to.rt, to.model, target, &at))
            return;
        const KVSTATUS status = append ? to.rt.Append(copy) : to.rt.Insert(copy, &at);
        if (refused) {
            if (status != refusal)
                std::fprintf(stderr, "copy with a subform: 0x%08X\n", status);
            Check(status == refusal, "a copy holding a subform refused");
        } else {
            Ok(status, "copy placed");
            if (append)
                Insert(to.model, to.model.size(), copied);
            else
                Insert(At(to.model, target.place.path), target.place.index, copied);
        }
        current = static_cast<int>(&to - items);
    }

    // The item saved and opened again: the edits go on on the tree read
    // back.
    void Reopen() {
        Item &item = Pick();
        Ok(item.rt.Save(), "item saved");
        Ok(item.note.Save(kSaveFlags), "note saved");
        item.rt = KVRichText();
        Ok(item.note.Close(), "note closed");
        Ok(TheWorld().db.GetNote(item.id, &item.note), "note found");
        Ok(item.note.Open(), "note opened");
        KVItem body;
        Ok(item.note.GetItem(item.name, &body), "item found");
        item.rt = KVRichText(body);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096)
        return 0;
    World &world = TheWorld();
    int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    Input in{data, size};
    {
        Editor editor(in);
        for (Item &item : editor.items) {
            if (&item == &editor.items[2]) {
                // A form, with text: its body starts with a new paragraph.
                static uint32_t forms = 0;
                KVForm form;
                Ok(world.db.CreateForm(KVString(("Edited " + std::to_string(++forms)).c_str()), &form),
                   "form made");
                Ok(form.GetFormBody(&item.rt), "form body");
                Ok(item.rt.Append(KVString("form"), 0), "form text");
                item.note = form;
                item.name = "$Body";
                item.form = true;
                item.model = Seq{Node::Of(Kind::Soft)};
                for (char c : std::string("form"))
                    item.model.push_back(Node::Character(c, DefaultFont()));
            } else {
                KVDocument doc;
                Ok(world.db.CreateDocument(&doc), "document made");
                Ok(doc.CreateItem("Body", &item.rt, 0, KVITEMOPTION_REPLACE_SAME_NAME), "item made");
                item.note = doc;
            }
            Ok(item.note.Save(kSaveFlags), "note saved");
            item.id = item.note.GetNoteID();
        }
        Verify(editor.items[2]);
        for (int step = 0; step < 48 && !in.Done(); ++step) {
            const uint8_t op = in.Byte();
            if (Tracing())
                std::fprintf(stderr, "step %d: operation %u\n", step, op % 16);
            switch (op % 16) {
            case 0:
            case 1:
                editor.AppendText();
                break;
            case 2:
                editor.InsertText();
                break;
            case 3:
                editor.StyleRange();
                break;
            case 4:
                editor.StyleRun();
                break;
            case 5:
                editor.NewParagraph();
                break;
            case 6:
                editor.MakeTable();
                break;
            case 7:
                editor.FillCell();
                break;
            case 8:
                if (op & 0x10)
                    editor.SetProperty(true);
                else
                    editor.ChangeTable();
                break;
            case 9:
                if (op & 0x10)
                    editor.SetProperty(false);
                else
                    editor.MakeSection();
                break;
            case 10:
                editor.MakeHotspot();
                break;
            case 11:
                editor.PlaceLink();
                break;
            case 12:
                editor.PlaceElement();
                break;
            case 13:
                if (op & 0x10)
                    editor.DeleteObject();
                else
                    editor.DeleteRange();
                break;
            case 14:
                editor.CopyRange();
                break;
            default:
                editor.Reopen();
                break;
            }
            Verify(editor.items[editor.current]);
        }
        for (Item &item : editor.items) {
            item.rt = KVRichText();
            Ok(world.db.DeleteNote(&item.note), "note deleted");
        }
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
