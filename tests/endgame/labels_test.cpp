#include <gtest/gtest.h>

#include <sstream>

#include "board/rules.h"
#include "endgame/labels.h"
#include "exactscore.h"
#include "testboard.h"

namespace {

// The line form of b with k to move.
std::string lineof(const Board& b, int k) {
    std::string s;
    for (int sq = 0; sq < 64; ++sq) {
        const int c = b[posofsq(sq)];
        s += c == BLACK ? 'X' : c == WHITE ? 'O' : '-';
    }
    return s + (k == BLACK ? " X" : " O");
}

// A line per position: the exact score and a move that reaches it; a side that must pass says
// so, a finished game says "end"; anything else is refused with a reason and the rest go on.
TEST(Labels, EveryLineIsAnsweredInOrder) {
    const FirstMovesGame g = firstmovesgame(9);
    const Board late = g.b;
    const int k = g.k;
    const std::string good = lineof(late, k);
    // Black a1, White b1: White must pass; once Black has c1 the game is over.
    Board corner;
    startposition(corner);
    for (int sq = 0; sq < 64; ++sq) corner[posofsq(sq)] = EMPTY;
    corner[posofsq(0)] = BLACK;
    corner[posofsq(1)] = WHITE;
    Board over = corner;
    putstone(over, BLACK, posofsq(2));

    std::stringstream in;
    in << good << "\n"
       << lineof(corner, WHITE) << "\n"
       << lineof(over, WHITE) << "\n"
       << good.substr(0, 64) << " Z\n"  // no such side
       << good.substr(1) << "\n"        // a square short
       << "x" << good.substr(1) << "\n" // not a square
       << good << " trailing words\n";  // a note after the position is allowed
    std::stringstream out;
    EXPECT_EQ(exactlabels(in, out, 0), 3);
    std::vector<std::string> answers;
    for (std::string l; std::getline(out, l);) answers.push_back(l);
    ASSERT_EQ(answers.size(), 7u);

    const int score = exactscore(late, k);
    char want[8];
    std::snprintf(want, sizeof want, "%+d", score);
    ASSERT_EQ(answers[0].substr(0, 67), good + " ");
    EXPECT_EQ(answers[0].substr(67, answers[0].rfind(' ') - 67), want);
    const std::string m = answers[0].substr(answers[0].rfind(' ') + 1);
    ASSERT_EQ(m.size(), 2u);
    const Pos p = posof(m[1] - '0', m[0] - 'a' + 1);
    ASSERT_TRUE(canput(late, k, p)) << m;
    Board after = late;
    putstone(after, k, p);
    EXPECT_EQ(-exactscore(after, macroinv(k)), score);

    EXPECT_EQ(answers[1], lineof(corner, WHITE) + " -64 pass");
    EXPECT_EQ(answers[2], lineof(over, WHITE) + " -64 end");
    for (int i = 3; i < 6; ++i) EXPECT_EQ(answers[i].substr(0, 17), "? not a position:") << i;
    EXPECT_EQ(answers[6], answers[0]);
}

// A budget too small gives a refusal, not a guess.
TEST(Labels, BudgetRefusesInsteadOfGuessing) {
    Board b;
    startposition(b);
    const std::string answer = exactlabel(lineof(b, BLACK), 1000);
    EXPECT_EQ(answer, lineof(b, BLACK) + " ? too many empty squares to solve");
}

// Any 64 squares make a line, so a position may have more moves than games reach: 34 here, a
// move on every empty square, refused once its budget runs out; 33 in one that black wins by
// taking every disc, answered exactly.
TEST(Labels, LinesWithMoreMovesThanGamesReach) {
    const std::string wide = "-----X-X-OXO-XO-XXXO--O-O--X--O--XO-O-X--OXXXOO--O-OOXO--------- X";
    EXPECT_EQ(exactlabel(wide, 100000), wide + " ? too many empty squares to solve");

    const std::string taken = "-------X-OXO--OXXXXX-OXX-OXO--OX-------O---------OXO--OXXXXXO-XX X";
    const std::string answer = exactlabel(taken, 0);
    ASSERT_EQ(answer.size(), 73u) << answer;
    EXPECT_EQ(answer.substr(0, 71), taken + " +64 ");
    Board b;
    ASSERT_TRUE(squaresboard(taken, b));
    EXPECT_TRUE(canput(b, BLACK, posof(answer[72] - '0', answer[71] - 'a' + 1))) << answer;
}

} // namespace
