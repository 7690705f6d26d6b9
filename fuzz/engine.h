#pragma once
// The engine as the fuzz targets start it: once per process, from the weight files the build
// puts beside the executable, and brought back to the same state before every input.

// The network pool and both networks with the supplied weights.
void fuzznetworks();
// The whole engine (the networks, the key tables, the four search workers); every search then
// runs the given number of playouts.
void fuzzengine(int playouts);
// Before an input: the key tables fuzzengine drew, no book, no tree, the random source at the
// same seed, a new game on the shared board.
void fuzzreset();
