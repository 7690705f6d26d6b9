#pragma once
// The six input planes shared by both networks and the training records, relative to the
// side to move k: 0 own disc, 1 opponent disc, 2 empty, 3 legal for k, 4 legal for the
// opponent, 5 outer ring. Byte plane*64 + Sq is 255 (on) or 0 (off).
#include <cstdint>

#include "board/board.h"
#include "nn/layout.h"

using NNplanes = uint8_t[NNPLANES * 64];

void NNinput(const Board& b, int k, uint8_t* planes);

// The float form the networks read: element Sq*6 + p is 1.0 where byte p*64 + Sq is on.
void NNplanesfloat(const uint8_t* planes, float* tensor);
