#pragma once
// The record viewer: a record file chosen in the open-file dialog is shown record by record on
// the window's board, about one a second, with the side to move and the label in the status
// line. It shows the record types that carry a position in planes 0..4 and a label; the
// import's own type 6026 is not one of them.
#include <string>

#include "tools/records.h"

// Shows one record: label word 0 takes the label from head word 0, 1 from head word 1.
void FOshowRecord(const FOrecord& r, int labelword);
// The viewer on the file at path (the dialog's part left out).
void FOviewfile(const std::string& path);
// The viewer: the open-file dialog, then the file.
void FOview();
