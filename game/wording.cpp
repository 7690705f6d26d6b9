/*
 * Turns plies and final boards into the player's Japanese text. moveline and movestatus both treat
 * square 0 as a pass, and both fall back to the bare move when verdictwords returns an empty
 * string.
 */
#include "game/wording.h"

#include <cassert>
#include <cstdlib>

#include "board/rules.h"

const char* colourname(int k) { return k == BLACK ? "黒" : "白"; }

std::string verdictwords(int k, const Verdict& v) {
    const std::string side = colourname(k);
    switch (v.kind) {
    case Verdict::chance:
        assert(v.value >= 0 && v.value <= 100);
        return "勝率 " + std::to_string(v.value) + "%";
    case Verdict::proven:
        // Only the sign counts here: above 0 is a win for side k, 0 or below a loss.
        return side + (v.value > 0 ? "の勝ち確定" : "の負け確定");
    case Verdict::exact:
        assert(v.value >= -64 && v.value <= 64 && v.value % 2 == 0); // the solver's scores
        if (v.value == 0) return "引き分け確定";
        return side + "の " + std::to_string(std::abs(v.value)) + " 石" +
               (v.value > 0 ? "勝ち確定" : "負け確定");
    default:
        return "";
    }
}

std::string moveline(const Ply& p) {
    const std::string side = colourname(p.colour);
    if (p.pos == 0) return side + ": pass";
    const std::string words = verdictwords(p.colour, p.said);
    const std::string move = side + " " + squarename(p.pos);
    if (words.empty()) return move;
    return p.said.kind == Verdict::chance ? move + " (" + words + ")" : move + ": " + words;
}

std::string movestatus(const Ply& p) {
    const std::string side = colourname(p.colour);
    if (p.pos == 0) return side + "はパスしました";
    const std::string words = verdictwords(p.colour, p.said);
    const std::string move = side + "は " + squarename(p.pos) + " に打ちました";
    return words.empty() ? move : move + " — " + words;
}

std::string resultwords(const Board& b) {
    // A black lead of 10 discs with 4 squares empty becomes 14 and reads 黒の勝ち (+14). The sign only
    // picks the winner, so a white win also prints with a plus.
    const int margin = finaldiff(discdiff(b), emptycount(b));
    if (margin == 0) return "引き分け";
    return std::string(margin > 0 ? "黒の勝ち (+" : "白の勝ち (+") +
           std::to_string(std::abs(margin)) + ")";
}
