/* Message queues: named queues of text messages between the tasks and
 * threads of one process.
 *
 * A queue is created once by name (names compare without regard to ASCII
 * case) and stays until the process ends, or until its last open handle is
 * closed after a quit message. Each MQOpen gives a handle of its own.
 * Messages come out highest priority first, in the order they were put
 * among equal priorities. After MQPutQuitMsg the queue refuses puts and gets
 * with ERR_MQ_QUITTING and every waiting MQGet returns. Safe to use from any
 * thread; a handle may be shared between threads.
 */
#ifndef FOLIO_MQ_H
#define FOLIO_MQ_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

typedef DWORD MQHANDLE;

/* MQGet option: wait up to `timeout` milliseconds (0: without limit). */
#define MQ_WAIT_FOR_MSG 0x0001

/* Longest queue name, in bytes. */
#define MQ_MAX_NAME 255

/* Statuses of this family (ERR_MQ_EMPTY 0x464 is in status.h). */
#define ERR_MQ_EXISTS 0x3540    /* a queue of that name exists already */
#define ERR_MQ_NOT_FOUND 0x3541 /* no queue of that name exists */
#define ERR_MQ_FULL 0x3542      /* the queue holds as many messages as its quota allows */
#define ERR_MQ_QUITTING 0x3543  /* the queue has been told to quit */

/* Creates a queue holding at most `quota` messages (0: 65,535). `options`
 * must be 0. ERR_MQ_EXISTS when the name is taken. */
FOLIO_API STATUS MQCreate(const char *name, WORD quota, DWORD options);
/* Opens a queue by name; ERR_MQ_NOT_FOUND when there is none. */
FOLIO_API STATUS MQOpen(const char *name, DWORD options, MQHANDLE *queue);
/* Closes a handle. */
FOLIO_API STATUS MQClose(MQHANDLE queue, DWORD options);
/* Puts a message of `length` bytes. ERR_VALUE_TOO_BIG above 65,535 bytes,
 * ERR_MQ_FULL when the quota is reached. */
FOLIO_API STATUS MQPut(MQHANDLE queue, WORD priority, const char *buffer, DWORD length, DWORD options);
/* Takes the next message into `buffer` (room `bufferLength` bytes; a NUL is
 * written after the message when room is left) and its length into
 * `length`. Without MQ_WAIT_FOR_MSG, or when the wait ends with nothing,
 * ERR_MQ_EMPTY. ERR_BUFFER_TOO_SMALL leaves the message in the queue and
 * gives its length. */
FOLIO_API STATUS MQGet(MQHANDLE queue, char *buffer, WORD bufferLength, DWORD options, DWORD timeout,
                       WORD *length);
/* Number of messages waiting (0 for a bad handle). */
FOLIO_API WORD MQGetCount(MQHANDLE queue);
/* Tells the queue to quit. */
FOLIO_API void MQPutQuitMsg(MQHANDLE queue);
/* Whether the queue has been told to quit. */
FOLIO_API BOOL MQIsQuitPending(MQHANDLE queue);

FOLIO_EXTERN_C_END

#endif
