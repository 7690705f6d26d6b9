// Arbitrary bytes as a game-record file: the reader and the whole conversion must end in
// their log messages, never touch a cell off the board and write only whole records.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzzfile.h"
#include "tools/import.h"
#include "tools/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    if (FILE* f = std::fopen(file.path().c_str(), "r")) {
        KifGame g;
        FOreadKif(f, g);
        std::fclose(f);
        if (g.nmoves < 0 || g.nmoves > KIF_MAXMOVES) std::abort();
    }
    static const int out = [] {
        fo.outheader = {FO_MAGIC, 6026, 6, 0};
        FOnet_type = 6201;
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }();
    fo.out = out;
    FOfromKif(file.path());
    fo.out = -1;
    return 0;
}
