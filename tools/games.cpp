/*
 * Produces and reads game records, with the rules kept here and not by the engines. Text comes in
 * through parseopening or readgametext, which replay each move on a GameReplay and add a 0 for a
 * pass left out, so the move lists they fill on success alternate colours strictly. playgame keeps
 * its own Board, asks the engine on turn for a move, checks it and tells the other one, and
 * kiftext turns the outcome into lines that readgametext accepts again. Colours index the per-side
 * arrays, which is why those have three slots.
 */
#include "tools/games.h"

#include <cctype>
#include <chrono>
#include <random>

#include "board/rules.h"

namespace {

std::string colourword(int k) { return k == BLACK ? "black" : "white"; }

// The legal squares of k on b, in Pos order.
std::vector<Pos> legalmoves(const Board& b, int k) {
    std::vector<Pos> v;
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
        if (isplaying(p) && canput(b, k, p)) v.push_back(p);
    return v;
}

} // namespace

// Only the letters A to Z are folded, by plain arithmetic, so the locale plays no part. "D3"
// becomes "d3" and then posof(3, 4): the digit is the first argument, the letter's column, counted
// from 1, the second.
Pos movefromname(const std::string& name) {
    std::string s;
    for (const char c : name) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (s == "pass") return 0;
    if (s.size() != 2 || s[0] < 'a' || s[0] > 'h' || s[1] < '1' || s[1] > '8') return -1;
    return posof(s[1] - '0', s[0] - 'a' + 1);
}

// The same seed and plies give the same opening each time, which lets two games share one without
// storing it. A pass counts as a ply, and the list is shorter than plies if the game ends first.
std::vector<Pos> randomopening(int plies, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Board b;
    startposition(b);
    int k = BLACK;
    std::vector<Pos> moves;
    while (static_cast<int>(moves.size()) < plies && !gameover(b)) {
        const std::vector<Pos> legal = legalmoves(b, k);
        if (legal.empty()) {
            moves.push_back(0);
        } else {
            // A plain remainder over squares in Pos order is used because mt19937_64's output is
            // fixed by the standard, while the library's distributions may differ between
            // implementations.
            const Pos p = legal[rng() % legal.size()];
            putstone(b, k, p);
            moves.push_back(p);
        }
        k = macroinv(k);
    }
    return moves;
}

bool parseopening(const std::string& line, std::vector<Pos>& moves, std::string& what) {
    moves.clear();
    GameReplay r;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A lone last character has no partner and becomes -1 here, so it is reported as not a
        // square. Two characters can never spell "pass", so a pass cannot be written out in a
        // transcript.
        const Pos p = i + 1 < line.size() ? movefromname(line.substr(i, 2)) : -1;
        if (p <= 0) {
            what = "not a square: \"" + line.substr(i, 8) + "\"";
            return false;
        }
        const bool legal = r.play(p);
        // The implied pass goes in before the move it precedes. This must be asked right after
        // play(), since the next call resets it.
        if (r.passedfirst()) moves.push_back(0);
        if (!legal) {
            what = "illegal move " + squarename(p) + " for " + colourword(r.turn());
            return false;
        }
        moves.push_back(p);
        i += 2;
    }
    return true;
}

// The first visible character decides the format: a letter means a transcript, anything else a
// record of numbered lines. On failure moves may hold the moves read so far, so callers should use
// it only after true.
bool readgametext(const std::string& text, std::vector<Pos>& moves, std::string& what) {
    moves.clear();
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        what = "no moves";
        return false;
    }
    if (std::isalpha(static_cast<unsigned char>(text[first]))) { // a transcript
        std::string line = text.substr(first);
        line.erase(line.find_last_not_of(" \t\r\n") + 1);
        if (line.find_first_of("\r\n") != std::string::npos) {
            what = "a transcript is one line";
            return false;
        }
        return parseopening(line, moves, what);
    }
    // A game record: checked line by line as the rules go.
    GameReplay r;
    size_t at = 0;
    int lineno = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // When the last line has no line end, this steps one past the text and ends the loop.
        at = end + 1;
        ++lineno;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (line[0] == 'R') break; // the result line ends the record
        // used is how many characters the number took. For "34 random" it is 2, leaving " random"
        // for movenote; for a line that doesn't start with a digit it stays 0 and p stays -1.
        size_t used = 0;
        int p = -1;
        // A line the import reads in one piece (a search's move with its visit counts too).
        if (std::isdigit(static_cast<unsigned char>(line[0])) && line.size() <= 1023) {
            // stoi throws when the number does not fit an int. Signs and leading blanks, which it
            // would accept, never get here because the first character must be a digit.
            try {
                p = std::stoi(line, &used);
            } catch (const std::exception&) {
                p = -1;
            }
        }
        const std::string rest = line.substr(used);
        if (p < 0 || !movenote(rest)) {
            what =
                "line " + std::to_string(lineno) + ": not a move: \"" + line.substr(0, 20) + "\"";
            return false;
        }
        // Needed before play(), which would accept a 0 even when neither side can move.
        if (gameover(r.board())) {
            what = "line " + std::to_string(lineno) + ": a move after the end of the game";
            return false;
        }
        const bool legal = r.play(p);
        if (r.passedfirst()) moves.push_back(0);
        if (!legal) {
            what = "line " + std::to_string(lineno) + ": illegal move " +
                   (p == 0 ? std::string("pass") : std::to_string(p)) + " for " +
                   colourword(r.turn());
            return false;
        }
        moves.push_back(p);
    }
    return true;
}

// The outcome has three forms: complete with a result, forfeit set to a colour, or neither when
// stop was raised. The moves made so far are kept in each case.
GameOutcome playgame(GtpEngine& black, GtpEngine& white, const std::vector<Pos>& opening,
                     int timeoutms, const StopRequest& stop) {
    GameOutcome g;
    // Slot 0 stays empty so that a colour can be used directly as the index.
    GtpEngine* engine[3] = {nullptr, &black, &white};
    std::string reply;
    // Returns a copy of g as it stands, so everything that should be in the outcome has to be
    // stored before the call.
    auto forfeit = [&](int k, const std::string& why) {
        // Once stopped, an engine that fails may have been hit by the same Ctrl-C or SIGTERM:
        // the game is unfinished, not lost.
        if (stop.raised()) return g;
        g.forfeit = k;
        g.why = why;
        return g;
    };
    // Tells engine e of k's move; a pass it refuses is one it makes by itself.
    auto tell = [&](int e, int k, Pos p) {
        const std::string name = p == 0 ? "pass" : squarename(p);
        const GtpEngine::Answer a =
            engine[e]->ask("play " + colourword(k) + " " + name, reply, timeoutms, &stop);
        if (a == GtpEngine::Answer::failed || a == GtpEngine::Answer::stopped) return false;
        if (a == GtpEngine::Answer::refused && p != 0) {
            reply = "refused the move " + name + ": " + reply;
            return false;
        }
        return true;
    };
    for (int e = BLACK; e <= WHITE; ++e)
        if (engine[e]->ask("clear_board", reply, timeoutms, &stop) != GtpEngine::Answer::ok)
            return forfeit(e, "clear_board: " + reply);

    Board b;
    startposition(b);
    int k = BLACK;
    size_t next = 0; // the next opening ply
    while (!gameover(b)) {
        if (stop.raised()) return g;
        Pos p;
        const bool random = next < opening.size();
        // Opening plies are put on the board unchecked, so the caller must supply legal ones,
        // passes included.
        if (random) {
            p = opening[next++];
        } else if (!hasmove(b, k)) {
            p = 0;
        } else {
            const auto t0 = std::chrono::steady_clock::now();
            const GtpEngine::Answer a =
                engine[k]->ask("genmove " + colourword(k), reply, timeoutms, &stop);
            // The time counts even when the answer turns out to be a failure or an illegal move,
            // and so does the move asked for.
            g.seconds[k] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++g.asked[k];
            if (a != GtpEngine::Answer::ok) return forfeit(k, "genmove: " + reply);
            p = movefromname(reply);
            if (p < 0) {
                std::string lower;
                for (const char c : reply) lower += static_cast<char>(std::tolower(c));
                return forfeit(k, lower == "resign" ? "resigned" : "answered \"" + reply + "\"");
            }
            // A pass is illegal here because the branch above has already handled a side without a
            // move.
            if (p == 0 || !canput(b, k, p))
                return forfeit(k, "played " + (p == 0 ? std::string("pass") : squarename(p)) +
                                      ", which is illegal");
        }
        if (p != 0) putstone(b, k, p);
        g.moves.push_back({p, random});
        // The mover's engine is told only of moves it did not choose itself.
        for (int e = BLACK; e <= WHITE; ++e)
            if ((e != k || random || p == 0) && !tell(e, k, p)) return forfeit(e, reply);
        // Changed only after both engines are told, since the play command needs the mover's
        // colour.
        k = macroinv(k);
    }
    g.complete = true;
    g.result = finalresult(b);
    return g;
}

std::string kiftext(const GameOutcome& g) {
    std::string s;
    for (const GameMove& m : g.moves) s += std::to_string(m.pos) + (m.random ? " random\n" : "\n");
    return s + resultline(g.result);
}

std::string resultline(int result) {
    // to_string writes the minus itself, so only the plus is added: 12 gives "R+12", -4 gives
    // "R-4" and 0 gives "R0".
    return (result > 0 ? "R+" : "R") + std::to_string(result) + "\n";
}

// Checks only the form. Whether the listed squares are legal, or listed twice, is not looked at.
// For " visits 34:120 45:w" the loop sees " 34:120 45:w"; the 7 and 13 below are the lengths of
// the two prefixes.
bool movenote(const std::string& rest) {
    if (rest.empty() || rest == " random" || rest == " exact") return true;
    std::string counts;
    if (rest.starts_with(" visits"))
        counts = rest.substr(7);
    else if (rest.starts_with(" drawn visits"))
        counts = rest.substr(13);
    else
        return false;
    // Each count: " P:C" (C a number, w proven won, l proven lost).
    for (size_t at = 0; at < counts.size();) {
        size_t digits = 0;
        if (counts[at] != ' ') return false;
        for (++at; at < counts.size() && std::isdigit(static_cast<unsigned char>(counts[at])); ++at)
            ++digits;
        // A square needs at least one digit and a colon after it; the end of the text is tested
        // before the character is read.
        if (digits == 0 || at == counts.size() || counts[at] != ':') return false;
        ++at;
        if (at < counts.size() && (counts[at] == 'w' || counts[at] == 'l')) {
            ++at;
        } else {
            digits = 0;
            for (; at < counts.size() && std::isdigit(static_cast<unsigned char>(counts[at])); ++at)
                ++digits;
            if (digits == 0) return false;
        }
    }
    return true;
}
