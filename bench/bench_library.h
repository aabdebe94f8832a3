// What the benchmarks of library code share: a started library session over
// a started platform on a fresh temporary data directory (kvbench::Platform),
// ended and removed at the end.
#ifndef KVBENCH_LIBRARY_H
#define KVBENCH_LIBRARY_H

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/kvapi.h"

namespace kvbench {

class LibrarySession {
public:
    explicit LibrarySession(const char *name) : platform_(name) {
        setenv("FOLIO_INI", (platform_.Directory() + "/folio.ini").c_str(), 1);
        session_.reset(new KVFolioSession());
        KVSTATUS status;
        try {
            status = session_->Init(0, nullptr);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status != KVNOERROR)
            throw std::runtime_error("the library does not start: status " + std::to_string(status));
    }
    ~LibrarySession() { session_->Term(0); }
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;

    const std::string &Directory() const { return platform_.Directory(); }
    KVFolioSession &Session() { return *session_; }

private:
    Platform platform_;
    std::unique_ptr<KVFolioSession> session_;
};

// A view named name in db (opened, no ID file: design notes unsigned),
// categorised by "Cat" and sorted by "Subject", both ascending.
inline void CreateCategorisedView(KVDatabase &db, const char *name) {
    auto check = [](KVSTATUS status, const char *what) {
        if (status != KVNOERROR)
            throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
    };
    db.GetDatabaseBody()->SetSignDesignNotes(0);
    KVViewFolder view;
    check(db.CreateView(name, &view), "CreateView");
    KVVFColumn category;
    check(view.GetColumn(0, &category), "GetColumn");
    check(category.SetFieldName("Cat"), "SetFieldName");
    check(category.SetSortOption(KVVFSORTOPTION_ASCENDING), "SetSortOption");
    category.SetIsCategorized(1);
    KVVFColumn subject;
    check(view.AppendColumn(&subject), "AppendColumn");
    check(subject.SetFieldName("Subject"), "SetFieldName");
    check(subject.SetSortOption(KVVFSORTOPTION_ASCENDING), "SetSortOption");
    check(view.Save(), "KVViewFolder::Save");
    view.Close();
}

} // namespace kvbench

#endif
