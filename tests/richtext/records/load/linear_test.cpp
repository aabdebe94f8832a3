// Loading time grows with the records, not with their square: an item of
// eight times the groups loads in about eight times the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "folio/os.h"
#include "load_fixture.h"

namespace {

using loadtest::Begin;
using loadtest::End;
using loadtest::Word;
using loadtest::WordRun;

// Item values in platform memory (type word first, at most 40,960 bytes,
// records kept whole), freed with the object; free-standing rich texts
// over them.
class Values {
public:
    explicit Values(const std::vector<std::string> &records) {
        std::vector<std::string> values(1, Word(1));
        for (const std::string &record : records) {
            if (values.back().size() + record.size() > 40960)
                values.push_back(Word(1));
            values.back() += record;
        }
        for (const std::string &value : values) {
            DHANDLE handle = 0;
            EXPECT_EQ(0, OSMemAlloc(0, static_cast<DWORD>(value.size()), &handle));
            std::memcpy(OSLockObject(handle), value.data(), value.size());
            OSUnlockObject(handle);
            blocks_.push_back({handle, static_cast<uint32_t>(value.size())});
        }
    }
    ~Values() {
        for (const auto &block : blocks_)
            OSMemFree(block.first);
    }
    Values(const Values &) = delete;
    Values &operator=(const Values &) = delete;

    // The best of three loads, in seconds.
    double LoadSeconds() const {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            KVRichTextBody *body = new KVRichTextBody();
            KVRichText rt(body);
            for (size_t v = 0; v < blocks_.size(); ++v) {
                const BLOCKID value = {blocks_[v].first, 0, 0};
                if (v == 0) {
                    body->SetValueBlockID(value);
                    body->SetValueSize(blocks_[v].second);
                } else {
                    body->AddItemInfo(BLOCKID{}, value, blocks_[v].second);
                }
            }
            KVRTContainer top;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }

private:
    std::vector<std::pair<DHANDLE, uint32_t>> blocks_;
};

// Groups one after another, each a begin record, a text run and an end
// record.
std::vector<std::string> Groups(size_t count) {
    std::vector<std::string> records;
    for (size_t i = 0; i < count; ++i) {
        records.push_back(Begin());
        records.push_back(WordRun(0x0A000001, "text"));
        records.push_back(End());
    }
    return records;
}

class LinearLoadTest : public kvtest::SessionTest {};

TEST_F(LinearLoadTest, EightTimesTheGroupsLoadInAboutEightTimesTheTime) {
    const Values small(Groups(10000)), large(Groups(80000));
    // Linear: about 8; a reader that looks through every group read so far
    // for each end record: 60 and more, every time. A busy machine can
    // stretch one measurement, so the best of three rounds counts.
    double ratio = 1e9;
    for (int round = 0; round < 3 && ratio >= 30.0; ++round)
        ratio = std::min(ratio, large.LoadSeconds() / small.LoadSeconds());
    EXPECT_LT(ratio, 30.0);
}

} // namespace
