#pragma once
// Board drawing for every thread: the redraw sequence and the lock that serialises drawing on
// the off-screen image. The window supplies the canvas; without one (tests, command-line
// programs) a redraw keeps its locks, flag and pause but draws nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "board/board.h"
#include "platform/critsec.h"

// Serialises all drawing on the off-screen image; taken before uilock.
extern CriticalSection drawlock;

// Colours as 0xRRGGBB.
constexpr uint32_t BOARDCOLOUR = 0xE0A040;
constexpr uint32_t BLACKCOLOUR = 0x000000;
constexpr uint32_t WHITECOLOUR = 0xFFFFFF;
constexpr uint32_t MARKCOLOUR = 0xFFFF00;

// The off-screen image as the drawing code sees it. Called with drawlock and uilock held.
class BoardCanvas {
  public:
    virtual ~BoardCanvas() = default;
    // The whole board picture of b with the square mark marked (no mark off the board).
    virtual void drawboard(const Board& b, Pos mark) = 0;
    // Text with its top-left corner at (x, y), in opaque colours.
    virtual void drawtext(int x, int y, const std::string& text, uint32_t fg, uint32_t bg) = 0;
};

void setcanvas(BoardCanvas* c);

// Shows b with mark marked: draws under drawlock then uilock, raises boarddirty and pauses
// 100 ms still holding drawlock, so each picture stays on screen for a timer tick.
void redraw(const Board& b, Pos mark);
// The same, with further drawing over the picture inside the same hold of both locks.
void redraw(const Board& b, Pos mark, const std::function<void(BoardCanvas&)>& extra);
