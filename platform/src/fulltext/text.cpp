// Text conversion, item text and word splitting for the full-text family.
#include "fulltext/text.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "compound/records.h"
#include "folio/compound.h"
#include "folio/nls.h"
#include "folio/vdb.h"
#include "storage/note.h"
#include "storage/sql.h"

namespace folio::fulltext {

namespace {

// OSTranslate counts in 16-bit lengths: texts go through in chunks small
// enough that their output (at most 3 times longer) fits.
constexpr size_t kChunk = 16384;

std::string Translate(WORD mode, std::string_view in, size_t growth) {
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        size_t cut = std::min(in.size(), at + kChunk);
        // Every byte below 0x80 starts a character in OMBCS and in UTF-8;
        // a chunk ends before one (at most a character's length back).
        for (int back = 0;
             back < 4 && cut < in.size() && cut > at + 1 && static_cast<unsigned char>(in[cut]) >= 0x80 &&
             (mode != OS_TRANSLATE_NATIVE_TO_OMBCS || static_cast<unsigned char>(in[cut]) < 0xC0);
             ++back)
            --cut;
        // The chunk is converted straight into the result's room.
        const size_t used = out.size();
        out.resize(used + (cut - at) * growth + 1);
        const WORD written = OSTranslate(mode, in.data() + at, static_cast<WORD>(cut - at), out.data() + used,
                                         static_cast<WORD>(out.size() - used));
        out.resize(used + written);
        at = cut;
    }
    return out;
}

// The index's tokenizer, on an in-memory connection of this thread.
class Tokenizer {
public:
    Tokenizer() {
        if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            return;
        fts5_api *api = nullptr;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(conn_, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        void *context = nullptr;
        if (api != nullptr && api->xFindTokenizer(api, "unicode61", &context, &type_) == SQLITE_OK &&
            type_.xCreate(context, nullptr, 0, &tokenizer_) != SQLITE_OK)
            tokenizer_ = nullptr;
    }
    ~Tokenizer() {
        if (tokenizer_ != nullptr)
            type_.xDelete(tokenizer_);
        if (conn_ != nullptr)
            sqlite3_close(conn_);
    }
    Tokenizer(const Tokenizer &) = delete;
    Tokenizer &operator=(const Tokenizer &) = delete;

    bool Split(std::string_view text, bool query, std::vector<Word> *words) {
        if (tokenizer_ == nullptr)
            return false;
        words->clear();
        // The tokenizer counts in int; a longer text is split in chunks at
        // line feeds, which never lie inside a word.
        size_t at = 0;
        while (at < text.size()) {
            size_t cut = text.size();
            if (cut - at > (1u << 30)) {
                cut = text.rfind('\n', at + (1u << 30));
                if (cut == std::string_view::npos || cut <= at)
                    cut = at + (1u << 30);
            }
            Collect collect{words, at};
            type_.xTokenize(tokenizer_, &collect, query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT,
                            text.data() + at, static_cast<int>(cut - at), &Collect::Add);
            at = cut;
        }
        return true;
    }

private:
    struct Collect {
        std::vector<Word> *words;
        size_t offset;
        static int Add(void *context, int flags, const char *token, int length, int start, int end) {
            auto *self = static_cast<Collect *>(context);
            if (flags & FTS5_TOKEN_COLOCATED)
                return SQLITE_OK;
            self->words->push_back(Word{std::string(token, static_cast<size_t>(length)),
                                        self->offset + static_cast<size_t>(start),
                                        self->offset + static_cast<size_t>(end)});
            return SQLITE_OK;
        }
    };

    sqlite3 *conn_ = nullptr;
    fts5_tokenizer type_{};
    Fts5Tokenizer *tokenizer_ = nullptr;
};

// Appends the plain text (OMBCS) of the records of one rich-text value to
// out: its text runs in order, a line feed where a paragraph begins (after
// the first) and for each line break (NUL) in a run. Font, colour and
// hotspot records around a run do not break the text, so a word written in
// two runs stays one word. false when a record does not fit the value.
bool AppendRichText(std::string_view value, std::string *out) {
    const auto *data = reinterpret_cast<const unsigned char *>(value.data());
    return compound::ForEachRecord(data, value.size(), [out](const unsigned char *record, size_t length) {
        const WORD signature = compound::RecordSignature(record);
        if (signature == SIG_CD_PARAGRAPH && !out->empty()) {
            out->push_back('\n');
        } else if (signature == SIG_CD_TEXT && length >= sizeof(CDTEXT)) {
            const size_t at = out->size();
            out->append(reinterpret_cast<const char *>(record) + sizeof(CDTEXT), length - sizeof(CDTEXT));
            std::replace(out->begin() + static_cast<std::ptrdiff_t>(at), out->end(), '\0', '\n');
        }
    });
}

// OMBCS text as a line of UTF-8.
void AppendLine(std::string_view ombcs, std::string *out) {
    out->append(OmbcsToUtf8(ombcs));
    out->push_back('\n');
}

} // namespace

std::string OmbcsToUtf8(std::string_view ombcs) {
    return Translate(OS_TRANSLATE_OMBCS_TO_NATIVE, ombcs, 2);
}

std::string Utf8ToOmbcs(std::string_view utf8) {
    return Translate(OS_TRANSLATE_NATIVE_TO_OMBCS, utf8, 3);
}

bool AppendItemText(const storage::StoredItem &item, std::string *out) {
    if (item.type == DATATYPE_TEXT) {
        AppendLine(item.data, out);
        return true;
    }
    if (item.type == DATATYPE_COMPOSITE) {
        std::string text;
        const bool whole = AppendRichText(item.data, &text);
        AppendLine(text, out);
        return whole;
    }
    if (item.type != DATATYPE_TEXT_LIST)
        return true;
    const std::string &data = item.data;
    WORD count = 0;
    if (data.size() < sizeof count)
        return false;
    std::memcpy(&count, data.data(), sizeof count);
    size_t text = sizeof count + size_t{count} * sizeof(WORD);
    if (text > data.size())
        return false;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        std::memcpy(&length, data.data() + sizeof count + size_t{i} * sizeof(WORD), sizeof length);
        if (text + length > data.size())
            return false;
        out->append(OmbcsToUtf8(std::string_view(data).substr(text, length)));
        out->push_back('\n');
        text += length;
    }
    return true;
}

void AppendNoteText(const std::vector<storage::StoredItem> &items, std::string *out) {
    std::vector<bool> read(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (read[i])
            continue;
        if (items[i].type != DATATYPE_COMPOSITE) {
            AppendItemText(items[i], out);
            continue;
        }
        // A damaged item adds what could be read; the others are read on.
        std::string text;
        for (size_t k = i; k < items.size(); ++k) {
            if (items[k].type == DATATYPE_COMPOSITE && storage::SameItemName(items[k].name, items[i].name)) {
                read[k] = true;
                AppendRichText(items[k].data, &text);
            }
        }
        AppendLine(text, out);
    }
}

bool SplitWords(std::string_view text, bool query, std::vector<Word> *words) {
    thread_local std::unique_ptr<Tokenizer> tokenizer;
    if (!tokenizer)
        tokenizer = std::make_unique<Tokenizer>();
    return tokenizer->Split(text, query, words);
}

} // namespace folio::fulltext
