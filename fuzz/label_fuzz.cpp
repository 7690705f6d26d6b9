// Arbitrary bytes as one line for the solver's labels (exactlabel), with a small node budget:
// the answer is the position's 66 characters and its exact score and move, or "?" and the
// reason. A score is even, within -64..64, and the move is legal, "pass" exactly when the side
// to move has none and the other has one, "end" exactly when neither has (and the score is
// then the final count). Where the budget allows, one more solve checks the answer: the
// move's position, or the other side's after a pass, is worth the negated score.
#include <cstdlib>
#include <string>

#include "board/rules.h"
#include "endgame/labels.h"
#include "endgame/solve.h"

namespace {

constexpr uint64_t NODES = 20000;

[[noreturn]] void wrong() { std::abort(); }

int parsescore(const std::string& s) {
    if (s.size() < 2 || s.size() > 3 || (s[0] != '+' && s[0] != '-')) wrong();
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') wrong();
    return std::atoi(s.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string answer = exactlabel(line, NODES);
    Board b;
    // A position: 64 squares, a space, the side to move, then the end or a space before a note.
    const bool position = squaresboard(line, b) && line.size() >= 66 && line[64] == ' ' &&
                          (line[65] == 'X' || line[65] == 'O') &&
                          (line.size() == 66 || line[66] == ' ' || line[66] == '\r');
    if (answer.rfind("? not a position", 0) == 0) {
        if (position) wrong();
        return 0;
    }
    if (!position || answer.compare(0, 66, line, 0, 66) != 0 || answer.size() < 68 ||
        answer[66] != ' ')
        wrong();
    const std::string rest = answer.substr(67);
    if (rest == "? too many empty squares to solve") return 0;
    const size_t space = rest.find(' ');
    if (space == std::string::npos) wrong();
    const int score = parsescore(rest.substr(0, space));
    const std::string move = rest.substr(space + 1);
    if (score % 2 != 0 || score < -64 || score > 64) wrong();

    const int k = line[65] == 'X' ? BLACK : WHITE;
    const int opp = macroinv(k);
    if (move == "end") {
        if (!gameover(b)) wrong();
        const int d = k == BLACK ? discdiff(b) : -discdiff(b);
        const int e = emptycount(b);
        if (score != (d > 0 ? d + e : d < 0 ? d - e : 0)) wrong();
        return 0;
    }
    EndResult after;
    if (move == "pass") {
        if (hasmove(b, k) || !hasmove(b, opp)) wrong();
        after = endsolve(b, opp, -64, 64, NODES);
    } else {
        if (move.size() != 2 || move[0] < 'a' || move[0] > 'h' || move[1] < '1' || move[1] > '8')
            wrong();
        const Pos p = posof(move[1] - '0', move[0] - 'a' + 1);
        if (!canput(b, k, p)) wrong();
        Board next = b;
        putstone(next, k, p);
        after = endsolve(next, opp, -64, 64, NODES);
    }
    if (after.complete && -after.score != score) wrong();
    return 0;
}
