// Whole games to policy, value and visit records: what is written for each position, and the
// games that are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "nn/input.h"
#include "tools/gamerecords.h"
#include "visitsgame.h"

namespace {

// A policy or value record is a head of three 32-bit words, 12 bytes, and then six input planes of
// 64 bytes. In a policy record word 0 is the square played; in a value record the words are the
// sign of the result, the disc difference and whether that was solved exactly.
constexpr size_t RECORD = 12 + 6 * 64;

// A file that cannot be opened or read fails the test through EXPECT_TRUE, but the game is still
// returned: the ASSERT macros need a function returning void. Callers therefore go on with
// whatever was read.
KifGame readgame(const std::string& name) {
    const std::string path = std::string(KELMO_TEST_DATA) + "/games/" + name;
    FILE* f = std::fopen(path.c_str(), "r");
    KifGame g;
    EXPECT_TRUE(f && FOreadKif(f, g)) << path;
    if (f) std::fclose(f);
    return g;
}

// Copies word w (0 to 2) out of record i with memcpy, since the bytes of a string need not be
// aligned for an int32_t. Visit records are longer, so their size has to be passed, or i would
// land in the wrong record.
int32_t headword(const std::string& records, size_t i, int w, size_t size = RECORD) {
    int32_t v;
    std::memcpy(&v, records.data() + i * size + 4 * w, 4);
    return v;
}

// Visit records keep the 12-byte head and the six input planes, and add two planes that hold the
// low and high bytes of the counts. Their head words are the square played, the sum of the counts
// and the drawn flag.
constexpr size_t VISITS = 12 + 8 * 64;

// A game record's lines after its first move's.
std::string afterfirstmove(const std::string& name) {
    const std::string path = std::string(KELMO_TEST_DATA) + "/games/" + name;
    FILE* f = std::fopen(path.c_str(), "r");
    std::string text;
    char buf[4096];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    if (f) std::fclose(f);
    EXPECT_FALSE(text.empty()) << path;
    // The text after the first newline. Without a newline, npos + 1 wraps to 0 and the whole text
    // comes back.
    return text.substr(text.find('\n') + 1);
}

KifGame parsegame(const std::string& text) {
    // The stream reads straight from the string's buffer, so text must stay alive until fclose.
    // Mode "r" writes nothing, which is why casting the const away does no harm.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    KifGame g;
    EXPECT_TRUE(f && FOreadKif(f, g)) << text;
    if (f) std::fclose(f);
    return g;
}

// The count record i of visits gives square sq (planes 6 and 7: low and high byte).
int countat(const std::string& visits, size_t i, int sq) {
    const auto* planes = reinterpret_cast<const uint8_t*>(visits.data() + i * VISITS + 12);
    // The bytes are read as unsigned, or values above 127 could turn negative. A count of 300 is
    // stored as 44 in plane 6 and 1 in plane 7: 44 + 256 * 1.
    return planes[6 * 64 + sq] + 256 * planes[7 * 64 + sq];
}

// Replays the game beside its records and rebuilds what each should hold. Value records follow the
// move index i, passes included. Policy records need an index of their own, p, because passes and
// the moves of the random opening give none.
TEST(GameRecords, EveryPositionWithItsMoveAndResult) {
    const KifGame g = readgame("g0.kif"); // random opening of 6 plies, passes at the end
    ASSERT_EQ(g.opening, 6);
    std::string policy, value, what;
    GameRecordCounts counts;
    ASSERT_TRUE(gamerecords(g, 12, 0, policy, value, counts, what)) << what;
    ASSERT_EQ(policy.size(), counts.policy * RECORD);
    ASSERT_EQ(value.size(), counts.value * RECORD);
    EXPECT_EQ(counts.value, g.nmoves);

    Board b;
    startposition(b);
    int k = BLACK, passes = 0;
    size_t p = 0;
    for (int i = 0; i < g.nmoves; ++i) {
        NNplanes planes;
        NNinput(b, k, planes);
        EXPECT_EQ(std::memcmp(value.data() + i * RECORD + 12, planes, sizeof planes), 0) << i;
        // The game's result is counted from Black's side, while a record speaks for the side to
        // move, so it changes sign when White is to move.
        const int own = k == BLACK ? g.result : -g.result;
        // The 12 given to gamerecords is the limit for solving: with 13 empty squares the label is
        // still the game's result, with 12 it is the solver's score and the exact flag is set.
        if (emptycount(b) > 12) {
            EXPECT_EQ(headword(value, i, 1), own) << i;
            EXPECT_EQ(headword(value, i, 2), 0);
        } else {
            EXPECT_EQ(headword(value, i, 1), endsolve(b, k).score) << i;
            EXPECT_EQ(headword(value, i, 2), 1);
        }
        const int d = headword(value, i, 1);
        EXPECT_EQ(headword(value, i, 0), (d > 0) - (d < 0));
        const Pos m = g.moves[i];
        if (m != 0 && i >= g.opening) {
            EXPECT_EQ(headword(policy, p, 0), sqof(m));
            EXPECT_EQ(std::memcmp(policy.data() + p * RECORD + 12, planes, sizeof planes), 0);
            ++p;
        }
        passes += m == 0;
        if (m) putstone(b, k, m);
        k = macroinv(k);
    }
    EXPECT_EQ(p, static_cast<size_t>(counts.policy));
    EXPECT_GT(passes, 0);
    // The last 12 stones are placed with 12 down to 1 empty squares, one solved position each, and
    // a pass adds one more position without filling a square. This relies on a game that fills the
    // board and passes only within that range.
    EXPECT_EQ(counts.exact, 12 + passes);
}

TEST(GameRecords, APassLeftOutOfTheRecordIsTheSameGame) {
    KifGame g = readgame("g0.kif"), cut = g;
    // Copies the moves without the zeros that stand for passes. The records must still match byte
    // for byte, so the passes, which have value records too, have to be put back from the rules.
    // The ASSERT_LT below makes sure that there was a pass to remove.
    cut.nmoves = 0;
    for (int i = 0; i < g.nmoves; ++i)
        if (g.moves[i] != 0) cut.moves[cut.nmoves++] = g.moves[i];
    ASSERT_LT(cut.nmoves, g.nmoves);
    std::string p1, v1, p2, v2, what;
    GameRecordCounts c1, c2;
    ASSERT_TRUE(gamerecords(g, 0, 0, p1, v1, c1, what));
    ASSERT_TRUE(gamerecords(cut, 0, 0, p2, v2, c2, what)) << what;
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(v1, v2);
}

TEST(GameRecords, BrokenGamesAreRefusedWhole) {
    const KifGame good = readgame("g1.kif");
    // Each case spoils a fresh copy of a good game and names a part of the expected reason. The
    // reasons count moves from 1, so a change to moves[10] is reported as move 11.
    const struct {
        const char* name;
        void (*spoil)(KifGame&);
        const char* why;
    } cases[] = {
        {"illegal move", [](KifGame& g) { g.moves[10] = posof(1, 1); }, "move 11"},
        {"off the board", [](KifGame& g) { g.moves[10] = 9; }, "move 11"},
        {"past the board's cells", [](KifGame& g) { g.moves[10] = 100; }, "move 11 (100)"},
        {"a huge move number", [](KifGame& g) { g.moves[10] = 2147483647; }, "move 11"},
        {"pass with a move", [](KifGame& g) { g.moves[7] = 0; }, "move 8"},
        {"wrong result", [](KifGame& g) { g.result = -g.result; }, "result"},
        {"move after the end", [](KifGame& g) { g.moves[g.nmoves++] = posof(1, 1); },
         "after the end"},
        {"no result line", [](KifGame& g) { g.hasresult = false; }, "no result line"},
        {"a result beyond the board", [](KifGame& g) { g.result = g.result > 0 ? 1000 : -1000; },
         "beyond the board's 64 squares"},
        // Unfinished games: the result line is all there is to label them with.
        {"unfinished, no result line",
         [](KifGame& g) {
             g.nmoves = 20;
             g.result = 0;
             // A result of 0 is also a genuine draw, so hasresult has to tell a missing line from
             // it.
             g.hasresult = false;
         },
         "no result line"},
        {"unfinished, the result clamped to the lowest int",
         [](KifGame& g) {
             g.nmoves = 20;
             // INT_MIN has no positive counterpart in an int, so a range check that took the
             // absolute value first would overflow.
             g.result = INT_MIN;
         },
         "beyond the board's 64 squares"},
        {"unfinished, 65 discs",
         [](KifGame& g) {
             g.nmoves = 20;
             // 65 is the first value out of range; 64 and -64 are accepted in the next test.
             g.result = 65;
         },
         "beyond the board's 64 squares"},
    };
    for (const auto& c : cases) {
        KifGame g = good;
        c.spoil(g);
        // The strings start non-empty to show that a refusal leaves them as they were: neither
        // cleared nor extended with records of the moves before the bad one.
        std::string policy = "x", value = "y", what;
        GameRecordCounts counts;
        EXPECT_FALSE(gamerecords(g, 0, 0, policy, value, counts, what)) << c.name;
        EXPECT_NE(what.find(c.why), std::string::npos) << c.name << ": " << what;
        EXPECT_EQ(policy, "x");
        EXPECT_EQ(value, "y");
        EXPECT_EQ(counts.refused, 1);
    }
}

TEST(GameRecords, AnUnfinishedGameKeepsItsResultLine) {
    for (const int result : {-2, 64, -64, 0}) { // the last line's, whatever the board says
        KifGame g = readgame("g2.kif");
        // After 20 moves the game is not over, so the board cannot confirm or contradict the
        // result, and the label must come from the result line alone.
        g.nmoves = 20;
        g.result = result;
        std::string policy, value, what;
        GameRecordCounts counts;
        ASSERT_TRUE(gamerecords(g, 0, 0, policy, value, counts, what)) << what;
        EXPECT_EQ(headword(value, 0, 1), result); // black to move at the start
        EXPECT_EQ(headword(value, 0, 0), (result > 0) - (result < 0));
        // Record 1 has White to move, so the same result appears with its sign turned: 64 becomes
        // -64.
        EXPECT_EQ(headword(value, 1, 1), -result);
    }
}

// A self-play game gives one visit record for each position whose counts give the move played
// a share, laid out square by square as rows and columns say; its policy and value records are
// those of the same game without the counts.
TEST(GameRecords, VisitRecordsOfASelfPlayGame) {
    const KifGame plain = readgame("g0.kif"); // random opening of 6 plies, passes at the end
    std::vector<ExpectedVisits> expected;
    long left = 0;
    // Writes the plain game out with visit notes and collects in expected and left what the
    // records should show. The text is then parsed like any other game, and it must keep the same
    // moves and opening for the later comparison with the plain game to mean anything.
    const std::string text = selfplaygame(plain, expected, left);
    const KifGame g = parsegame(text);
    ASSERT_EQ(g.nmoves, plain.nmoves);
    EXPECT_EQ(g.opening, plain.opening);

    std::string policy, value, visits, what;
    GameRecordCounts counts;
    ASSERT_TRUE(gamerecords(g, 12, 0, policy, value, &visits, counts, what)) << what;
    ASSERT_EQ(visits.size(), expected.size() * VISITS);
    EXPECT_EQ(counts.visits, static_cast<long>(expected.size()));
    EXPECT_EQ(counts.visitsleft, left);
    // These flags note which difficult cases the game really contains, so that the test fails if
    // its data stops covering them.
    bool corner = false, offdiagonal = false, highbyte = false, drawn = false, proven = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpectedVisits& e = expected[i];
        EXPECT_EQ(headword(visits, i, 0, VISITS), e.square);
        EXPECT_EQ(headword(visits, i, 1, VISITS), e.sum);
        EXPECT_EQ(headword(visits, i, 2, VISITS), e.drawn);
        NNplanes planes;
        NNinput(e.b, e.k, planes);
        EXPECT_EQ(std::memcmp(visits.data() + i * VISITS + 12, planes, sizeof planes), 0);
        for (int sq = 0; sq < 64; ++sq) {
            EXPECT_EQ(countat(visits, i, sq), e.count[sq]) << "square " << sq;
            if (e.count[sq] == 0) continue;
            corner |= sq == 0 || sq == 7 || sq == 56 || sq == 63;
            // Looks for a count on the last row or column but off the diagonal, where swapped rows
            // and columns would show: square 15 is row 1, column 7, and would turn into 57.
            offdiagonal |= sq / 8 != sq % 8 && (sq / 8 == 7 || sq % 8 == 7);
            // Needs both bytes to be non-zero, as with 300, so that a lost or swapped byte changes
            // the count.
            highbyte |= e.count[sq] > 255 && e.count[sq] % 256 != 0;
        }
        drawn |= e.drawn == 1;
        proven |= e.proven;
    }
    // The game reaches what the records can get wrong.
    EXPECT_TRUE(corner && offdiagonal && highbyte && drawn && proven && left > 0);

    std::string plainpolicy, plainvalue, none;
    GameRecordCounts plaincounts;
    // Visit records are asked for here too, but this game has no counts, so nothing is written and
    // nothing is counted as left out.
    ASSERT_TRUE(gamerecords(plain, 12, 0, plainpolicy, plainvalue, &none, plaincounts, what));
    EXPECT_EQ(policy, plainpolicy);
    EXPECT_EQ(value, plainvalue);
    EXPECT_EQ(none, ""); // no counts, no visit records
    EXPECT_EQ(plaincounts.visits + plaincounts.visitsleft, 0);
    // Without visit records wanted the policy and value records are the same.
    std::string p2, v2;
    ASSERT_TRUE(gamerecords(g, 12, 0, p2, v2, counts, what)) << what;
    EXPECT_EQ(p2, plainpolicy);
    EXPECT_EQ(v2, plainvalue);
}

// The first move of a game (black at the start: legal 31, 39, 51, 59) with a note: the counts
// it gives, or none. Square 51 is row 5, column 6: 37 in the records, 44 were they mixed up.
TEST(GameRecords, TheCountsOfOneMove) {
    // The remaining moves are replayed after a first move of 51, so they must be legal from there.
    const std::string rest = afterfirstmove("g1.kif");
    // An l counts as 0, and a w as the sum of the other counts, but at least 1. With 51:w,
    // 31:40000 and 39:25535 the move played gets 65535 and the others nothing. A position whose
    // counts give the move played no share has no record and adds 1 to left; a note without counts
    // adds nothing.
    const struct {
        const char* note;
        int count51, sum, drawn; // -1: no record
        long left;
    } cases[] = {
        {" visits 51:300 31:2 39:0 59:1", 300, 303, 0, 0},
        {" drawn visits 59:1 39:2 31:3 51:4", 4, 10, 1, 0},
        {" visits \t51:65535   31:0\t39:0 59:0  ", 65535, 65535, 0, 0},
        {" visits 59:w 51:w 31:3 39:l", 3, 3, 0, 0}, // the won move played takes all
        {" visits 51:w 31:0 39:l 59:l", 1, 1, 0, 0}, // at least 1
        {" visits 51:w 31:40000 39:25535 59:0", 65535, 65535, 0, 0},
        {" visits 51:0 31:0 39:0 59:0", -1, 0, 0, 1}, // no counts at all
        {" visits 51:l 31:l 39:l 59:l", -1, 0, 0, 1}, // every move lost
        {" visits 51:9 31:w 39:1 59:1", -1, 0, 0, 1}, // another move won takes all
        {" visits 51:l 31:5 39:1 59:1", -1, 0, 0, 1}, // the move played lost
        // Other notes are none of the records' business.
        {"", -1, 0, 0, 0},
        {" exact", -1, 0, 0, 0},
        {" drawn", -1, 0, 0, 0},
        {" the visits 9:x", -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const KifGame g = parsegame(std::string("51") + c.note + "\n" + rest);
        std::string policy, value, visits, what;
        GameRecordCounts counts;
        ASSERT_TRUE(gamerecords(g, 0, 0, policy, value, &visits, counts, what)) << what;
        EXPECT_EQ(counts.visitsleft, c.left);
        // Without a record there are no bytes to read, so the checks on head and planes are
        // skipped.
        if (c.count51 < 0) {
            EXPECT_EQ(visits, "");
            continue;
        }
        ASSERT_EQ(visits.size(), VISITS);
        EXPECT_EQ(headword(visits, 0, 0, VISITS), 37);
        EXPECT_EQ(headword(visits, 0, 1, VISITS), c.sum);
        EXPECT_EQ(headword(visits, 0, 2, VISITS), c.drawn);
        EXPECT_EQ(countat(visits, 0, 37), c.count51);
        // Adding up all 64 squares catches a stray count on a square other than 51. In the first
        // case 300 + 2 + 0 + 1 must give the 303 of the head.
        int sum = 0;
        for (int sq = 0; sq < 64; ++sq) sum += countat(visits, 0, sq);
        EXPECT_EQ(sum, c.sum);
    }
}

// Counts that cannot be what the search saw refuse the whole game, named with the reason,
// whether or not visit records are wanted: the same games give the policy and value records.
TEST(GameRecords, MalformedCountsRefuseTheGame) {
    const std::string rest = afterfirstmove("g1.kif");
    // 65 entries are one above the limit. They also repeat square 51, yet the expected reason is
    // the limit, so that check has to come before the one for duplicates.
    std::string many = " visits";
    for (int i = 0; i < 65; ++i) many += " 51:1";
    // The reasons are compared in full here, prefix included, so a change of wording or of the
    // order of the checks shows up. The proven win's case goes one above the limit by its sum:
    // 40000 + 25536 = 65536.
    const struct {
        const char* name;
        std::string line;
        const char* why;
    } cases[] = {
        {"a legal move missing", "51 visits 51:9 31:1 39:1",
         "the legal move 59 has no visit count"},
        {"a drawn move's legal move missing", "51 drawn visits 51:9 31:1 59:1",
         "the legal move 39 has no visit count"},
        {"an occupied square", "51 visits 51:9 31:1 39:1 59:1 40:2",
         "the square 40 of the visit counts is not a legal move"},
        {"an empty square that is no move", "51 visits 51:9 31:1 39:1 59:1 32:2",
         "the square 32 of the visit counts is not a legal move"},
        {"a wall", "51 visits 9:2 51:9 31:1 39:1 59:1",
         "the square 9 of the visit counts is not a legal move"},
        {"beyond the board", "51 visits 51:9 31:1 39:1 59:1 99999999999999999999:2",
         "the square 99999999999999999999 of the visit counts is not a legal move"},
        {"a square twice", "51 visits 51:9 31:1 39:1 59:1 31:4",
         "the square 31 has two visit counts"},
        {"a word for a count", "51 visits 51:9 31:x 39:1 59:1",
         "the visit count 'x' of square 31 is not a number, w or l"},
        {"a negative count", "51 visits 51:9 31:-1 39:1 59:1",
         "the visit count '-1' of square 31 is not a number, w or l"},
        {"no count", "51 visits 51:9 31: 39:1 59:1",
         "the visit count '' of square 31 is not a number, w or l"},
        {"a fraction", "51 visits 51:9 31:1.5 39:1 59:1",
         "the visit count '1.5' of square 31 is not a number, w or l"},
        {"a capital W", "51 visits 51:W 31:1 39:1 59:1",
         "the visit count 'W' of square 51 is not a number, w or l"},
        {"no colon", "51 visits 51:9 31 39:1 59:1", "the visit count '31' is not square:count"},
        {"no square", "51 visits 51:9 :1 39:1 59:1", "the visit count ':1' is not square:count"},
        {"a square by name", "51 visits f5:9 31:1 39:1 59:1",
         "the visit count 'f5:9' is not square:count"},
        {"a count beyond two bytes", "51 visits 51:65536 31:1 39:1 59:1",
         "the visit count 65536 of square 51 is above 65535"},
        {"a count beyond every integer", "51 visits 51:99999999999999999999999 31:1 39:1 59:1",
         "the visit count 99999999999999999999999 of square 51 is above 65535"},
        {"a proven win's count beyond two bytes", "51 visits 51:w 31:40000 39:25536 59:0",
         "the proven win's visit count 65536 is above 65535"},
        {"more than 64 counts", "51" + many, "more than 64 visit counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KifGame g = parsegame(c.line + "\n" + rest);
        // A null pointer means that no visit records are wanted. The counts must be checked all
        // the same, or one game would be refused or accepted depending on the output asked for.
        for (const bool wanted : {true, false}) {
            std::string policy = "x", value = "y", visits = "z", what;
            GameRecordCounts counts;
            EXPECT_FALSE(
                gamerecords(g, 0, 0, policy, value, wanted ? &visits : nullptr, counts, what));
            EXPECT_EQ(what, std::string("move 1 (51): ") + c.why);
            EXPECT_EQ(policy, "x");
            EXPECT_EQ(value, "y");
            EXPECT_EQ(visits, "z");
            EXPECT_EQ(counts.refused, 1);
        }
    }
    // A pass is "0" alone.
    const KifGame plain = readgame("g0.kif");
    KifGame g = plain;
    // Finds the first pass. The loop has no bound of its own and relies on g0.kif containing one.
    // The word visits alone, without a single count, is enough to have the pass refused.
    int pass = 0;
    while (g.moves[pass] != 0) ++pass;
    g.notes[pass] = " visits";
    std::string policy, value, visits, what;
    GameRecordCounts counts;
    EXPECT_FALSE(gamerecords(g, 0, 0, policy, value, &visits, counts, what));
    EXPECT_EQ(what, "move " + std::to_string(pass + 1) + " (0): a pass has visit counts");
}

} // namespace
