// The workbench: one dialog; closing it ends the process, whatever still runs.
#include <cstdio>
#include <cstdlib>

#include "ui/dialog.h"

int main(int argc, char** argv) {
    CKelmoApp app(argc, argv);
    app.run();
    std::fflush(nullptr);
    std::_Exit(0); // threads still running end with the process; nothing is saved
}
