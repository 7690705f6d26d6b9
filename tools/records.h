#pragma once
// Training-record files: a 16-byte header (magic 10003, type, planes n, reserved), then records
// of 12 + 64*n bytes (three head words and n planes of one byte per square), back to back.
// All integers are 32-bit little-endian. One input and one output file at a time, shared by
// the tools (one tool runs at a time).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/fileio.h"

constexpr int32_t FO_MAGIC = 10003;
constexpr int FO_MAXPLANES = 100;

struct FOheader {
    int32_t magic;
    int32_t type;
    int32_t planes;
    int32_t reserved;
};

struct FOrecord {
    int32_t head[3];
    uint8_t plane[FO_MAXPLANES][64];
};
static_assert(sizeof(FOheader) == 16 && sizeof(FOrecord) == 6412);

// The module state of the tools.
struct FOstate {
    int in = -1;          // input file descriptor, or -1
    FOheader inheader{};  // the header last read from the input
    int out = -1;         // output file descriptor, or -1
    FOheader outheader{}; // the header the next created output file receives
    FOrecord outrecord{}; // the record the import assembles
    // The output is written under a temporary name beside its path and renamed into place
    // only when it is complete, so a failed run never leaves a cut file, nor replaces a good one.
    std::string outpath, outtemp;
    bool outfailed = false; // a write to the output has failed
};
extern FOstate fo;

// Opens path for reading and reads its header: 0 good, 1 cannot open, 2 short header (the file
// stays open), 3 wrong magic (stays open). Type and planes are the caller's to test.
int FOopen(const std::string& path);
// Reads the next record of the input into r: 0 good, 1 end of file, 2 the file ends inside the
// record (or a read error), 3 the header's planes value is above 100 (the head is consumed).
int FOread(FOrecord& r);
// Starts path as the output (under a temporary name) and writes the output header: false on
// failure, with fo.outfailed set when the file was made but the header could not be written.
bool FOcreate(const std::string& path);
// Appends r with n planes to the output: false on a short write (fo.outfailed is then set).
bool FOwrite(const FOrecord& r, int n);
// Closes the input.
void FOclosein();
// Finishes the output: a complete one is renamed into place (replacing a file there) and true
// returned; after a failed write, or when the close or the rename fails, the temporary is
// removed and false returned. True with no output.
bool FOcloseout();
// Drops the output: closed and its temporary removed; nothing changes at its path.
void FOdiscardout();
