// kelmo-records as a whole: the games it refuses and says so, the folders and files it cannot
// read, and the set of record files it replaces together or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../testfiles.h"
#include "tools/gamerecords.h"
#include "toolstest.h"
#include "visitsgame.h"

namespace {

const std::string RECORDS = KELMO_RECORDS_PROGRAM;

std::string datagame(const std::string& name) {
    return readtext(std::string(KELMO_TEST_DATA) + "/games/" + name);
}

// The first n lines of a game record: its moves without the result line.
std::string firstlines(const std::string& text, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// The record files the program writes for these games, from gamerecords itself.
std::string expected(const std::vector<std::string>& games, bool value) {
    std::string policy, records, what;
    GameRecordCounts counts;
    for (const std::string& name : games) {
        const std::string text = datagame(name);
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        KifGame g;
        EXPECT_TRUE(FOreadKif(f, g));
        std::fclose(f);
        EXPECT_TRUE(gamerecords(g, 0, 0, policy, records, counts, what)) << what;
    }
    std::string header(16, '\0');
    const int32_t words[4] = {FO_MAGIC, value ? VALUE_RECORD_TYPE : POLICY_RECORD_TYPE, 6, 0};
    std::memcpy(header.data(), words, 16);
    return header + (value ? records : policy);
}

// g0.kif as self-play writes it: with visit counts, random, drawn and the solver's moves.
std::string selfplaytext() {
    const std::string text = datagame("g0.kif");
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    KifGame g;
    EXPECT_TRUE(FOreadKif(f, g));
    std::fclose(f);
    std::vector<ExpectedVisits> records;
    long left = 0;
    return selfplaygame(g, records, left);
}

// The visit file the program writes for these game texts, from gamerecords itself.
std::string expectedvisits(const std::vector<std::string>& texts) {
    std::string policy, value, visits, what;
    GameRecordCounts counts;
    for (const std::string& text : texts) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        KifGame g;
        EXPECT_TRUE(FOreadKif(f, g));
        std::fclose(f);
        EXPECT_TRUE(gamerecords(g, 0, 0, policy, value, &visits, counts, what)) << what;
    }
    std::string header(16, '\0');
    const int32_t words[4] = {FO_MAGIC, VISITS_RECORD_TYPE, VISITS_PLANES, 0};
    std::memcpy(header.data(), words, 16);
    return header + visits;
}

class RecordsProgram : public ScratchDir {};

// Every refused game is named with the reason, and the others are written: no move number or
// result line, however wild, ends the program or labels a position wrongly.
TEST_F(RecordsProgram, EachRefusedGameIsNamedWithItsReason) {
    const std::string g1 = datagame("g1.kif");
    const struct {
        const char* file;
        std::string text;
        const char* why;
    } cases[] = {
        {"offboard.kif", "31\n2147483647\nR+1\n", "move 2 (2147483647) is illegal"},
        {"wall.kif", "31\n100\nR+1\n", "move 2 (100) is illegal"},
        {"noresult.kif", firstlines(g1, 20), "no result line"},
        {"hugeresult.kif", firstlines(g1, 20) + "R-99999999999\n",
         "the result R-2147483648 is beyond the board's 64 squares"},
        {"beyond.kif", firstlines(g1, 62) + "R-1000\n",
         "the result R-1000 is beyond the board's 64 squares"},
        {"counts.kif", "51 visits 51:9 31:1 39:1\n" + g1.substr(g1.find('\n') + 1),
         "move 1 (51): the legal move 59 has no visit count"},
    };
    writetext("g/good.kif", datagame("g0.kif"));
    for (const auto& c : cases) writetext(std::string("g/") + c.file, c.text);
    const ProgramRun r = runprogram({RECORDS, "--exact-from", "0", "out", "g"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 games (6 refused)"), std::string::npos) << r.out;
    for (const auto& c : cases)
        EXPECT_NE(r.err.find(std::string("g/") + c.file + ": " + c.why + "; the game is left out"),
                  std::string::npos)
            << c.file << ": " << r.err;
    EXPECT_EQ(readtext("out-policy.dat"), expected({"g0.kif"}, false));
    EXPECT_EQ(readtext("out-value.dat"), expected({"g0.kif"}, true));
}

// With --visits the visit records of the annotated games go to OUT-visits.dat beside a pair
// that is the same as without the counts; a run without --visits leaves that file alone.
TEST_F(RecordsProgram, VisitRecordsBesideThePair) {
    const std::string selfplay = selfplaytext();
    writetext("g/a.kif", selfplay);
    writetext("g/b.kif", datagame("g1.kif"));
    const ProgramRun r = runprogram({RECORDS, "--visits", "--exact-from", "0", "out", "g"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 games (0 refused)"), std::string::npos) << r.out;
    const std::string visits = readtext("out-visits.dat");
    EXPECT_EQ(visits, expectedvisits({selfplay, datagame("g1.kif")}));
    EXPECT_GT(visits.size(), 16u + 10 * (12 + 8 * 64));
    EXPECT_EQ(readtext("out-policy.dat"), expected({"g0.kif", "g1.kif"}, false));
    EXPECT_EQ(readtext("out-value.dat"), expected({"g0.kif", "g1.kif"}, true));

    writetext("h/c.kif", datagame("g2.kif"));
    const ProgramRun plain = runprogram({RECORDS, "--exact-from", "0", "out", "h"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("visit records"), std::string::npos) << plain.out;
    EXPECT_EQ(readtext("out-policy.dat"), expected({"g2.kif"}, false));
    EXPECT_EQ(readtext("out-visits.dat"), visits);

    const ProgramRun usage = runprogram({RECORDS, "--visits"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("without it an existing OUT-visits.dat is left as it was"),
              std::string::npos)
        << usage.err;
}

// A folder that cannot be listed, or a *.kif that is a loop of symbolic links, is named; the
// walk goes on past it, the records of every other game are written, and the exit status says
// that something was left unread.
TEST_F(RecordsProgram, WhatCannotBeReadIsNamedAndTheRestIsWritten) {
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        void (*spoil)();
        const char* says;
    } cases[] = {
        {"a loop of symbolic links named *.kif",
         [] { std::filesystem::create_symlink("loop.kif", "g/m/loop.kif"); },
         "kelmo-records: g/m/loop.kif: Too many levels of symbolic links"},
        {"a folder that cannot be read",
         [] {
             writetext("g/m/locked/b.kif", datagame("g1.kif"));
             chmod("g/m/locked", 0);
         },
         "kelmo-records: g/m/locked: Permission denied"},
    };
    // As root the program runs as nobody, for whom the locked folder is locked too. The build
    // folder may lie under one that only root may enter (a home folder), so nobody runs a copy
    // in the scratch folder.
    std::string program = RECORDS;
    if (root) {
        chmod(".", 0777);
        std::filesystem::copy_file(RECORDS, "kelmo-records");
        program = std::filesystem::absolute("kelmo-records").string();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writetext("g/a.kif", datagame("g0.kif"));
        writetext("g/m/c.kif", datagame("g2.kif"));
        writetext("g/z/d.kif", datagame("g3.kif"));
        c.spoil();
        const ProgramRun r = runprogram({program, "--exact-from", "0", "out", "g"}, {}, root);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kelmo-records: 1 folders or files could not be read"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("3 games (0 refused)"), std::string::npos) << r.out;
        EXPECT_EQ(readtext("out-policy.dat"), expected({"g0.kif", "g2.kif", "g3.kif"}, false));
        EXPECT_EQ(readtext("out-value.dat"), expected({"g0.kif", "g2.kif", "g3.kif"}, true));
        if (exists("g/m/locked")) chmod("g/m/locked", 0700);
        std::filesystem::remove_all("g");
    }
}

// The trainer reads OUT-policy.dat and OUT-value.dat as one pair, and OUT-visits.dat beside
// them: when any of the files cannot be written (a full disk, a folder in the way), all stay
// as they were, or stay absent; no temporary file is left.
TEST_F(RecordsProgram, TheSetIsReplacedTogetherOrNotAtAll) {
    writetext("old/g0.kif", selfplaytext()); // old visit records that the new games lack
    writetext("new/g1.kif", datagame("g1.kif"));
    writetext("new/g2.kif", datagame("g2.kif"));
    // The new policy file's size: a disk that holds it but not the larger value file.
    ASSERT_EQ(runprogram({RECORDS, "--exact-from", "0", "probe", "new"}).status, 0);
    const auto room = static_cast<rlim_t>(std::filesystem::file_size("probe-policy.dat"));
    ASSERT_LT(room, std::filesystem::file_size("probe-value.dat"));
    const struct {
        const char* name;
        bool oldset, visits;
        int fail; // 0 none, 1 the disk fills up, 2 a folder where the value file goes, 3 where
                  // the visits file goes
    } cases[] = {
        {"nothing fails", true, false, 0},
        {"nothing fails, with visits", true, true, 0},
        {"the disk fills up during the value file", true, false, 1},
        {"the disk fills up during the value file, with visits", true, true, 1},
        {"the disk fills up, no earlier pair", false, false, 1},
        {"the disk fills up, no earlier set", false, true, 1},
        {"a folder where the value file goes", true, false, 2},
        {"a folder where the value file goes, with visits", true, true, 2},
        {"a folder where the visits file goes", true, true, 3},
        {"a folder where the visits file goes, no earlier pair", false, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"out-policy.dat", "out-value.dat", "out-visits.dat"})
            std::filesystem::remove_all(f);
        if (c.oldset) {
            ASSERT_EQ(runprogram({RECORDS, "--visits", "--exact-from", "0", "out", "old"}).status,
                      0);
            ASSERT_GT(readtext("out-visits.dat").size(), 16u);
        }
        if (c.fail == 2) {
            std::filesystem::remove("out-value.dat");
            std::filesystem::create_directory("out-value.dat");
        }
        if (c.fail == 3) {
            std::filesystem::remove("out-visits.dat");
            std::filesystem::create_directory("out-visits.dat");
        }
        const std::string policy = readtext("out-policy.dat");
        const std::string value = c.fail == 2 ? "" : readtext("out-value.dat");
        const std::string visits = c.fail == 3 ? "" : readtext("out-visits.dat");
        std::vector<std::string> args{RECORDS, "--exact-from", "0", "out", "new"};
        if (c.visits) args.insert(args.begin() + 1, "--visits");
        ProgramRun r;
        if (c.fail == 1) {
            FileSizeLimit full(room);
            r = runprogram(args);
        } else {
            r = runprogram(args);
        }
        EXPECT_TRUE(leftovers().empty());
        if (c.fail == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readtext("out-policy.dat"), expected({"g1.kif", "g2.kif"}, false));
            EXPECT_EQ(readtext("out-value.dat"), expected({"g1.kif", "g2.kif"}, true));
            EXPECT_EQ(readtext("out-visits.dat"),
                      c.visits ? expectedvisits({datagame("g1.kif"), datagame("g2.kif")})
                               : visits); // left alone without --visits
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("kelmo-records: cannot write out-*.dat: "), std::string::npos)
            << r.err;
        EXPECT_EQ(exists("out-policy.dat"), c.oldset);
        EXPECT_EQ(readtext("out-policy.dat"), policy);
        if (c.fail != 2) {
            EXPECT_EQ(exists("out-value.dat"), c.oldset);
            EXPECT_EQ(readtext("out-value.dat"), value);
        }
        if (c.fail != 3) {
            EXPECT_EQ(exists("out-visits.dat"), c.oldset);
            EXPECT_EQ(readtext("out-visits.dat"), visits);
        }
    }
}

} // namespace
