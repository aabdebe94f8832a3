/* Administration requests: documents filed in an administration requests
 * database ("admin4.vdb", made by the first open that names it) for the
 * server's administration process to carry out.
 *
 * Nothing here carries a request out: there is no administration process on
 * this platform, so the documents stay where they are filed, and tests read
 * them back.
 *
 * Every request document holds the text items
 *   "Form"            "AdminRequest"
 *   "ProxyAction"     the kind of request (ADMIN_ACTION_* below, as digits)
 *   "ProxyAuthor"     who asked: the user of the handle the request is
 *                     filed through (its names list's user, else the
 *                     process's identity); a requester the caller passes
 *                     is not taken
 *   "ProxyNameList"   the canonical name of the user or server the request is
 *                     about (names item)
 * and, where the request has them, "ProxyServer", "ProxyDestinationServer",
 * "ProxyDatabasePath", "ProxyReplicaID" (a time), "ProxyDeleteType" and the
 * further texts the caller passes as "ProxyText1", "ProxyText2", … by their
 * place among those texts (an empty text is left out, the others keep their
 * numbers).
 *
 * Handles: the database and note handles passed in stay the caller's; a
 * request neither closes nor keeps them. (So the caller closes a person note
 * it opened for a request once the request returns.) The parameter block and
 * the two results are accepted and not used beyond their size: `paramsSize`
 * must be ADMIN_PARAMS_SIZE and results may be null.
 *
 * Certifier contexts come from SECKFMGetCertifierCtx (folio/security.h); a
 * context that is not open (0, never handed out, or freed) answers
 * ERR_BAD_CONTEXT (folio/security.h) and files nothing.
 */
#ifndef FOLIO_ADMIN_H
#define FOLIO_ADMIN_H

#include "folio/global.h"
#include "folio/vdb.h"

FOLIO_EXTERN_C_BEGIN

#define ADMIN_PARAMS_SIZE 44

/* "ProxyAction" of the request documents. */
#define ADMIN_ACTION_DELETE_IN_ACL 1
#define ADMIN_ACTION_DELETE_IN_NAB 2
#define ADMIN_ACTION_NEW_REPLICA 3
#define ADMIN_ACTION_MOVE_REPLICA 4
#define ADMIN_ACTION_RECERTIFY 5
#define ADMIN_ACTION_MOVE_USER 6 /* a move to another certifier, pending until completed */
#define ADMIN_ACTION_MOVE_COMPLETE 7
#define ADMIN_ACTION_RENAME 8

/* Delete requests: `deleteType` points at one byte, '0', '1' or '2' (not a
 * terminated text); any other byte answers ERR_BAD_PARAMETER, and so does a
 * `user` that is not one name: empty or blank, "*" or the default entry's
 * name (string STR_ACL_DEFAULT_ENTRY, in any ASCII case) with or without
 * blanks around it, or text holding a line feed, a carriage return or ";". */
FOLIO_API STATUS ADMINReqDeleteInACL(DBHANDLE admin, const char *requester, const char *user,
                                     const char *text1, const char *text2, const char *deleteType,
                                     void *params, WORD paramsSize);
FOLIO_API STATUS ADMINReqDeleteInNAB(DBHANDLE admin, const char *requester, const char *user,
                                     const char *text1, const char *text2, const char *deleteType,
                                     void *params, WORD paramsSize);
/* Replica requests: the source database's replica information is filed
 * with the request. */
FOLIO_API STATUS ADMINReqChkAccessNewReplica(DBHANDLE admin, const char *requester, const char *sourceServer,
                                             const char *path, const char *text1, const DBREPLICAINFO *info,
                                             const char *destinationServer, const char *text2, void *params,
                                             WORD paramsSize);
FOLIO_API STATUS ADMINReqChkAccessMoveReplica(DBHANDLE admin, const char *requester, const char *sourceServer,
                                              const char *path, const char *text1, const DBREPLICAINFO *info,
                                              const char *destinationServer, const char *text2, void *params,
                                              WORD paramsSize);
/* Completes the pending move that `request` (an ADMIN_ACTION_MOVE_USER
 * document of `admin`) files; ERR_BAD_PARAMETER for any other note. */
FOLIO_API STATUS ADMINReqMoveComplete(DHANDLE certifier, DBHANDLE admin, NOTEHANDLE request,
                                      const char *text1, DWORD *result1, DWORD *result2, void *params,
                                      WORD paramsSize);
/* Person requests: `person` is a person document of the address book
 * `addressBook`; the request is filed in the "admin4.vdb" beside it, opened
 * for the user of `addressBook`. A note without "FullName" answers
 * ERR_BAD_PARAMETER. */
FOLIO_API STATUS ADMINReqMoveUserInHier(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person,
                                        const char *text1, DWORD *result1, DWORD *result2, void *params,
                                        WORD paramsSize);
FOLIO_API STATUS ADMINReqRecertify(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person, DWORD *result1,
                                   DWORD *result2, void *params, WORD paramsSize);
FOLIO_API STATUS ADMINReqRename(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person, const char *text1,
                                const char *text2, const char *text3, const char *text4, DWORD *result1,
                                DWORD *result2, void *params, WORD paramsSize);

/* The person document of the canonical name in the address book: the first
 * document of form "Person" whose "FullName" names it (compared as names
 * are, ignoring ASCII case), in note-ID order. `view` must be "$Users" (the
 * book's user view; no other view is kept for this); no such person gives
 * note ID 0 and NOERROR. */
FOLIO_API STATUS REGFindAddressBookEntry(DBHANDLE addressBook, const char *view, const char *name,
                                         NOTEID *retNoteID);

FOLIO_EXTERN_C_END

#endif
