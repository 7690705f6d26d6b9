/*
 * Passes a prompt and value to the plugged-in window, keeps the outcome in a process-wide flag and
 * turns value text into an int.
 */
#include "report/inputbox.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

int inputaccepted = 0;

namespace {
std::atomic<InputBoxWindow*> inputwindow{nullptr};
}

void setinputwindow(InputBoxWindow* w) { inputwindow = w; }

bool InputBox::show() {
    inputaccepted = 0;
    InputBoxWindow* w = inputwindow.load();
    if (w && w->showinput(m_prompt, m_value)) inputaccepted = 1;
    return inputaccepted == 1;
}

int leadingint(const char* s) {
    // strtol reads exactly that form; out-of-range values are clamped instead of overflowing.
    const long v = std::strtol(s, nullptr, 10);
    // Matters where long is wider than int; where both have 32 bits, strtol has clamped already.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int inputnumber(const std::string& value) { return leadingint(value.c_str()); }
