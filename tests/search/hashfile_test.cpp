#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "report/report.h"
#include "search/hashfile.h"
#include "searchtest.h"

namespace {

std::string tmpfile(const char* name) {
    static std::string dir = [] {
        char t[] = "/tmp/kelmo-hash-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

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
        out.push_back(*MClookup(b, BLACK, 0));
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
        std::ofstream(path, std::ios::binary).write(v.data(), v.size());
    }
};

TEST_F(HashFile, SaveAndLoadRoundTrip) {
    std::vector<MCnode*> nodes = grow();
    ASSERT_EQ(nodes.size(), 5u);
    nodes[0]->visits = 20001;
    nodes[0]->children[0] = {1234.5, 0.61f, 2024, nodes[0]->children[0].pos, 0.3f, 1};
    nodes[0]->children[1].count = -100;
    nodes[0]->children[1].value = -10.0f;
    nodes[1]->visits = 20000; // not above the threshold: not saved
    nodes[2]->visits = 30000;
    const uint64_t kb = keyBlack[5], kw = keyWhite[77];
    const std::string path = tmpfile("round.hash");
    hashsave(path);
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(std::filesystem::file_size(path), 1600u + 2 * 1560u);

    keyBlack[5] = 1; // the load brings the file's key tables back
    keyWhite[77] = 2;
    hashload(path);
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(keyBlack[5], kb);
    EXPECT_EQ(keyWhite[77], kw);
    EXPECT_EQ(getblksize.load(), 2 * 1568);
    EXPECT_EQ(blkcount.load(), 2);
    for (MCnode* n : {nodes[0], nodes[2]}) {
        const bookrec* r = MCfind(bookhash, n->key);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->visits, n->visits);
        ASSERT_EQ(r->nchildren, n->nchildren);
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
    keyBlack[0] = 9;
    hashload(tmpfile("keys.hash"));
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(blkcount.load(), 0);
    EXPECT_NE(keyBlack[0], 9u);

    // A trailing partial record is ignored.
    write(tmpfile("cut.hash"), std::vector<char>(full.begin(), full.end() - 100));
    hashload(tmpfile("cut.hash"));
    EXPECT_EQ(lastlog(), "=== success");
    EXPECT_EQ(blkcount.load(), 4);

    // A key twice: what came before stays, the rest is not read.
    std::vector<char> dup(full.begin(), full.begin() + 1600 + 2 * 1560);
    dup.insert(dup.end(), full.begin() + 1600, full.begin() + 1600 + 1560);
    dup.insert(dup.end(), full.begin() + 1600 + 2 * 1560, full.end());
    write(tmpfile("dup.hash"), dup);
    hashload(tmpfile("dup.hash"));
    EXPECT_EQ(lastlog(), "*** Multiple definition");
    EXPECT_EQ(blkcount.load(), 2);

    // nchildren outside 0..64: not linked, the load stops there.
    for (int bad : {65, -1, 1000000}) {
        std::vector<char> v = full;
        std::memcpy(&v[1600 + 2 * 1560 + 16], &bad, 4);
        write(tmpfile("bad.hash"), v);
        hashload(tmpfile("bad.hash"));
        EXPECT_NE(lastlog().find("nchildren"), std::string::npos) << lastlog();
        EXPECT_EQ(blkcount.load(), 2) << bad;
    }

    // A second load replaces the first entirely; an unreadable path changes nothing.
    hashload(path);
    EXPECT_EQ(blkcount.load(), 5);
    const uint64_t kb = keyBlack[3];
    hashload(tmpfile("missing/none.hash"));
    EXPECT_EQ(lastlog(), "*** file open error");
    EXPECT_EQ(blkcount.load(), 5);
    EXPECT_EQ(keyBlack[3], kb);
    hashsave(tmpfile("missing/none.hash"));
    EXPECT_EQ(lastlog(), "*** file open error");
}

// A write that fails (a full disk) is an error, never a success: whether it fails on the key
// tables (no node saved) or on the records.
TEST_F(HashFile, FailedWriteIsReportedAsSuch) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::vector<MCnode*> nodes = grow();
    for (bool records : {false, true}) {
        for (MCnode* n : nodes) n->visits = records ? 30000 : 0;
        logprint("---- save");
        hashsave("/dev/full");
        EXPECT_EQ(lastlog(), "*** file write error") << records;
        EXPECT_EQ(logtext().find("=== success", logtext().rfind("---- save")), std::string::npos);
    }
}

// A book loaded from a file answers MCgametop in its position.
TEST_F(HashFile, LoadedBookAnswersTheSearch) {
    std::vector<MCnode*> nodes = grow();
    nodes[0]->visits = 10000; // not saved (<= 20000)
    nodes[1]->visits = 20001;
    nodes[1]->children[0].count = 9;
    const std::string path = tmpfile("book.hash");
    hashsave(path);
    hashload(path);
    Board b;
    startposition(b);
    putstone(b, BLACK, nodes[0]->children[0].pos);
    setposition(b, WHITE, 2);
    MCcount = 0;
    EXPECT_EQ(MCgametop(), nodes[1]->children[0].pos);
    EXPECT_EQ(MCcount.load(), 0);
}

} // namespace
