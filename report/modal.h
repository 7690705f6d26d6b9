#pragma once
// The modal questions a worker thread may ask: a Yes/No message box and the open-file dialog.
// No window code: the window plugs itself in; without one every question is answered "No" or
// "cancelled", so logic tests never open a dialog.
#include <string>

class ModalWindow {
  public:
    virtual ~ModalWindow() = default;
    // A message box with the text, an empty caption and Yes and No buttons: true for Yes.
    virtual bool askyesno(const std::string& text) = 0;
    // The open-file dialog: the full path of the chosen file, "" unless it ended with OK.
    virtual std::string openfile() = 0;
};
void setmodalwindow(ModalWindow* w);

// Asked from any thread; the asking thread waits for the answer.
bool askyesno(const std::string& text);
std::string openfile();
