// Where the board picture puts the numbers of the inspection commands: by place, width and the
// colours of their square's content.
#include <gtest/gtest.h>

#include <vector>

#include "board/rules.h"
#include "ui/picture.h"

// Found by the test macros beside PlacedText.
std::ostream& operator<<(std::ostream& o, const PlacedText& t) {
    return o << "(" << t.x << "," << t.y << " '" << t.text << "' " << std::hex << t.fg << "/"
             << t.bg << std::dec << ")";
}

namespace {

TEST(Picture, NumbersByPlaceWidthAndSquare) {
    Board b;
    startposition(b);   // D4 (4,4) white, E4 (4,5) black
    b[posof(8, 8)] = 9; // the low three bits: a black disc
    b[posof(8, 1)] = 7; // neither disc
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
    const uint32_t K = BLACKCOLOUR, W = WHITECOLOUR, B = BOARDCOLOUR;
    EXPECT_EQ(numbertexts(b, upper, lower), (std::vector<PlacedText>{
                                                {197, 88, "5", K, B},
                                                {194, 100, "42", K, B},
                                                {311, 208, "1000", K, W},
                                                {317, 220, "-100", K, W},
                                                {357, 208, "9", W, K},
                                                {354, 220, "10", W, K},
                                                {197, 368, "-1", K, B},
                                                {474, 368, "99", W, K},
                                                {471, 380, "100", W, K},
                                            }));

    int numbers[100] = {};
    numbers[posof(2, 3)] = 100;
    numbers[posof(4, 4)] = 7;
    numbers[0] = numbers[81] = 1;
    EXPECT_EQ(numbertexts(b, numbers),
              (std::vector<PlacedText>{{271, 134, "100", K, B}, {317, 214, "7", K, W}}));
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
