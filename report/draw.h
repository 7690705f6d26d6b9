#pragma once
// Board drawing for every thread: the redraw sequence and the lock that serialises drawing on
// the off-screen image. The window supplies the canvas, which alone knows pixels and colours;
// without one (tests, command-line programs) a redraw keeps its locks, flag and pause but draws
// nothing.
#include <cstdint>
#include <span>

#include "platform/critsec.h"

// Serialises all drawing on the off-screen image; taken before uilock.
extern CriticalSection drawlock;

// A position as the drawing sees it: the 100 mailbox cells of a Board, which converts to this
// view as it is. Marks and numbers are placed by cell index. Numbers and dots go on empty
// squares only: a disc says the square is taken, and a number there would belong to some other
// position.
using BoardCells = std::span<const int8_t, 100>;
// One number per cell; the canvas shows the non-zero ones on the playing squares.
using CellNumbers = std::span<const int, 100>;

// The off-screen image as the drawing code sees it. Called with drawlock and uilock held.
class BoardCanvas {
  public:
    virtual ~BoardCanvas() = default;
    // The whole board picture of b with the cell mark marked (no mark off the board).
    virtual void drawboard(BoardCells b, int mark) = 0;
    // Two numbers on each square of b's picture, upper above lower, in the square's colours.
    // A canvas that shows no numbers leaves these two as they are.
    virtual void drawnumbers(BoardCells, CellNumbers /*upper*/, CellNumbers /*lower*/) {}
    // One number on each square, in the middle.
    virtual void drawnumbers(BoardCells, CellNumbers /*numbers*/) {}
    // A percentage on each square whose number is 0..100 (0 shown too), in the middle.
    virtual void drawpercents(BoardCells, CellNumbers /*percents*/) {}
    // A signed final margin ("+4", "-2", "0") on each square whose number is not NOMARGIN.
    virtual void drawmargins(BoardCells, CellNumbers /*margins*/) {}
    // A small dot on each empty square whose number is not 0: the legal moves.
    virtual void drawdots(BoardCells, CellNumbers /*squares*/) {}
};

void setcanvas(BoardCanvas* c);

// Shows b with mark marked: draws under drawlock then uilock, raises boarddirty and pauses
// 100 ms still holding drawlock, so each picture stays on screen for a timer tick.
void redraw(BoardCells b, int mark);
// The same for b without a mark and with numbers over it, inside the same hold of both locks.
void redraw(BoardCells b, CellNumbers upper, CellNumbers lower);
void redraw(BoardCells b, CellNumbers numbers);
// The same with a percentage on the squares that hold 0..100 (NOPERCENT elsewhere).
constexpr int NOPERCENT = -1;
void redrawpercents(BoardCells b, CellNumbers percents);
// The same with a final margin on the squares that hold one (NOMARGIN elsewhere).
constexpr int NOMARGIN = 1000;
void redrawmargins(BoardCells b, CellNumbers margins);
// b with mark marked and a dot on each square whose number is not 0 (the legal moves of the
// side asked to move).
void redrawmoves(BoardCells b, int mark, CellNumbers squares);
