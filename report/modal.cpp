/*
 * Forwards each question to the plugged-in window, loading the pointer once so the null test and
 * call agree.
 */
#include "report/modal.h"

#include <atomic>

namespace {
std::atomic<ModalWindow*> modalwindow{nullptr};
}

void setmodalwindow(ModalWindow* w) { modalwindow = w; }

bool askyesno(const std::string& text) {
    ModalWindow* w = modalwindow.load();
    return w && w->askyesno(text);
}

std::string openfile() {
    ModalWindow* w = modalwindow.load();
    return w ? w->openfile() : std::string();
}
