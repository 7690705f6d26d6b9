#pragma once
// The self-play match: the engine plays both sides, player A taking black in the first game and
// the colours alternating; after each game the log shows A's record and both players' times.

constexpr int MATCH_GAMES = 1000;

// A's record over the games so far, and each player's milliseconds inside the search.
struct MatchScore {
    int wins = 0, losses = 0;
    int totalA = 0, totalB = 0;
};

// Counts a finished game (d: black discs minus white discs; a: A's colour; the game's times)
// and logs A's record and the times.
void scoregame(MatchScore& s, int a, int d, int timeA, int timeB);

// Plays the shared position to the end with the engine on both sides, adding each search's
// milliseconds to timeA on a's moves and to timeB on the other's, and draws the board after
// each move with that move marked. False, at once after a search, when the activity is asked
// to stop.
bool matchgame(int a, int& timeA, int& timeB);

// The match thread body: games from the start position (each drawn as it starts), then
// "=== end ===". Ends between two moves, logging nothing more, when the activity is asked to
// stop.
void selfFight(int games = MATCH_GAMES);
