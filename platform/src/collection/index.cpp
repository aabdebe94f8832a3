// The stored index of a view or folder (collection/index.h).
#include "collection/index.h"

#include <cstring>
#include <memory>

#include "folio/formula.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formula/compute.h"
#include "storage/changes.h"
#include "storage/noteaccess.h"
#include "storage/values.h"

namespace folio::collection {

using storage::Database;

namespace {

const char kIndexTables[] =
    "CREATE TABLE IF NOT EXISTS vix_index (id INTEGER PRIMARY KEY, view INTEGER NOT NULL, "
    "source BLOB NOT NULL, design BLOB NOT NULL, applied INTEGER NOT NULL, built BLOB NOT NULL, "
    "UNIQUE (view, source));"
    "CREATE TABLE IF NOT EXISTS vix_rows (ix INTEGER NOT NULL, key BLOB NOT NULL, note INTEGER NOT NULL, "
    "class INTEGER NOT NULL, unid BLOB NOT NULL, parent BLOB, meta BLOB NOT NULL, summary BLOB NOT NULL, "
    "PRIMARY KEY (ix, key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS vix_rows_note ON vix_rows (ix, note);";

// More places than this for one document are not made (each value of a
// permuted column multiplies them).
constexpr size_t kMaxPlaces = 1024;

void PutWord(std::string *out, size_t value) {
    const WORD w = static_cast<WORD>(value);
    out->append(reinterpret_cast<const char *>(&w), 2);
}

bool GetWord(std::string_view *in, WORD *value) {
    if (in->size() < 2)
        return false;
    std::memcpy(value, in->data(), 2);
    in->remove_prefix(2);
    return true;
}

bool GetBytes(std::string_view *in, std::string *out) {
    WORD length;
    if (!GetWord(in, &length) || in->size() < length)
        return false;
    out->assign(in->data(), length);
    in->remove_prefix(length);
    return true;
}

struct Stored {
    bool exists = false;
    int64_t id = 0;
    std::string design;
    int64_t applied = 0;
    TIMEDATE built{};
};

STATUS ReadStored(Database &viewDb, NOTEID viewID, const TIMEDATE &source, Stored *stored) {
    return viewDb.ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        STATUS s = storage::SqlStatus(storage::Exec(tables.Connection(), kIndexTables));
        if (s != NOERROR)
            return s;
        Database::Cached query(
            tables, "SELECT id, design, applied, built FROM vix_index WHERE view = ? AND source = ?");
        query->Bind(1, viewID).BindBlob(2, &source, sizeof source);
        s = query->NextRow(ERR_UNID_NOT_FOUND);
        if (s == ERR_UNID_NOT_FOUND)
            return NOERROR;
        if (s != NOERROR)
            return s;
        stored->exists = true;
        stored->id = query->Int(0);
        stored->design = std::string(query->Blob(1));
        stored->applied = query->Int(2);
        const std::string_view built = query->Blob(3);
        if (built.size() == sizeof stored->built)
            std::memcpy(&stored->built, built.data(), sizeof stored->built);
        return NOERROR;
    });
}

// The folder's members in the view database.
STATUS FolderMembers(Database &viewDb, NOTEID folder, std::vector<NOTEID> *members) {
    return viewDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT note FROM folders WHERE folder = ? ORDER BY note");
        query->Bind(1, folder);
        STATUS s;
        while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
            members->push_back(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

// The rows of the notes (a deleted or vanished note has none).
STATUS ComputeNotes(Database &dataDb, const ViewDesign &design, DHANDLE compute,
                    const std::vector<NOTEID> &ids, const std::vector<NOTEID> *members,
                    std::vector<IndexRow> *rows) {
    const TIMEDATE now = storage::Now();
    storage::NoteRow row;
    std::vector<storage::StoredItem> items;
    size_t m = 0;
    for (NOTEID id : ids) {
        if (members) {
            while (m < members->size() && (*members)[m] < id)
                ++m;
            if (m == members->size() || (*members)[m] != id)
                continue;
        }
        items.clear();
        bool skip = false;
        STATUS status = LoadForReading(dataDb, id, &row, &items, &skip);
        if (status != NOERROR)
            return status;
        if (skip || (row.noteClass & NOTE_CLASS_DOCUMENT) == 0)
            continue;
        status = RowsOf(design, compute, row, items, now, rows);
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

STATUS InsertRows(Database::Tables &tables, int64_t ix, const std::vector<IndexRow> &rows) {
    Database::Cached insert(tables,
                            "INSERT OR REPLACE INTO vix_rows (ix, key, note, class, unid, parent, meta, "
                            "summary) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const IndexRow &row : rows) {
        const std::string meta = EncodeMeta(row);
        insert->Bind(1, ix)
            .BindBlob(2, row.key.data(), row.key.size())
            .Bind(3, row.note)
            .Bind(4, row.noteClass)
            .BindBlob(5, &row.unid, sizeof row.unid)
            .BindBlob(7, meta.data(), meta.size())
            .BindBlob(8, row.summary.data(), row.summary.size());
        if (row.hasParent)
            insert->BindBlob(6, &row.parent, sizeof row.parent);
        else
            insert->BindNull(6);
        const STATUS s = storage::SqlStatus(insert->Step());
        insert->Reset();
        if (s != NOERROR)
            return s;
    }
    return NOERROR;
}

STATUS LoadRows(Database &viewDb, int64_t ix, std::vector<IndexRow> *rows) {
    rows->clear();
    return viewDb.ReadTables([&](Database::Tables &tables) -> STATUS {
        STATUS s = storage::SqlStatus(storage::Exec(tables.Connection(), "BEGIN"));
        if (s != NOERROR)
            return s;
        {
            Database::Cached query(tables,
                                   "SELECT key, note, class, unid, parent, meta, summary FROM vix_rows "
                                   "WHERE ix = ? ORDER BY key");
            query->Bind(1, ix);
            while ((s = query->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR) {
                IndexRow row;
                row.key = std::string(query->Blob(0));
                row.note = static_cast<NOTEID>(query->Int(1));
                row.noteClass = static_cast<WORD>(query->Int(2));
                const std::string_view unid = query->Blob(3), parent = query->Blob(4);
                row.summary = std::string(query->Blob(6));
                if (unid.size() != sizeof row.unid ||
                    (!parent.empty() && parent.size() != sizeof row.parent) ||
                    !DecodeMeta(query->Blob(5), &row)) {
                    s = ERR_VIX_INDEX_DAMAGED;
                    break;
                }
                std::memcpy(&row.unid, unid.data(), sizeof row.unid);
                row.hasParent = !parent.empty();
                if (row.hasParent)
                    std::memcpy(&row.parent, parent.data(), sizeof row.parent);
                rows->push_back(std::move(row));
            }
        }
        storage::Exec(tables.Connection(), "COMMIT");
        return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
    });
}

// Marks the index for a rebuild at the next open.
void Invalidate(Database &viewDb, int64_t ix) {
    viewDb.ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
        Database::Cached update(tables, "UPDATE vix_index SET design = x'' WHERE id = ?");
        update->Bind(1, ix);
        return storage::SqlStatus(update->Step());
    });
}

} // namespace

std::string EncodeMeta(const IndexRow &row) {
    std::string meta;
    PutWord(&meta, row.sortValues.size());
    for (const std::string &value : row.sortValues) {
        PutWord(&meta, value.size());
        meta += value;
    }
    PutWord(&meta, row.levels.size());
    for (const CategoryLevel &level : row.levels) {
        PutWord(&meta, level.sort);
        meta.append(reinterpret_cast<const char *>(&level.prefix), sizeof level.prefix);
        PutWord(&meta, level.value.size());
        meta += level.value;
    }
    return meta;
}

bool DecodeMeta(std::string_view meta, IndexRow *row) {
    WORD count;
    if (!GetWord(&meta, &count))
        return false;
    row->sortValues.resize(count);
    for (std::string &value : row->sortValues)
        if (!GetBytes(&meta, &value))
            return false;
    if (!GetWord(&meta, &count))
        return false;
    row->levels.resize(count);
    for (CategoryLevel &level : row->levels) {
        if (!GetWord(&meta, &level.sort) || meta.size() < sizeof level.prefix)
            return false;
        std::memcpy(&level.prefix, meta.data(), sizeof level.prefix);
        meta.remove_prefix(sizeof level.prefix);
        if (level.prefix > row->key.size() || !GetBytes(&meta, &level.value))
            return false;
    }
    return meta.empty();
}

STATUS CodeFor(const ViewDesign &design, DHANDLE *compute) {
    if (!design.formula.empty())
        return formula::ComputeStart(design.formula.data(), compute);
    static const char kAll[] = "SELECT @All";
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    STATUS status = VDBFormulaCompile(nullptr, 0, kAll, sizeof kAll - 1, &code, &length, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    for (size_t i = 0; status == NOERROR && i < design.columns.size(); ++i) {
        const Column &column = design.columns[i];
        if (column.constant || column.name.empty())
            continue;
        status = VDBFormulaSummaryItem(code, column.name.data(), static_cast<WORD>(column.name.size()));
        if (status == NOERROR && !column.code.empty()) {
            DHANDLE part = NULLHANDLE;
            status = OSMemAlloc(0, static_cast<DWORD>(column.code.size()), &part);
            if (status == NOERROR) {
                std::memcpy(OSLockObject(part), column.code.data(), column.code.size());
                OSUnlockObject(part);
                status = VDBFormulaMerge(part, code);
                OSMemFree(part);
            }
        }
    }
    if (status == NOERROR) {
        status = formula::ComputeStart(OSLockObject(code), compute);
        OSUnlockObject(code);
    }
    if (code != NULLHANDLE)
        OSMemFree(code);
    return status == ERR_FORMULA_CORRUPT ? ERR_VIX_VIEW_FORMAT : status;
}

STATUS RowsOf(const ViewDesign &design, DHANDLE compute, const storage::NoteRow &row,
              const std::vector<storage::StoredItem> &items, const TIMEDATE &now,
              std::vector<IndexRow> *rows) {
    // Replication conflicts show only where the view asks for them.
    if (!(design.viewFlags & VIEW_FLAG_CONFLICTS))
        for (const storage::StoredItem &item : items)
            if (SameName(item.name, "$Conflict"))
                return NOERROR;
    storage::StoredNoteAccess access(row, items);
    formula::EvalOptions options;
    options.now = &now;
    options.wantValue = false;
    options.wantSummaries = true;
    options.summariesAlways = design.folder;
    formula::EvalResult result;
    const STATUS status = formula::ComputeEvaluateNote(compute, &access, options, &result);
    if (!design.folder && (status != NOERROR || !result.selected))
        return NOERROR; // a formula that fails on a note does not select it
    std::vector<storage::SummaryItem> summary;
    for (formula::SummaryValue &value : result.summaries) {
        if (!value.present || value.value.size() < 2) {
            const WORD empty = DATATYPE_TEXT;
            value.value.assign(reinterpret_cast<const char *>(&empty), 2);
        }
        summary.push_back({value.name, value.value});
    }
    auto valueOf = [&](const std::string &name) -> std::string {
        for (const storage::SummaryItem &item : summary)
            if (SameName(item.name, name))
                return item.value;
        return std::string();
    };
    IndexRow base;
    base.note = row.id;
    base.noteClass = row.noteClass;
    base.unid = storage::UnidOf(row.oid);
    base.hasParent = row.hasParent;
    base.parent = row.parentUnid;
    base.summary = storage::BuildSummary(summary);
    // The values each sort column offers (several for a permuted column).
    std::vector<std::vector<std::string>> choices;
    std::vector<std::string> whole;
    for (const SortColumn &sort : design.sorts) {
        std::string value = valueOf(sort.name);
        std::vector<std::string> singles = SingleValues(value);
        if (singles.empty())
            singles.emplace_back();
        if (!sort.permuted)
            singles.resize(1);
        choices.push_back(std::move(singles));
        whole.push_back(std::move(value));
    }
    std::vector<size_t> pick(choices.size(), 0);
    for (size_t made = 0; made < kMaxPlaces; ++made) {
        IndexRow place = base;
        std::vector<size_t> ends;
        for (size_t s = 0; s < choices.size(); ++s) {
            const SortColumn &sort = design.sorts[s];
            const std::string &single = choices[s][pick[s]];
            const size_t start = place.key.size();
            ends.clear();
            AppendKey(sort, single, &place.key, &ends);
            place.sortValues.push_back(sort.permuted ? single : whole[s]);
            if (!sort.category)
                continue;
            // One category level per "\"-part of a text, else one.
            std::vector<std::string> parts;
            WORD type = 0;
            if (single.size() >= 2)
                std::memcpy(&type, single.data(), 2);
            if (type == DATATYPE_TEXT) {
                std::string_view text(single.data() + 2, single.size() - 2);
                size_t from = 0;
                for (;;) {
                    const size_t slash = text.find('\\', from);
                    std::string part(reinterpret_cast<const char *>(&type), 2);
                    part.append(text.substr(from, slash == std::string_view::npos ? text.size() - from
                                                                                  : slash - from));
                    parts.push_back(std::move(part));
                    if (slash == std::string_view::npos)
                        break;
                    from = slash + 1;
                }
            } else {
                parts.push_back(single.empty() ? std::string(reinterpret_cast<const char *>(&type), 0)
                                               : single);
            }
            for (size_t p = 0; p < parts.size() && p < ends.size(); ++p)
                place.levels.push_back(
                    {static_cast<WORD>(s), static_cast<uint32_t>(start + ends[p]), parts[p]});
        }
        // The note ID makes every key unique and keeps equal keys in note order.
        for (int shift = 24; shift >= 0; shift -= 8)
            place.key.push_back(static_cast<char>((row.id >> shift) & 0xFF));
        rows->push_back(std::move(place));
        // The next combination of values.
        size_t s = 0;
        for (; s < pick.size(); ++s) {
            if (++pick[s] < choices[s].size())
                break;
            pick[s] = 0;
        }
        if (s == pick.size())
            break;
    }
    return NOERROR;
}

STATUS SyncAndLoad(Database &viewDb, Database &dataDb, NOTEID viewID, const ViewDesign &design,
                   WORD openFlags, std::vector<IndexRow> *rows, IndexInfo *info) {
    STATUS status = storage::EnsureChangeLog(dataDb, nullptr);
    if (status != NOERROR)
        return status;
    const TIMEDATE source = dataDb.ID();
    Stored stored;
    status = ReadStored(viewDb, viewID, source, &stored);
    if (status != NOERROR)
        return status;
    if (!stored.exists && (openFlags & OPEN_DO_NOT_CREATE))
        return ERR_NO_COLLECTION;
    const bool rebuild = !stored.exists || stored.design != design.stamp || (openFlags & OPEN_REBUILD_INDEX);
    if (rebuild || !(openFlags & OPEN_NOUPDATE)) {
        DHANDLE compute = NULLHANDLE;
        status = CodeFor(design, &compute);
        if (status != NOERROR)
            return status;
        std::vector<NOTEID> ids, members;
        int64_t last = 0;
        if (rebuild) {
            // The sequence first: changes made while the rows are computed are
            // applied again at the next update.
            status = storage::LastChange(dataDb, &last);
            std::vector<storage::NoteRow> live;
            if (status == NOERROR && !design.folder)
                status = dataDb.LiveNotes(NOTE_CLASS_DOCUMENT, -1, &live);
            for (const storage::NoteRow &row : live)
                ids.push_back(row.id);
            if (status == NOERROR && design.folder)
                status = FolderMembers(viewDb, viewID, &ids);
        } else {
            status = storage::ChangesSince(dataDb, stored.applied, &ids, &last);
            if (status == NOERROR && design.folder && !ids.empty())
                status = FolderMembers(viewDb, viewID, &members);
        }
        std::vector<IndexRow> fresh;
        if (status == NOERROR)
            status = ComputeNotes(dataDb, design, compute, ids,
                                  design.folder && !rebuild ? &members : nullptr, &fresh);
        formula::ComputeStop(compute);
        if (status != NOERROR)
            return status;
        if (rebuild || !ids.empty() || last != stored.applied) {
            const TIMEDATE now = storage::Now();
            status = viewDb.ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
                STATUS s = NOERROR;
                if (!stored.exists) {
                    Database::Cached insert(tables,
                                            "INSERT INTO vix_index (view, source, design, applied, built) "
                                            "VALUES (?, ?, x'', 0, ?)");
                    insert->Bind(1, viewID).BindBlob(2, &source, sizeof source).BindBlob(3, &now, sizeof now);
                    if ((s = storage::SqlStatus(insert->Step())) != NOERROR)
                        return s;
                    stored.id = sqlite3_last_insert_rowid(tables.Connection());
                }
                if (rebuild) {
                    Database::Cached clear(tables, "DELETE FROM vix_rows WHERE ix = ?");
                    clear->Bind(1, stored.id);
                    if ((s = storage::SqlStatus(clear->Step())) != NOERROR)
                        return s;
                    stored.built = now;
                } else {
                    Database::Cached drop(tables, "DELETE FROM vix_rows WHERE ix = ? AND note = ?");
                    for (NOTEID id : ids) {
                        drop->Bind(1, stored.id).Bind(2, id);
                        s = storage::SqlStatus(drop->Step());
                        drop->Reset();
                        if (s != NOERROR)
                            return s;
                    }
                }
                if ((s = InsertRows(tables, stored.id, fresh)) != NOERROR)
                    return s;
                Database::Cached update(
                    tables, "UPDATE vix_index SET design = ?, applied = ?, built = ? WHERE id = ?");
                update->BindBlob(1, design.stamp.data(), design.stamp.size())
                    .Bind(2, last)
                    .BindBlob(3, &stored.built, sizeof stored.built)
                    .Bind(4, stored.id);
                return storage::SqlStatus(update->Step());
            });
            if (status != NOERROR)
                return status;
            stored.applied = last;
        }
    }
    info->applied = stored.applied;
    info->built = stored.built;
    status = LoadRows(viewDb, stored.id, rows);
    if (status == ERR_VIX_INDEX_DAMAGED)
        Invalidate(viewDb, stored.id);
    return status;
}

} // namespace folio::collection
