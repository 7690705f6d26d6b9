// Arbitrary bytes as a record file: FOopen and FOread must answer with their codes and never
// read or write outside the record buffer.
#include <cstdlib>

#include "fuzzfile.h"
#include "tools/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    const int opened = FOopen(file.path());
    if (opened < 0 || opened > 3) std::abort();
    if (opened == 0) {
        FOrecord r;
        const uint32_t n = static_cast<uint32_t>(fo.inheader.planes);
        const size_t L = 12 + 64 * static_cast<size_t>(n);
        size_t records = 0;
        int code;
        while ((code = FOread(r)) == 0) ++records;
        // The codes follow from the length and the planes value alone.
        const size_t body = size - 16;
        if (n > 100) {
            if (records != 0 || code != (body == 0 ? 1 : body < 12 ? 2 : 3)) std::abort();
        } else {
            if (records != body / L || code != (body % L == 0 ? 1 : 2)) std::abort();
        }
    }
    FOclosein();
    return 0;
}
