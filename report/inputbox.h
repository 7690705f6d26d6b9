#pragma once
// The input box: a short prompt and one value line, shown modally from any thread (the box
// itself runs on the interface thread; the asking thread waits).
#include <string>

struct InputBox {
    std::string m_prompt;
    std::string m_value;
    // Shows the box; true if it ended with OK (then both fields were read back).
    bool show();
};

// 1 when the latest showing of an input box ended with OK.
extern int inputaccepted;

// The standard string-to-integer conversion, shared by the input box and the game-record
// readers: leading blanks, an optional sign and the decimal digits up to the first other
// character; 0 without digits; values beyond int are clamped.
int leadingint(const char* s);
// The box's value as a number, read that way.
int inputnumber(const std::string& value);

// The window's side of the box; absent without a window (show() then answers "not OK").
class InputBoxWindow {
  public:
    virtual ~InputBoxWindow() = default;
    virtual bool showinput(std::string& prompt, std::string& value) = 0;
};
void setinputwindow(InputBoxWindow* w);
