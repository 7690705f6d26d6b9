#include "ui/picture.h"

#include "board/board.h"

namespace {

// Text rows inside a square: the upper and lower numbers, and a single one.
constexpr int UPPER_Y = 8;
constexpr int LOWER_Y = 20;
constexpr int MIDDLE_Y = 14;

// Text and background colours for a square by its content.
PlacedText coloured(int cell, int x, int y, int n) {
    switch (cell & 7) {
    case BLACK:
        return {x, y, std::to_string(n), WHITECOLOUR, BLACKCOLOUR};
    case WHITE:
        return {x, y, std::to_string(n), BLACKCOLOUR, WHITECOLOUR};
    default:
        return {x, y, std::to_string(n), BLACKCOLOUR, BOARDCOLOUR};
    }
}

// n on square (row, col) at dy below the square's top, shifted by its width so that 1 to 4
// characters sit roughly centred: below 10 (negatives too) 3 px right, 100 and above 3 px left.
PlacedText numbertext(BoardCells b, int row, int col, int n, int dy) {
    int x = squareleft(col) + 14;
    if (n < 10)
        x += 3;
    else if (n >= 100)
        x -= 3;
    return coloured(b[posof(row, col)], x, squaretop(row) + dy, n);
}

} // namespace

std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers upper, CellNumbers lower) {
    std::vector<PlacedText> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const Pos p = posof(row, col);
            if (upper[p] != 0) out.push_back(numbertext(b, row, col, upper[p], UPPER_Y));
            if (lower[p] != 0) out.push_back(numbertext(b, row, col, lower[p], LOWER_Y));
        }
    return out;
}

std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers numbers) {
    std::vector<PlacedText> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const Pos p = posof(row, col);
            if (numbers[p] != 0) out.push_back(numbertext(b, row, col, numbers[p], MIDDLE_Y));
        }
    return out;
}

std::vector<PlacedText> percenttexts(BoardCells b, CellNumbers percents) {
    std::vector<PlacedText> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const int n = percents[posof(row, col)];
            if (n >= 0 && n <= 100) out.push_back(numbertext(b, row, col, n, MIDDLE_Y));
        }
    return out;
}
