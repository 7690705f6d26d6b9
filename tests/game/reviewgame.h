#pragma once
// Games to review, shared by the review's tests: an ending from tests/data/game-endings.obf
// (a position with its moves' exact scores) and a game from it that throws a win away.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/rules.h"
#include "endgame/solve.h"
#include "game/history.h"

// One line of game-endings.obf: the position, the side to move, each listed move's exact
// score for that side, and the moves from the start that lead there.
struct Ending {
    Board board{};
    int turn = BLACK;
    std::map<Pos, int> scores;
    std::vector<Pos> moves;
};

inline Pos squareat(const std::string& name) {
    const char c = static_cast<char>(name[0] | 0x20);
    return posof(name[1] - '0', c - 'a' + 1);
}

// Line `index` (from 0) of the file.
inline Ending readending(int index) {
    std::ifstream f(KELMO_TEST_DATA "/game-endings.obf");
    std::string line;
    for (int i = 0; i <= index; ++i) std::getline(f, line);
    Ending e;
    startposition(e.board);
    for (int sq = 0; sq < 64; ++sq)
        e.board[posofsq(sq)] = line[sq] == 'X' ? BLACK : line[sq] == 'O' ? WHITE : EMPTY;
    e.turn = line[65] == 'X' ? BLACK : WHITE;
    const size_t pct = line.find('%');
    std::istringstream scores(line.substr(67, pct - 67));
    std::string item;
    while (std::getline(scores, item, ';')) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        const std::string sq = item.substr(item.find_first_not_of(' '), 2);
        e.scores[squareat(sq)] = std::stoi(item.substr(colon + 1));
    }
    std::istringstream moves(line.substr(pct + 1));
    while (moves >> item) e.moves.push_back(squareat(item));
    return e;
}

// Adds the solver's best moves to h until the game is over (a blocked side passes).
inline void playperfectly(GameHistory& h) {
    for (;;) {
        const GamePosition at = lastposition(h);
        if (gameover(at.board)) return;
        if (!hasmove(at.board, at.turn)) {
            h.plies.push_back({at.turn, 0});
            continue;
        }
        h.plies.push_back({at.turn, endsolve(at.board, at.turn).move});
    }
}

// The third ending: black to move with 16 empty squares wins by 30 with A6 (the only such
// move) and only draws with B7. The game starts there, black plays B7, then both sides play
// perfectly: a draw.
inline Ending thirdending() { return readending(2); }
inline GameHistory thrownwin() {
    const Ending e = thirdending();
    GameHistory h;
    h.start = e.board;
    h.startturn = e.turn;
    h.startmoveno = static_cast<int>(e.moves.size()) + 1;
    h.plies.push_back({BLACK, squareat("b7")});
    playperfectly(h);
    h.standing = Standing::over;
    return h;
}
