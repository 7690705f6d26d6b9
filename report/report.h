#pragma once
// Reporting services for every thread: the 36-line log, the status line, the fatal-error
// routine and the refresh that shows them in the window. No window code here: the window
// plugs itself in through ReportWindow.
#include <atomic>
#include <string>

#include "platform/critsec.h"

#define KELMO_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Guards the log text, the status text and the off-screen board image. Take drawlock first
// where both are needed.
extern CriticalSection uilock;
// 1 when a text changed since the window last showed it.
extern std::atomic<int> textdirty;
// 1 when the off-screen board image changed since the window was last repainted.
extern std::atomic<int> boarddirty;

// The log keeps this many of the newest lines.
constexpr int LOG_LINES = 36;

// Appends one line (the formatted text and "\r\n") to the log.
void logprint(const char* fmt, ...) KELMO_PRINTF(1, 2);
// The status line has two texts: the developer's (the search summaries, as the line has always
// read) and the player's (what happened, in plain words). The window shows the player's and
// keeps the developer's as its tooltip, or shows the developer's when asked to.
//
// Makes the formatted text the whole of both (words that serve both readers: a command's
// progress, a legend).
void statusprint(const char* fmt, ...) KELMO_PRINTF(1, 2);
// Makes the formatted text the developer's line only (a search's summary).
void detailprint(const char* fmt, ...) KELMO_PRINTF(1, 2);
// Makes the formatted text the player's line only (a move told in plain words).
void plainprint(const char* fmt, ...) KELMO_PRINTF(1, 2);
// Empties both: what they described is gone (a new game, take back, a stopped command).
void statusclear();
// Empties both only while the developer's line still reads shown (a legend whose numbers have
// left the board), so whatever replaced it meanwhile stays.
void statusclearif(const std::string& shown);
// Appends the message and one line end (a line end the message ends with is that one) to
// "Dispbug.txt", shows it (message box where a window exists, standard error otherwise) and
// ends the process with exit code 1. Takes no lock.
[[noreturn]] void fatalerror(const char* fmt, ...) KELMO_PRINTF(1, 2);

// Copies of the texts, taken under uilock: the log, the developer's line, the player's line.
std::string logtext();
std::string statustext();
std::string plaintext();

// What the window does for the reporting services. Its calls come from any thread.
class ReportWindow {
  public:
    virtual ~ReportWindow() = default;
    // Puts the texts into the status and log fields: status the developer's line, plain the
    // player's.
    virtual void showtexts(const std::string& status, const std::string& plain,
                           const std::string& log) = 0;
    // Has the whole client area repainted from the off-screen image.
    virtual void repaint() = 0;
    // Shows the fatal message box on the interface thread; returns when it is closed.
    virtual void fatalbox(const std::string& msg) = 0;
};

// Sets (or, with nullptr, removes) the window that uirefresh and fatalerror use.
void setreportwindow(ReportWindow* w);

// Shows changed texts and has a changed board image repainted; does nothing without a window.
void uirefresh();
