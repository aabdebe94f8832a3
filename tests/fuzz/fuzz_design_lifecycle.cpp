// Fuzz target: design elements through a whole life, as a program would
// drive them. With an identity set up, each input makes two fresh databases
// (the first signs design notes when the input's first byte asks) and runs
// a program of three-byte steps over elements of every kind: forms, subforms,
// pages, shared fields, framesets, navigators, outlines, script libraries,
// image and applet resources, agents and views, and the database's shared
// actions. A step makes an element, changes its name, alias, template name,
// its kind's own property or its fields, saves it, closes and opens it again
// (through the same handle or a new one), looks it up by name, alias and
// note ID, lists its kind, copies it into the second database, or deletes
// it. Every step is checked against a model kept here: names and aliases are
// found as they were saved and nothing else is, properties read back as
// written, a handle stays open and answers after every save, and a save
// with no change stores the note's items as they were.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folio/vdb.h"
#include "fuzz_session.h"
#include "fuzz_support.h"
#include "kvapi/admin/kvreg.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/search/kvsearch.h"
#include "kvapi/agents/simpleactions/kvsact_1.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/views/vdesign.h"

namespace {

using fuzzsupport::Check;

// A null string comes out empty, so an alias or template name that was not set compares equal to
// the model's empty string. The byte count is used rather than a search for a terminator, so zero
// bytes inside the text are kept.
std::string Text(const KVString &s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

// Aborts with the step's context when a status is not the one expected.
void Expect(KVSTATUS got, KVSTATUS wanted, const char *what) {
    if (got != wanted) {
        // Starts as an empty string so that the message below has terminated text to print even if
        // the lookup writes nothing.
        char text[256] = "";
        KVGetErrorMessageText(got, text, sizeof text);
        std::fprintf(stderr, "%s: 0x%08X (%s), expected 0x%08X\n", what, got, text, wanted);
        Check(false, what);
    }
}

// The comparison covers the whole of both strings, but the message prints them as C strings and
// stops at the first zero byte.
void ExpectText(const std::string &got, const std::string &wanted, const char *what) {
    if (got != wanted) {
        std::fprintf(stderr, "%s: \"%s\", expected \"%s\"\n", what, got.c_str(), wanted.c_str());
        Check(false, what);
    }
}

// ---- The identity -------------------------------------------------------------------------------

// A certifier, a user it registers and that user made the process's
// identity, once per process, so that design notes can be signed.
void SetUpIdentityOnce() {
    static bool done = false;
    // Later inputs return here, because the certifier, the user and the environment settings last
    // as long as the process.
    if (done)
        return;
    done = true;
    // The holder's session is dereferenced at once, so StartSessionOnce must have run first;
    // LLVMFuzzerTestOneInput calls the two in that order.
    KVFolioSession &session = *fuzzsupport::SessionHolder();
    KVDatetime expires = session.GetCurrentDatetime();
    expires.AdjustDate(0, 365, 0);
    KVCertifier certifier;
    KVRegistrationOptions options;
    options.SetPassword("Certifier pass phrase 7");
    options.SetCountry("GB");
    // The user below is registered through this object, so the certifier has to be made first.
    Expect(session.CreateCertifier("org.id", options, "Example", expires, &certifier, ""), KVNOERROR,
           "certifier made");
    KVRegistrationOptions user;
    user.SetPassword("fuzz-pass-4832");
    Expect(user.SetMinPasswordLength(8), KVNOERROR, "password length");
    Expect(certifier.RegisterUser("fuzz.id", user, "Fuzz", "Life", ""), KVNOERROR, "user registered");
    // The file is written by its full path, because a stream resolves a bare name against the
    // working directory. The last setting below gives the same file by its bare name, so the two
    // must be changed together.
    const std::string passwordFile = fuzzsupport::Directory() + "/fuzz.id.pw";
    // The temporary stream is destroyed at the end of this statement, so the contents are flushed
    // and the file is closed before its mode is changed.
    std::ofstream(passwordFile) << "fuzz-pass-4832\n";
    // Mode 0600 leaves reading and writing to the owner alone.
    Check(chmod(passwordFile.c_str(), 0600) == 0, "password file private");
    Expect(session.SetEnvironmentString("KeyFileName", "fuzz.id"), KVNOERROR, "identity named");
    Expect(session.SetEnvironmentString("KeyFilePasswordFile", "fuzz.id.pw"), KVNOERROR, "password named");
}

// ---- Kinds ----------------------------------------------------------------------------------------

// What the model holds of one element.
struct State {
    std::string name;
    // Empty when the element has no alias; kinds without aliases keep it empty throughout.
    std::string alias;
    // Empty when the element inherits from no template.
    std::string templ;
    // The property as GetExtra read it back after the set, not the number asked for, since several
    // kinds reduce that number.
    int extra = 0;
    // Field names in the order they were added, F0 first and at most four.
    std::vector<std::string> fields;
    bool operator==(const State &o) const {
        return name == o.name && alias == o.alias && templ == o.templ && extra == o.extra && fields == o.fields;
    }
};

// One element's handle and what is done to it; the kind's own traits
// below fill in the database calls and the kind's own property.
class Element {
public:
    // Elements are owned and destroyed through unique_ptr<Element>, so the destructor has to be
    // virtual for the derived handle to be destroyed.
    virtual ~Element() = default;
    // Gives the element's own handle by reference, so a Save, Close or Open on the result acts on
    // the handle the model follows.
    virtual KVNote &Note() = 0;
    virtual const char *KindName() const = 0;
    virtual bool HasAlias() const { return true; }
    virtual bool CanCopy() const { return true; }
    virtual bool HasFields() const { return false; }
    // Whether a new element of the kind asks to be signed when saved.
    virtual bool Signs() const { return false; }
    // The element's own property, a small number.
    virtual KVSTATUS SetExtra(int value) = 0;
    virtual int GetExtra() = 0;
    virtual KVSTATUS SetTemplate(const KVString &name) = 0;
    virtual std::string GetTemplate() = 0;
    virtual KVSTATUS SetName(const KVString &name) = 0;
    virtual KVSTATUS SetAlias(const KVString &alias) = 0;
    virtual KVSTATUS AddField(const KVString &) { return KVERR_INVALID_PARAMETER; }
    virtual bool HasField(const KVString &) { return false; }
    // Lookups in a database.
    virtual int Exists(KVDatabase &db, const KVString &name) = 0;
    // Sets *id to the note found, or to 0 when the status is not KVNOERROR. The element's own
    // handle takes no part, so any element of a kind can ask on behalf of its kind.
    virtual KVSTATUS FindByName(KVDatabase &db, const KVString &name, NOTEID *id) = 0;
    virtual KVSTATUS FindByID(KVDatabase &db, NOTEID id, NOTEID *found) = 0;
    // Appends to ids without clearing it, so callers pass an empty vector.
    virtual KVSTATUS List(KVDatabase &db, std::vector<NOTEID> *ids) = 0;
    virtual KVSTATUS Delete(KVDatabase &db) = 0;
    // A copy into db: with a handle, the copy bound to it (open).
    virtual KVSTATUS CopyInto(KVDatabase &db, std::unique_ptr<Element> *copy) = 0;
    // A new element of the kind bound to the note of db, not opened.
    virtual std::unique_ptr<Element> Bind(KVDatabase &db, NOTEID id) = 0;
};

// Left undefined on purpose of dispatch: an ElementOf over a handle type with no specialization
// does not compile, so a new kind must bring its traits.
template <class H> struct Traits;

// Joins the virtual interface to the static traits of one handle type. Program can then keep
// forms, agents and views in one vector, while each call still reaches the kind's own database
// functions. As the functions are virtual, the traits must supply every member used here, even for
// operations the kind refuses.
template <class H> class ElementOf : public Element {
public:
    ElementOf() = default;
    explicit ElementOf(const H &handle) : h_(handle) {}
    // The conversion requires H to derive from KVNote; opening, saving, closing and the note ID
    // all go through this base.
    KVNote &Note() override { return h_; }
    H &Handle() { return h_; }
    const char *KindName() const override { return Traits<H>::kName; }
    bool HasAlias() const override { return Traits<H>::kAlias; }
    bool CanCopy() const override { return Traits<H>::kCopy; }
    bool HasFields() const override { return Traits<H>::kFields; }
    bool Signs() const override { return Traits<H>::kSigns; }
    KVSTATUS SetExtra(int value) override { return Traits<H>::SetExtra(h_, value); }
    int GetExtra() override { return Traits<H>::GetExtra(h_); }
    // The template name and the name are set by members that all the handle types share, so these
    // calls bypass the traits.
    KVSTATUS SetTemplate(const KVString &name) override { return h_.SetInheritsFromTemplateName(name); }
    std::string GetTemplate() override { return Text(h_.GetInheritsFromTemplateName()); }
    KVSTATUS SetName(const KVString &name) override { return h_.SetName(name); }
    KVSTATUS SetAlias(const KVString &alias) override { return Traits<H>::SetAlias(h_, alias); }
    KVSTATUS AddField(const KVString &name) override { return Traits<H>::AddField(h_, name); }
    bool HasField(const KVString &name) override { return Traits<H>::HasField(h_, name); }
    int Exists(KVDatabase &db, const KVString &name) override { return Traits<H>::Exists(db, name); }
    KVSTATUS FindByName(KVDatabase &db, const KVString &name, NOTEID *id) override {
        // A fresh handle receives the result, so a lookup leaves h_ and any unsaved changes in it
        // as they were.
        H found;
        KVSTATUS status = Traits<H>::Get(db, name, &found);
        *id = status == KVNOERROR ? found.GetNoteID() : 0;
        return status;
    }
    KVSTATUS FindByID(KVDatabase &db, NOTEID id, NOTEID *result) override {
        H found;
        KVSTATUS status = Traits<H>::GetByID(db, id, &found);
        *result = status == KVNOERROR ? found.GetNoteID() : 0;
        return status;
    }
    KVSTATUS List(KVDatabase &db, std::vector<NOTEID> *ids) override {
        typename Traits<H>::Array array;
        KVSTATUS status = Traits<H>::List(db, &array);
        // IDs are collected whatever the status, which is returned for the caller to judge;
        // CheckLookups accepts a not-found warning together with an empty list.
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            ids->push_back(array[i].GetNoteID());
        return status;
    }
    KVSTATUS Delete(KVDatabase &db) override { return Traits<H>::Delete(db, &h_); }
    // A null copy asks the database to store the copy without giving a handle back. Otherwise the
    // new element's handle is filled, and *copy is set even when the status is an error, so the
    // status must be checked before the copy is used.
    KVSTATUS CopyInto(KVDatabase &db, std::unique_ptr<Element> *copy) override {
        if (copy == nullptr)
            return Traits<H>::Copy(db, h_, nullptr);
        // Made as ElementOf<H> rather than Element, because the database call needs the typed
        // handle inside it.
        auto made = std::make_unique<ElementOf<H>>();
        KVSTATUS status = Traits<H>::Copy(db, h_, &made->h_);
        *copy = std::move(made);
        return status;
    }
    std::unique_ptr<Element> Bind(KVDatabase &db, NOTEID id) override {
        // The new handle is built from the database body and the note ID alone. It takes nothing
        // from h_, so unsaved changes here do not show through it, and the caller has to open it
        // before reading.
        return std::make_unique<ElementOf<H>>(H(db.GetDatabaseBody(), id));
    }

private:
    H h_;
};

// The parts of the traits most kinds share.
template <class H> struct Plain {
    // These are defaults. A kind that differs declares the same name in its own Traits, which
    // hides the one here; nothing is virtual, so the choice is made at compile time.
    static constexpr bool kAlias = true;
    static constexpr bool kSigns = false;
    static constexpr bool kCopy = true;
    static constexpr bool kFields = false;
    static KVSTATUS SetAlias(H &h, const KVString &alias) { return h.SetAlias(alias); }
    // Needed for kinds without fields, because ElementOf's virtual AddField refers to it for all
    // kinds. Program asks HasFields first and does not get this far.
    static KVSTATUS AddField(H &, const KVString &) { return KVERR_INVALID_PARAMETER; }
    static bool HasField(H &, const KVString &) { return false; }
};

// The kind's own property as a letter of the hide-when settings.
template <class H> struct HideFromBrowsers : Plain<H> {
    static KVSTATUS SetExtra(H &h, int value) {
        // Keeps the lowest bit, so of the values 0 to 3 that Program passes, 2 reads back as 0 and
        // 3 as 1.
        h.SetHideFromBrowsers(value & 1);
        return KVNOERROR;
    }
    static int GetExtra(H &h) { return h.GetHideFromBrowsers(); }
};

// The database's lookups, listing, deletion and copy of a kind whose
// members follow the common naming (KindExists, GetKind, GetKinds,
// DeleteKind, CreateKind).
#define KV_KIND_LOOKUPS(H, Kind, Kinds)                                                                      \
    static int Exists(KVDatabase &db, const KVString &name) { return db.Kind##Exists(name); }                \
    static KVSTATUS Get(KVDatabase &db, const KVString &name, H *h) { return db.Get##Kind(name, h); }      \
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, H *h) { return db.Get##Kind(id, h); }               \
    static KVSTATUS List(KVDatabase &db, Array *a) { return db.Get##Kinds(a); }                            \
    static KVSTATUS Delete(KVDatabase &db, H *h) { return db.Delete##Kind(h); }                            \
    static KVSTATUS Copy(KVDatabase &db, H &source, H *out) { return db.Create##Kind(source, out); }

// Spelled out instead of using KV_KIND_LOOKUPS, because the lookup by note ID and the deletion
// have names the macro would not produce.
template <> struct Traits<KVForm> : Plain<KVForm> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "form";
    static constexpr bool kFields = true;
    using Array = KVFormArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVForm *h) { return db.CreateForm(name, h); }
    static int Exists(KVDatabase &db, const KVString &name) { return db.FormExists(name); }
    static KVSTATUS Get(KVDatabase &db, const KVString &name, KVForm *h) { return db.GetForm(name, h); }
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, KVForm *h) { return db.GetFormXYZ(id, h); }
    static KVSTATUS List(KVDatabase &db, Array *a) { return db.GetForms(a); }
    static KVSTATUS Delete(KVDatabase &db, KVForm *h) { return db.DeleteFormXYZ(h); }
    static KVSTATUS Copy(KVDatabase &db, KVForm &source, KVForm *out) { return db.CreateForm(source, out); }
    // Reduces the number to the three types used here: 0, 1 and 2 stay as they are and 3 becomes
    // 0, which is what GetExtra then reports.
    static KVSTATUS SetExtra(KVForm &h, int value) { return h.SetFormType(static_cast<KVFORMTYPE>(value % 3)); }
    static int GetExtra(KVForm &h) { return static_cast<int>(h.GetFormType()); }
    static KVSTATUS AddField(KVForm &h, const KVString &name) {
        // The body is reached through a local object and no call hands it back to the form. The
        // append therefore has to act on the form's own body, and CheckHandle proves that it did
        // by asking for the field afterwards.
        KVRichText body;
        KVSTATUS status = h.GetFormBody(&body);
        KVRTObject inserted;
        // If the body cannot be had, that status is returned and nothing is appended.
        return status == KVNOERROR ? body.Append(KVFormField(name, KVRTTYPE_TEXTFIELD), &inserted) : status;
    }
    static bool HasField(KVForm &h, const KVString &name) { return h.HasFormField(name) != 0; }
};

template <> struct Traits<KVSubform> : Plain<KVSubform> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "subform";
    static constexpr bool kFields = true;
    using Array = KVSubformArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVSubform *h) {
        return db.CreateSubform(name, h);
    }
    KV_KIND_LOOKUPS(KVSubform, Subform, Subforms)
    // The formula of the first event slot, a number.
    static KVSTATUS SetExtra(KVSubform &h, int value) {
        // The number is stored as decimal text, so 3 becomes the formula "3". GetExtra must read
        // the same slot, 15.
        return h.SetEventFormula(KVFormula(std::to_string(value).c_str()), 15);
    }
    static int GetExtra(KVSubform &h) {
        KVFormula formula;
        if (h.GetEventFormula(15, &formula) != KVNOERROR)
            return -1;
        // The leading zero makes an empty formula read as 0, where std::stoi would throw on an
        // empty string. It does not change other values: "03" is still 3, as the default base is
        // ten.
        return std::stoi("0" + Text(formula.GetText()));
    }
    static KVSTATUS AddField(KVSubform &h, const KVString &name) {
        KVRichText body;
        KVSTATUS status = h.GetSubformBody(&body);
        KVRTObject inserted;
        return status == KVNOERROR ? body.Append(KVFormField(name, KVRTTYPE_TEXTFIELD), &inserted) : status;
    }
    static bool HasField(KVSubform &h, const KVString &name) {
        KVFormField field;
        // Both tests are needed for a field to count as present: a good status and a field object
        // that is not null.
        return h.GetSubformField(name, &field) == KVNOERROR && !field.IsNull();
    }
};

template <> struct Traits<KVPage> : Plain<KVPage> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "page";
    using Array = KVPageArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVPage *h) { return db.CreatePage(name, h); }
    KV_KIND_LOOKUPS(KVPage, Page, Pages)
    static KVSTATUS SetExtra(KVPage &h, int value) {
        // Another on-or-off property: the lowest bit is kept, so 2 and 3 read back as 0 and 1.
        h.SetTreatContentsAsHTML(value & 1);
        return KVNOERROR;
    }
    static int GetExtra(KVPage &h) { return h.GetTreatContentsAsHTML(); }
};

template <> struct Traits<KVSharedField> : Plain<KVSharedField> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "shared field";
    // Makes Create and Rename skip the alias, and makes CheckHandle leave it unread.
    static constexpr bool kAlias = false;
    using Array = KVSharedFieldArray;
    // Program does not call this, since it asks HasAlias first, but ElementOf needs it to compile.
    static KVSTATUS SetAlias(KVSharedField &, const KVString &) { return KVERR_INVALID_PARAMETER; }
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVSharedField *h) {
        return db.CreateSharedField(name, KVRTTYPE_TEXTFIELD, h);
    }
    KV_KIND_LOOKUPS(KVSharedField, SharedField, SharedFields)
    // The definition's value formula, a number.
    static KVSTATUS SetExtra(KVSharedField &h, int value) {
        // Uses slot 11 here and in GetExtra; the number travels as decimal text, as it does for
        // subforms.
        return h.SetEventFormula(KVFormula(std::to_string(value).c_str()), 11);
    }
    static int GetExtra(KVSharedField &h) {
        KVFormula formula;
        if (h.GetEventFormula(11, &formula) != KVNOERROR)
            return -1;
        return std::stoi("0" + Text(formula.GetText()));
    }
};

// Inherits kSigns as false, so in a signing database Save makes no claim about whether a frameset
// is signed. The other kinds built on HideFromBrowsers are treated the same way.
template <> struct Traits<KVFrameset> : HideFromBrowsers<KVFrameset> {
    static constexpr const char *kName = "frameset";
    using Array = KVFramesetArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVFrameset *h) {
        return db.CreateFrameset(name, KVFrameSplitOptions(), h);
    }
    KV_KIND_LOOKUPS(KVFrameset, Frameset, Framesets)
};

template <> struct Traits<KVNavigator> : HideFromBrowsers<KVNavigator> {
    static constexpr const char *kName = "navigator";
    using Array = KVNavigatorArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVNavigator *h) {
        return db.CreateNavigator(name, h);
    }
    KV_KIND_LOOKUPS(KVNavigator, Navigator, Navigators)
};

template <> struct Traits<KVOutline> : HideFromBrowsers<KVOutline> {
    static constexpr const char *kName = "outline";
    using Array = KVOutlineArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVOutline *h) {
        return db.CreateOutline(name, h);
    }
    KV_KIND_LOOKUPS(KVOutline, Outline, Outlines)
};

template <> struct Traits<KVScriptLibrary> : Plain<KVScriptLibrary> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "script library";
    // One script type is used for creating, finding by name and listing. If one of those calls
    // were given another type, saved libraries would seem to be missing.
    static constexpr KVSCRIPTLIBRARYTYPE kKind = KVSCRIPTLIBRARYTYPE_ORIELSCRIPT;
    using Array = KVScriptLibraryArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVScriptLibrary *h) {
        return db.CreateScriptLibrary(name, kKind, h);
    }
    static int Exists(KVDatabase &db, const KVString &name) { return db.ScriptLibraryExists(name, kKind); }
    static KVSTATUS Get(KVDatabase &db, const KVString &name, KVScriptLibrary *h) {
        return db.GetScriptLibrary(name, kKind, h);
    }
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, KVScriptLibrary *h) {
        return db.GetScriptLibrary(id, h);
    }
    static KVSTATUS List(KVDatabase &db, Array *a) { return db.GetScriptLibraries(a, kKind); }
    static KVSTATUS Delete(KVDatabase &db, KVScriptLibrary *h) { return db.DeleteScriptLibrary(h); }
    static KVSTATUS Copy(KVDatabase &db, KVScriptLibrary &source, KVScriptLibrary *out) {
        return db.CreateScriptLibrary(source, out);
    }
    // The script's source names a number.
    static KVSTATUS SetExtra(KVScriptLibrary &h, int value) {
        // For 2 the source is "Sub S2", a newline and "End Sub". The number begins at offset 5,
        // just after "Sub S", and GetExtra relies on that offset.
        return h.SetOrielScript(KVOrielScript(KVString(("Sub S" + std::to_string(value) + "\nEnd Sub").c_str())));
    }
    static int GetExtra(KVScriptLibrary &h) {
        KVOrielScript script;
        // A library whose script cannot be read, or is null, counts as holding 0.
        if (h.GetOrielScript(&script) != KVNOERROR || script.IsNull())
            return 0;
        const std::string source = Text(script.GetSource());
        // std::stoi stops at the newline after the digits, so the rest of the source does not
        // matter. The size test comes first because substr throws when its start lies past the
        // end.
        return source.size() > 5 ? std::stoi(source.substr(5)) : 0;
    }
};

template <> struct Traits<KVImageResource> : Plain<KVImageResource> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "image";
    using Array = KVImageResourceArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVImageResource *h) {
        return db.CreateImage(name, h);
    }
    KV_KIND_LOOKUPS(KVImageResource, Image, Images)
    // Images across, less one.
    static KVSTATUS SetExtra(KVImageResource &h, int value) {
        // The values 0 to 3 become 1 to 4 images across, so a count of zero is not asked for;
        // GetExtra takes the one off again.
        return h.SetImagesAcross(static_cast<unsigned long>(value) + 1);
    }
    static int GetExtra(KVImageResource &h) { return static_cast<int>(h.GetImagesAcross()) - 1; }
};

template <> struct Traits<KVAppletResource> : HideFromBrowsers<KVAppletResource> {
    static constexpr const char *kName = "applet";
    using Array = KVAppletResourceArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVAppletResource *h) {
        return db.CreateApplet(name, KVString(""), KVText(), h);
    }
    KV_KIND_LOOKUPS(KVAppletResource, Applet, Applets)
};

// An agent's own property: an even number is a formula that writes it, an
// odd one a simple action that does; its criterion names it too.
template <> struct Traits<KVAgent> : Plain<KVAgent> {
    static constexpr bool kSigns = true;
    static constexpr const char *kName = "agent";
    using Array = KVAgentArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVAgent *h) {
        return db.CreateAgent(name, 1, h);
    }
    static int Exists(KVDatabase &db, const KVString &name) { return db.AgentExists(name); }
    static KVSTATUS Get(KVDatabase &db, const KVString &name, KVAgent *h) { return db.GetAgent(name, h); }
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, KVAgent *h) { return db.GetAgent(id, h); }
    static KVSTATUS List(KVDatabase &db, Array *a) { return db.GetAgents(a, 1); }
    static KVSTATUS Delete(KVDatabase &db, KVAgent *h) { return db.DeleteAgent(h); }
    static KVSTATUS Copy(KVDatabase &db, KVAgent &source, KVAgent *out) { return db.CreateAgent(source, out); }
    // Writes the number in two places, the action and the search criterion, so that GetExtra can
    // tell when one was stored without the other. With 2 the formula is "FIELD Hit := 2"; with 3 a
    // modify-field action sets Hit to "3". Changing from an even number to an odd one also makes
    // the agent change its type of action.
    static KVSTATUS SetExtra(KVAgent &h, int value) {
        const std::string number = std::to_string(value);
        KVSTATUS status;
        if (value % 2 == 0) {
            status = h.SetFormula(KVFormula(("FIELD Hit := " + number).c_str()), KVAGENTFORMULATYPE_MODIFY);
        } else {
            KVSimpleModifyFieldAction modify;
            modify.SetFieldName(KVString("Hit"));
            modify.SetValueString(KVString(number.c_str()));
            modify.SetReplaceField(1);
            KVSimpleActions actions;
            actions.Append(modify);
            status = h.SetSimpleActions(actions);
        }
        // Stops before the criterion is touched, so a refused action leaves the earlier criterion
        // in place.
        if (status != KVNOERROR)
            return status;
        // The list is built anew with one entry. GetExtra insists on exactly one criterion, so
        // setting it a second time has to replace the first and not add to it.
        KVSearches searches;
        searches.Append(KVSearchByTextInField(1, KVString("Hit"), KVString(number.c_str())));
        return h.SetSearches(searches);
    }
    // Rebuilds the number from whichever action the agent holds, then compares it with the
    // criterion. Failures come back as negative numbers, which SetExtra is not given, so a printed
    // property shows the stage: -2 for the formula, -4 for the simple actions, -5 for the criteria
    // and -6 for a mismatch between the two places.
    static int GetExtra(KVAgent &h) {
        int value = -1;
        // The action type reported by the agent picks the branch, not the number expected, so this
        // works for a handle about which nothing is known beforehand.
        if (h.GetActionType() == KVACTIONTYPE_FORMULA) {
            KVFormula formula;
            KVAGENTFORMULATYPE type;
            if (h.GetFormula(&formula, &type) != KVNOERROR)
                return -2;
            const std::string text = Text(formula.GetText());
            const size_t at = text.find(":= ");
            // In "FIELD Hit := 2" the mark is found at offset 10 and the number is read from
            // offset 13. Without the mark the value is -3, which then fails the comparison with
            // the criterion and ends as -6.
            value = at == std::string::npos ? -3 : std::stoi(text.substr(at + 3));
        } else {
            KVSimpleActions actions;
            // Exactly one action is expected, so an action left behind by an earlier set counts as
            // a failure.
            if (h.GetSimpleActions(&actions) != KVNOERROR || actions.GetCount() != 1)
                return -4;
            KVSimpleModifyFieldAction modify(actions[0]);
            value = std::stoi("0" + Text(modify.GetValueString()));
        }
        KVSearches searches;
        if (h.GetSearches(&searches) != KVNOERROR || searches.GetCount() != 1)
            return -5;
        const std::string searched = Text(KVSearchByTextInField(searches[0]).GetSearchString());
        // The comparison is made on text: a criterion of "3" agrees with the value 3.
        return searched == std::to_string(value) ? value : -6;
    }
};

template <> struct Traits<KVViewFolder> : Plain<KVViewFolder> {
    static constexpr const char *kName = "view";
    // Program's Copy returns early for this kind, and for folders, whose traits inherit the
    // setting.
    static constexpr bool kCopy = false;
    using Array = KVViewFolderArray;
    static KVSTATUS Create(KVDatabase &db, const KVString &name, KVViewFolder *h) { return db.CreateView(name, h); }
    static int Exists(KVDatabase &db, const KVString &name) { return db.ViewFolderExists(name); }
    static KVSTATUS Get(KVDatabase &db, const KVString &name, KVViewFolder *h) {
        return db.GetViewFolder(name, h);
    }
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, KVViewFolder *h) { return db.GetViewFolder(id, h); }
    static KVSTATUS List(KVDatabase &db, Array *a) { return db.GetViewFolders(a, 0); }
    static KVSTATUS Delete(KVDatabase &db, KVViewFolder *h) { return db.DeleteViewFolder(h); }
    // Present because ElementOf's virtual CopyInto refers to it; kCopy keeps Program from calling
    // it.
    static KVSTATUS Copy(KVDatabase &, KVViewFolder &, KVViewFolder *) { return KVERR_INVALID_PARAMETER; }
    // The comment names a number.
    static KVSTATUS SetExtra(KVViewFolder &h, int value) {
        // For 3 the comment is "c3"; GetExtra skips the letter and reads the rest.
        return h.SetComment(KVString(("c" + std::to_string(value)).c_str()));
    }
    static int GetExtra(KVViewFolder &h) {
        const std::string comment = Text(h.GetComment());
        // A comment with nothing after its first character, or no comment at all, reads as 0, so
        // std::stoi is not given an empty string.
        return comment.size() > 1 ? std::stoi(comment.substr(1)) : 0;
    }
};

// A folder: a view handle made by the folder service.
struct Folder : KVViewFolder {
    using KVViewFolder::KVViewFolder;
    // Inheriting constructors does not bring in the base's default constructor, and ElementOf and
    // Make both create handles with no arguments.
    Folder() = default;
};

// A type of its own lets folders have their own Create and kind name. Existence, listing, the
// alias and the refusal to copy come from the view traits, so a folder's listing returns views as
// well.
template <> struct Traits<Folder> : Traits<KVViewFolder> {
    static constexpr const char *kName = "folder";
    static KVSTATUS Create(KVDatabase &db, const KVString &name, Folder *h) { return db.CreateFolder(name, h); }
    static KVSTATUS Get(KVDatabase &db, const KVString &name, Folder *h) { return db.GetViewFolder(name, h); }
    static KVSTATUS GetByID(KVDatabase &db, NOTEID id, Folder *h) { return db.GetViewFolder(id, h); }
    static KVSTATUS Delete(KVDatabase &db, Folder *h) { return db.DeleteViewFolder(h); }
    static KVSTATUS SetExtra(Folder &h, int value) { return Traits<KVViewFolder>::SetExtra(h, value); }
    static int GetExtra(Folder &h) { return Traits<KVViewFolder>::GetExtra(h); }
};

// Must agree with the switch in Make: Create takes a byte modulo this number, giving 0 to 12, and
// 12 falls to the default there. A kind added without its own case would be made as a folder.
constexpr int kKinds = 13;

// The kinds one lookup answers for: views and folders are found and listed
// together.
int Family(int kind) {
    // Folders (12) answer as views (11), because both use the same lookup and listing calls.
    // CheckLookups compares families, not kinds; otherwise a view asking for a folder's name would
    // fail the check.
    return kind == 12 ? 11 : kind;
}

// A new element of kind k made in db under the name.
KVSTATUS Make(int kind, KVDatabase &db, const KVString &name, std::unique_ptr<Element> *out) {
    // The argument serves to carry a type; its value is not used. From that type the lambda picks
    // the traits and the ElementOf to build.
    const auto make = [&](auto tag) {
        using H = decltype(tag);
        auto element = std::make_unique<ElementOf<H>>();
        // The database fills the handle inside the element directly. The element is handed over
        // even after an error, so the status has to be looked at first.
        KVSTATUS status = Traits<H>::Create(db, name, &element->Handle());
        *out = std::move(element);
        return status;
    };
    switch (kind) {
    case 0:
        return make(KVForm());
    case 1:
        return make(KVSubform());
    case 2:
        return make(KVPage());
    case 3:
        return make(KVSharedField());
    case 4:
        return make(KVFrameset());
    case 5:
        return make(KVNavigator());
    case 6:
        return make(KVOutline());
    case 7:
        return make(KVScriptLibrary());
    case 8:
        return make(KVImageResource());
    case 9:
        return make(KVAppletResource());
    case 10:
        return make(KVAgent());
    case 11:
        return make(KVViewFolder());
    default:
        return make(Folder());
    }
}

// ---- The model --------------------------------------------------------------------------------------

struct Tracked {
    // The sole owner of the handle. It makes Tracked movable but not copyable, so elements are
    // moved into the vector.
    std::unique_ptr<Element> element;
    int kind = 0;
    // The start of all the element's names and aliases, such as K3. A letter follows the number,
    // so K1n0 cannot be confused with K11n0.
    std::string stem;
    // What the element's handle should show, with unsaved changes included.
    State current;
    // What the stored note should hold. A successful save copies current here, and Reopen copies
    // it back over current.
    State saved;
    NOTEID id = 0;     // 0 until the first save
    bool dirty = true; // changed since the last save
    NOTEID copy = 0;   // its copy in the second database
    State copied;      // what the copy holds
};

// Every item of a stored note: name, type, flags and value, one line each.
std::string StoredItems(KVDatabase &db, NOTEID id, bool signing) {
    // The note is opened by ID through the platform's own calls, so the result shows what is
    // stored and not what an element's handle holds in memory.
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db.GetDatabaseBody()->GetDbHandle(), id, 0, &note) == NOERROR, "stored note read");
    std::string out;
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    // A null name of length 0 matches all items, so the walk covers the whole note.
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (status == NOERROR) {
        char name[MAXITEMNAME + 1] = "";
        WORD nameLength = 0, flags = 0;
        VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr);
        // Built from the returned length, not up to a terminator.
        const std::string itemName(name, nameLength);
        // A signature made again over the same items may differ; an
        // agent's version stamp is the time of its last save, by design.
        if (!(signing && itemName == "$Signature") && itemName != "$AssistVersion") {
            // The pointer holds good until the unlock, so the bytes are copied into out before
            // that.
            const char *p = static_cast<const char *>(OSLockBlock(value));
            // A record is the name, a zero byte, the two flag bytes, the value and a newline. The
            // value's bytes begin with its type word, so a changed type shows up without an entry
            // of its own. The zero byte also ends the name when Save prints it.
            out += itemName + '\0' + std::string(reinterpret_cast<const char *>(&flags), 2) +
                   std::string(p, length) + '\n';
            OSUnlockBlock(value);
        }
        // Continues from the item just read and overwrites it with the next one. Any status other
        // than NOERROR ends the walk.
        status = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
    }
    VDBNoteClose(note);
    return out;
}

class Program {
public:
    // Keeps references, so both databases must outlive the program.
    Program(KVDatabase &first, KVDatabase &second, bool signing)
        : db_(first), other_(second), signing_(signing) {}

    void Run(const uint8_t *data, size_t size) {
        // Takes whole steps and ignores one or two bytes left over: with 7 bytes, steps start at 0
        // and 3, and the one at 6 would need 9. The second limit stops after 48 steps.
        for (size_t at = 0; at + 3 <= size && at < 3 * 48; at += 3)
            Step(data[at], data[at + 1], data[at + 2]);
        // Run once more at the end, so the lookups are checked even for an input that has no step
        // asking for it.
        CheckLookups();
    }

private:
    // Maps any byte to an element, so byte 200 with three elements picks index 2. The result is
    // null when there are none, and the step then does nothing. The pointer goes into the vector,
    // so it must not be kept beyond the step: adding or removing an element can invalidate it.
    Tracked *Pick(uint8_t which) {
        if (elements_.empty())
            return nullptr;
        return &elements_[which % elements_.size()];
    }

    void Step(uint8_t op, uint8_t which, uint8_t arg) {
        // Thirteen operations, with the remainder 12 going to the default. Operation byte 17, for
        // instance, leaves 4 and saves.
        switch (op % 13) {
        case 0:
            // Here the second byte chooses a kind, not an existing element.
            Create(which % kKinds, arg);
            break;
        case 1:
            if (Tracked *t = Pick(which))
                SetTemplate(*t, arg);
            break;
        case 2:
            if (Tracked *t = Pick(which))
                SetExtra(*t, arg);
            break;
        case 3:
            if (Tracked *t = Pick(which))
                Rename(*t, arg);
            break;
        // Two of the thirteen numbers lead to a save, which gives stored states a larger share of
        // the steps.
        case 4:
        case 5:
            if (Tracked *t = Pick(which))
                Save(*t);
            break;
        case 6:
            if (Tracked *t = Pick(which))
                Reopen(*t, arg);
            break;
        case 7:
            CheckLookups();
            break;
        case 8:
            if (Tracked *t = Pick(which))
                Copy(*t, arg);
            break;
        case 9:
            // Passes an index and not a pointer, because the element is erased from the vector.
            if (!elements_.empty())
                Delete(which % elements_.size());
            break;
        case 10:
            if (Tracked *t = Pick(which))
                AddField(*t);
            break;
        case 11:
            if (Tracked *t = Pick(which))
                SecondHandle(*t);
            break;
        default:
            SharedActions(arg);
            break;
        }
    }

    // Reads the handle's state and checks it against the model's.
    void CheckHandle(Element &e, const State &wanted, const char *when) {
        // Tested first, because the reads that follow are meant for an open note.
        Check(e.Note().IsOpen() != 0, when);
        ExpectText(Text(e.Note().GetName()), wanted.name, when);
        if (e.HasAlias())
            ExpectText(Text(e.Note().GetAlias()), wanted.alias, when);
        // An empty expected name also counts: it shows that clearing the template name took
        // effect.
        ExpectText(e.GetTemplate(), wanted.templ, when);
        if (e.GetExtra() != wanted.extra) {
            std::fprintf(stderr, "%s %s: property %d, expected %d\n", e.KindName(), when, e.GetExtra(),
                         wanted.extra);
            Check(false, when);
        }
        // Looks for the fields the model knows; it does not look for extra ones.
        for (const std::string &field : wanted.fields)
            Check(e.HasField(KVString(field.c_str())), when);
    }

    void Create(int kind, uint8_t arg) {
        // At most eight elements live at a time. CheckLookups tries six names per stem for each
        // living element, so its work grows quickly with their number. A create step beyond the
        // limit does nothing.
        if (elements_.size() >= 8)
            return;
        Tracked t;
        t.kind = kind;
        // The counter goes up before use, so the first stem is K1 and its first name K1n0. No stem
        // is given out twice within a run.
        t.stem = "K" + std::to_string(++made_);
        t.current.name = t.stem + "n0";
        Expect(Make(kind, db_, KVString(t.current.name.c_str()), &t.element), KVNOERROR, "element made");
        // Refers to the element on the heap, not to t. Moving t into the vector below moves the
        // pointer alone, so e can still be used afterwards.
        Element &e = *t.element;
        // The lowest bit of arg asks for an alias and the next two bits give the property: 7 means
        // an alias and the property 3.
        if (e.HasAlias() && (arg & 1)) {
            t.current.alias = t.stem + "a0";
            Expect(e.SetAlias(KVString(t.current.alias.c_str())), KVNOERROR, "alias of a new element");
        }
        Expect(e.SetExtra(arg / 2 % 4), KVNOERROR, "property of a new element");
        // Records what the kind kept. A form given 3 holds type 0, and expecting 3 would fail
        // every later check on it.
        t.current.extra = e.GetExtra();
        CheckHandle(e, t.current, "a new element");
        elements_.push_back(std::move(t));
        // A kind stored as it is made (a view) is saved at once, so that it
        // is not removed when closed.
        if (e.Note().GetNoteID() != 0)
            Save(elements_.back());
    }

    void SetTemplate(Tracked &t, uint8_t arg) {
        const int n = arg % 4;
        // For arg 4 the remainder is 0 and the name is cleared; for arg 6 it is "T2".
        t.current.templ = n == 0 ? std::string() : "T" + std::to_string(n);
        Expect(t.element->SetTemplate(KVString(t.current.templ.c_str())), KVNOERROR, "template name set");
        t.dirty = true;
    }

    void SetExtra(Tracked &t, uint8_t arg) {
        Element &e = *t.element;
        Expect(e.SetExtra(arg % 4), KVNOERROR, "property set");
        t.current.extra = e.GetExtra();
        // Set even when the number is the one already held, so the next save is not held to
        // leaving the stored items alone.
        t.dirty = true;
    }

    void Rename(Tracked &t, uint8_t arg) {
        Element &e = *t.element;
        // The endings 0 to 2 are the ones CheckLookups tries. A wider range here needs the same
        // range there, or a saved name would go untested.
        t.current.name = t.stem + "n" + std::to_string(arg % 3);
        Expect(e.SetName(KVString(t.current.name.c_str())), KVNOERROR, "renamed");
        // Bit 4 of arg lets the alias change and bit 8 then clears it. With 5 the element gets the
        // endings n2 and a2; with 12 it gets n0 and no alias; with 2 it gets n2 and keeps its
        // alias.
        if (e.HasAlias() && (arg & 4)) {
            t.current.alias = (arg & 8) ? std::string() : t.stem + "a" + std::to_string(arg % 3);
            Expect(e.SetAlias(KVString(t.current.alias.c_str())), KVNOERROR, "alias set");
        }
        t.dirty = true;
    }

    void Save(Tracked &t) {
        Element &e = *t.element;
        // A first save has nothing stored to compare with, and a dirty element is expected to
        // change its note, so the comparison is left to a repeated save.
        const bool unchanged = !t.dirty && t.id != 0;
        // Must be read before the save, since the save may rewrite the note.
        const std::string before = unchanged ? StoredItems(db_, t.id, signing_) : std::string();
        Expect(e.Note().Save(0), KVNOERROR, "saved");
        // Compared with current on the same handle, without reopening it, which shows that the
        // save left the handle open with its values intact.
        CheckHandle(e, t.current, "after a save");
        // Read after the save, because a new element may get its note ID there.
        t.id = e.Note().GetNoteID();
        Check(t.id != 0, "a saved element has a note ID");
        t.saved = t.current;
        t.dirty = false;
        if (unchanged) {
            const std::string after = StoredItems(db_, t.id, signing_);
            if (after != before) {
                std::fprintf(stderr, "%s: a save without change rewrote the note\n", e.KindName());
                // The first line that differs names the item.
                size_t at = 0;
                // Walks to the first byte that differs, or to the end of the shorter text when one
                // is the beginning of the other.
                while (at < before.size() && at < after.size() && before[at] == after[at])
                    ++at;
                // Finds the newline before that byte, so printing starts at the record's name.
                // With no newline before it the difference is in the first record, and printing
                // starts at offset 0.
                const size_t line = before.rfind('\n', at);
                std::fprintf(stderr, "first difference in item \"%s\"\n",
                             before.c_str() + (line == std::string::npos ? 0 : line + 1));
                Check(false, "a save without change keeps the stored items");
            }
        }
        // In a signing database this covers just the kinds that ask to be signed, and they must be
        // signed. In one that does not sign, the condition holds for all kinds, and none may be
        // signed.
        if (e.Signs() || !signing_)
            Check(e.Note().IsSigned() == (signing_ ? 1 : 0), "saved signed where the database signs");
    }

    // An odd arg replaces the handle with a new one bound to the same note, and an even one closes
    // and opens the same handle. Either way unsaved changes are given up, so the model goes back
    // to the saved state.
    void Reopen(Tracked &t, uint8_t arg) {
        // Before the first save there is no note to open again.
        if (t.id == 0)
            return;
        Element &e = *t.element;
        if (arg & 1) {
            t.element->Note().Close();
            // The new element is made first and the assignment then destroys the old one. From
            // here on e refers to a destroyed object, so the code below goes through t.element.
            t.element = e.Bind(db_, t.id);
        } else {
            Expect(e.Note().Close(), KVNOERROR, "closed");
        }
        Expect(t.element->Note().Open(0), KVNOERROR, "opened again");
        t.current = t.saved;
        t.dirty = false;
        CheckHandle(*t.element, t.saved, "opened again");
    }

    // Reads the note through another handle while the first keeps its state. The expected state is
    // the saved one, since changes not yet saved in the first handle must not show here.
    void SecondHandle(Tracked &t) {
        if (t.id == 0)
            return;
        std::unique_ptr<Element> second = t.element->Bind(db_, t.id);
        Expect(second->Note().Open(0), KVNOERROR, "second handle opened");
        CheckHandle(*second, t.saved, "through a second handle");
        second->Note().Close();
    }

    void AddField(Tracked &t) {
        Element &e = *t.element;
        if (!e.HasFields() || t.current.fields.size() >= 4)
            return;
        // The number is the count of fields held. If F1 is added but given up by a reopen, the
        // model is back to one field and the next one is F1 again.
        const std::string name = "F" + std::to_string(t.current.fields.size());
        Expect(e.AddField(KVString(name.c_str())), KVNOERROR, "field added");
        t.current.fields.push_back(name);
        t.dirty = true;
    }

    void Copy(Tracked &t, uint8_t arg) {
        Element &e = *t.element;
        // The copy is made from the handle but compared with the saved state, so the two have to
        // agree; an element with unsaved changes is passed over.
        if (!e.CanCopy() || t.id == 0 || t.dirty)
            return;
        // The earlier copy goes first, so that the lookup by name below cannot find it in place of
        // the new one.
        if (t.copy != 0)
            VDBNoteDelete(other_.GetDatabaseBody()->GetDbHandle(), t.copy, 0);
        t.copy = 0;
        if (arg & 1) {
            std::unique_ptr<Element> copy;
            Expect(e.CopyInto(other_, &copy), KVNOERROR, "copied with a handle");
            // A copy given back as a handle is saved here, and its note ID is taken after that.
            Expect(copy->Note().Save(0), KVNOERROR, "copy saved");
            t.copy = copy->Note().GetNoteID();
            CheckHandle(*copy, t.saved, "a copy");
        } else {
            Expect(e.CopyInto(other_, nullptr), KVNOERROR, "copied without a handle");
            // Without a handle the copy must already be stored when the call returns. Its name is
            // the way to find its ID.
            Expect(e.FindByName(other_, KVString(t.saved.name.c_str()), &t.copy), KVNOERROR, "copy found");
        }
        t.copied = t.saved;
        // Both ways end in the same test: a new handle, bound by ID in the second database, must
        // show the source's saved state.
        std::unique_ptr<Element> again = e.Bind(other_, t.copy);
        Expect(again->Note().Open(0), KVNOERROR, "copy opened");
        CheckHandle(*again, t.copied, "a copy opened");
        // The source is untouched and still usable.
        CheckHandle(e, t.current, "the source of a copy");
    }

    void Delete(size_t index) {
        Tracked &t = elements_[index];
        // An element that was not saved has no note to delete, so closing its handle is enough.
        if (t.id != 0) {
            Expect(t.element->Delete(db_), KVNOERROR, "deleted");
        } else {
            t.element->Note().Close();
        }
        // The copy is removed with its source, as the model would no longer know of it.
        if (t.copy != 0)
            VDBNoteDelete(other_.GetDatabaseBody()->GetDbHandle(), t.copy, 0);
        elements_.erase(elements_.begin() + static_cast<long>(index));
        deleted_.push_back(t.stem);
    }

    // Every name of every element, living or deleted, is found exactly
    // when a saved element holds it as name or alias; IDs find their note;
    // each kind lists its saved elements.
    void CheckLookups() {
        // Filled from the saved states and not the current ones: after a rename that is not yet
        // saved, the old name must still be found and the new one must not.
        std::map<std::string, NOTEID> held; // name or alias of a saved element, and its note
        for (Tracked &t : elements_)
            if (t.id != 0) {
                held[t.saved.name] = t.id;
                if (!t.saved.alias.empty())
                    held[t.saved.alias] = t.id;
            }
        std::vector<std::string> stems = deleted_;
        for (Tracked &t : elements_)
            stems.push_back(t.stem);
        for (Tracked &t : elements_) {
            // Serves as a way into its kind's lookups. The names tried are those of all the
            // elements, so a form is also asked for the names of views and agents.
            Element &e = *t.element;
            for (const std::string &stem : stems)
                for (const char *part : {"n", "a"})
                    for (int k = 0; k < 3; ++k) {
                        // For instance K2a1: six names for each stem, whether or not they were
                        // ever given.
                        const std::string name = stem + part + std::to_string(k);
                        auto found = held.find(name);
                        // Only the element's own kind answers for it; other
                        // kinds must not see it (names are unique across kinds
                        // here, and the kinds of one note class are told apart).
                        bool mine = false;
                        // A held name counts as the kind's own when the element holding it belongs
                        // to the same family; otherwise this kind must fail to find it.
                        if (found != held.end())
                            for (Tracked &o : elements_)
                                if (o.id == found->second && Family(o.kind) == Family(t.kind))
                                    mine = true;
                        NOTEID id = 0;
                        const KVSTATUS status = e.FindByName(db_, KVString(name.c_str()), &id);
                        if (mine) {
                            Expect(status, KVNOERROR, "a saved name is found");
                            Check(id == found->second, "a name finds its own element");
                            // The existence test and the lookup are separate database calls, so
                            // both have to agree with the model.
                            Check(e.Exists(db_, KVString(name.c_str())) == 1, "a saved name exists");
                        } else if (status == KVNOERROR) {
                            std::fprintf(stderr, "%s finds %s as note 0x%X\n", e.KindName(), name.c_str(), id);
                            Check(false, "a name nobody holds is not found");
                        }
                    }
            // An element that was not saved has no ID to look up.
            if (t.id != 0) {
                NOTEID id = 0;
                Expect(e.FindByID(db_, t.id, &id), KVNOERROR, "found by note ID");
                Check(id == t.id, "an ID finds its note");
            }
        }
        // Each kind's listing holds exactly its saved elements.
        for (Tracked &t : elements_) {
            std::vector<NOTEID> listed;
            const KVSTATUS status = t.element->List(db_, &listed);
            // The not-found warning is allowed, since a kind whose elements are all unsaved has
            // nothing to list.
            Check(status == KVNOERROR || status == KVWARN_NOT_FOUND, "listed");
            std::vector<NOTEID> wanted;
            for (Tracked &o : elements_)
                if (Family(o.kind) == Family(t.kind) && o.id != 0)
                    wanted.push_back(o.id);
            // Both lists are sorted so that the order of the listing does not matter. A note that
            // is missing, left over or listed twice still makes them differ.
            std::sort(listed.begin(), listed.end());
            std::sort(wanted.begin(), wanted.end());
            if (listed != wanted) {
                std::fprintf(stderr, "%s: %zu listed, %zu saved\n", t.element->KindName(), listed.size(),
                             wanted.size());
                Check(false, "a kind lists its saved elements");
            }
        }
    }

    // The database's shared actions: written with a handle (then saved) or
    // without, read back through the lookup, and copied.
    void SharedActions(uint8_t arg) {
        // One to three actions. Bit 4 of arg asks for a handle and bit 8 for a copy, so 13 writes
        // two actions through a handle and copies them.
        const uint32_t count = arg % 3 + 1;
        KVActions actions;
        for (uint32_t i = 0; i < count; ++i)
            Expect(actions.Append(KVAction(KVString(("Go " + std::to_string(i)).c_str()),
                                           KVFormula(std::to_string(i).c_str()))),
                   KVNOERROR, "action made");
        if (arg & 4) {
            KVNote note;
            // With a handle the caller does the saving; with a null pointer, as in the other
            // branch, the actions must be stored when the call returns.
            Expect(db_.CreateSharedActions(actions, &note), KVNOERROR, "shared actions written");
            Expect(note.Save(0), KVNOERROR, "shared actions saved");
            Check(note.IsOpen() != 0, "shared actions open after a save");
        } else {
            Expect(db_.CreateSharedActions(actions, nullptr), KVNOERROR, "shared actions stored");
        }
        KVNote found;
        // Found again through the database rather than through the handle just used, so the stored
        // note is what gets checked.
        Expect(db_.GetSharedActions(&found), KVNOERROR, "shared actions found");
        Expect(found.Open(0), KVNOERROR, "shared actions opened");
        // The number is that of the latest write. Writing three actions and later one must read
        // back as one, so a new write has to replace the earlier set.
        Check(KVActions(found).GetCount() == count, "shared actions read back");
        if (arg & 8) {
            // The copy is made from the note that was found, while it is still open.
            Expect(other_.CreateSharedActions(found, nullptr), KVNOERROR, "shared actions copied");
            KVNote copy;
            Expect(other_.GetSharedActions(&copy), KVNOERROR, "copied shared actions found");
            Expect(copy.Open(0), KVNOERROR, "copied shared actions opened");
            Check(KVActions(copy).GetCount() == count, "copied shared actions read back");
        }
    }

    // Elements are made and saved in db_; other_ receives the copies.
    KVDatabase &db_;
    KVDatabase &other_;
    // Has to match the setting made on the first database, as Save judges signatures by it.
    bool signing_;
    std::vector<Tracked> elements_;
    std::vector<std::string> deleted_;
    // Counts up and does not go back when an element is deleted, which keeps the stems unique.
    int made_ = 0;
};

// A new, open database of the name in the run's data directory.
void OpenNew(const std::string &name, KVDatabase *db) {
    // Each input creates the same two names again, and the creation has to succeed each time for
    // an input to start with fresh databases.
    Check(VDBDbCreateExtended(name.c_str(), 0, TRUE, 0, 0, 0) == NOERROR, "database created");
    Expect(fuzzsupport::SessionHolder()->GetDatabase(KVString(name.c_str()), db, KVString()), KVNOERROR,
           "database found");
    // GetDatabase finds the database but the handle still has to be opened before notes are made
    // in it.
    Expect(db->Open(), KVNOERROR, "database opened");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One byte for the signing choice and at most 48 steps of three bytes, 145 in all. Other sizes
    // return before a session is started.
    if (size < 1 || size > 3 * 48 + 1)
        return 0;
    fuzzsupport::StartSessionOnce("fuzz_design_lifecycle");
    SetUpIdentityOnce();
    // The setting belongs to the process, so it is put back at the end.
    const int previous = KVGetThrowAllErrors();
    // With throwing off, failures come back as status values, which Expect compares; the refused
    // lookups in CheckLookups depend on this.
    KVSetThrowAllErrors(0);
    const bool signing = (data[0] & 1) != 0;
    {
        // The block makes the database objects end before the throw setting is put back, so their
        // destructors run with throwing off too.
        KVDatabase first, second;
        OpenNew("life.vdb", &first);
        OpenNew("copies.vdb", &second);
        // Set before any element is made, because Save expects all of them to follow one choice.
        first.GetDatabaseBody()->SetSignDesignNotes(signing ? 1 : 0);
        try {
            // Declared inside the try block, so the program and the handles it owns are gone
            // before the databases are closed below.
            Program program(first, second, signing);
            program.Run(data + 1, size - 1);
        } catch (KVSTATUS thrown) {
            // A status that arrives as an exception is a failure in itself, whatever its value, so
            // it is printed and the check fails.
            std::fprintf(stderr, "status 0x%08X thrown\n", thrown);
            Check(false, "no status is thrown with throw-all off");
        }
        first.Close();
        second.Close();
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
