/*
 * Each redraw variant hands drawsequence a lambda with its own canvas calls. drawsequence runs it
 * under drawlock and uilock if a canvas is set, then raises boarddirty and pauses.
 */
#include "report/draw.h"

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/tick.h"
#include "report/report.h"

CriticalSection drawlock;

namespace {

std::atomic<BoardCanvas*> canvas{nullptr};

void drawsequence(const std::function<void(BoardCanvas&)>& draw) {
    std::lock_guard<CriticalSection> d(drawlock);
    {
        // The inner scope ends before the pause: other drawing waits out the 100 ms on drawlock,
        // while uilock is free again.
        std::lock_guard<CriticalSection> u(uilock);
        if (BoardCanvas* c = canvas.load()) draw(*c);
    }
    boarddirty = 1;
    sleepms(100);
}

} // namespace

void setcanvas(BoardCanvas* c) { canvas = c; }

void redraw(BoardCells b, int mark) {
    drawsequence([&](BoardCanvas& c) { c.drawboard(b, mark); });
}

void redraw(BoardCells b, CellNumbers upper, CellNumbers lower) {
    drawsequence([&](BoardCanvas& c) {
        // The board goes first because it is the whole picture and would cover the numbers; cell 0
        // lies off the board, so nothing is marked.
        c.drawboard(b, 0);
        c.drawnumbers(b, upper, lower);
    });
}

void redraw(BoardCells b, CellNumbers numbers) {
    drawsequence([&](BoardCanvas& c) {
        c.drawboard(b, 0);
        c.drawnumbers(b, numbers);
    });
}

void redrawpercents(BoardCells b, CellNumbers percents) {
    drawsequence([&](BoardCanvas& c) {
        c.drawboard(b, 0);
        c.drawpercents(b, percents);
    });
}

void redrawmargins(BoardCells b, CellNumbers margins) {
    drawsequence([&](BoardCanvas& c) {
        c.drawboard(b, 0);
        c.drawmargins(b, margins);
    });
}

void redrawmoves(BoardCells b, int mark, CellNumbers squares) {
    drawsequence([&](BoardCanvas& c) {
        c.drawboard(b, mark);
        c.drawdots(b, squares);
    });
}
