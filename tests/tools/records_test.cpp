/*
 * Checks the record file reader and writer at byte level. One test builds files by hand and
 * compares the codes that FOopen and FOread return, and the other writes two records, reads them
 * back and checks the planes of the start position. Both work through the shared global fo, so the
 * order of open, read, write and close calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/rules.h"
#include "nn/input.h"
#include "tools/records.h"

namespace {

std::string scratch(const std::string& name) {
    static std::string dir = [] {
        // mkdtemp overwrites the X's in place, so the template must be a writable array. The
        // static initialiser runs once, giving every call the same folder.
        char t[] = "/tmp/kelmo-records-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

std::vector<char> header(int32_t magic, int32_t type, int32_t planes) {
    std::vector<char> v(16, 0);
    int32_t words[4] = {magic, type, planes, 0};
    std::memcpy(v.data(), words, 16);
    return v;
}

void writebytes(const std::string& path, const std::vector<char>& v) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before FOopen reads it. Opening also truncates, so a shorter case keeps nothing of a longer
    // one.
    std::ofstream(path, std::ios::binary).write(v.data(), static_cast<std::streamsize>(v.size()));
}

// Each case: the file's bytes, what FOopen answers, and the FOread answers in order.
struct Case {
    const char* name;
    std::vector<char> bytes;
    int open;
    std::vector<int> reads;
};

TEST(Records, OpenAndReadCodes) {
    // A record takes 12 bytes plus 64 per plane: 6 planes give 396. Two records and 5 bytes
    // therefore read as 0, 0, then 2 for the cut one, while an end on a record boundary gives 1.
    auto withbody = [](std::vector<char> h, size_t body) {
        h.resize(h.size() + body, 7);
        return h;
    };
    std::vector<char> low = header(FO_MAGIC, 6026, 6);
    low[2] = 1; // 13 27 01 00: the magic is the whole word
    const std::vector<Case> cases = {
        {"header only", header(FO_MAGIC, 6026, 6), 0, {1}},
        {"magic with a wrong high half", low, 3, {}},
        {"short header", std::vector<char>(10, 0), 2, {}},
        {"two records and 5 bytes", withbody(header(FO_MAGIC, 6026, 6), 2 * 396 + 5), 0, {0, 0, 2}},
        {"no planes: 12-byte records", withbody(header(FO_MAGIC, 6011, 0), 36), 0, {0, 0, 0, 1}},
        {"101 planes", withbody(header(FO_MAGIC, 6011, 101), 100), 0, {3, 3}},
        {"negative planes", withbody(header(FO_MAGIC, 6011, -1), 100), 0, {3}},
        {"a cut head", withbody(header(FO_MAGIC, 6026, 6), 396 + 7), 0, {0, 2}},
    };
    FOrecord r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writebytes(scratch("f.dat"), c.bytes);
        ASSERT_EQ(FOopen(scratch("f.dat")), c.open);
        for (int want : c.reads) EXPECT_EQ(FOread(r), want);
    }
    EXPECT_EQ(FOopen(scratch("none/missing.dat")), 1);
    // The last case left an input open; a failed open must not leave its descriptor in fo.in.
    EXPECT_EQ(fo.in, -1);
}

// Written records read back field for field; the file is exactly header + m records long.
TEST(Records, WriteThenReadRoundTrip) {
    fo.outheader = {FO_MAGIC, 6026, 6, 0};
    ASSERT_TRUE(FOcreate(scratch("out.dat")));
    Board b;
    startposition(b);
    FOrecord r{};
    r.head[0] = 19;
    NNinput(b, BLACK, &r.plane[0][0]);
    ASSERT_TRUE(FOwrite(r, 6));
    // Only the head changes, so the second read shows that records are kept apart and that
    // negative values survive.
    r.head[0] = 44;
    r.head[1] = -5;
    ASSERT_TRUE(FOwrite(r, 6));
    FOcloseout();
    EXPECT_EQ(std::filesystem::file_size(scratch("out.dat")), 16u + 2 * 396u);

    ASSERT_EQ(FOopen(scratch("out.dat")), 0);
    EXPECT_EQ(fo.inheader.type, 6026);
    EXPECT_EQ(fo.inheader.planes, 6);
    FOrecord got{};
    ASSERT_EQ(FOread(got), 0);
    EXPECT_EQ(got.head[0], 19);
    // The start position with black to move, plane by plane.
    auto on = [&](int plane) {
        std::vector<int> sq;
        for (int s = 0; s < 64; ++s)
            if (got.plane[plane][s] == 255) sq.push_back(s);
        return sq;
    };
    // Squares count from 0 along rows of 8: 28 is row 3, column 4.
    EXPECT_EQ(on(0), (std::vector<int>{28, 35}));
    EXPECT_EQ(on(1), (std::vector<int>{27, 36}));
    EXPECT_EQ(on(2).size(), 60u);
    EXPECT_EQ(on(3), (std::vector<int>{19, 26, 37, 44}));
    EXPECT_EQ(on(4), (std::vector<int>{20, 29, 34, 43}));
    EXPECT_EQ(on(5).size(), 28u);
    ASSERT_EQ(FOread(got), 0);
    EXPECT_EQ(got.head[0], 44);
    EXPECT_EQ(got.head[1], -5);
    EXPECT_EQ(FOread(got), 1);
    FOclosein();

    EXPECT_FALSE(FOcreate(scratch("none/out.dat")));
    // With no output file open after the failed create, the write must report failure.
    EXPECT_FALSE(FOwrite(r, 6));
}

} // namespace
