// Where the board picture puts the numbers of the inspection commands and the hint, and the
// legal-move dots: centred on empty squares only.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/rules.h"
#include "ui/picture.h"

// Found by the test macros beside PlacedText.
std::ostream& operator<<(std::ostream& o, const PlacedText& t) {
    return o << "(" << t.x << "," << t.y << " '" << t.text << "' " << std::hex << t.fg << "/"
             << t.bg << std::dec << (t.centred ? " centred" : "") << ")";
}

namespace {

// Numbers sit centred on empty squares only: a disc means the number belongs to some other
// position (the fault of an inspection searching the start position while a replayed game was
// shown).
TEST(Picture, NumbersCentredOnEmptySquaresOnly) {
    Board b;
    startposition(b);   // D4 (4,4) white, E4 (4,5) black
    b[posof(8, 8)] = 9; // the low two bits: a black disc
    b[posof(8, 1)] = 7; // no disc drawn: a number may go there
    int upper[100] = {}, lower[100] = {};
    upper[posof(1, 1)] = 5;
    lower[posof(1, 1)] = 42;
    upper[posof(4, 4)] = 1000;
    lower[posof(4, 4)] = -100;
    upper[posof(4, 5)] = 9;
    lower[posof(4, 5)] = 10;
    upper[posof(8, 8)] = 99;
    lower[posof(8, 8)] = 100;
    upper[posof(8, 1)] = -1;
    upper[0] = upper[9] = upper[81] = 3; // off the board: never drawn
    const uint32_t K = BLACKCOLOUR, B = BOARDCOLOUR;
    EXPECT_EQ(numbertexts(b, upper, lower), (std::vector<PlacedText>{
                                                {200, 84, "5", K, B, true},
                                                {200, 101, "42", K, B, true},
                                                {200, 364, "-1", K, B, true},
                                            }));

    int numbers[100] = {};
    numbers[posof(2, 3)] = 100;
    numbers[posof(4, 4)] = 7;
    numbers[0] = numbers[81] = 1;
    EXPECT_EQ(numbertexts(b, numbers), (std::vector<PlacedText>{{280, 132, "100", K, B, true}}));
}

// Percentages show 0..100 (0 too), margins their sign, dots the marked empty squares; none of
// them on a disc.
TEST(Picture, PercentsMarginsAndDots) {
    Board b;
    startposition(b);
    struct Case {
        Pos p;
        int percent, margin, dot;
        const char *percenttext, *margintext;
    } cases[] = {
        {posof(1, 1), 0, 0, 1, "0", "0"},      {posof(1, 2), 100, 4, 0, "100", "+4"},
        {posof(1, 3), 101, -2, 1, "", "-2"},   {posof(1, 4), NOPERCENT, NOMARGIN, 0, "", ""},
        {posof(6, 5), 50, 64, 1, "50", "+64"}, {posof(4, 4), 50, 6, 1, "", ""}, // white disc
        {posof(5, 4), 50, 6, 1, "", ""},                                        // black disc
    };
    int percents[100], margins[100], dots[100] = {};
    std::fill(percents, percents + 100, NOPERCENT);
    std::fill(margins, margins + 100, NOMARGIN);
    std::vector<PlacedText> wantpercents, wantmargins;
    std::vector<Pos> wantdots;
    for (const Case& c : cases) {
        percents[c.p] = c.percent;
        margins[c.p] = c.margin;
        dots[c.p] = c.dot;
        const int x = 200 + 40 * (c.p % 9 - 1), y = 80 + 40 * (c.p / 9 - 1) + 12;
        if (*c.percenttext)
            wantpercents.push_back({x, y, c.percenttext, BLACKCOLOUR, BOARDCOLOUR, true});
        if (*c.margintext)
            wantmargins.push_back({x, y, c.margintext, BLACKCOLOUR, BOARDCOLOUR, true});
        if (c.dot && b[c.p] == EMPTY) wantdots.push_back(c.p);
    }
    EXPECT_EQ(percenttexts(b, percents), wantpercents);
    EXPECT_EQ(margintexts(b, margins), wantmargins);
    EXPECT_EQ(dotsquares(b, dots), wantdots);
}

TEST(Picture, SquaresUnderPixels) {
    struct Case {
        int px, square;
    } cases[] = {
        // Far left the division truncates, but nothing there comes near 1..8.
        {-1000, -28}, {-180, -8}, {139, -1}, {140, 0}, {179, 0},
        {180, 1},     {219, 1},   {220, 2},  {499, 8}, {500, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colat(c.px), c.square) << c.px;
        EXPECT_EQ(rowat(c.px - BOARD_LEFT + BOARD_TOP), c.square) << c.px;
    }
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(colat(squareleft(i)), i);
        EXPECT_EQ(colat(squareleft(i) + SQUARE_PX - 1), i);
        EXPECT_EQ(rowat(squaretop(i)), i);
    }
}

} // namespace
