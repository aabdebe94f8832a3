// Framesets: design notes (form class, design type 4) that divide a window
// into frames. The tree of framesets and frames is stored in "$FrameSet" as
// a header record, then the root frameset: its record with one size entry
// per row and column, and its children in position order, each a frame
// record (name, default target and the bytes behind them kept as read) or
// a nested frameset. A frame's content and ID-name records, and a
// frameset's ID-name record, are kept as stored and written back whole.
// "$WindowTitle" holds the window-title formula.
//
// Programs see frames through KVFrame handles. A frame removed from its
// tree lives on while handles refer to it, but no operation on it reaches
// the tree again (they answer KVERR_OBJECT_NOT_INITIALIZED).
//
// Thread rule: a frameset belongs to one session's thread.
#ifndef KVFRMST_H
#define KVFRMST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folio/cddesign.h"
#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/richtext/objects/kvnamed.h"

class KVFrameBody;
class KVFramesetTreeBody;
class KVHTMLTags;
class KVItemBody;
class KVFramesets;
class KVFramesetBody;
class KVResource;
class KVViewLink;

enum KVFRAMESCROLLTYPE : uint32_t {
    KVFRAMESCROLLTYPE_DEFAULT = 3,
};

// What a frame shows.
enum KVFRAMECONTENTTYPE : uint32_t {
    KVFRAMECONTENTTYPE_URL = 0,
    KVFRAMECONTENTTYPE_URL_FORMULA = 1,
    KVFRAMECONTENTTYPE_VIEW_LINK = 2,
    KVFRAMECONTENTTYPE_DOCUMENT_LINK = 3,
    KVFRAMECONTENTTYPE_ANCHOR_LINK = 4,
    KVFRAMECONTENTTYPE_NAMED_ELEMENT = 5,
    KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL = 6,
    KVFRAMECONTENTTYPE_NAMED_ELEMENT_FORMULA = 7,
    KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL_FORMULA = 8,
};

// How a new frameset is laid out or a frame is split.
class KVFrameSplitOptions : public KVFolioClass {
public:
    KVFrameSplitOptions() { SetFramesetSplitDefaults(); }
    KVCLASSID GetClassID() const override { return KVCLASSID_FrameSplitOptions; }
    // Frames "FirstFrame" and "SecondFrame" side by side, the first taking
    // 20 percent.
    void SetFramesetSplitDefaults() {
        first_ = KVString("FirstFrame");
        second_ = KVString("SecondFrame");
        firstSize_ = 20;
        vertical_ = 1;
    }

    KVString GetFirstFrameName() const { return first_; }
    KVSTATUS SetFirstFrameName(const KVString &name) {
        first_ = name;
        return KVNOERROR;
    }
    KVString GetSecondFrameName() const { return second_; }
    KVSTATUS SetSecondFrameName(const KVString &name) {
        second_ = name;
        return KVNOERROR;
    }
    // Percent of the frameset the first frame takes (checked where used:
    // above 100 is KVERR_PARAMETER_OUT_OF_RANGE).
    uint32_t GetFirstFrameSize() const { return firstSize_; }
    void SetFirstFrameSize(uint32_t size) { firstSize_ = size; }
    // 1: the two frames side by side; 0: one above the other.
    int GetVertical() const { return vertical_; }
    void SetVertical(int vertical) { vertical_ = vertical; }

private:
    KVString first_;
    KVString second_;
    uint32_t firstSize_ = 0;
    int vertical_ = 0;
};

class KVFrame : public KVSmartPtr {
public:
    KVFrame() = default;
    KVFrame(const KVFrame &other) : KVSmartPtr(other) {}
    explicit KVFrame(KVFrameBody *body);
    KVFrame &operator=(const KVFrame &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Frame; }

    // Every operation throws KVERR_OBJECT_NOT_INITIALIZED without a body.
    int GetAllowResizing() const;
    int GetBorderEnabled() const;
    KVFRAMESCROLLTYPE GetScrollType() const;
    KVString GetFrameName() const;
    KVString GetDefaultTargetName() const;
    // Whether the frame has content.
    int HasContent() const;
    // The kind of content: a frame without content, or with content of
    // another record type, throws KVERR_OBJECT_CORRUPTED. Link content is
    // kept as stored and not read here: it throws
    // KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVFRAMECONTENTTYPE GetContentType() const;
    // The content's URL; content of another kind throws
    // KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVString GetURL() const;
    // The readers answer KVERR_UNANTICIPATED_FUNCTION_CALLED (through
    // KVReturnError) for content of another kind.
    KVSTATUS GetURLFormula(KVFormula *formula) const;
    KVSTATUS GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind, KVNAMEDELEMENTDB *database) const;
    KVSTATUS GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                           KVNAMEDELEMENTDB *database) const;
    // The setters make the content a URL or a named element; content of
    // another kind is replaced whole (its hints kept). A refused value
    // (KVERR_INVALID_PARAMETER for a kind or database code out of range)
    // leaves the content as it was.
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetURLFormula(const KVFormula &formula);
    KVSTATUS SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, TIMEDATE replicaID);
    KVSTATUS SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind, TIMEDATE replicaID);
    KVSTATUS SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind, KVNAMEDELEMENTDB database);
    KVSTATUS SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                           KVNAMEDELEMENTDB database);
    // Link content names its target by an entry of the frameset's links
    // table ("$FormLinks"). GetLink gives a view, document or anchor link
    // by the content's kind (KVERR_NULL_POINTER_PARAMETER for a null out;
    // KVERR_OBJECT_NOT_INITIALIZED for a frame outside a frameset note).
    KVSTATUS GetLink(KVViewLink *link) const;
    // Appends the link to the links table (entries are never reused) and
    // makes the content name it. A null link answers
    // KVERR_OBJECT_NOT_INITIALIZED, a database link KVERR_INVALID_PARAMETER;
    // both leave the content as it was.
    KVSTATUS SetLink(const KVViewLink &link);
    // 1 allows resizing, anything else forbids it; 1 enables the border,
    // anything else disables it.
    void SetAllowResizing(int allow);
    void SetBorderEnabled(int enabled);
    KVSTATUS SetScrollType(KVFRAMESCROLLTYPE type);
    KVSTATUS SetFrameName(const KVString &name);
    KVSTATUS SetDefaultTargetName(const KVString &name);
    // Clears the content and the ID-name record.
    KVSTATUS RemoveFrameContents();
    // Removes the frame from its tree: KVERR_LAST_FRAME for the tree's only
    // frame; a nested frameset left with one frame is collapsed.
    KVSTATUS RemoveThis();
    // Splits the frame in two: in place when its frameset divides the same
    // way, else by a nested frameset. The new frame goes to *newFrame.
    KVSTATUS Split(const KVFrameSplitOptions &options, KVFrame *newFrame);

    KVFrameBody *GetFrameBody() const;

private:
    KVFrameBody *Checked() const;
};

class KVFrameset
    : public KVDesignHandle<KVFramesetBody, KVCLASSID_Frameset, KVCLASSID_FramesetBody, KVNOTETYPE_FRAMESET> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;
    // Null when the note is not open.
    KVFramesetBody *GetFramesetBody() const { return GetBody(); }

    // The handle's failures through KVReturnError, then the body's answer.
    KVSTATUS GetFrame(const KVString &name, KVFrame *frame) const;
    KVSTATUS DeleteFrame(const KVString &name);
    KVSTATUS DeleteFrame(KVFrame *frame);
    KVSTATUS SetWindowTitleFormula(const KVFormula &formula);
    // A handle without an open body throws KVERR_OBJECT_NOT_INITIALIZED,
    // also when it names a note that is not open.
    KVSTATUS GetWindowTitleFormula(KVFormula *formula) const;
    // The whole frameset's ID-name value (a copy); setting it has the tree
    // written by the next save.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    // The handle's failures and the body's are thrown.
    uint32_t GetFrameCount() const;
    KVFrame operator[](uint32_t index) const;
};

// ==== Library internal (not for programs) ====

// The fixed records as stored (folio/cddesign.h).
using KVFramesetHeaderRecord = CDFRAMESETHEADER;
using KVFramesetRecord = CDFRAMESET;
using KVFrameRecord = CDFRAME;
using KVFrameColor = COLOR_VALUE;

// A stored value being read: every read is checked against its bytes.
struct KVFrameReader {
    const uint8_t *data;
    uint32_t size;
    uint32_t offset;
};

class KVFramesetBaseBody : public KVBody {
public:
    KVFramesets *owner = nullptr;
    uint32_t position = 0;
    KVFramesetTreeBody *parent = nullptr; // the root refers to itself
    KVCLASSID GetClassID() const override { return KVCLASSID_FramesetBaseBody; }
    // Bytes this body and everything below it take in the value.
    virtual uint32_t GetSize() const = 0;
    virtual KVSTATUS Load(KVFrameReader *reader) = 0;
    virtual void Update(std::vector<uint8_t> *value) const = 0;
    virtual int IsFrame() const = 0;
    // This body in the value of a free composite item body (type word
    // first) at offset; *next (when given) receives the offset behind it.
    // KVERR_OBJECT_NOT_INITIALIZED for a null item body,
    // KVERR_INVALID_PARAMETER for another class or data type,
    // KVERR_OFFSET_OUT_OF_RANGE for bytes past the value.
    KVSTATUS Load(KVItemBody *item, uint32_t offset, uint32_t *next);
    KVSTATUS Update(KVItemBody *item, uint32_t offset, uint32_t *next) const;
};

class KVFrameBody : public KVFramesetBaseBody {
public:
    KVFrameBody();
    // A frame read from the item body's value at offset: the offset behind
    // it to *next, the status of the read to *status.
    KVFrameBody(KVItemBody *item, uint32_t offset, uint32_t *next, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_FrameBody; }
    using KVFramesetBaseBody::Load;
    using KVFramesetBaseBody::Update;
    uint32_t GetSize() const override;
    KVSTATUS Load(KVFrameReader *reader) override;
    void Update(std::vector<uint8_t> *value) const override;
    int IsFrame() const override { return 1; }
    // The operations of the frame handle, which forwards to these.
    int GetAllowResizing() const;
    int GetBorderEnabled() const;
    KVFRAMESCROLLTYPE GetScrollType() const;
    KVString GetFrameName() const;
    KVString GetDefaultTargetName() const;
    int HasContent() const;
    KVFRAMECONTENTTYPE GetContentType() const;
    KVString GetURL() const;
    KVSTATUS GetURLFormula(KVFormula *formula) const;
    KVSTATUS GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind, KVNAMEDELEMENTDB *database) const;
    KVSTATUS GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                           KVNAMEDELEMENTDB *database) const;
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetURLFormula(const KVFormula &formula);
    KVSTATUS SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, TIMEDATE replicaID);
    KVSTATUS SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind, TIMEDATE replicaID);
    KVSTATUS SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind, KVNAMEDELEMENTDB database);
    KVSTATUS SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                           KVNAMEDELEMENTDB database);
    KVSTATUS GetLink(KVViewLink *link) const;
    KVSTATUS SetLink(const KVViewLink &link);
    void SetAllowResizing(int allow);
    void SetBorderEnabled(int enabled);
    KVSTATUS SetScrollType(KVFRAMESCROLLTYPE type);
    KVSTATUS SetFrameName(const KVString &name);
    KVSTATUS SetDefaultTargetName(const KVString &name);
    KVSTATUS RemoveFrameContents();
    // Releases the tree's reference to this body: a body that no handle
    // holds is gone afterwards.
    KVSTATUS RemoveThis();
    KVSTATUS Split(const KVFrameSplitOptions &options, KVFrame *newFrame);
    // The links-table entry that link content names; content that is not
    // link content throws KVERR_UNANTICIPATED_FUNCTION_CALLED.
    uint32_t GetLinkIndex() const;
    // The record of a new frame; the kept bytes emptied.
    void SetFrameDefaults();
    // No content; no ID-name record.
    void SetResourceDefaults() { content.clear(); }
    void SetHTMLTagsDefaults() { idName.clear(); }
    void SetName(const KVString &name);
    void SetTarget(const KVString &name);
    // The tree changed through this frame.
    void Touch();
    // The content changed by a setter of the resource: KVRESOURCE_URL or
    // KVRESOURCE_NAMEDELEMENT.
    KVSTATUS ChangeContent(uint16_t type, const std::function<KVSTATUS(KVResource *)> &change);

    KVFrameRecord record = {};
    KVString name;
    KVString target;
    std::string kept;    // record bytes behind name and target
    std::string content; // the resource record as stored (empty: none)
    std::string idName;  // the ID-name record as stored (empty: none)
};

class KVFramesetTreeBody : public KVFramesetBaseBody {
public:
    KVFramesetTreeBody();
    // A frameset laid out by the options (see InitBasicFrameset).
    explicit KVFramesetTreeBody(const KVFrameSplitOptions &options, KVFrameBody *first = nullptr,
                                KVFrameBody *second = nullptr);
    ~KVFramesetTreeBody() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_FramesetTreeBody; }
    using KVFramesetBaseBody::Load;
    using KVFramesetBaseBody::Update;
    uint32_t GetSize() const override;
    KVSTATUS Load(KVFrameReader *reader) override;
    void Update(std::vector<uint8_t> *value) const override;
    int IsFrame() const override { return 0; }

    // Lays the frameset out in two frames (first and second may be given;
    // null makes new frames). A first size above 100 throws
    // KVERR_PARAMETER_OUT_OF_RANGE.
    void InitBasicFrameset(const KVFrameSplitOptions &options, KVFrameBody *first, KVFrameBody *second);
    void SetFramesetDefaults();
    // The size entries of a new vertical frameset: (3, 1), (2, 20), (2, 80).
    void SetFramesetLengthDefaults();
    // Appends two new unnamed frames behind the children.
    void SetFramesDefault();
    // Releases the size entries and children.
    void Clear();
    // Frames in depth-first order; an index at or past the count throws
    // KVERR_PARAMETER_OUT_OF_RANGE.
    uint32_t GetFrameCount() const;
    KVFrameBody *operator[](uint32_t index) const;
    KVFrameBody *GetFrame(const KVString &name) const;
    // Puts child at index (counted), taking this frameset as its parent.
    void Insert(uint32_t index, KVFramesetBaseBody *child);
    // Renumbers the children from index 1.
    void Renumber();

    KVFramesetRecord record = {};
    std::vector<uint32_t> sizes;                // unit in the low word, value in the high word
    std::vector<KVFramesetBaseBody *> children; // index 0 unused (the frameset itself)
    std::string idName;
};

// The holder of one tree (a handle whose body pointer stays empty).
class KVFramesets : public KVSmartPtr {
public:
    KVFramesets();
    // A tree read from a free composite item body; the status of the read
    // to *status (a tree that fails to read has no root).
    KVFramesets(KVItemBody *item, KVSTATUS *status);
    // A new tree laid out by the options (a first size above 100 throws
    // KVERR_PARAMETER_OUT_OF_RANGE).
    explicit KVFramesets(const KVFrameSplitOptions &options);
    ~KVFramesets();
    KVFramesets(const KVFramesets &) = delete;
    KVFramesets &operator=(const KVFramesets &) = delete;

    void SetFramesetHeaderDefaults();
    // Lays a new tree out from the options.
    void Layout(const KVFrameSplitOptions &options);
    // Reads the value (type word first); KVERR_OBJECT_CORRUPTED for records
    // that do not fit their bytes or are out of place.
    KVSTATUS Load(const uint8_t *value, uint32_t size);
    // The value (type word first); KVERR_OBJECT_NOT_INITIALIZED without a
    // root frameset.
    KVSTATUS Update(std::vector<uint8_t> *value);
    // The same over a free item body of composite data type (type word
    // first): KVERR_OBJECT_NOT_INITIALIZED for a null one,
    // KVERR_INVALID_PARAMETER for another class or data type. Writing
    // resizes the value to the tree's size.
    KVSTATUS Load(KVItemBody *item);
    KVSTATUS Update(KVItemBody *item);
    // Bytes of the value, type word included; KVERR_OBJECT_NOT_INITIALIZED
    // is thrown without a root, KVERR_OBJECT_CORRUPTED for a frameset whose
    // length does not match its rows and columns.
    uint32_t GetSize() const;
    KVFramesetTreeBody *GetRoot() const { return root_; }
    void SetRoot(KVFramesetTreeBody *root);
    KVCLASSID GetClassID() const override { return KVCLASSID_Framesets; }
    // A copy of the whole frameset's ID-name value (empty without one or
    // without a root); an unreadable stored record throws
    // KVERR_OBJECT_CORRUPTED. Setting it needs a root (else
    // KVERR_OBJECT_NOT_INITIALIZED is thrown); an empty value removes it.
    KVHTMLTags GetHTMLTags() const;
    void SetHTMLTags(const KVHTMLTags &tags);

    KVFramesetHeaderRecord header = {};
    int inStep = 0;
    // The links table ("$FormLinks"); it only grows.
    std::vector<NOTELINK> links;
    // The frameset note that holds the tree (null for a free tree).
    KVFramesetBody *note = nullptr;

private:
    KVFramesetTreeBody *root_ = nullptr; // counted
};

class KVFramesetBody : public KVNamedDesignBody {
public:
    // A new frameset laid out by the options: letters C, #, O, 3 and 4.
    KVFramesetBody(KVDatabaseBody *db, const KVString &name, const KVFrameSplitOptions &options,
                   KVSTATUS *status);
    // An existing frameset over an open platform note.
    KVFramesetBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_FramesetBody; }

    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    // The design-note marks, then both of the frameset's own marks (window
    // title, tree) to the lowest bit of mark.
    void InitializeFlags(int mark);
    // The marked design-note properties, then the tree, the links table and
    // the window title from the note's items; all marks cleared.
    KVSTATUS Load();
    // The marked design-note properties, then "$FrameSet" when the tree is
    // marked or out of step, "$WindowTitle" when its mark is set, and
    // "$FormLinks" when the table has entries; all marks cleared.
    KVSTATUS Sync();

    KVSTATUS GetFrame(const KVString &name, KVFrame *frame) const;
    uint32_t GetFrameCount() const;
    KVFrame operator[](uint32_t index) const;
    KVSTATUS DeleteFrame(const KVString &name);
    KVSTATUS DeleteFrame(KVFrame *frame);
    KVSTATUS GetWindowTitleFormula(KVFormula *formula) const;
    KVSTATUS SetWindowTitleFormula(const KVFormula &formula);
    // The tree's ID-name value; setting it marks the tree to be written.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);

    KVFramesets tree;

private:
    KVFormula windowTitle_;
    int titleChanged_ = 0;
    int treeChanged_ = 0;
    int saving_ = 0;
};

// An array of framesets (KVDatabase::GetFramesets).
class KVFramesetArray : public KVDesignNoteArray<KVFrameset, KVCLASSID_FramesetArray> {};

#endif
