#pragma once
// The two weight files in the program directory: raw little-endian floats, block after block,
// checked only for their exact length.
#include <string>

#include "nn/layout.h"

// The program directory, without a trailing '/'; the weight file names start with '/'.
extern std::string progdir;
// The directory of the running executable, or "/tmp" when its path holds no '/'.
std::string exedir();
// A folder named on a command line as progdir: without its trailing '/' ("/" stays the root).
std::string weightsdir(const std::string& dir);

// Start the networks' pool (once), then load its file from progdir. Return only on success; a
// missing or mis-sized file is a fatal error.
void NNinit_6026_cpu();
void NNinit_6201C_cpu();

// Load a file of the network's layout from a full path into the (already started) network.
void NNreadpolicy(const std::string& path);
void NNreadvalue(const std::string& path);
