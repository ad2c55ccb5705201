/*
 * Feeds show_progress a row of byte counts for one entry size and mode, and compares what it
 * displays, with backspaces made visible. Sizes below 2 GiB give percentages, larger ones plain
 * counts. The mode and progress_total have to be set before the first call.
 */
#include "report/progress.h"

#include <gtest/gtest.h>

#include "decode/decode_fixture.h"

using ProgressTest = EntryFixture;

namespace {
// The display with each backspace run shown as '|'.
std::string readable(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\b') {
            out += s[i];
            continue;
        }
        while (i + 1 < s.size() && s[i + 1] == '\b') ++i;
        // The loop above stops on the last backspace of the run, and the outer loop steps past it.
        // The length of a run is lost, so these tests do not check it.
        out += '|';
    }
    return out;
}
}  // namespace

TEST_F(ProgressTest, ShowsPercentagesEveryStepAndCountsForHugeEntries) {
    struct Case {
        const char* name;
        int mode;
        uint64_t total;
        std::vector<uint64_t> calls;
        const char* shown;
    };
    // The figures agree with thousandths rounded first and then cut to percent: 3996 of 10000
    // gives 400 and 40%, 26624 of 30000 gives 887 and 88%.
    const Case cases[] = {
        {"10,000 bytes: 0% then 100%", 0, 10000, {0, 10000}, "     |   0%| 100%|"},
        {"30,000 bytes: 88% stays", 0, 30000, {0, 26624, 30000}, "     |   0%|  88%|"},
        {"size 0: 0% twice", 0, 0, {0, 0}, "     |   0%|     |   0%|"},
        {"stored: 40% after the first piece",
         0,
         10000,
         {0, 3996, 10000, 10000},
         "     |   0%|  40%|"},
        {"mode 1: nothing", 1, 10000, {0, 10000}, ""},
        {"mode 2: nothing for a percentage", 2, 10000, {0, 10000}, ""},
        {"2 GiB and more: counts, also in mode 2",
         2,
         0xC0000000,
         {0, 26624, 0xC0000000},
         "          |         0|     26624|3221225472|"},
        {"4 GiB and more: counts in full, past 32 bits",
         0,
         5ull << 30,
         {0, 26624, (4ull << 30) + 5, 5ull << 30},
         "          |         0|     26624|4294967301|5368709120|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_settings.progress_mode = int16_t(c.mode);
        progress_total = c.total;
        // Messages pile up over the rows, so only the text behind this point belongs to the
        // current one.
        std::size_t seen = messages().size();
        for (uint64_t done : c.calls) show_progress(done);
        EXPECT_EQ(c.shown, readable(messages().substr(seen)));
    }
}
