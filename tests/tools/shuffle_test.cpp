#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../testboard.h"
#include "board/random.h"
#include "tools/shuffle.h"
#include "toolstest.h"

namespace {

using Shuffle = ScratchDir;

// Files fout/fo<k>.dat for k in [from, to): file k holds `per` records with head word 0 equal
// to 100 * k + i, so every record tells where it came from.
void makefiles(int from, int to, int per, RecordFile f = {}) {
    for (int k = from; k < to; ++k) {
        f.heads.clear();
        for (int i = 0; i < per; ++i) f.heads.push_back({100 * k + i, k, -i});
        writerecords("fout/fo" + std::to_string(k) + ".dat", f);
    }
}

std::vector<std::string> allrecords(int from, int to) {
    std::vector<std::string> v;
    for (int k = from; k < to; ++k)
        if (exists("fout/fo" + std::to_string(k) + ".dat")) {
            const ReadBack r = readrecords("fout/fo" + std::to_string(k) + ".dat", true);
            v.insert(v.end(), r.records.begin(), r.records.end());
        }
    return v;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

int shuffled(int a, int b) {
    logprint("--- shuffle");
    return FOshuffle(a, b, "fo-total.dat");
}

TEST_F(Shuffle, OutputHoldsTheSameRecordsInANewOrder) {
    makefiles(3, 7, 10, {6100, 2, 5, {}, {}});
    const std::vector<std::string> input = allrecords(3, 7);
    const std::vector<char> before = readbytes("fout/fo4.dat");
    ASSERT_EQ(shuffled(3, 7), 0);
    const ReadBack out = readrecords("fo-total.dat");
    EXPECT_EQ(std::vector<int32_t>(out.header, out.header + 4),
              (std::vector<int32_t>{FO_MAGIC, 6100, 2, 5}));
    EXPECT_EQ(sorted(out.records), sorted(input));
    EXPECT_NE(out.records, input);
    EXPECT_EQ(statustext(), "record number=40");
    const std::vector<std::string> log = logsince("--- shuffle");
    EXPECT_EQ(log.front(), "shuffle start");
    EXPECT_EQ(log[1], "record 0 write");
    EXPECT_EQ(log.back(), "=== success end ===");
    EXPECT_EQ(readbytes("fout/fo4.dat"), before); // inputs are never changed
    EXPECT_EQ(fo.outheader.reserved, 5);          // the next import takes word 3 from here
}

// The order is the one the random source dictates: 100 passes of m swaps of entry i with
// entry (r >> 1) mod m, replayed here with the reference generator.
TEST_F(Shuffle, OrderFollowsTheRandomSource) {
    makefiles(0, 3, 7);
    std::vector<std::string> want = allrecords(0, 3);
    seedrand(2024);
    ASSERT_EQ(shuffled(0, 3), 0);
    std::mt19937 ref(2024);
    for (int pass = 0; pass < 100; ++pass)
        for (size_t i = 0; i < want.size(); ++i)
            std::swap(want[i], want[(ref() >> 1) % want.size()]);
    EXPECT_EQ(readrecords("fo-total.dat").records, want);
}

// The failure results, each with its log line and no output file.
TEST_F(Shuffle, FailuresLeaveNoOutput) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int a, b;
        int result;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"empty range", [] { makefiles(0, 3, 2); }, 3, 3, 1, "file range 0 error"},
        {"reversed range", [] { makefiles(0, 3, 2); }, 3, 1, 1, "file range 0 error"},
        {"header mismatch",
         [] {
             makefiles(0, 3, 2);
             makefiles(2, 3, 2, {6100, 3, 0, {}, {}});
         },
         0, 3, 2, "file header mismatch"},
        {"word 3 differs",
         [] {
             makefiles(0, 3, 2);
             makefiles(1, 2, 2, {6100, 2, 1, {}, {}});
         },
         0, 3, 2, "file header mismatch"},
        {"reference planes above 100",
         [] {
             makefiles(0, 2, 0, {6100, 101, 0, {}, {}});
         },
         0, 2, 2, "*** fout/fo0.dat: planes=101, not 0..100"},
        {"negative reference planes",
         [] {
             makefiles(0, 2, 0, {6100, -4, 0, {}, {}});
         },
         0, 2, 2, "*** fout/fo0.dat: planes=-4, not 0..100"},
        // Files elsewhere: the range is no wider than what exists, but none of it is there.
        {"no file in the range", [] { makefiles(5, 8, 1); }, 0, 3, 1,
         "*** no record file in the range"},
        // A range wider than the folder's record files is refused at once, not logged through.
        {"range wider than the files", [] { makefiles(0, 3, 2); }, 0, 200000, 1,
         "*** 200000 files in the range 0..199999, but fout/ holds 3 record files"},
        {"no input folder", [] {}, 0, 1, 1,
         "*** 1 files in the range 0..0, but fout/ holds 0 record files"},
        {"too many records",
         [] {
             makefiles(0, 3, 2);
             FOrecordlimit = 5;
         },
         0, 3, 4, "too many record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("fout");
        FOrecordlimit = FO_RECORDLIMIT;
        c.setup();
        EXPECT_EQ(shuffled(c.a, c.b), c.result);
        EXPECT_EQ(logsince("--- shuffle").back(), c.line);
        EXPECT_FALSE(exists("fo-total.dat"));
    }
    FOrecordlimit = FO_RECORDLIMIT;
}

TEST_F(Shuffle, OutputThatCannotBeCreated) {
    makefiles(0, 2, 3);
    logprint("--- shuffle");
    EXPECT_EQ(FOshuffle(0, 2, "no-such-dir/out.dat"), 5);
    EXPECT_EQ(logsince("--- shuffle").back(), "output file open error");
}

// Skipped and cut files: the good records of the range still arrive, and the reference is
// the first file that could be read.
TEST_F(Shuffle, BadFilesAreSkippedOrCut) {
    makefiles(10, 16, 3, {6100, 1, 0, {}, {}});
    writetext("fout/fo10.dat", "short");                                      // missing its header
    makefiles(12, 13, 3, {6005, 1, 0, {}, {}});                               // another type merges
    writerecords("fout/fo13.dat", {6100, 1, 0, {{1300}, {1301}}, "abcdefg"}); // cut inside a record
    std::filesystem::remove("fout/fo14.dat");
    makefiles(20, 21, 1); // outside the range: the folder holds as many files as it is wide
    const std::vector<std::string> input = allrecords(11, 16);
    ASSERT_EQ(shuffled(10, 16), 0);
    const std::vector<std::string> log = logsince("--- shuffle");
    EXPECT_EQ(log[0], "read fout/fo10.dat");
    EXPECT_EQ(log[1], "error fout/fo10.dat");
    EXPECT_EQ(log[2], "read error");
    EXPECT_EQ(log[3], "error fout/fo14.dat");
    const ReadBack out = readrecords("fo-total.dat");
    EXPECT_EQ(out.header[1], 6100); // the reference is fo11
    EXPECT_EQ(sorted(out.records), sorted(input));
    EXPECT_EQ(out.records.size(), 3u + 3 + 2 + 3);
}

TEST_F(Shuffle, WriteProgressEveryTenThousand) {
    makefiles(0, 1, 25000, {6100, 0, 0, {}, {}});
    ASSERT_EQ(shuffled(0, 1), 0);
    std::vector<std::string> writes;
    for (const std::string& l : logsince("--- shuffle"))
        if (l.rfind("record ", 0) == 0) writes.push_back(l);
    EXPECT_EQ(writes, (std::vector<std::string>{"record 0 write", "record 10000 write",
                                                "record 20000 write"}));
    EXPECT_EQ(readrecords("fo-total.dat").records.size(), 25000u);
}

// The split of 0..10: files 0..4 shuffled first, then 5..10 appended, the part file gone.
TEST_F(Shuffle, SplitInTwoHalves) {
    makefiles(0, 11, 4);
    logprint("--- split");
    FOshuffleSplitRange(0, 11);
    const std::vector<std::string> log = logsince("--- split");
    EXPECT_EQ(log[0], "No0 0 5");
    EXPECT_EQ(log[1], "No1 5 11");
    EXPECT_EQ(std::count(log.begin(), log.end(), "=== success end ==="), 2);
    EXPECT_EQ(log[log.size() - 3], "concatenation files");
    EXPECT_EQ(log[log.size() - 2], "fo1.dat concatenating");
    EXPECT_EQ(log.back(), "=== 2分割 shuffle success ===");
    const ReadBack out = readrecords("fo-total.dat");
    ASSERT_EQ(out.records.size(), 44u);
    std::vector<std::string> first(out.records.begin(), out.records.begin() + 20);
    std::vector<std::string> second(out.records.begin() + 20, out.records.end());
    EXPECT_EQ(sorted(first), sorted(allrecords(0, 5)));
    EXPECT_EQ(sorted(second), sorted(allrecords(5, 11)));
    EXPECT_FALSE(exists("fo1.dat"));
}

TEST_F(Shuffle, SplitOfFewFilesIsOnePiece) {
    makefiles(0, 9, 2);
    logprint("--- split");
    FOshuffleSplitRange(0, 9);
    const std::vector<std::string> log = logsince("--- split");
    EXPECT_EQ(log[0], "read fout/fo0.dat");
    EXPECT_EQ(log.back(), "=== success end ===");
    EXPECT_EQ(sorted(readrecords("fo-total.dat").records), sorted(allrecords(0, 9)));
}

// A failed part leaves no output: an earlier output stays as it was, and no part's file stays.
TEST_F(Shuffle, SplitStopsAtAFailedPart) {
    makefiles(0, 11, 2);
    makefiles(8, 9, 2, {6100, 5, 0, {}, {}});
    writetext("fo-total.dat", "an earlier output");
    logprint("--- split");
    FOshuffleSplitRange(0, 11);
    const std::vector<std::string> log = logsince("--- split");
    EXPECT_EQ(log[log.size() - 2], "file header mismatch");
    EXPECT_EQ(log.back(), "*** error");
    EXPECT_EQ(readtext("fo-total.dat"), "an earlier output");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The split's part files have names of their own: a user's "fo1.dat" in the folder is neither
// overwritten nor removed.
TEST_F(Shuffle, SplitLeavesTheFolderAlone) {
    makefiles(0, 11, 2);
    writetext("fo1.dat", "mine");
    FOshuffleSplitRange(0, 11);
    EXPECT_EQ(readtext("fo1.dat"), "mine");
    EXPECT_EQ(readrecords("fo-total.dat").records.size(), 22u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A write that fails (the disk full: here the process's file-size limit) leaves no cut output,
// and an earlier output stands.
TEST_F(Shuffle, FailedWriteLeavesNoCutOutput) {
    makefiles(0, 3, 20, {6100, 6, 0, {}, {}}); // 396-byte records
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier output" : "no earlier output");
        if (earlier) writetext("fo-total.dat", "an earlier output");
        int result;
        {
            FileSizeLimit limit(4000); // the header and ten records
            result = shuffled(0, 3);
        }
        EXPECT_EQ(result, 6);
        EXPECT_EQ(logsince("--- shuffle").back(), "file write error");
        EXPECT_EQ(exists("fo-total.dat"), earlier);
        if (earlier) {
            EXPECT_EQ(readtext("fo-total.dat"), "an earlier output");
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

// The command's questions: which answers lead where, and the range box keeping its value.
TEST_F(Shuffle, CommandQuestions) {
    makefiles(0, 11, 1);
    struct Case {
        const char* name;
        std::deque<bool> yesno;
        std::deque<const char*> inputs;
        std::vector<std::string> asked;
        bool output;
    };
    const std::vector<Case> cases = {
        {"one piece",
         {true},
         {"0", "11"},
         {"? 一括シャフルにしますか？", "開始番号=", "終了+1=0"},
         true},
        {"split",
         {false, true},
         {"0", "11"},
         {"? 一括シャフルにしますか？", "? 5分割シャフルにしますか？", "開始番号=", "終了+1=0"},
         true},
        {"neither",
         {false, false},
         {},
         {"? 一括シャフルにしますか？", "? 5分割シャフルにしますか？"},
         false},
        {"Esc at the first number",
         {true},
         {nullptr},
         {"? 一括シャフルにしますか？", "開始番号="},
         false},
        {"Esc at the second number",
         {true},
         {"0", nullptr},
         {"? 一括シャフルにしますか？", "開始番号=", "終了+1=0"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("fo-total.dat");
        ScriptedDialogs d;
        d.yesno = c.yesno;
        d.inputs = c.inputs;
        FOshufflecommand();
        EXPECT_EQ(d.asked, c.asked);
        EXPECT_EQ(exists("fo-total.dat"), c.output);
        if (c.output) {
            EXPECT_EQ(readrecords("fo-total.dat").records.size(), 11u);
        }
    }
}

} // namespace
