#include "ui/picture.h"

namespace {

// The tops of the text rows inside a square: the upper and lower numbers, and a single one.
// A row is NUMBER_PX plus a pixel or two of descent high.
constexpr int UPPER_Y = 4;
constexpr int LOWER_Y = 21;
constexpr int MIDDLE_Y = 12;

// A disc is drawn where the cell's low two bits name a colour.
bool occupied(int cell) {
    const int v = cell & 3;
    return v == BLACK || v == WHITE;
}

// text centred on square (row, col), its box's top dy below the square's top.
PlacedText squaretext(int row, int col, std::string text, int dy) {
    return {squareleft(col) + SQUARE_PX / 2,
            squaretop(row) + dy,
            std::move(text),
            BLACKCOLOUR,
            BOARDCOLOUR,
            true};
}

// One text per empty playing square, in rows, for the numbers that text() turns into one.
template <class F> std::vector<PlacedText> middletexts(BoardCells b, F text) {
    std::vector<PlacedText> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const Pos p = posof(row, col);
            if (occupied(b[p])) continue;
            std::string t = text(p);
            if (!t.empty()) out.push_back(squaretext(row, col, std::move(t), MIDDLE_Y));
        }
    return out;
}

} // namespace

std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers upper, CellNumbers lower) {
    std::vector<PlacedText> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const Pos p = posof(row, col);
            if (occupied(b[p])) continue;
            if (upper[p] != 0)
                out.push_back(squaretext(row, col, std::to_string(upper[p]), UPPER_Y));
            if (lower[p] != 0)
                out.push_back(squaretext(row, col, std::to_string(lower[p]), LOWER_Y));
        }
    return out;
}

std::vector<PlacedText> numbertexts(BoardCells b, CellNumbers numbers) {
    return middletexts(b, [&](Pos p) { return numbers[p] != 0 ? std::to_string(numbers[p]) : ""; });
}

std::vector<PlacedText> percenttexts(BoardCells b, CellNumbers percents) {
    return middletexts(b, [&](Pos p) {
        const int n = percents[p];
        return n >= 0 && n <= 100 ? std::to_string(n) : "";
    });
}

std::vector<PlacedText> margintexts(BoardCells b, CellNumbers margins) {
    return middletexts(b, [&](Pos p) {
        const int m = margins[p];
        if (m == NOMARGIN) return std::string();
        std::string t = m > 0 ? "+" : "";
        t += std::to_string(m);
        return t;
    });
}

std::vector<Pos> dotsquares(BoardCells b, CellNumbers squares) {
    std::vector<Pos> out;
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const Pos p = posof(row, col);
            if (squares[p] != 0 && !occupied(b[p])) out.push_back(p);
        }
    return out;
}
