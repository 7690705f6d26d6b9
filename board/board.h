#pragma once
// A Reversi position is a 100-cell mailbox: rows 0..9 of 9 columns (plus one spare cell),
// playing squares at row 1..8, col 1..8, and a wall cell around them so that every walk
// from a playing square stops at a wall before it can leave the array.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

using Board = std::array<int8_t, 100>;
// A cell index: row * 9 + col. Playing squares lie in 10..80; Pos 31 is D3.
using Pos = int;

constexpr int EMPTY = 0;
constexpr int BLACK = 1;
constexpr int WHITE = 2;
constexpr int WALL = 3;

constexpr Pos FIRSTSQ = 10;
constexpr Pos LASTSQ = 80;

// The eight directions, always scanned in this order.
constexpr int dirs[8] = {-8, -9, -10, -1, 1, 8, 9, 10};

constexpr Pos posof(int row, int col) { return row * 9 + col; }
// Square number 0..63 of a playing square, row-major from the top left (networks, records).
constexpr int sqof(Pos p) { return p - p / 9 - 9; }
constexpr Pos posofsq(int sq) { return posof(sq / 8 + 1, sq % 8 + 1); }
constexpr bool isplaying(Pos p) { return p >= FIRSTSQ && p <= LASTSQ && p % 9 != 0; }
// The lower-case name of a playing square: "a1" .. "h8" (column letter, row number).
inline std::string squarename(Pos p) {
    return {static_cast<char>('a' + p % 9 - 1), static_cast<char>('0' + p / 9)};
}

// The shared position shown in the window and played on by the one running game, editing
// command, match or tool; every other use works on a copy. No lock: one writer at a time.
extern Board board;
// Side to move on the shared board (1 black, 2 white); 0 until start-up sets it. Atomic so
// that threads that look at it while the one writer plays (the window, the search workers,
// tests that poll) see whole values; the board cells written before a store to either are
// visible to a thread that has read that store.
extern std::atomic<int> turn;
// Move number of the shared board: 1 at the start position.
extern std::atomic<int> moveno;
