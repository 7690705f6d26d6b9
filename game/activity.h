#pragma once
// One activity at a time on the shared board. A play command (a game, board editing, the
// self-play match) first stops the running one and waits for its thread to end, then starts
// its own; a training-data tool or an inspection (the commands that search the position
// shown) is refused while anything runs, and every command but a play command is refused while
// one of them runs (a play command stops an inspection, not a tool). A refusal is one log line
// saying what is running.
#include <functional>

enum class Activity { none, game, editing, match, tool, inspection };

// Runs body on a new thread as the play activity kind, after stopping the running game,
// editing or match. Refused while a tool runs. Returns at once.
bool startplay(Activity kind, std::function<void()> body);
// Runs body on a new thread as the tool name. Refused while anything runs.
bool starttool(const char* name, std::function<void()> body);
// Runs body on a new thread as the inspection name. Refused while anything runs.
bool startinspection(const char* name, std::function<void()> body);
// For commands that run on the interface thread: false (and one log line) while a tool or an
// inspection runs.
bool commandallowed();
// True once the running activity has been asked to stop; its waits and loops test this.
bool stoprequested();
// What runs now.
Activity running();
// Stops the running activity and waits until its thread has ended.
void stopactivity();
// Waits until no activity runs (without stopping it).
void waitidle();
