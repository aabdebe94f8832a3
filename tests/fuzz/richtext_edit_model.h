// What an edited rich text should hold, as the editing fuzzer keeps it beside
// the library's tree: characters with their fonts, paragraph breaks, tables
// of cells, sections, hotspots over text and single elements (links,
// buttons, subforms). It knows nothing of records or of the library; it says
// what a user made, and how that reads as plain text and as a list of
// objects.
//
// The breaks a table, a section or a subform brings with it (the platform
// starts a new paragraph around them) are kept as soft breaks: a soft break
// reads as at most one line feed, so the comparison of texts allows the
// library's choice there while every character, every break the user made
// and every cell separator must be where the model says.
#ifndef KV_RICHTEXT_EDIT_MODEL_H
#define KV_RICHTEXT_EDIT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rtmodel {

// A character's font: face name, attribute bits and point size.
struct Font {
    std::string face;
    uint16_t attributes = 0;
    uint32_t size = 10;
    bool operator==(const Font &other) const {
        return face == other.face && attributes == other.attributes && size == other.size;
    }
    bool operator!=(const Font &other) const { return !(*this == other); }
};

enum class Kind : uint8_t {
    Char,    // one character of text
    Break,   // a paragraph break the user made
    Soft,    // a break a structure may bring: at most one line feed
    Table,   // rows x columns cells, each a sequence
    Section, // a collapsible section around a sequence
    Hotspot, // a hotspot around text: 'U' a URL link, 'P' a text pop-up
    Element, // one object without text: 'D' document link, 'B' database link,
             // 'K' button, 'F' subform
};

struct Node;
using Seq = std::vector<Node>;

struct Node {
    Kind kind = Kind::Char;
    char ch = 0;      // Char
    Font font;        // Char
    char tag = 0;     // Table 'T', Section 'S', Hotspot and Element as above
    std::string name; // a section's title, a URL, a subform's name, a link's target
    uint32_t rows = 0, columns = 0;
    std::vector<Seq> parts; // a table's cells in row order; one part for a section or hotspot
    // Properties of a table, a cell or a section, as "key=value" in key
    // order (a table's cells keep theirs in cellProps).
    std::map<std::string, std::string> props;
    std::vector<std::map<std::string, std::string>> cellProps;
    // A hotspot made over a range from the very start of the rich text holds
    // the first paragraph's records too, and stays when its text goes.
    bool records = false;

    static Node Character(char c, const Font &font) {
        Node n;
        n.ch = c;
        n.font = font;
        return n;
    }
    static Node Of(Kind kind, char tag = 0, const std::string &name = std::string()) {
        Node n;
        n.kind = kind;
        n.tag = tag;
        n.name = name;
        return n;
    }
    bool IsContainer() const { return kind == Kind::Table || kind == Kind::Section || kind == Kind::Hotspot; }
};

// The way down to a sequence: at each level a node's index and the part of
// it (a table's cell) that the next level lies in. Empty for the top.
struct Step {
    size_t node;
    size_t part;
    bool operator==(const Step &other) const { return node == other.node && part == other.part; }
};
using Path = std::vector<Step>;

// A position: before the node at index of the sequence at path (index equal
// to the sequence's size: at its end).
struct Place {
    Path path;
    size_t index = 0;
};

inline Seq &At(Seq &top, const Path &path) {
    Seq *seq = &top;
    for (const Step &step : path)
        seq = &(*seq)[step.node].parts[step.part];
    return *seq;
}
inline const Seq &At(const Seq &top, const Path &path) { return At(const_cast<Seq &>(top), path); }

// The node that holds the sequence at path (null for the top).
inline const Node *Holder(const Seq &top, const Path &path) {
    if (path.empty())
        return nullptr;
    const Path up(path.begin(), path.end() - 1);
    return &At(top, up)[path.back().node];
}

// --- Reading the model ----------------------------------------------------------------------

// The soft break in the text patterns below.
constexpr char kSoft = '\x01';

// The plain text of a sequence as the library gives it, soft breaks marked:
// characters, a line feed per paragraph break, a table's cells with a tab
// between columns and a line feed between rows; elements give no text.
inline void Pattern(const Seq &seq, std::string *out) {
    for (const Node &n : seq) {
        switch (n.kind) {
        case Kind::Char:
            *out += n.ch;
            break;
        case Kind::Break:
            *out += '\n';
            break;
        case Kind::Soft:
            *out += kSoft;
            break;
        case Kind::Table:
            for (uint32_t r = 0; r < n.rows; ++r)
                for (uint32_t c = 0; c < n.columns; ++c) {
                    Pattern(n.parts[r * n.columns + c], out);
                    if (c + 1 < n.columns)
                        *out += '\t';
                    else if (r + 1 < n.rows)
                        *out += '\n';
                }
            break;
        case Kind::Section:
        case Kind::Hotspot:
            Pattern(n.parts[0], out);
            break;
        case Kind::Element:
            break;
        }
    }
}

// Whether the library's text reads as the pattern: every run of line feeds
// and soft breaks of the pattern, with l line feeds and s soft breaks, must
// stand against a run of l to l + s line feeds; all else must be equal.
inline bool Matches(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0;
    while (p < pattern.size() || t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '\n' || pattern[p] == kSoft)) {
            size_t feeds = 0, soft = 0;
            for (; p < pattern.size() && (pattern[p] == '\n' || pattern[p] == kSoft); ++p)
                ++(pattern[p] == '\n' ? feeds : soft);
            size_t found = 0;
            for (; t < text.size() && text[t] == '\n'; ++t)
                ++found;
            if (found < feeds || found > feeds + soft)
                return false;
            continue;
        }
        if (p == pattern.size() || t == text.size() || pattern[p] != text[t])
            return false;
        ++p;
        ++t;
    }
    return true;
}

// The characters and objects of a sequence, in document order, as a
// string: a table "T(C(...)C(...))" with its cells, a section
// "S'title'(...)", a hotspot "U'url'(...)" or "P(...)", an element by its
// tag and, but for a button, its name (a subform's, the target of a link);
// breaks left out.
inline std::string Props(const std::map<std::string, std::string> &props) {
    std::string out;
    for (const auto &prop : props)
        out += (out.empty() ? "{" : ",") + prop.first + "=" + prop.second;
    return out.empty() ? out : out + "}";
}

inline void Objects(const Seq &seq, std::string *out) {
    for (const Node &n : seq) {
        switch (n.kind) {
        case Kind::Char:
            *out += n.ch;
            break;
        case Kind::Table:
            *out += "T" + Props(n.props) + "(";
            for (size_t i = 0; i < n.parts.size(); ++i) {
                *out += "C" + (i < n.cellProps.size() ? Props(n.cellProps[i]) : std::string()) + "(";
                Objects(n.parts[i], out);
                *out += ")";
            }
            *out += ")";
            break;
        case Kind::Section:
        case Kind::Hotspot:
            *out += n.tag;
            if (n.tag != 'P')
                *out += "'" + n.name + "'";
            *out += Props(n.props) + "(";
            Objects(n.parts[0], out);
            *out += ")";
            break;
        case Kind::Element:
            *out += n.tag;
            if (n.tag != 'K')
                *out += "'" + n.name + "'";
            break;
        default:
            break;
        }
    }
}

// Every character in document order with its font.
inline void Characters(const Seq &seq, std::vector<const Node *> *out) {
    for (const Node &n : seq) {
        if (n.kind == Kind::Char)
            out->push_back(&n);
        for (const Seq &part : n.parts)
            Characters(part, out);
    }
}

// Where each character stands, in document order.
inline void CharacterPlaces(const Seq &seq, Path &path, std::vector<Place> *out) {
    for (size_t i = 0; i < seq.size(); ++i) {
        const Node &n = seq[i];
        if (n.kind == Kind::Char)
            out->push_back(Place{path, i});
        for (size_t part = 0; part < n.parts.size(); ++part) {
            path.push_back(Step{i, part});
            CharacterPlaces(n.parts[part], path, out);
            path.pop_back();
        }
    }
}

// Every sequence (the top first, then each container's parts in document
// order) with the path to it.
inline void Sequences(const Seq &seq, Path &path, std::vector<Path> *out) {
    out->push_back(path);
    for (size_t i = 0; i < seq.size(); ++i)
        for (size_t part = 0; part < seq[i].parts.size(); ++part) {
            path.push_back(Step{i, part});
            Sequences(seq[i].parts[part], path, out);
            path.pop_back();
        }
}

// The containers of a kind ('T', 'S', 'U', 'P' or 0 for every container) and
// the elements of a tag, in document order, by their place.
inline void NodesOf(const Seq &seq, Path &path, char tag, bool containers, std::vector<Place> *out) {
    for (size_t i = 0; i < seq.size(); ++i) {
        const Node &n = seq[i];
        if (containers ? n.IsContainer() && (tag == 0 || n.tag == tag) : n.kind == Kind::Element && n.tag == tag)
            out->push_back(Place{path, i});
        for (size_t part = 0; part < n.parts.size(); ++part) {
            path.push_back(Step{i, part});
            NodesOf(n.parts[part], path, tag, containers, out);
            path.pop_back();
        }
    }
}

// Whether the nodes [from, to) of a sequence hold a node of the kind, or an
// element of the tag, at any depth.
inline bool Holds(const Seq &seq, size_t from, size_t to, Kind kind, char tag = 0) {
    for (size_t i = from; i < to && i < seq.size(); ++i) {
        const Node &n = seq[i];
        if (n.kind == kind && (tag == 0 || n.tag == tag))
            return true;
        for (const Seq &part : n.parts)
            if (Holds(part, 0, part.size(), kind, tag))
                return true;
    }
    return false;
}

// Whether the nodes [from, to) are characters only.
inline bool OnlyCharacters(const Seq &seq, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (seq[i].kind != Kind::Char)
            return false;
    return from < to;
}

// --- Changing the model ---------------------------------------------------------------------

// Removes the nodes [from, to) of a sequence; where a structure or a soft
// break goes, a soft break stays (the library may keep the paragraph it
// began).
inline void Remove(Seq &seq, size_t from, size_t to) {
    bool soft = false;
    for (size_t i = from; i < to; ++i)
        soft = soft || seq[i].kind == Kind::Soft || seq[i].kind == Kind::Table ||
               seq[i].kind == Kind::Section || (seq[i].kind == Kind::Element && seq[i].tag == 'F');
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(from), seq.begin() + static_cast<std::ptrdiff_t>(to));
    if (soft)
        seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(from), Node::Of(Kind::Soft));
}

// Removes the nodes [from, to) of the sequence at path; a hotspot left
// without content goes too (a section keeps its own paragraph, a cell
// stays).
inline void RemoveFrom(Seq &top, Path path, size_t from, size_t to) {
    Remove(At(top, path), from, to);
    while (!path.empty() && At(top, path).empty()) {
        const Step step = path.back();
        path.pop_back();
        Seq &holder = At(top, path);
        if (holder[step.node].kind != Kind::Hotspot || holder[step.node].records)
            break;
        Remove(holder, step.node, step.node + 1);
    }
}

// Puts the nodes [from, to) of a sequence into a new container node (a
// section or hotspot) standing in their place; content goes first into the
// container.
inline void Wrap(Seq &seq, size_t from, size_t to, Node container, const Seq &lead = Seq()) {
    Seq content = lead;
    content.insert(content.end(), seq.begin() + static_cast<std::ptrdiff_t>(from),
                   seq.begin() + static_cast<std::ptrdiff_t>(to));
    container.parts.assign(1, content);
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(from), seq.begin() + static_cast<std::ptrdiff_t>(to));
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(from), container);
}

inline void Insert(Seq &seq, size_t at, const Seq &nodes) {
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), nodes.begin(), nodes.end());
}

// A table of empty cells.
inline Node NewTable(uint32_t rows, uint32_t columns) {
    Node table = Node::Of(Kind::Table, 'T');
    table.rows = rows;
    table.columns = columns;
    table.parts.assign(static_cast<size_t>(rows) * columns, Seq());
    return table;
}

// Rows and columns in, out: the cells are moved as a grid.
// The cells' properties move with them; new cells have none known.
inline void InsertRows(Node &table, uint32_t row, uint32_t count) {
    if (!table.cellProps.empty())
        table.cellProps.insert(table.cellProps.begin() + static_cast<std::ptrdiff_t>(row) * table.columns,
                               static_cast<size_t>(count) * table.columns, std::map<std::string, std::string>());
    table.parts.insert(table.parts.begin() + static_cast<std::ptrdiff_t>(row) * table.columns,
                       static_cast<size_t>(count) * table.columns, Seq());
    table.rows += count;
}
inline void DeleteRows(Node &table, uint32_t row, uint32_t count) {
    if (!table.cellProps.empty())
        table.cellProps.erase(table.cellProps.begin() + static_cast<std::ptrdiff_t>(row) * table.columns,
                              table.cellProps.begin() + static_cast<std::ptrdiff_t>(row + count) * table.columns);
    table.parts.erase(table.parts.begin() + static_cast<std::ptrdiff_t>(row) * table.columns,
                      table.parts.begin() + static_cast<std::ptrdiff_t>(row + count) * table.columns);
    table.rows -= count;
}
template <class Cell> std::vector<Cell> WithColumns(const std::vector<Cell> &cells, uint32_t rows, uint32_t columns,
                                                   uint32_t column, uint32_t count) {
    std::vector<Cell> out;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c <= columns; ++c) {
            if (c == column)
                out.insert(out.end(), count, Cell());
            if (c < columns)
                out.push_back(cells[r * columns + c]);
        }
    return out;
}
template <class Cell> std::vector<Cell> WithoutColumns(const std::vector<Cell> &cells, uint32_t rows,
                                                      uint32_t columns, uint32_t column, uint32_t count) {
    std::vector<Cell> out;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            if (c < column || c >= column + count)
                out.push_back(cells[r * columns + c]);
    return out;
}
inline void InsertColumns(Node &table, uint32_t column, uint32_t count) {
    table.parts = WithColumns(table.parts, table.rows, table.columns, column, count);
    if (!table.cellProps.empty())
        table.cellProps = WithColumns(table.cellProps, table.rows, table.columns, column, count);
    table.columns += count;
}
inline void DeleteColumns(Node &table, uint32_t column, uint32_t count) {
    table.parts = WithoutColumns(table.parts, table.rows, table.columns, column, count);
    if (!table.cellProps.empty())
        table.cellProps = WithoutColumns(table.cellProps, table.rows, table.columns, column, count);
    table.columns -= count;
}

} // namespace rtmodel

#endif
