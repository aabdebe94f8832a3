// The simple actions with texts, flags and a formula: run a formula, run an
// agent, copy to a database, copy, move or remove with a folder, and modify
// a field. See kvsactio.h for what handles share and how records are kept.
#ifndef KVSACT_1_H
#define KVSACT_1_H

#include "kvapi/agents/simpleactions/kvsactio.h"

// The constructors and copy rules every typed handle has, over its base;
// KV_SIMPLE_HANDLE_DEFS defines them once the body is complete.
#define KV_SIMPLE_HANDLE(Class, Base, BodyClass)                                                             \
    Class() = default;                                                                                       \
    explicit Class(BodyClass *body);                                                                         \
    Class(const Class &other);                                                                               \
    Class(const KVSimpleAction &other);                                                                      \
    Class &operator=(const Class &other);

// The handles name these bodies as template arguments and pointers before the bodies are defined.
// That is why their inline members come at the end of the header, where calls into a body can
// compile.
class KVSimpleRunFormulaActionBody;
class KVSimpleRunAgentActionBody;
class KVSimpleDatabaseActionBody;
class KVSimpleFolderActionBody;
class KVSimpleModifyFieldActionBody;

// --- Run a formula (0xFF84; 0xFF92 is read too and kept) ---
class KVSimpleRunFormulaAction
    : public KVSimpleActionOf<KVSimpleRunFormulaActionBody, KVCLASSID_SimpleRunFormulaAction> {
    using Base = KVSimpleActionOf<KVSimpleRunFormulaActionBody, KVCLASSID_SimpleRunFormulaAction>;

public:
    // KV_SIMPLE_HANDLE_DEFS later writes its initialisers with the name Base, so the private alias
    // above must stay. Since the macro declares a copy constructor, the class gets no implicit
    // move: returning or passing a temporary handle by value uses the copy rules.
    KV_SIMPLE_HANDLE(KVSimpleRunFormulaAction, Base, KVSimpleRunFormulaActionBody)
    KVSimpleRunFormulaActionBody *GetSimpleRunFormulaActionBody() const;

    // Answers a status and fills the caller's formula; a null handle is answered with
    // KVERR_OBJECT_NOT_INITIALIZED, not thrown.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    // Select documents is bit 0x1 of the record's flags and copy to new document is bit 0x2, so a
    // record with both on carries 0x3. The two are read and set independently.
    int GetSelectDocuments() const;
    KVSTATUS SetSelectDocuments(int on);
    int GetCopyToNewDocument() const;
    KVSTATUS SetCopyToNewDocument(int on);
};

// --- Run an agent (0xFF90) ---
class KVSimpleRunAgentAction
    : public KVSimpleActionOf<KVSimpleRunAgentActionBody, KVCLASSID_SimpleRunAgentAction> {
    using Base = KVSimpleActionOf<KVSimpleRunAgentActionBody, KVCLASSID_SimpleRunAgentAction>;

public:
    // The constructor from KVSimpleAction is not explicit, so an untyped action converts
    // implicitly wherever this handle is expected. The one from a body pointer is explicit, so a
    // raw body never turns into a handle unnoticed.
    KV_SIMPLE_HANDLE(KVSimpleRunAgentAction, Base, KVSimpleRunAgentActionBody)
    KVSimpleRunAgentActionBody *GetSimpleRunAgentActionBody() const;

    // The name is the single text part of the record, at layout index 0.
    KVString GetAgentName() const;
    KVSTATUS SetAgentName(const KVString &name);
};

// --- Copy to a database (0xFF87) ---
class KVSimpleDatabaseAction
    : public KVSimpleActionOf<KVSimpleDatabaseActionBody, KVCLASSID_SimpleDatabaseAction> {
    using Base = KVSimpleActionOf<KVSimpleDatabaseActionBody, KVCLASSID_SimpleDatabaseAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleDatabaseAction, Base, KVSimpleDatabaseActionBody)
    KVSimpleDatabaseActionBody *GetSimpleDatabaseActionBody() const;

    // Server and path are separate parts of the record, set one at a time. Changing one goes
    // through its own part index and does not ask for the other, so a caller moving to another
    // server sets both.
    KVString GetServerName() const;
    KVString GetDatabasePathname() const;
    // Kept as flag bit 0x1, apart from the two texts. Nothing in the type changes with it: a copy
    // that also deletes is still KVSIMPLEACTIONTYPE_COPY_TO_DATABASE.
    int GetDeleteFromSource() const;
    KVSTATUS SetServerName(const KVString &name);
    KVSTATUS SetDatabasePathname(const KVString &path);
    KVSTATUS SetDeleteFromSource(int on);
};

// --- Copy to (0xFF8D), move to (0xFF8C) or remove from (0xFF8E) a folder ---
class KVSimpleFolderAction : public KVSimpleActionOf<KVSimpleFolderActionBody, KVCLASSID_SimpleFolderAction> {
    using Base = KVSimpleActionOf<KVSimpleFolderActionBody, KVCLASSID_SimpleFolderAction>;

public:
    // A new folder action starts from the constructor that takes a type, declared next, because
    // the default constructor names no folder operation.
    KV_SIMPLE_HANDLE(KVSimpleFolderAction, Base, KVSimpleFolderActionBody)
    explicit KVSimpleFolderAction(KVSIMPLEACTIONTYPE type);
    KVSimpleFolderActionBody *GetSimpleFolderActionBody() const;

    KVString GetFolderName() const;
    // Create new folder is bit 0x1 and private folder bit 0x2. The accessors do not look at the
    // action's type, so they are offered for copy, move and remove alike; a new private folder
    // needs both bits, 0x3.
    int GetCreateNewFolder() const;
    int GetPrivateFolder() const;
    KVSTATUS SetFolderName(const KVString &name);
    KVSTATUS SetCreateNewFolder(int on);
    KVSTATUS SetPrivateFolder(int on);
};

// --- Modify a field (0xFF82) ---
class KVSimpleModifyFieldAction
    : public KVSimpleActionOf<KVSimpleModifyFieldActionBody, KVCLASSID_SimpleModifyFieldAction> {
    using Base = KVSimpleActionOf<KVSimpleModifyFieldActionBody, KVCLASSID_SimpleModifyFieldAction>;

public:
    // As with the other handles, this only declares the constructors and assignment; the matching
    // KV_SIMPLE_HANDLE_DEFS line near the end of the header must exist too, or users of the class
    // fail to link.
    KV_SIMPLE_HANDLE(KVSimpleModifyFieldAction, Base, KVSimpleModifyFieldActionBody)
    KVSimpleModifyFieldActionBody *GetSimpleModifyFieldActionBody() const;

    // Name and value are two independent texts in the record, parts 0 and 1. The value is held as
    // text whatever the field's own type is.
    KVString GetFieldName() const;
    KVString GetValueString() const;
    // Replace is bit 0x1 and append bit 0x2, two separate bits and not one choice. Each setter
    // passes its own bit alone, so a caller switching from replace to append calls
    // SetReplaceField(0) as well as SetAppendToField(1).
    int GetReplaceField() const;
    int GetAppendToField() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVSTATUS SetValueString(const KVString &value);
    KVSTATUS SetReplaceField(int on);
    KVSTATUS SetAppendToField(int on);
};

// ==== Library internal (not for programs) ====

// The class facts every typed body gives its handle.
#define KV_SIMPLE_BODY_FACTS(Class, id, nullGivesDefault, settersCreate)                                     \
    static constexpr KVCLASSID kClassID = id;                                                                \
    static constexpr bool kNullSourceGivesDefault = nullGivesDefault;                                        \
    static constexpr bool kSettersCreate = settersCreate;                                                    \
    KVCLASSID GetClassID() const override {                                                                  \
        return id;                                                                                           \
    }                                                                                                        \
    KVSTATUS CopyBody(const Class *source) {                                                                 \
        return CopyFrom(source);                                                                             \
    }

// The members KV_SIMPLE_HANDLE declares.
#define KV_SIMPLE_HANDLE_DEFS(Class, BodyClass)                                                              \
    inline Class::Class(BodyClass *body) : Base(body) {}                                                     \
    inline Class::Class(const Class &other) : Base(static_cast<const Base &>(other)) {}                      \
    inline Class::Class(const KVSimpleAction &other) : Base(other) {}                                        \
    inline Class &Class::operator=(const Class &other) {                                                     \
        Base::operator=(other);                                                                              \
        return *this;                                                                                        \
    }

// --- Run a formula (0xFF84; 0xFF92 is read too and kept) ---
class KVSimpleRunFormulaActionBody : public KVSimpleActionBody {
public:
    // The last two arguments become kNullSourceGivesDefault and kSettersCreate, both on here. The
    // id is the body's class id, which differs from the id of its handle. CopyBody takes a pointer
    // to this same class, so a body of another action cannot be passed to it by mistake.
    KV_SIMPLE_BODY_FACTS(KVSimpleRunFormulaActionBody, KVCLASSID_SimpleRunFormulaActionBody, true, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_RUN_FORMULA; }
    // The source is ignored because this class has a single type, so a default body is already
    // alike. The parameter stays so that NewLike has the same shape in every body class, including
    // the folder one, which needs it. The new body passes to the caller; its contents are a
    // separate step, CopyBody.
    static KVSimpleRunFormulaActionBody *NewLike(const KVSimpleRunFormulaActionBody *) {
        return new KVSimpleRunFormulaActionBody();
    }
    // Builds a fresh body from the run-formula layout; the constructor after it takes an existing
    // record with its length. Both are defined by KV_SIMPLE_BODY_CONSTRUCTORS in the source file,
    // so a change to their parameters must be made there too.
    KVSimpleRunFormulaActionBody();
    KVSimpleRunFormulaActionBody(unsigned short signature, void *record, uint32_t length);

    KVSTATUS GetFormula(KVFormula *formula) const;
    // Index 0 is the CODE part of the layout, so this must go through the formula setter and not
    // SetPartText, which the text parts of the other actions use.
    KVSTATUS SetFormula(const KVFormula &formula) { return SetPartFormula(0, formula); }
};

// --- Run an agent (0xFF90) ---
class KVSimpleRunAgentActionBody : public KVSimpleActionBody {
public:
    // AcceptsType below names the one type this body stands for. Its value must agree with the
    // type given to KV_SIMPLE_BODY_CONSTRUCTORS in the source file, or the class would refuse
    // actions it built itself.
    KV_SIMPLE_BODY_FACTS(KVSimpleRunAgentActionBody, KVCLASSID_SimpleRunAgentActionBody, true, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_RUN_AGENT; }
    static KVSimpleRunAgentActionBody *NewLike(const KVSimpleRunAgentActionBody *) {
        return new KVSimpleRunAgentActionBody();
    }
    KVSimpleRunAgentActionBody();
    KVSimpleRunAgentActionBody(unsigned short signature, void *record, uint32_t length);

    // texts_ is indexed like the layout's parts, so slot 0 is the part SetAgentName writes. The
    // getter returns the text by value, which leaves the caller's string independent of the body's
    // slot.
    KVString GetAgentName() const { return texts_[0]; }
    KVSTATUS SetAgentName(const KVString &name) { return SetPartText(0, name); }
};

// --- Copy to a database (0xFF87) ---
class KVSimpleDatabaseActionBody : public KVSimpleActionBody {
public:
    // Unlike the run-formula and run-agent bodies, kNullSourceGivesDefault is off here while
    // kSettersCreate stays on. Keep the order of the two values in mind when editing: both are
    // plain booleans, and a swap would still compile.
    KV_SIMPLE_BODY_FACTS(KVSimpleDatabaseActionBody, KVCLASSID_SimpleDatabaseActionBody, false, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_COPY_TO_DATABASE; }
    static KVSimpleDatabaseActionBody *NewLike(const KVSimpleDatabaseActionBody *) {
        return new KVSimpleDatabaseActionBody();
    }
    KVSimpleDatabaseActionBody();
    KVSimpleDatabaseActionBody(unsigned short signature, void *record, uint32_t length);

    // The indexes 0 and 1 here, in the getters and the setters, follow the order of kDatabase in
    // the source file. A part added in front of them there would shift all four accessors.
    KVString GetServerName() const { return texts_[0]; }
    KVString GetDatabasePathname() const { return texts_[1]; }
    KVSTATUS SetServerName(const KVString &name) { return SetPartText(0, name); }
    KVSTATUS SetDatabasePathname(const KVString &path) { return SetPartText(1, path); }
};

// --- Copy to (0xFF8D), move to (0xFF8C) or remove from (0xFF8E) a folder ---
class KVSimpleFolderActionBody : public KVSimpleActionBody {
public:
    // Both facts are off: this body has no default constructor, because a folder action without a
    // type has no signature to store. A default body could not be made without choosing copy, move
    // or remove for the caller.
    KV_SIMPLE_BODY_FACTS(KVSimpleFolderActionBody, KVCLASSID_SimpleFolderActionBody, false, false)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) {
        // One class serves three types, so a check for the class alone does not tell which
        // operation it is; GetSimpleActionType does.
        return type == KVSIMPLEACTIONTYPE_COPY_TO_FOLDER || type == KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER ||
               type == KVSIMPLEACTIONTYPE_REMOVE_FROM_FOLDER;
    }
    // Here the source is used: its type decides the signature of the new record, so a move yields
    // a move and not a copy. The source must therefore not be null, unlike in the NewLike of the
    // single-type bodies.
    static KVSimpleFolderActionBody *NewLike(const KVSimpleFolderActionBody *source) {
        return new KVSimpleFolderActionBody(source->GetSimpleActionType());
    }
    // A type other than 2, 8 or 9 throws KVERR_INVALID_PARAMETER.
    explicit KVSimpleFolderActionBody(KVSIMPLEACTIONTYPE type);
    // The signature chooses the type; another throws KVERR_INVALID_PARAMETER.
    KVSimpleFolderActionBody(unsigned short signature, void *record, uint32_t length);

    // The name is part 0 whichever of the three operations the body holds, since they share one
    // layout.
    KVString GetFolderName() const { return texts_[0]; }
    KVSTATUS SetFolderName(const KVString &name) { return SetPartText(0, name); }
};

// --- Modify a field (0xFF82) ---
class KVSimpleModifyFieldActionBody : public KVSimpleActionBody {
public:
    // Both facts are on, as for run formula and run agent, and the default constructor can supply
    // the body they call for.
    KV_SIMPLE_BODY_FACTS(KVSimpleModifyFieldActionBody, KVCLASSID_SimpleModifyFieldActionBody, true, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_MODIFY_FIELD; }
    static KVSimpleModifyFieldActionBody *NewLike(const KVSimpleModifyFieldActionBody *) {
        return new KVSimpleModifyFieldActionBody();
    }
    KVSimpleModifyFieldActionBody();
    KVSimpleModifyFieldActionBody(unsigned short signature, void *record, uint32_t length);

    // Part 0 is the name and part 1 the value, in the order of kModifyField. The replace and
    // append choices are not parts; the handle reaches them as flag bits.
    KVString GetFieldName() const { return texts_[0]; }
    KVString GetValueString() const { return texts_[1]; }
    KVSTATUS SetFieldName(const KVString &name) { return SetPartText(0, name); }
    KVSTATUS SetValueString(const KVString &value) { return SetPartText(1, value); }
};

// The typed handles' members, which need their bodies.
KV_SIMPLE_HANDLE_DEFS(KVSimpleRunFormulaAction, KVSimpleRunFormulaActionBody)
inline KVSimpleRunFormulaActionBody *KVSimpleRunFormulaAction::GetSimpleRunFormulaActionBody() const {
    return GetTypedBody();
}
// This getter can answer a status, so it tests for a null handle before asking for the body. The
// getters that return a value have no status to give and go straight to GetTypedBody.
inline KVSTATUS KVSimpleRunFormulaAction::GetFormula(KVFormula *formula) const {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTypedBody()->GetFormula(formula);
}
// The call inside the macro is made on the body, not on this handle, so it is not a recursion. The
// macro also supplies the return statement, which is why none is seen in the setters that use it.
inline KVSTATUS KVSimpleRunFormulaAction::SetFormula(const KVFormula &formula) {
    KV_SIMPLE_SET(SetFormula(formula));
}
// Getter and setter must use the same mask. The masks have a meaning per action: 0x1 is select
// documents here, but delete from source in a database action.
inline int KVSimpleRunFormulaAction::GetSelectDocuments() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline KVSTATUS KVSimpleRunFormulaAction::SetSelectDocuments(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
inline int KVSimpleRunFormulaAction::GetCopyToNewDocument() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
inline KVSTATUS KVSimpleRunFormulaAction::SetCopyToNewDocument(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000002u, on));
}

// Defines the constructors and assignment declared by KV_SIMPLE_HANDLE. It stands after the body
// classes because the conversion to Base needs them complete.
KV_SIMPLE_HANDLE_DEFS(KVSimpleRunAgentAction, KVSimpleRunAgentActionBody)
inline KVSimpleRunAgentActionBody *KVSimpleRunAgentAction::GetSimpleRunAgentActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleRunAgentAction::GetAgentName() const {
    return GetTypedBody()->GetAgentName();
}
inline KVSTATUS KVSimpleRunAgentAction::SetAgentName(const KVString &name) {
    KV_SIMPLE_SET(SetAgentName(name));
}

KV_SIMPLE_HANDLE_DEFS(KVSimpleDatabaseAction, KVSimpleDatabaseActionBody)
inline KVSimpleDatabaseActionBody *KVSimpleDatabaseAction::GetSimpleDatabaseActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleDatabaseAction::GetServerName() const {
    return GetTypedBody()->GetServerName();
}
inline KVString KVSimpleDatabaseAction::GetDatabasePathname() const {
    return GetTypedBody()->GetDatabasePathname();
}
// The flag is read through the body's generic GetFlag, so the database body has no member of its
// own for it.
inline int KVSimpleDatabaseAction::GetDeleteFromSource() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline KVSTATUS KVSimpleDatabaseAction::SetServerName(const KVString &name) {
    KV_SIMPLE_SET(SetServerName(name));
}
inline KVSTATUS KVSimpleDatabaseAction::SetDatabasePathname(const KVString &path) {
    KV_SIMPLE_SET(SetDatabasePathname(path));
}
inline KVSTATUS KVSimpleDatabaseAction::SetDeleteFromSource(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}

// The type constructor that follows builds the body first. If the type is not a folder type, the
// body's constructor throws, the language frees the memory of the new expression, and no handle
// comes into being.
KV_SIMPLE_HANDLE_DEFS(KVSimpleFolderAction, KVSimpleFolderActionBody)
inline KVSimpleFolderAction::KVSimpleFolderAction(KVSIMPLEACTIONTYPE type)
    : Base(new KVSimpleFolderActionBody(type)) {}
inline KVSimpleFolderActionBody *KVSimpleFolderAction::GetSimpleFolderActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleFolderAction::GetFolderName() const {
    return GetTypedBody()->GetFolderName();
}
inline int KVSimpleFolderAction::GetCreateNewFolder() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
inline int KVSimpleFolderAction::GetPrivateFolder() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
// With kSettersCreate off for folder bodies, a setter has no type from which to make a body; give
// the handle its type first, then set the name.
inline KVSTATUS KVSimpleFolderAction::SetFolderName(const KVString &name) {
    KV_SIMPLE_SET(SetFolderName(name));
}
inline KVSTATUS KVSimpleFolderAction::SetCreateNewFolder(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
inline KVSTATUS KVSimpleFolderAction::SetPrivateFolder(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000002u, on));
}

KV_SIMPLE_HANDLE_DEFS(KVSimpleModifyFieldAction, KVSimpleModifyFieldActionBody)
inline KVSimpleModifyFieldActionBody *KVSimpleModifyFieldAction::GetSimpleModifyFieldActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleModifyFieldAction::GetFieldName() const {
    return GetTypedBody()->GetFieldName();
}
inline KVString KVSimpleModifyFieldAction::GetValueString() const {
    return GetTypedBody()->GetValueString();
}
inline int KVSimpleModifyFieldAction::GetReplaceField() const {
    return GetTypedBody()->GetFlag(0x00000001u);
}
// Reads bit 0x2 without regard to bit 0x1, so with flags 0x3 both this and GetReplaceField report
// on.
inline int KVSimpleModifyFieldAction::GetAppendToField() const {
    return GetTypedBody()->GetFlag(0x00000002u);
}
inline KVSTATUS KVSimpleModifyFieldAction::SetFieldName(const KVString &name) {
    KV_SIMPLE_SET(SetFieldName(name));
}
inline KVSTATUS KVSimpleModifyFieldAction::SetValueString(const KVString &value) {
    KV_SIMPLE_SET(SetValueString(value));
}
inline KVSTATUS KVSimpleModifyFieldAction::SetReplaceField(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000001u, on));
}
inline KVSTATUS KVSimpleModifyFieldAction::SetAppendToField(int on) {
    KV_SIMPLE_SET(SetFlag(0x00000002u, on));
}

#endif
