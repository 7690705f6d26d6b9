#pragma once
// A game on the shared board between any mix of human and engine players.
#include <atomic>

// 1 when that colour is played by the human (clicking squares), 0 for the engine.
extern std::atomic<int> blackhuman;
extern std::atomic<int> whitehuman;
// The pending board click: the Pos last clicked, or 0. Taken with an atomic exchange.
extern std::atomic<int> clickpos;

// Set by the Hint command while a person is asked for a move: the game thread searches the
// position and draws each move's winning chance, then waits on.
extern std::atomic<bool> hintrequest;

// Dots on the legal squares while a person is asked for a move (the window's "Legal moves"
// item; on at start). The game thread, waiting for the click, redraws when it changes.
extern std::atomic<bool> legalmarks;

// Takes the pending click (0 when none).
inline int takeclick() { return clickpos.exchange(0); }

// Plays from the shared position and side to move until neither side can move, then logs
// the result. Ends early, without a result, when the activity is asked to stop. Keeps the
// current game's history (game/history.h): it goes on with the history that ends in the
// shared position, or starts one there. A click counts only while a person is asked; the
// last-move mark moves only with a move played. Each move is told in the player's status line
// with what the engine knew of it.
void gamethread();
