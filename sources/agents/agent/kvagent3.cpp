// Running an agent through the platform, and its run information.
#include <cstring>

#include "folio/agent.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvdoc.h"

namespace {

// SetAgentRunInfo picks between these two when it allocates the object: the private value when
// flags_ has kPrivate set, the shared one otherwise.
constexpr uint16_t kObjectClassShared = 0x0001;
constexpr uint16_t kObjectClassPrivate = 0x1200;
// At most this many entries of a run-information object are read.
constexpr uint32_t kMaxRunEntries = 64;

// Only the low 14 bits of a platform status go into the KVSTATUS, so 0x4203 becomes 0x0203 and the
// upper bits are lost.
KVSTATUS Platform(STATUS status) {
    return KVMakeKVSTATUS(static_cast<uint16_t>(status & 0x3FFF));
}

// Reads length bytes of a database object at offset into out.
KVSTATUS ReadObject(DHANDLE db, DWORD id, DWORD offset, DWORD length, std::string *out) {
    // The database hands the bytes over in a memory block that must be freed here, also when
    // locking it fails. The string in out is written only on success, so it keeps its old contents
    // after an error.
    DHANDLE block = 0;
    const STATUS status = VDBDbReadObject(db, id, offset, length, &block);
    if (status != NOERROR)
        return Platform(status);
    const char *p = static_cast<const char *>(OSLockObject(block));
    if (p == nullptr) {
        OSMemFree(block);
        return KVERR_NO_MEMORY;
    }
    // The copy has to be made before the unlock, after which p may no longer be used. Bytes are
    // taken by count, so embedded NULs are kept.
    out->assign(p, length);
    OSUnlockObject(block);
    OSMemFree(block);
    return KVNOERROR;
}

} // namespace

// A null log is given length 0 here because strlen must not be called on a null pointer.
KVAgentRunData::KVAgentRunData(const ODS_ASSISTRUNINFO &record, const char *log)
    : KVAgentRunData(record, log, log == nullptr ? 0u : static_cast<uint32_t>(std::strlen(log))) {}

// The log is copied by its length and then cut at its first NUL, so the five bytes "ab\0cd" give
// "ab". The exit code is reduced to 14 bits, as Platform does with a status.
KVAgentRunData::KVAgentRunData(const ODS_ASSISTRUNINFO &record, const char *log, uint32_t logLength)
    : lastRun_(record.LastRun), processed_(record.ProcessedDocs), modified_(record.Modified) {
    databaseID_[0] = record.DbID[0];
    databaseID_[1] = record.DbID[1];
    exitStatus_ = KVMakeKVSTATUS(static_cast<uint16_t>(record.ExitCode & 0x3FFF));
    // The log's length is the entry's, whether or not a NUL ends it.
    std::string text = log == nullptr ? std::string() : std::string(log, logLength);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    runLog_ = KVString(text.c_str());
}

// --- Run information -----------------------------------------------------------------------

KVSTATUS KVAgentBody::GetAgentRunInfo() {
    // The path runs from the item to the object descriptor, the object's header, its entry table,
    // and then the record and the log. runData_ is replaced in the last step, so an error or
    // warning on the way leaves the previous run data in place.
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$AssistRunInfo", &type, &value))
        return KVReturnError(KVERR_NOT_FOUND);
    if (type != DATATYPE_OBJECT || value.size() < ODSLength(ODS_OBJECT_DESCRIPTOR))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    OBJECT_DESCRIPTOR descriptor{};
    void *p = value.data();
    // ODSReadMemory moves p past what it read. So p is set again for each new buffer, and the
    // entry loop below can read one entry after another.
    ODSReadMemory(&p, ODS_OBJECT_DESCRIPTOR, &descriptor, 1);
    const DHANDLE db = GetDbHandle();
    DWORD size = 0;
    WORD objectClass = 0, privileges = 0;
    STATUS status =
        VDBDbGetObjectSize(db, descriptor.RRV, descriptor.ObjectType, &size, &objectClass, &privileges);
    if (status != NOERROR)
        return KVReturnError(Platform(status));
    if (size == 0)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    const DWORD headerLength = ODSLength(ODS_ASSISTRUNOBJECTHEADER);
    const DWORD entryLength = ODSLength(ODS_ASSISTRUNOBJECTENTRY);
    std::string bytes;
    // Once this test has passed, size - headerLength cannot wrap around, which the check of the
    // entry count relies on.
    if (size < headerLength)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    KVSTATUS kv = ReadObject(db, descriptor.RRV, 0, headerLength, &bytes);
    if (kv != KVNOERROR)
        return KVReturnError(kv);
    ODS_ASSISTRUNOBJECTHEADER_REC header{};
    p = bytes.data();
    ODSReadMemory(&p, ODS_ASSISTRUNOBJECTHEADER, &header, 1);
    if (header.Entries == 0)
        return KVWARN_NO_AGENT_RUN_INFO;
    // The count is capped first, which keeps the product small, and then the table must fit behind
    // the header: 3 entries need at least 3 * entryLength bytes there.
    if (header.Entries > kMaxRunEntries || size - headerLength < DWORD{header.Entries} * entryLength)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if ((kv = ReadObject(db, descriptor.RRV, headerLength, header.Entries * entryLength, &bytes)) !=
        KVNOERROR)
        return KVReturnError(kv);
    std::vector<ODS_ASSISTRUNOBJECTENTRY_REC> entries(header.Entries);
    p = bytes.data();
    for (ODS_ASSISTRUNOBJECTENTRY_REC &e : entries)
        ODSReadMemory(&p, ODS_ASSISTRUNOBJECTENTRY, &e, 1);
    // Entry 0 describes the run record and entry 2 the log; entry 1 is only skipped over. An
    // object fresh from SetAgentRunInfo has one entry of length 0 and ends here with the warning.
    // The count is tested before entries[2] is touched, so a short table is not indexed past its
    // end.
    if (entries[0].Length == 0 || entries.size() < 3 || entries[2].Length == 0)
        return KVWARN_NO_AGENT_RUN_INFO;
    // Every segment must lie inside the object before any is read.
    uint64_t end = headerLength + uint64_t{header.Entries} * entryLength;
    // The sum is kept in 64 bits so that large stored lengths cannot wrap around and slip under
    // the size test.
    for (const ODS_ASSISTRUNOBJECTENTRY_REC &e : entries)
        end += e.Length;
    // The second condition covers the next read, which takes a full record whatever length entry 0
    // states.
    if (end > size || entries[0].Length < ODSLength(ODSTYPE_ASSISTRUNINFO))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // Segments follow the table in entry order. With lengths 20, 30 and 40 the record starts at
    // this offset and the log at this offset plus 50.
    DWORD offset = headerLength + header.Entries * entryLength;
    if ((kv = ReadObject(db, descriptor.RRV, offset, ODSLength(ODSTYPE_ASSISTRUNINFO), &bytes)) != KVNOERROR)
        return KVReturnError(kv);
    ODS_ASSISTRUNINFO record{};
    p = bytes.data();
    ODSReadMemory(&p, ODSTYPE_ASSISTRUNINFO, &record, 1);
    // The step uses the stored length of entry 0, which may be larger than the record just read.
    offset += entries[0].Length + entries[1].Length;
    std::string log;
    if ((kv = ReadObject(db, descriptor.RRV, offset, entries[2].Length, &log)) != KVNOERROR)
        return KVReturnError(kv);
    runData_ = KVAgentRunData(record, log.data(), static_cast<uint32_t>(log.size()));
    return KVNOERROR;
}

// A nonzero ownRunObject_ is an object this body allocated itself. Clearing it afterwards keeps a
// second call from freeing the same id again.
void KVAgentBody::FreeRunInfoObject() {
    if (ownRunObject_ != 0) {
        VDBDbFreeObject(GetDbHandle(), ownRunObject_);
        ownRunObject_ = 0;
    }
}

// Allocates and writes a new object without run data, points the item at it, and only then
// releases the earlier one. With that order a failure leaves the earlier item and its object as
// they were.
KVSTATUS KVAgentBody::SetAgentRunInfo() {
    const DHANDLE db = GetDbHandle();
    const DWORD size = ODSLength(ODS_ASSISTRUNOBJECTHEADER) + ODSLength(ODS_ASSISTRUNOBJECTENTRY);
    DWORD id = 0;
    STATUS status =
        VDBDbAllocObject(db, size, (flags_ & kPrivate) ? kObjectClassPrivate : kObjectClassShared, 0, &id);
    if (status != NOERROR)
        return Platform(status);
    std::string contents(size, '\0');
    ODS_ASSISTRUNOBJECTHEADER_REC header{};
    // A single entry whose length stays 0 is what GetAgentRunInfo reports as no run information.
    header.Entries = 1;
    ODS_ASSISTRUNOBJECTENTRY_REC entry{};
    void *p = contents.data();
    ODSWriteMemory(&p, ODS_ASSISTRUNOBJECTHEADER, &header, 1);
    ODSWriteMemory(&p, ODS_ASSISTRUNOBJECTENTRY, &entry, 1);
    DHANDLE block = 0;
    // VDBDbWriteObject takes a memory handle, so the contents are copied into a block, which is
    // freed whether or not the write succeeded.
    status = OSMemAlloc(0, size, &block);
    if (status == NOERROR) {
        std::memcpy(OSLockObject(block), contents.data(), size);
        OSUnlockObject(block);
        status = VDBDbWriteObject(db, id, block, 0, size);
        OSMemFree(block);
    }
    // The buffer holds a type word followed by the descriptor. WriteItem gets the type as an
    // argument, so substr(2) below cuts the word off, and GetAgentRunInfo finds the descriptor at
    // the start of the value.
    std::string item(ODSLength(ODS_WORD) + ODSLength(ODS_OBJECT_DESCRIPTOR), '\0');
    if (status == NOERROR) {
        const WORD type = DATATYPE_OBJECT;
        OBJECT_DESCRIPTOR descriptor{};
        descriptor.ObjectType = OBJECT_ASSIST_RUNDATA;
        descriptor.RRV = id;
        p = item.data();
        ODSWriteMemory(&p, ODS_WORD, &type, 1);
        ODSWriteMemory(&p, ODS_OBJECT_DESCRIPTOR, &descriptor, 1);
    }
    KVSTATUS kv = status == NOERROR ? KVNOERROR : Platform(status);
    if (kv == KVNOERROR)
        kv = WriteItem("$AssistRunInfo", DATATYPE_OBJECT, item.substr(2), KVITEMFLAG_SUMMARY);
    // No item names the new object after a failure, so it is freed here. ownRunObject_ still holds
    // the id of the earlier one.
    if (kv != KVNOERROR) {
        VDBDbFreeObject(db, id);
        return kv;
    }
    // The object the replaced item named is freed when this body made it
    // and never saved it; a saved note's object is the database's.
    FreeRunInfoObject();
    ownRunObject_ = id;
    return KVNOERROR;
}

// --- Running --------------------------------------------------------------------------------

KVText KVAgentBody::GetAgentOutputFromMemory() const {
    KVText copy;
    // Setting an empty string first gives the caller an empty text, not a null one, when no output
    // has been kept.
    copy.SetValue(KVString(""), 1);
    if (!agentOutput_.IsNull())
        copy.Append(agentOutput_);
    return copy;
}

// Must run before CloseRun, since it asks runContext_ for the output. documentRun only chooses
// which error reports that there is no buffer.
KVSTATUS KVAgentBody::KeepPrintedLines(KVAGENTOUTPUTOPTION output, bool documentRun) {
    DHANDLE buffer = 0;
    DWORD length = 0;
    const STATUS status = AgentQueryStdoutBuffer(runContext_, &buffer, &length);
    if (status != NOERROR)
        return Platform(status);
    if (buffer == 0)
        return documentRun ? KVERR_OBJECT_NOT_INITIALIZED : KVERR_AGENT_NO_RUN_DATA;
    const char *p = static_cast<const char *>(OSLockObject(buffer));
    if (p == nullptr)
        return KVERR_AGENT_NO_RUN_DATA;
    std::string text(p, length);
    OSUnlockObject(buffer);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    // KVAGENTOUTPUTOPTION_MEMORY starts over with each run, while the append option starts a new
    // text only if there is none yet. This comes before the empty check, so a run that printed
    // nothing still leaves agentOutput_ set.
    if (output == KVAGENTOUTPUTOPTION_MEMORY || agentOutput_.IsNull()) {
        agentOutput_ = KVText();
        agentOutput_.SetValue(KVString(""), 1);
    }
    if (text.empty())
        return KVNOERROR;
    size_t start = 0;
    // Each line becomes one entry: "a\nb" gives two. Since start may equal the text's size,
    // "a\nb\n" gives three, the last one empty.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (agentOutput_.Append(KVString(text.substr(start, end - start).c_str())) != KVNOERROR)
            return KVERR_AGENT_NO_RUN_DATA;
        if (end == text.size())
            break;
        start = end + 1;
    }
    return KVNOERROR;
}

KVSTATUS KVAgentBody::Execute(unsigned short runOptions, KVAGENTOUTPUTOPTION output,
                              unsigned long timeLimit) {
    if (!IsOpen())
        return KVReturnError(KVERR_AGENT_CLOSED);
    STATUS platform = NOERROR;
    KVSTATUS status = KVNOERROR;
    if (agentHandle_ == 0) {
        platform = AgentOpen(GetDbHandle(), GetNoteID(), &agentHandle_);
        if (platform != NOERROR)
            return KVReturnError(Platform(platform));
        if (agentHandle_ == 0)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    }
    // From here on failures are kept in platform or status instead of being returned, so that
    // control still reaches CloseRun below. Each later step runs only while both are clean of
    // errors.
    platform = AgentCreateRunContext(agentHandle_, nullptr, (runOptions & KVAGENTRUN_CHECK_SECURITY) ? 1 : 0,
                                     &runContext_);
    if (platform == NOERROR && runContext_ == 0)
        status = KVERR_OBJECT_NOT_INITIALIZED;
    // Redirecting and keeping output is done for this action type only. For other types the output
    // argument is neither checked nor used.
    const bool script = action_.ActionType == KVACTIONTYPE_ORIELSCRIPT;
    if (platform == NOERROR && status == KVNOERROR && script) {
        if (output > KVAGENTOUTPUTOPTION_MEMORY_APPEND)
            status = KVERR_INVALID_PARAMETER;
        else
            platform = AgentRedirectStdout(runContext_, static_cast<WORD>(output));
    }
    if (platform == NOERROR && status == KVNOERROR)
        platform = AgentSetTimeExecutionLimit(runContext_, static_cast<DWORD>(timeLimit));
    if (platform == NOERROR && status == KVNOERROR) {
        // Printed lines and run information are collected even when AgentRun fails, but a platform
        // error takes precedence over status in the result.
        platform = AgentRun(agentHandle_, runContext_, 0, (runOptions & KVAGENTRUN_NO_SELECTION) ? 0x10 : 0);
        if (script && (output == KVAGENTOUTPUTOPTION_MEMORY || output == KVAGENTOUTPUTOPTION_MEMORY_APPEND))
            status = KeepPrintedLines(output, false);
        // The run information's status becomes the run's result, so KVWARN_NO_AGENT_RUN_INFO can
        // reach the caller.
        if (status == KVNOERROR)
            status = GetAgentRunInfo();
    }
    CloseRun();
    if (platform != NOERROR)
        return KVReturnError(Platform(platform));
    return KVReturnError(status);
}

// Follows the same steps as the run without a document, but accepts script agents only and sets
// the document as the context before the run.
KVSTATUS KVAgentBody::Execute(const KVDocument &document, unsigned short runOptions,
                              KVAGENTOUTPUTOPTION output, unsigned long timeLimit) {
    if (!IsOpen())
        return KVReturnError(KVERR_AGENT_CLOSED);
    if (!document.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (action_.ActionType != KVACTIONTYPE_ORIELSCRIPT)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    STATUS platform = NOERROR;
    KVSTATUS status = KVNOERROR;
    if (agentHandle_ == 0) {
        platform = AgentOpen(GetDbHandle(), GetNoteID(), &agentHandle_);
        if (platform != NOERROR)
            return KVReturnError(Platform(platform));
        if (agentHandle_ == 0)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    }
    platform = AgentCreateRunContext(agentHandle_, nullptr, (runOptions & KVAGENTRUN_CHECK_SECURITY) ? 1 : 0,
                                     &runContext_);
    if (platform == NOERROR && runContext_ == 0)
        status = KVERR_OBJECT_NOT_INITIALIZED;
    if (platform == NOERROR && status == KVNOERROR) {
        if (output > KVAGENTOUTPUTOPTION_MEMORY_APPEND)
            status = KVERR_INVALID_PARAMETER;
        else
            platform = AgentRedirectStdout(runContext_, static_cast<WORD>(output));
    }
    if (platform == NOERROR && status == KVNOERROR) {
        // A document without a body counts as one with handle 0: the run is refused, and CloseRun
        // still follows.
        KVNoteBody *body = document.GetNoteBody();
        const DHANDLE note = body ? body->GetNoteHandle() : 0;
        if (note == 0)
            status = KVERR_OBJECT_NOT_INITIALIZED;
        else
            platform = AgentSetDocumentContext(runContext_, note);
    }
    if (platform == NOERROR && status == KVNOERROR)
        platform = AgentSetTimeExecutionLimit(runContext_, static_cast<DWORD>(timeLimit));
    if (platform == NOERROR && status == KVNOERROR) {
        platform = AgentRun(agentHandle_, runContext_, 0, (runOptions & KVAGENTRUN_NO_SELECTION) ? 0x10 : 0);
        if (output == KVAGENTOUTPUTOPTION_MEMORY || output == KVAGENTOUTPUTOPTION_MEMORY_APPEND)
            status = KeepPrintedLines(output, true);
        // Here anything but KVNOERROR from GetAgentRunInfo, warnings included, is turned into one
        // error, whereas the run without a document passes it on.
        if (status == KVNOERROR && GetAgentRunInfo() != KVNOERROR)
            status = KVERR_AGENT_NO_RUN_DATA;
    }
    CloseRun();
    if (platform != NOERROR)
        return KVReturnError(Platform(platform));
    return KVReturnError(status);
}

// Runs the agent once per document in array order, with time limit 0, and stops at the first
// status other than KVNOERROR, warnings included. An empty array succeeds. With
// KVAGENTOUTPUTOPTION_MEMORY the lines of the last run remain; the append option gathers those of
// all runs.
KVSTATUS KVAgentBody::Execute(const KVDocumentArray &documents, unsigned short runOptions,
                              KVAGENTOUTPUTOPTION output) {
    if (documents.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    for (uint32_t i = 0; i < documents.GetCount(); ++i) {
        KVDocument document = documents[i];
        KVSTATUS status = document.Open(0);
        // A document the caller holds open (the array hands out its open
        // body) stays open with whatever it holds unsaved; one this run
        // opened is closed again on every path, the failing one too.
        const bool openedHere = status == KVNOERROR;
        if (openedHere || status == KVWARN_ALREADY_OPEN)
            status = Execute(document, runOptions, output, 0);
        // The result of Close is not looked at, so the status of the run is what decides whether
        // the loop goes on.
        if (openedHere)
            document.Close();
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}
