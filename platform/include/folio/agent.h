/* Agents: the records an agent note stores, and the calls that run one.
 *
 * An agent is a design note (class NOTE_CLASS_FILTER, design type 8 from its
 * "$Flags") whose items name its trigger and schedule ("$AssistInfo"), the
 * documents it selects ("$AssistQuery") and what it does ("$AssistAction",
 * "$AssistType"). A program runs it on demand: AgentOpen reads the stored
 * note, AgentCreateRunContext makes the context of one run (time limit,
 * document context, printed output), AgentRun selects the documents and
 * runs the action over them as the current user, through the same calls a
 * program makes (so every access check applies), and records the run in the
 * database object that the note's "$AssistRunInfo" names.
 *
 * What runs here: formula agents, and simple-action agents whose actions
 * change this machine's databases (modify field, fields in form, run
 * formula, copy to database, folders, delete, read marks, run agent). The
 * three send actions deposit their messages in the local "mail.box".
 * Script and Java agents are stored whole; running one answers
 * ERR_AGENT_SCRIPT_CANNOT_RUN or ERR_AGENT_JAVA_CANNOT_RUN after the run
 * context exists. Nothing runs agents by their schedule or trigger.
 *
 * Records are packed little-endian and converted with ODSReadMemory and
 * ODSWriteMemory under the ODS_ numbers below.
 */
#ifndef FOLIO_AGENT_H
#define FOLIO_AGENT_H

#include "folio/cdrec.h" /* BSIG, WSIG */
#include "folio/global.h"

/* ---- Statuses of this family (block 0x3D40-0x3D4F) ---------------------- */

#define ERR_AGENT_NOT_AN_AGENT 0x3D41       /* the note is not an agent */
#define ERR_AGENT_SCRIPT_CANNOT_RUN 0x3D42  /* scripts cannot run here */
#define ERR_AGENT_JAVA_CANNOT_RUN 0x3D43    /* Java cannot run here */
#define ERR_AGENT_DAMAGED 0x3D44            /* an agent record is malformed */
#define ERR_AGENT_ACTION_UNKNOWN 0x3D45     /* an action this machine does not know */
#define ERR_AGENT_RECURSION 0x3D46          /* agents call agents too deeply */
#define ERR_AGENT_NO_RUN_INFO 0x3D47        /* the note names no run-information object */
#define ERR_AGENT_CONTEXT_NOT_SCRIPT 0x3D48 /* a document context for a non-script agent */

/* Agents call agents (the run-agent action) at most this deep. */
#define AGENT_MAX_DEPTH 8

/* ---- Stored records ------------------------------------------------------ */

#define ODS_ASSISTQUERYHEADER 314
#define ODS_QUERYTEXTTERMS 315
#define ODS_ACTIONHEADER 316
#define ODSTYPE_ASSISTINFO 318
#define ODSTYPE_ASSISTRUNINFO 326
#define ODS_ACTIONFORMULA 332
#define ODS_ACTIONSCRIPT 333
#define ODS_QUERYBYFIELD 334
#define ODS_ACTIONBYFIELD 339
#define ODS_QUERYFIELDSINFORM 373
#define ODS_ASSISTRUNOBJECTHEADER 374
#define ODS_ASSISTRUNOBJECTENTRY 375
#define ODS_QUERYINFOLDER 413
#define ODS_QUERYFORMUSED 423
#define ODS_ACTIONJAVA 562

/* Signatures: the query header and action header are byte signatures. */
#define SIG_QUERY_HEADER 0x81
#define SIG_ACTION_HEADER 0x81
#define SIG_QUERY_TEXTTERMS 0xFF82
#define SIG_QUERY_BYFIELD 0xFF83
#define SIG_QUERY_FIELDSINFORM 0xFF87
#define SIG_QUERY_INFOLDER 0xFF88
#define SIG_QUERY_FORMUSED 0xFF89
#define SIG_ACTION_MODIFYFIELD 0xFF82
#define SIG_ACTION_REPLY 0xFF83
#define SIG_ACTION_FORMULA 0xFF84
#define SIG_ACTION_SCRIPT 0xFF85
#define SIG_ACTION_SENDMAIL 0xFF86
#define SIG_ACTION_DBCOPY 0xFF87
#define SIG_ACTION_DELETE 0x88
#define SIG_ACTION_BYFORM 0xFF89
#define SIG_ACTION_READ 0x8A
#define SIG_ACTION_UNREAD 0x8B
#define SIG_ACTION_MOVETOFOLDER 0xFF8C
#define SIG_ACTION_COPYTOFOLDER 0xFF8D
#define SIG_ACTION_REMOVEFROMFOLDER 0xFF8E
#define SIG_ACTION_NEWSLETTER 0xFF8F
#define SIG_ACTION_RUNAGENT 0xFF90
#define SIG_ACTION_FORMULAONLY 0xFF92
#define SIG_ACTION_JAVA 0xFF93
#define SIG_ACTION_SENDDOCUMENT 0x91

/* Text-term flags. */
#define QUERY_TEXTTERMS_ALL 0x04
#define QUERY_TEXTTERMS_ANY 0x08
#define QUERY_TEXTTERMS_PLAIN 0x20
#define QUERY_MAX_TERMS 10

/* By-field flags and operators. */
#define QUERY_BYFIELD_DATE 0x01   /* creation or revision date */
#define QUERY_BYFIELD_AUTHOR 0x02 /* "$UpdatedBy" */
#define QUERY_OP_LESS 1
#define QUERY_OP_GREATER 2
#define QUERY_OP_NOTEQUAL 3
#define QUERY_OP_BETWEEN 4
#define QUERY_OP_NOTWITHIN 5
#define QUERY_OP_EQUAL 6
#define QUERY_OP_CONTAINS 7
#define QUERY_OP_INTHELAST 8
#define QUERY_OP_INTHENEXT 9
#define QUERY_OP_OLDERTHAN 10
#define QUERY_OP_DUEMORETHAN 11
#define QUERY_OP_DOESNOTCONTAIN 12

/* Formula-action flags. */
#define ACTION_FORMULA_SELECT 0x0001
#define ACTION_FORMULA_NEWCOPY 0x0002

/* "$AssistInfo" flags. */
#define ASSISTINFO_HIDDEN 0x01
#define ASSISTINFO_NOWEEKENDS 0x02
#define ASSISTINFO_STOREHIGHLIGHTS 0x04
#define ASSISTINFO_KEPT 0x08
#define ASSISTINFO_CHOOSESERVER 0x10

/* "$AssistInfo" search types (which documents a run takes). */
#define ASSIST_SEARCH_NONE 0     /* an event trigger: no documents */
#define ASSIST_SEARCH_ALL 1      /* every document */
#define ASSIST_SEARCH_NEW 3      /* new or changed since the last run */
#define ASSIST_SEARCH_SELECTED 4 /* every document (no selection here) */
#define ASSIST_SEARCH_UNREAD 5   /* every document (no view here) */
#define ASSIST_SEARCH_VIEW 6     /* every document (no view here) */
#define ASSIST_SEARCH_ONCE 8     /* once, without a document */

/* The run-information object's type in "$AssistRunInfo". */
#define OBJECT_ASSIST_RUNDATA 8

#pragma pack(push, 1)

typedef struct ODS_ASSISTQUERYHEADER_REC {
    BSIG Header;
    WORD Reserved;
    DWORD Reserved2;
} ODS_ASSISTQUERYHEADER_REC;

typedef struct ODS_QUERYTEXTTERMS_REC {
    WSIG Header;
    DWORD Flags;
    DWORD Lengths[QUERY_MAX_TERMS];
} ODS_QUERYTEXTTERMS_REC;

typedef struct ODS_ACTIONHEADER_REC {
    BSIG Header;
} ODS_ACTIONHEADER_REC;

typedef struct ODS_ASSISTINFO {
    WORD Version;
    WORD TriggerType;
    WORD SearchType;
    WORD IntervalType;
    WORD Interval;
    DWORD Time1;
    DWORD Time2;
    TIMEDATE StartDate;
    TIMEDATE EndDate;
    DWORD Flags;
    DWORD Spare[16];
} ODS_ASSISTINFO;

typedef struct ODS_ASSISTRUNINFO {
    TIMEDATE LastRun;
    DWORD ProcessedDocs;
    TIMEDATE Modified;
    DWORD DbID[2];
    WORD ExitCode;
    WORD Reserved;
    DWORD Reserved2;
} ODS_ASSISTRUNINFO;

typedef struct ODS_ACTIONFORMULA_REC {
    WSIG Header;
    DWORD Flags;
    WORD FormulaLength;
    WORD Reserved;
} ODS_ACTIONFORMULA_REC;

typedef struct ODS_ACTIONSCRIPT_REC {
    WSIG Header;
    DWORD Reserved;
    DWORD DataLength;
} ODS_ACTIONSCRIPT_REC;

typedef struct ODS_QUERYBYFIELD_REC {
    WSIG Header;
    DWORD Flags;
    WORD DataType;
    WORD Operator;
    TIMEDATE Date1;
    TIMEDATE Date2;
    double Number1;
    double Number2;
    WORD FieldNameLength;
    WORD ValueLength;
} ODS_QUERYBYFIELD_REC;

typedef struct ODS_ACTIONBYFIELD_REC {
    WORD Length; /* the whole entry, rounded up to even */
    WORD Operator;
    WORD FieldNameLength;
    WORD ValueLength;
    DWORD Reserved;
} ODS_ACTIONBYFIELD_REC;

typedef struct ODS_QUERYFIELDSINFORM_REC {
    WSIG Header;
    DWORD Reserved;
    WORD FieldCount;
    WORD FormNameLength;
} ODS_QUERYFIELDSINFORM_REC;

typedef struct ODS_ASSISTRUNOBJECTHEADER_REC {
    DWORD Reserved;
    WORD Entries;
    WORD Reserved2;
} ODS_ASSISTRUNOBJECTHEADER_REC;

typedef struct ODS_ASSISTRUNOBJECTENTRY_REC {
    DWORD Length;
    DWORD Reserved;
} ODS_ASSISTRUNOBJECTENTRY_REC;

typedef struct ODS_QUERYINFOLDER_REC {
    WSIG Header;
    DWORD Flags; /* 1: a private folder */
    WORD FolderNameLength;
    WORD Reserved;
} ODS_QUERYINFOLDER_REC;

typedef struct ODS_QUERYFORMUSED_REC {
    WSIG Header;
    DWORD Reserved;
} ODS_QUERYFORMUSED_REC;

typedef struct ODS_ACTIONJAVA_REC {
    WSIG Header;
    WORD ClassNameLength;
    WORD CodePathLength;
    WORD FileListLength;
    WORD LibraryListLength;
    BYTE Reserved[8];
} ODS_ACTIONJAVA_REC;

#pragma pack(pop)

/* ---- Running ------------------------------------------------------------- */

/* AgentCreateRunContext flags. */
#define AGENT_CTX_CHECK_SECURITY 0x0001 /* accepted; every run is checked */
/* AgentRun flags. */
#define AGENT_RUN_NOSELECTION 0x0010 /* accepted; there is no selection here */
/* AgentRedirectStdout: 0 and 1 keep nothing; 2 and 3 keep printed text. */
#define AGENT_REDIR_NONE 0
#define AGENT_REDIR_LOG 1
#define AGENT_REDIR_MEMORY 2
#define AGENT_REDIR_MEMAPPEND 3

FOLIO_EXTERN_C_BEGIN

/* Opens the stored agent note of that ID (unsaved changes of an open copy
 * are not seen). ERR_AGENT_NOT_AN_AGENT when the note is not an agent. */
FOLIO_API STATUS AgentOpen(DBHANDLE hDb, NOTEID noteID, DHANDLE *retAgent);
FOLIO_API STATUS AgentClose(DHANDLE hAgent);
/* A run context; reserved must be 0. */
FOLIO_API STATUS AgentCreateRunContext(DHANDLE hAgent, void *reserved, DWORD flags, DHANDLE *retContext);
FOLIO_API STATUS AgentDestroyRunContext(DHANDLE hContext);
FOLIO_API STATUS AgentRedirectStdout(DHANDLE hContext, WORD redirection);
/* The open note a script agent sees as its document (the caller keeps it). */
FOLIO_API STATUS AgentSetDocumentContext(DHANDLE hContext, NOTEHANDLE hNote);
/* Seconds a run may take (0: no limit). A formula still running then ends
 * with ERR_FORMULA_TIME_LIMIT, the run's status. */
FOLIO_API STATUS AgentSetTimeExecutionLimit(DHANDLE hContext, DWORD seconds);
/* Runs the agent once; records the run (time, documents processed, status,
 * log) in its run-information object. reserved must be 0. */
FOLIO_API STATUS AgentRun(DHANDLE hAgent, DHANDLE hContext, DHANDLE reserved, DWORD flags);
/* The text printed during runs with redirection 2 or 3: a block the context
 * keeps (the caller must not free it) and its length. */
FOLIO_API STATUS AgentQueryStdoutBuffer(DHANDLE hContext, DHANDLE *retBuffer, DWORD *retLength);

FOLIO_EXTERN_C_END

#endif
