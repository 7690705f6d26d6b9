#include "report/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

CriticalSection uilock;
std::atomic<int> textdirty{0};
std::atomic<int> boarddirty{0};

namespace {

std::string logbuf;
std::string statusbuf; // the developer's line
std::string plainbuf;  // the player's line
std::atomic<ReportWindow*> window{nullptr};

// printf into a string that grows to fit, so a long message is never cut.
std::string vformat(const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (n < 0) {
        out = fmt;
    } else if (n < static_cast<int>(sizeof small)) {
        out.assign(small, n);
    } else {
        std::vector<char> big(n + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        out.assign(big.data(), n);
    }
    va_end(ap2);
    return out;
}

} // namespace

void logprint(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);

    std::lock_guard<CriticalSection> g(uilock);
    logbuf += msg;
    logbuf += "\r\n";
    // A message that holds "\r\n" itself counts as several lines; a lone "\n" does not.
    int n = 0;
    for (size_t at = logbuf.find("\r\n"); at != std::string::npos; at = logbuf.find("\r\n", at + 2))
        ++n;
    size_t cut = 0;
    for (; n > LOG_LINES; --n) cut = logbuf.find("\r\n", cut) + 2;
    if (cut) logbuf.erase(0, cut);
    textdirty = 1;
}

namespace {

// Sets the developer's line, the player's line or both.
void setstatus(const std::string& msg, bool detail, bool plain) {
    std::lock_guard<CriticalSection> g(uilock);
    if (detail) statusbuf = msg;
    if (plain) plainbuf = msg;
    textdirty = 1;
}

} // namespace

void statusprint(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    setstatus(msg, true, true);
}

void detailprint(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    setstatus(msg, true, false);
}

void plainprint(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    setstatus(msg, false, true);
}

void statusclear() { setstatus("", true, true); }

void statusclearif(const std::string& shown) {
    std::lock_guard<CriticalSection> g(uilock);
    if (statusbuf != shown) return;
    statusbuf.clear();
    plainbuf.clear();
    textdirty = 1;
}

void fatalerror(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    // One line end follows the message, whether or not the message brought its own.
    if (!msg.empty() && msg.back() == '\n') msg.pop_back();

    if (FILE* f = std::fopen("Dispbug.txt", "a")) {
        std::fputs(msg.c_str(), f);
        std::fputs("\n", f);
        std::fclose(f);
    }
    if (ReportWindow* w = window.load()) {
        w->fatalbox(msg);
    } else {
        std::fputs(msg.c_str(), stderr);
        std::fputs("\n", stderr);
    }
    // End without running static destructors: other threads (workers, the window) still run
    // and would otherwise meet objects destroyed under them.
    std::fflush(nullptr);
    std::_Exit(1);
}

std::string logtext() {
    std::lock_guard<CriticalSection> g(uilock);
    return logbuf;
}

std::string statustext() {
    std::lock_guard<CriticalSection> g(uilock);
    return statusbuf;
}

std::string plaintext() {
    std::lock_guard<CriticalSection> g(uilock);
    return plainbuf;
}

void setreportwindow(ReportWindow* w) { window = w; }

void uirefresh() {
    ReportWindow* w = window.load();
    if (!w) return;
    if (textdirty.exchange(0)) {
        std::string status, plain, log;
        {
            std::lock_guard<CriticalSection> g(uilock);
            status = statusbuf;
            plain = plainbuf;
            log = logbuf;
        }
        // Outside the lock: the interface thread's paint handler may be waiting for uilock.
        w->showtexts(status, plain, log);
    }
    if (boarddirty.exchange(0)) w->repaint();
}
