/*
 * Tests saving a search tree to a hash file and loading it back as a book. A fixture grows a small
 * tree from the start position; tests set visit counts by hand to choose which nodes are saved,
 * write the file, and then load it whole, cut or altered. The file is 1600 bytes of key tables
 * followed by records of 1560 bytes, and the offsets below build on that. Outcomes are read from
 * the last log line, the record count and the key tables. Tree, book and keys are global, so each
 * test starts by clearing the tree and the book.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "report/report.h"
#include "search/hashfile.h"
#include "searchtest.h"
#include "testfiles.h"

namespace {

// The directory is made on the first call and shared by all tests of the run, so a name used twice
// means the same file. An empty name gives the directory itself with a slash at the end.
std::string tmpfile(const char* name) {
    static std::string dir = [] {
        char t[] = "/tmp/kelmo-hash-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

// Cuts the final "\r\n" and returns what follows the one before it: "a\r\nb\r\n" becomes "a\r\nb"
// and gives "b". The log must hold at least one line, or the size would wrap below zero.
std::string lastlog() {
    std::string t = logtext();
    t.resize(t.size() - 2);
    return t.substr(t.rfind("\r\n") == std::string::npos ? 0 : t.rfind("\r\n") + 2);
}

class HashFile : public ::testing::Test {
  protected:
    void SetUp() override {
        startsearch();
        MCclear();
        bookclear();
        MCroot.moveno = 20;
    }
    // A tree of a few nodes, with the visits set by hand.
    std::vector<MCnode*> grow() {
        Board b;
        startposition(b);
        std::vector<MCnode*> out;
        // The lookup creates the node when the position is new. The tree owns it, so these
        // pointers hold only until the tree is cleared.
        out.push_back(*MClookup(b, BLACK, 0));
        // Entry i + 1 is the position after the root's child i, with white to move. The start
        // position has four moves, hence five nodes in all.
        for (int i = 0; i < out[0]->nchildren; ++i) {
            Board c = b;
            putstone(c, BLACK, out[0]->children[i].pos);
            out.push_back(*MClookup(c, WHITE, 1));
        }
        return out;
    }
    std::vector<char> bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }
    void write(const std::string& path, const std::vector<char>& v) {
        // The temporary stream closes here, so the file is complete before a load opens it.
        std::ofstream(path, std::ios::binary).write(v.data(), v.size());
    }
};

TEST_F(HashFile, SaveAndLoadRoundTrip) {
    std::vector<MCnode*> nodes = grow();
    ASSERT_EQ(nodes.size(), 5u);
    // Just above the threshold of 20000, while the next node sits exactly on it: together they pin
    // the comparison as strictly greater.
    nodes[0]->visits = 20001;
    // Distinct values, so that fields swapped on the way to the file or back would show. The
    // position must stay the real one.
    nodes[0]->children[0] = {1234.5, 0.61f, 2024, nodes[0]->children[0].pos, 0.3f, 1};
    nodes[0]->children[1].count = -100;
    nodes[0]->children[1].value = -10.0f;
    nodes[1]->visits = 20000; // not above the threshold: not saved
    nodes[2]->visits = 30000;
    const uint64_t kb = keyBlack[5], kw = keyWhite[77];
    const std::string path = tmpfile("round.hash");
    hashsave(path);
    EXPECT_EQ(lastlog(), "=== success");
    // Two records passed the threshold: 1600 + 3120 = 4720 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 1600u + 2 * 1560u);

    keyBlack[5] = 1; // the load brings the file's key tables back
    keyWhite[77] = 2;
    hashload(path);
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(keyBlack[5], kb);
    EXPECT_EQ(keyWhite[77], kw);
    // A record takes 1568 bytes in memory, 8 more than in the file.
    EXPECT_EQ(getblksize.load(), 2 * 1568);
    EXPECT_EQ(blkcount.load(), 2);
    for (MCnode* n : {nodes[0], nodes[2]}) {
        const bookrec* r = MCfind(bookhash, n->key);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->visits, n->visits);
        ASSERT_EQ(r->nchildren, n->nchildren);
        // Goes over all 64 slots, not just those in use, because the unused ones must come back
        // with position 0.
        for (int j = 0; j < 64; ++j) {
            if (j >= n->nchildren) {
                EXPECT_EQ(r->child[j].pos, 0);
                continue;
            }
            EXPECT_EQ(r->child[j].total, n->children[j].total);
            EXPECT_EQ(r->child[j].value, n->children[j].value);
            EXPECT_EQ(r->child[j].count, n->children[j].count);
            EXPECT_EQ(r->child[j].pos, n->children[j].pos);
            EXPECT_EQ(r->child[j].reserved, 0);
        }
    }
    EXPECT_EQ(MCfind(bookhash, nodes[1]->key), nullptr);
    const bookrec* r0 = MCfind(bookhash, nodes[0]->key);
    EXPECT_EQ(r0->child[1].count, -100);
    EXPECT_EQ(r0->child[1].value, -10.0f);
}

TEST_F(HashFile, ShortTruncatedAndBadFiles) {
    std::vector<MCnode*> nodes = grow();
    for (MCnode* n : nodes) n->visits = 25000;
    const std::string path = tmpfile("five.hash");
    hashsave(path);
    std::vector<char> full = bytes(path);
    ASSERT_EQ(full.size(), 1600u + 5 * 1560u);

    // Key tables alone: an empty book with the file's keys.
    write(tmpfile("keys.hash"), std::vector<char>(full.begin(), full.begin() + 1600));
    // Spoils an entry, so that the check below shows that the file's tables were really loaded.
    keyBlack[0] = 9;
    hashload(tmpfile("keys.hash"));
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(blkcount.load(), 0);
    EXPECT_NE(keyBlack[0], 9u);

    // A trailing partial record is ignored.
    write(tmpfile("cut.hash"), std::vector<char>(full.begin(), full.end() - 100));
    hashload(tmpfile("cut.hash"));
    EXPECT_EQ(lastlog(), "=== success");
    // Cutting 100 bytes leaves four whole records and 1460 bytes of the fifth.
    EXPECT_EQ(blkcount.load(), 4);

    // A key twice: what came before stays, the rest is not read.
    std::vector<char> dup(full.begin(), full.begin() + 1600 + 2 * 1560);
    // The order becomes records 0, 1, 0, 2, 3, 4: the third is the repeat, so two stay linked and
    // the last three are not reached.
    dup.insert(dup.end(), full.begin() + 1600, full.begin() + 1600 + 1560);
    dup.insert(dup.end(), full.begin() + 1600 + 2 * 1560, full.end());
    write(tmpfile("dup.hash"), dup);
    hashload(tmpfile("dup.hash"));
    EXPECT_EQ(lastlog(), "*** Multiple definition");
    EXPECT_EQ(blkcount.load(), 2);

    // nchildren outside 0..64: not linked, the load stops there.
    for (int bad : {65, -1, 1000000}) {
        std::vector<char> v = full;
        // The child count is 4 bytes at offset 16 of a record. This is the third record, at 1600 +
        // 3120 + 16 = 4736, so the two before it stay linked.
        std::memcpy(&v[1600 + 2 * 1560 + 16], &bad, 4);
        write(tmpfile("bad.hash"), v);
        hashload(tmpfile("bad.hash"));
        EXPECT_NE(lastlog().find("nchildren"), std::string::npos) << lastlog();
        EXPECT_EQ(blkcount.load(), 2) << bad;
    }

    // A second load replaces the first entirely; an unreadable path changes nothing.
    hashload(path);
    EXPECT_EQ(blkcount.load(), 5);
    // Kept to show that a failed open leaves the key tables alone as well as the book.
    const uint64_t kb = keyBlack[3];
    hashload(tmpfile("missing/none.hash"));
    EXPECT_EQ(lastlog(), "*** file open error");
    EXPECT_EQ(blkcount.load(), 5);
    EXPECT_EQ(keyBlack[3], kb);
    hashsave(tmpfile("missing/none.hash"));
    EXPECT_EQ(lastlog(), "*** file open error");
}

// A write that fails (the disk full: here the process's file-size limit) is an error, never a
// success, whether it fails on the key tables (no node saved) or on the records; and an earlier
// file stays as it was.
TEST_F(HashFile, FailedWriteIsReportedAsSuch) {
    std::vector<MCnode*> nodes = grow();
    const std::string path = tmpfile("full.hash");
    for (bool records : {false, true}) {
        SCOPED_TRACE(records ? "records" : "key tables");
        write(path, {'o', 'l', 'd'});
        // With no visits the file would be the key tables alone, 1600 bytes, and the limit of 1000
        // stops it there. With records the limit is 3260: the tables and one record fit, and the
        // second breaks off after 100 bytes.
        for (MCnode* n : nodes) n->visits = records ? 30000 : 0;
        // Marks where this save begins in the log, so that a success line from an earlier save is
        // not taken for its own.
        logprint("---- save");
        {
            FileSizeLimit limit(records ? 1600 + 1560 + 100 : 1000);
            hashsave(path);
        }
        EXPECT_EQ(lastlog(), "*** file write error");
        EXPECT_EQ(logtext().find("=== success", logtext().rfind("---- save")), std::string::npos);
        EXPECT_EQ(bytes(path), (std::vector<char>{'o', 'l', 'd'}));
    }
    // The name without its last slash is the shared directory; a failed save may leave no
    // temporary file in it.
    for (const auto& e :
         std::filesystem::directory_iterator(tmpfile("").substr(0, tmpfile("").size() - 1)))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Key tables under which positions would share keys are refused whole: the key tables and the
// book stay as they were. An unused (wall) entry may be anything.
TEST_F(HashFile, UnusableKeyTablesAreRefused) {
    std::vector<MCnode*> nodes = grow();
    for (MCnode* n : nodes) n->visits = 25000;
    const std::string path = tmpfile("good.hash");
    hashsave(path);
    ASSERT_TRUE(hashload(path));
    const std::vector<char> good = bytes(path);
    // A change is applied to a copy of the good file, and loads says whether the result must still
    // be accepted.
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> change;
        bool loads;
    };
    // The black table fills the first 800 bytes and the white one the next 800, so white's entry
    // 44 starts at 800 + 352 = 1152.
    auto entry = [](std::vector<char>& v, bool white, int p, uint64_t x) {
        std::memcpy(&v[(white ? 800 : 0) + 8 * p], &x, 8);
    };
    // With A1 at 10 and D3 at 31 a row takes nine entries, so 9, 18 and 27 lie in the wall column
    // and may be zero or equal. White's entry 0 is no square either, but it is in use, so a repeat
    // there is refused.
    const std::vector<Case> cases = {
        {"all zero", [](std::vector<char>& v) { v.assign(1600, 0); }, false},
        {"all equal",
         [&](std::vector<char>& v) {
             for (int p = 0; p < 100; ++p) entry(v, false, p, 77), entry(v, true, p, 77);
         },
         false},
        {"one square's zero", [&](std::vector<char>& v) { entry(v, true, 44, 0); }, false},
        {"the side to move's repeated",
         [&](std::vector<char>& v) {
             uint64_t x;
             std::memcpy(&x, &v[8 * 31], 8);
             entry(v, true, 0, x);
         },
         false},
        {"a wall's zero", [&](std::vector<char>& v) { entry(v, false, 9, 0); }, true},
        {"walls equal",
         [&](std::vector<char>& v) { entry(v, false, 18, 5), entry(v, true, 27, 5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads the good file again each time, so that a case does not start from what the one
        // before it loaded.
        ASSERT_TRUE(hashload(path));
        // Copies of the tables in use, compared byte by byte after a refusal.
        uint64_t kb[100], kw[100];
        std::memcpy(kb, keyBlack, sizeof kb);
        std::memcpy(kw, keyWhite, sizeof kw);
        std::vector<char> v = good;
        c.change(v);
        write(tmpfile("changed.hash"), v);
        EXPECT_EQ(hashload(tmpfile("changed.hash")), c.loads);
        if (c.loads) {
            EXPECT_EQ(lastlog(), "=== success");
            continue;
        }
        EXPECT_EQ(lastlog(),
                  "*** unusable key tables: an entry is zero or repeated; the book is unchanged");
        EXPECT_EQ(std::memcmp(kb, keyBlack, sizeof kb), 0);
        EXPECT_EQ(std::memcmp(kw, keyWhite, sizeof kw), 0);
        EXPECT_EQ(blkcount.load(), 5);
        EXPECT_NE(MCfind(bookhash, nodes[0]->key), nullptr);
    }
}

// Only a regular file is read: a FIFO would hold the window (or a GTP session) for ever.
TEST_F(HashFile, OnlyARegularFileLoads) {
    const std::string fifo = tmpfile("fifo.hash");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(hashload(fifo));
    EXPECT_EQ(lastlog(), "*** file open error");
    // The empty name gives the directory, which exists but is no regular file.
    EXPECT_FALSE(hashload(tmpfile("")));
    EXPECT_EQ(lastlog(), "*** file open error");
}

// A book loaded from a file answers the search in its position.
TEST_F(HashFile, LoadedBookAnswersTheSearch) {
    std::vector<MCnode*> nodes = grow();
    nodes[0]->visits = 10000; // not saved (<= 20000)
    nodes[1]->visits = 20001;
    // The book draws among moves by their counts, so this gives the first move the weight.
    nodes[1]->children[0].count = 9;
    const std::string path = tmpfile("book.hash");
    hashsave(path);
    hashload(path);
    Board b;
    startposition(b);
    // Plays the root's first move, which leads to the position of nodes[1], the record that was
    // saved.
    putstone(b, BLACK, nodes[0]->children[0].pos);
    // Reset so that a count still at 0 afterwards proves that no playout ran. The move number is 2
    // because at move 1 the opening rule answers 31 whatever the book holds.
    MCcount = 0;
    EXPECT_EQ(MCsearch(SearchRoot{b, WHITE, 2}), nodes[1]->children[0].pos);
    EXPECT_EQ(MCcount.load(), 0);
}

} // namespace
