// Checksums of the pages of database files.
//
// SQLite pages carry no checksum of their own: a flipped bit in a b-tree
// page can hide rows without any error. The storage family therefore opens
// every file through a VFS of its own that wraps the system's default one
// and keeps, in the 8 bytes SQLite reserves at the end of each page of a
// file made with them (header byte 20), a CRC-32 and an Adler-32 of the
// rest of the page (zlib's). The sums are written with every page that goes
// into the database file (a checkpoint's copies from the write-ahead log
// included) and checked on every page read from it (mapped pages
// included); a page that fails answers SQLITE_CORRUPT, which the storage
// family takes as a damaged file. Pages in the log are left as SQLite
// writes them: its own frame checksums cover them there (see pagesum.cpp).
//
// Files without reserved bytes (made before this layer) are read and
// written unchecked; a compaction gives them the bytes. Registered as the
// process's default VFS, so every connection of the process (the tests'
// own included) keeps the sums right. A program that writes a checked file
// without this layer leaves pages that read as damaged.
#ifndef FOLIO_STORAGE_PAGESUM_H
#define FOLIO_STORAGE_PAGESUM_H

#include <sqlite3.h>

namespace folio::storage {

// The bytes reserved at the end of each page of a checked file.
constexpr int kPageChecksumBytes = 8;
// PRAGMA application_id of a file whose pages carry checksums: a second
// record of it, so that damage to the reserved-bytes field of the header
// (which would make the file read unchecked) shows.
constexpr int kPageChecksumMark = 0x56444243;

// Registers the checksumming VFS as SQLite's default (once). Call before
// the first connection opens.
void RegisterPageChecksums();

// Whether the pages of the connection's database (schema "main" or an
// attached name) are checked.
bool PagesChecked(sqlite3 *conn, const char *schema = "main");

// While one lives, a new (empty) database file that this thread has SQLite
// open carries checksums from its first page on. Its connection must then
// reserve kPageChecksumBytes (SQLITE_FCNTL_RESERVE_BYTES, or VACUUM INTO
// from a connection that asked for them) before anything is written.
class ChecksummedNewFiles {
public:
    ChecksummedNewFiles();
    ~ChecksummedNewFiles();
    ChecksummedNewFiles(const ChecksummedNewFiles &) = delete;
    ChecksummedNewFiles &operator=(const ChecksummedNewFiles &) = delete;
};

} // namespace folio::storage

#endif
