// kelmo-records as a whole: the games it refuses and says so, the folders and files it cannot
// read, and the pair of record files it replaces together or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../testfiles.h"
#include "tools/gamerecords.h"
#include "toolstest.h"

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
    };
    writetext("g/good.kif", datagame("g0.kif"));
    for (const auto& c : cases) writetext(std::string("g/") + c.file, c.text);
    const ProgramRun r = runprogram({RECORDS, "--exact-from", "0", "out", "g"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 games (5 refused)"), std::string::npos) << r.out;
    for (const auto& c : cases)
        EXPECT_NE(r.err.find(std::string("g/") + c.file + ": " + c.why + "; the game is left out"),
                  std::string::npos)
            << c.file << ": " << r.err;
    EXPECT_EQ(readtext("out-policy.dat"), expected({"g0.kif"}, false));
    EXPECT_EQ(readtext("out-value.dat"), expected({"g0.kif"}, true));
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

// The trainer reads OUT-policy.dat and OUT-value.dat as one pair: when either cannot be written
// (a full disk, a folder in the way), both files stay as they were, or stay absent; no
// temporary file is left.
TEST_F(RecordsProgram, ThePairIsReplacedTogetherOrNotAtAll) {
    writetext("old/g0.kif", datagame("g0.kif"));
    writetext("new/g1.kif", datagame("g1.kif"));
    writetext("new/g2.kif", datagame("g2.kif"));
    // The new policy file's size: a disk that holds it but not the larger value file.
    ASSERT_EQ(runprogram({RECORDS, "--exact-from", "0", "probe", "new"}).status, 0);
    const auto room = static_cast<rlim_t>(std::filesystem::file_size("probe-policy.dat"));
    ASSERT_LT(room, std::filesystem::file_size("probe-value.dat"));
    const struct {
        const char* name;
        bool oldpair;
        int fail; // 0 none, 1 the disk fills up, 2 a folder where the value file goes
    } cases[] = {
        {"nothing fails", true, 0},
        {"the disk fills up during the value file", true, 1},
        {"the disk fills up, no earlier pair", false, 1},
        {"a folder where the value file goes", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("out-policy.dat");
        std::filesystem::remove_all("out-value.dat");
        if (c.oldpair) {
            ASSERT_EQ(runprogram({RECORDS, "--exact-from", "0", "out", "old"}).status, 0);
        }
        if (c.fail == 2) {
            std::filesystem::remove("out-value.dat");
            std::filesystem::create_directory("out-value.dat");
        }
        const std::string policy = readtext("out-policy.dat");
        const std::string value = c.fail == 2 ? "" : readtext("out-value.dat");
        ProgramRun r;
        if (c.fail == 1) {
            FileSizeLimit full(room);
            r = runprogram({RECORDS, "--exact-from", "0", "out", "new"});
        } else {
            r = runprogram({RECORDS, "--exact-from", "0", "out", "new"});
        }
        EXPECT_TRUE(leftovers().empty());
        if (c.fail == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readtext("out-policy.dat"), expected({"g1.kif", "g2.kif"}, false));
            EXPECT_EQ(readtext("out-value.dat"), expected({"g1.kif", "g2.kif"}, true));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("kelmo-records: cannot write out-*.dat: "), std::string::npos)
            << r.err;
        EXPECT_EQ(exists("out-policy.dat"), c.oldpair);
        EXPECT_EQ(readtext("out-policy.dat"), policy);
        if (c.fail == 1) {
            EXPECT_EQ(exists("out-value.dat"), c.oldpair);
            EXPECT_EQ(readtext("out-value.dat"), value);
        }
    }
}

} // namespace
