#pragma once
// The position a search starts from. A search sets its root before it wakes its workers and
// leaves it alone until the last of them is done: the workers start every playout from its
// board and side to move, the expansion and the playouts read its move number. Nothing in the
// search reads the shared board.
#include "board/board.h"

struct SearchRoot {
    Board board;
    int turn;
    int moveno;
};

// The default search's root (search/driver.h).
extern SearchRoot& MCroot;
