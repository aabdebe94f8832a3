// Every status of the services families has a text.
#include <gtest/gtest.h>

#include "folio/console.h"
#include "folio/idtable.h"
#include "folio/list.h"
#include "folio/mq.h"
#include "folio/names.h"
#include "folio/ns.h"
#include "folio/os.h"

namespace {

// The list is written by hand, so a status added to these headers is covered only once it is
// entered here too.
TEST(ServicesStatusTexts, EveryStatusHasAText) {
    const STATUS statuses[] = {
        ERR_ID_PRESENT,    ERR_ID_ABSENT,          ERR_IDTABLE_INVALID,  ERR_LIST_INVALID,
        ERR_LIST_NO_ENTRY, ERR_LIST_NOT_ALLOCATED, ERR_LIST_NO_ROOM,     ERR_NAME_INVALID,
        ERR_NO_IDENTITY,   ERR_NETPATH_INVALID,    ERR_NETPATH_TOO_LONG, ERR_TASK_NOT_RUNNING,
        ERR_MQ_EXISTS,     ERR_MQ_NOT_FOUND,       ERR_MQ_FULL,          ERR_MQ_QUITTING};
    for (STATUS status : statuses) {
        // The range check catches a status listed here whose value lies outside 0x3500 to 0x35FF.
        EXPECT_GE(status, 0x3500) << status;
        EXPECT_LE(status, 0x35FF) << status;
        char text[256];
        // A length of 0 would mean that no text was loaded.
        EXPECT_GT(OSLoadString(0, status, text, sizeof(text)), 0) << status;
    }
}

} // namespace
