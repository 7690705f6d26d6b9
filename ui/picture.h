#pragma once
// Where the board picture lies in the window's client area, in pixels, and its colours: the
// one home of that geometry for the drawing, the board clicks and the numbers over squares.
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "report/draw.h"

// Colours as 0xRRGGBB.
constexpr uint32_t BOARDCOLOUR = 0xE0A040;
constexpr uint32_t BLACKCOLOUR = 0x000000;
constexpr uint32_t WHITECOLOUR = 0xFFFFFF;
constexpr uint32_t MARKCOLOUR = 0xFFFF00;
constexpr uint32_t DOTCOLOUR = 0x6A4510; // a legal move: darker than the board, not a disc

// The numbers over squares: bold, this many pixels high (digits of ten), so that two rows fit
// in a square; a text wider than a square's inside ("-1000") is set a pixel or two smaller. The
// label font beside the board stays smaller.
constexpr int NUMBER_PX = 14;
// The side of a legal move's dot, centred on its square.
constexpr int DOT_PX = 8;

// The board's top-left corner and the side of a square.
constexpr int BOARD_LEFT = 180;
constexpr int BOARD_TOP = 80;
constexpr int SQUARE_PX = 40;

// The pixel column and row where square (row, col) begins; col and row run 1..8.
constexpr int squareleft(int col) { return BOARD_LEFT + SQUARE_PX * (col - 1); }
constexpr int squaretop(int row) { return BOARD_TOP + SQUARE_PX * (row - 1); }
// The column and row under a pixel, outside 1..8 beside the board. The pixel is shifted ten
// squares on first, so the division rounds down just left of and above the board as well.
constexpr int colat(int x) { return (x - BOARD_LEFT + 10 * SQUARE_PX) / SQUARE_PX - 9; }
constexpr int rowat(int y) { return (y - BOARD_TOP + 10 * SQUARE_PX) / SQUARE_PX - 9; }

// A text in opaque colours, its box's top at y; its left at x, or, when centred, its middle
// at x (the canvas knows the text's width).
struct PlacedText {
    int x, y;
    std::string text;
    uint32_t fg, bg;
    bool centred = false;
    bool operator==(const PlacedText&) const = default;
};

// The texts of the numbers over b's picture, square by square in rows: the non-zero upper and
// lower numbers of each empty playing square, or the non-zero single numbers in the middle
// row. Each is centred on its square, black on the board's colour; a square that holds a disc
// gets none.
std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers upper, CellNumbers lower);
std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers numbers);
// The percentages 0..100 (0 too) in the middle row of their empty squares; other values draw
// nothing.
std::vector<PlacedText> percenttexts(BoardCells b, CellNumbers percents);
// The final margins with their sign ("+4", "-2", "0") in the middle row of their empty squares;
// NOMARGIN draws nothing.
std::vector<PlacedText> margintexts(BoardCells b, CellNumbers margins);
// The empty playing squares whose number is not 0, where the legal-move dots go.
std::vector<Pos> dotsquares(BoardCells b, CellNumbers squares);
