// What the benchmarks share: a started platform on a fresh temporary data
// directory, removed at the end, a check that turns a failed platform call
// into an exception that ends the run with its status, the IDs of a
// database's notes, the first lines of the fortunes package texts, and the
// two-column view the view benchmarks read them through.
#ifndef KVBENCH_SUPPORT_H
#define KVBENCH_SUPPORT_H

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace kvbench {

inline void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// The platform, started on its own data directory (named after the
// benchmark) for as long as the object lives.
class Platform {
public:
    explicit Platform(const char *name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::ofstream(dir_ + "/folio.ini") << "UserName=CN=Bench/O=Example\n";
        if (FolioInitIni((dir_ + "/folio.ini").c_str()) != NOERROR)
            throw std::runtime_error("the platform does not start");
    }
    ~Platform() {
        FolioTerm();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    const std::string &Directory() const { return dir_; }

private:
    std::string dir_;
};

// Where the Debian package fortunes keeps its texts (make bench installs it).
constexpr const char *kFortunesDirectory = "/usr/share/games/fortunes";

struct Fortune {
    std::string category; // the name of its file
    std::string subject;  // its first line, at most 80 bytes
};

// The text files of the fortunes package in name order; none when the
// package is not installed.
inline std::vector<std::filesystem::path> FortuneFiles() {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    if (fs::is_directory(kFortunesDirectory))
        for (const auto &entry : fs::directory_iterator(kFortunesDirectory))
            if (entry.is_regular_file() && entry.path().extension() != ".dat" &&
                entry.path().extension() != ".u8")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The fortunes of every file, files in name order. With ascii, every byte
// outside printable ASCII becomes a space, which keeps the text alike for
// sides that treat it differently.
inline std::vector<Fortune> ReadFortunes(bool ascii) {
    std::vector<Fortune> out;
    for (const std::filesystem::path &file : FortuneFiles()) {
        std::ifstream in(file);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (line == "%") {
                first = true;
            } else if (first && !line.empty()) {
                std::string subject = line.substr(0, 80);
                if (ascii)
                    for (char &c : subject)
                        c = (c >= 32 && c < 127) ? c : ' ';
                out.push_back({file.filename().string(), std::move(subject)});
                first = false;
            }
        }
    }
    return out;
}

// The IDs of the database's live notes of the class mask, in note-ID order.
inline std::vector<NOTEID> NoteIDs(DBHANDLE db, WORD classMask) {
    TIMEDATE since{};
    since.Innards[0] = 0;
    since.Innards[1] = 0; // the minimum: no lower bound
    DHANDLE table = NULLHANDLE;
    std::vector<NOTEID> ids;
    const STATUS status = VDBDbGetModifiedNoteTable(db, classMask, since, nullptr, &table);
    if (status == ERR_NO_MODIFIED_NOTES)
        return ids;
    Check(status, "VDBDbGetModifiedNoteTable");
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        ids.push_back(id);
    IDDestroyTable(table);
    return ids;
}

// A view over the documents' "Cat" (categorised) and "Subject" (sorted)
// items, stored in db; its note ID.
inline NOTEID StoreFortunesView(DBHANDLE db) {
    VIEW_RECORD view{1, 0, 2, 2, VIEW_FLAG_CONFLICTS, 0};
    std::string format(reinterpret_cast<const char *>(&view), sizeof view);
    const char *names[2] = {"Cat", "Subject"};
    const WORD flags[2] = {COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, COLUMN_FLAG_SORT};
    std::string data;
    for (int c = 0; c < 2; ++c) {
        COLUMN_RECORD r{};
        r.Signature = COLUMN_RECORD_SIGNATURE;
        r.Flags1 = flags[c];
        r.ItemNameSize = r.TitleSize = WORD(std::strlen(names[c]));
        format += std::string(reinterpret_cast<const char *>(&r), sizeof r);
        data += std::string(names[c]) + names[c];
    }
    format += data;
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    const WORD cls = NOTE_CLASS_VIEW;
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &cls);
    Check(VDBItemAppend(note, ITEM_SUMMARY, "$TITLE", 6, DATATYPE_TEXT, "Fortunes", 8), "append");
    Check(VDBItemAppend(note, ITEM_SUMMARY, "$ViewFormat", 11, DATATYPE_VIEW_FORMAT, format.data(),
                        DWORD(format.size())),
          "append");
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    NOTEID id = 0;
    VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
    VDBNoteClose(note);
    return id;
}

} // namespace kvbench

#endif
