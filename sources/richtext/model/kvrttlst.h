// The text search list: the texts of consecutive text runs as one text, so
// that a search may find a string that runs across runs. KVRTTextObject is
// one entry (a run and its text); KVRTTextObjectList chains the entries,
// keeps their concatenation and maps an offset of the concatenation back to
// the run that holds it.
//
// Offsets are 0-based character offsets of the concatenated text (as
// KVString counts characters), except the current offset, which counts
// within one entry.
//
// Ownership: the list owns its entries (ordinary free-store objects); the
// caller keeps the list as a local object for one search. Thread rule: the
// caller's thread.
#ifndef KVRTTLST_H
#define KVRTTLST_H
#include <cstdint>
#include <vector>

#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/model/kvrttext.h"

class KVRTTextObject {
public:
    KVRTTextObject() = default;
    KVRTTextObject(const KVStylizedText &run, const KVString &text) : run_(run), text_(text) {}
    KVRTTextObject(const KVRTTextObject &) = delete;
    KVRTTextObject &operator=(const KVRTTextObject &) = delete;

    KVRTTextObject *GetNext() const { return next_; }
    KVRTTextObject *GetPrevious() const { return previous_; }
    void SetNext(KVRTTextObject *next) { next_ = next; }
    void SetPrevious(KVRTTextObject *previous) { previous_ = previous; }
    const KVString &GetText() const { return text_; }
    const KVStylizedText &GetStylizedText() const { return run_; }
    // Character count of the text.
    uint32_t GetLength() const { return text_.GetCharacterCount(); }

private:
    KVRTTextObject *next_ = nullptr;
    KVRTTextObject *previous_ = nullptr;
    KVStylizedText run_;
    KVString text_;
};

class KVRTTextObjectList {
public:
    // first and last entry := entry (may be null); the concatenated text
    // stays empty until CreateBaseString or an append.
    explicit KVRTTextObjectList(KVRTTextObject *entry = nullptr);
    ~KVRTTextObjectList() { DeleteAll(); }
    KVRTTextObjectList(const KVRTTextObjectList &) = delete;
    KVRTTextObjectList &operator=(const KVRTTextObjectList &) = delete;

    void AppendObject(const KVStylizedText &run, const KVString &text);
    void AppendObject(KVRTTextObject *entry);
    void PrependObject(const KVStylizedText &run, const KVString &text);
    void PrependObject(KVRTTextObject *entry, const KVString &text);
    void CreateBaseString();
    uint32_t GetLength() const { return text_.GetCharacterCount(); }
    const KVString &GetText() const { return text_; }

    KVRTTextObject *GetFirst() const { return first_; }
    KVRTTextObject *GetLast() const { return last_; }
    KVRTTextObject *GetCurrent() const { return current_; }
    uint32_t GetCurrentObjectOffset() const { return currentOffset_; }
    // The entry holding the character at offset becomes current (an offset
    // on a boundary belongs to the later entry); past the end the current
    // entry stays.
    KVRTTextObject *GetCurrent(uint32_t offset);
    void Increment();
    void Decrement();

    // Forward from offset: 0 and offset at the match, or KVWARN_NOT_FOUND.
    // The character is searched as the one-character string made from it.
    KVSTATUS FindCharacter(const KVChar &character, uint32_t &offset) const;
    KVSTATUS FindCharacter(const KVString &character, uint32_t &offset) const;
    KVSTATUS FindString(const KVString &text, uint32_t &offset) const;
    // From offset backwards: 0 and offset at the match, or KVWARN_NOT_FOUND
    // with offset 0. An offset at or past the end throws
    // KVERR_INVALID_PARAMETER.
    KVSTATUS FindCharacterPrevious(const KVChar &character, uint32_t &offset) const;
    KVSTATUS FindCharacterPrevious(const KVString &character, uint32_t &offset) const;
    // Whether the text stands exactly at offset (offset never changes).
    KVSTATUS FindStringPrevious(const KVString &text, uint32_t &offset) const;
    // Keep only the entries holding the last (first) keep characters;
    // offset := new length - keep (0 when the list holds fewer).
    void UpdateNext(uint32_t keep, uint32_t &offset);
    void UpdatePrevious(uint32_t keep, uint32_t &offset);
    void DeleteFirst();
    void DeleteLast();
    void DeleteAll();

private:
    KVString text_;
    uint32_t currentOffset_ = 0;
    KVRTTextObject *current_ = nullptr;
    KVRTTextObject *first_ = nullptr;
    KVRTTextObject *last_ = nullptr;
};

#endif
