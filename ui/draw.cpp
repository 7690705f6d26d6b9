/*
 * Paints a board on the canvas given to setcanvas, if there is one, holding drawlock for the whole
 * redraw but uilock only while painting.
 */
#include "ui/draw.h"

#include <atomic>
#include <mutex>

#include "platform/tick.h"
#include "ui/report.h"

CriticalSection drawlock;

namespace {
std::atomic<BoardCanvas*> canvas{nullptr};
}

void setcanvas(BoardCanvas* c) { canvas = c; }

void redraw(const Board& b, Pos mark) { redraw(b, mark, nullptr); }

void redraw(const Board& b, Pos mark, const std::function<void(BoardCanvas&)>& extra) {
    std::lock_guard<CriticalSection> d(drawlock);
    {
        std::lock_guard<CriticalSection> u(uilock);
        // One load, so the test and the uses see the same pointer.
        if (BoardCanvas* c = canvas.load()) {
            c->drawboard(b, mark);
            if (extra) extra(*c);
        }
    }
    boarddirty = 1;
    sleepms(100);
}
