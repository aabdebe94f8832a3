// Database files of a directory, as the directory search and the replica-ID
// lookup walk them, and whole files opened for deletion or compaction.
#ifndef FOLIO_STORAGE_DIRECTORY_H
#define FOLIO_STORAGE_DIRECTORY_H

#include <memory>
#include <string>
#include <vector>

#include "folio/global.h"
#include "storage/api.h"

namespace folio::storage {

// The regular files of directory (and, with FILE_TYPE_RECURSE, of its
// subdirectories) whose extension the file-type word asks for (".vdb"
// databases, ".vtf" templates), sorted by path. ERR_BAD_PARAMETER for an
// unknown file type, ERR_FILE_IO when the directory cannot be read.
STATUS ListFiles(const std::string &directory, WORD fileType, std::vector<std::string> *files);

// Opens the database file at a caller's path on its own connection, for a
// call that works on the whole file: ERR_DB_NOT_FOUND when nothing is there,
// ERR_DB_IS_DIRECTORY for a directory, inUse while a handle of this process
// has it open, ERR_FILE_CORRUPT for a file that is no database of ours.
STATUS OpenUnusedDatabase(const char *path, STATUS inUse, ResolvedPath *resolved,
                          std::shared_ptr<Database> *db);

} // namespace folio::storage

#endif
