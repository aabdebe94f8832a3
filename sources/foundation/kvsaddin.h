// KVServerAddin: what a program that runs as an add-in task of a Tessel
// server (the Folio platform's own server) uses to show status lines on the
// server console, write lines to the server log, and yield to the server
// while it waits (folio/addin.h).
//
// The program constructs one add-in (usually beside its session) and attaches
// it with KVFolioSession::GetServerAddin, which makes the task's default
// status line; a session holds at most one add-in and does not own it. The
// session's Term closes the add-in, and Close detaches it again. Further
// status lines (KVAddinStatusLine, on the library heap) are owned by the
// add-in, listed oldest first, and addressed by IDs that count up across the
// whole process and are never reused; the default line is addressed by
// KVADDIN_DEFAULT_LINE_ID and is never in the list.
//
// Thread rule: an add-in and its lines belong to the thread of its session.
#ifndef KVSADDIN_H
#define KVSADDIN_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/objlist.h"

class KVServerAddin;

// The ID by which the default status line is addressed.
constexpr uint32_t KVADDIN_DEFAULT_LINE_ID = 65519;

// One status line of the task on the server console. Destroying it removes
// the platform's line.
class KVAddinStatusLine : public KVFolioClass {
public:
    // A new platform line for taskName showing text, owned by addin.
    KVAddinStatusLine(KVServerAddin *addin, const KVString &taskName, const KVString &text, uint32_t id);
    // A copy takes only the session: no platform line, empty texts, no add-in.
    KVAddinStatusLine(const KVAddinStatusLine &other);
    KVAddinStatusLine &operator=(const KVAddinStatusLine &) = delete;
    ~KVAddinStatusLine() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_AddinStatusLine; }

    DHANDLE GetHandle() const { return handle_; }
    const KVString &GetTaskName() const { return taskName_; }
    const KVString &GetText() const { return text_; }
    uint32_t GetID() const { return id_; }
    // Shows text on the line.
    void SetText(const KVString &text);

private:
    friend class KVServerAddin;

    DHANDLE handle_ = 0;             // the platform status line; 0 = none
    KVString taskName_;              // the task name shown in the line
    KVString text_;                  // the status text
    KVServerAddin *addin_ = nullptr; // the owning add-in
    uint32_t id_ = 0;                // the line's ID within the add-in
};

class KVServerAddin : public KVFolioClass {
public:
    KVServerAddin() = default;
    // Close, then the list of lines.
    ~KVServerAddin() override;
    KVServerAddin(const KVServerAddin &) = delete;
    KVServerAddin &operator=(const KVServerAddin &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_ServerAddin; }

    // Called by KVFolioSession::GetServerAddin: makes the default status
    // line, then belongs to session.
    void ServerAddinInit(const KVString &taskName, const KVString &text, KVFolioSession *session);

    // --- The default status line ---
    // Replaces the default line by a new one for taskName showing text.
    void CreateDefaultStatusLine(const KVString &taskName, const KVString &text);
    // A new default line for taskName with the current default text.
    void SetDefaultStatusLineTaskName(const KVString &taskName);
    void SetDefaultStatusLineText(const KVString &text);
    // Both throw KVERR_OBJECT_NOT_INITIALIZED when there is no default line.
    KVString GetDefaultStatusLineTaskName() const;
    KVString GetDefaultStatusLineText() const;

    // --- Further status lines; an unknown ID (KVADDIN_DEFAULT_LINE_ID
    // included) answers KVERR_ADDIN_INVALID_LINEID. Errors go through
    // KVReturnError. ---
    // A new line with the next process-wide ID, stored in *id.
    KVSTATUS CreateStatusLine(const KVString &taskName, const KVString &text, uint32_t *id);
    // Makes line *id the default line (the former default line is deleted)
    // and sets *id to KVADDIN_DEFAULT_LINE_ID.
    KVSTATUS SetDefaultStatusLine(uint32_t *id);
    KVSTATUS DeleteStatusLine(uint32_t id);
    KVSTATUS GetStatusLineTaskName(uint32_t id, KVString *taskName) const;
    KVSTATUS GetStatusLineText(uint32_t id, KVString *text) const;
    KVSTATUS SetStatusLineText(uint32_t id, const KVString &text);
    // Remakes the line with the new task name, keeping its ID and text.
    KVSTATUS SetStatusLineTaskName(uint32_t id, const KVString &taskName);

    // --- Log and waiting; the platform's answers as they come ---
    // One line in the server log; the platform's status.
    KVSTATUS AppendLogMessage(const KVString &text);
    // Yield to the server (Idle(delay): for delay milliseconds); non-zero
    // when the server asks the task to stop.
    int Idle();
    int Idle(uint32_t delay);
    // Non-zero once per elapsed interval of that length.
    int HaveSecondsElapsed(uint32_t seconds);
    int HaveMinutesElapsed(uint32_t minutes);
    int IsNewDay();
    int ShouldAddinTerminate();

    // Deletes every line (listed ones newest first, then the default line)
    // and detaches the add-in from its session; always 0.
    KVSTATUS Close() override;

private:
    friend class KVAddinStatusLine;
    friend class KVFolioSession;

    // The listed line with that ID, oldest first; null for none.
    KVAddinStatusLine *FindStatusLine(uint32_t id) const;
    // A new line with the ID, added to the list.
    KVSTATUS AddStatusLine(const KVString &taskName, const KVString &text, uint32_t id);
    // Makes line the default line in place of the current one.
    void ReplaceDefaultLine(KVAddinStatusLine *line);

    KVAddinStatusLine *defaultLine_ = nullptr; // owned, or null
    KVObjectList lines_;                       // further lines, oldest first
    KVFolioSession *attachedTo_ = nullptr;     // the session that records this add-in, or null
};

#endif
