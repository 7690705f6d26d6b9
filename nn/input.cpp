/*
 * Encodes a position in two steps: NNinput writes whole byte planes, then NNplanesfloat regroups
 * them so each square's six values lie together, as the convolution jobs read their channels.
 */
#include "nn/input.h"

#include <cstring>

#include "board/rules.h"

void NNinput(const Board& b, int k, uint8_t* planes) {
    std::memset(planes, 0, NNPLANES * 64);
    const int opp = macroinv(k);
    for (int col = 1; col <= 8; ++col)
        for (int row = 1; row <= 8; ++row) {
            const Pos p = posof(row, col);
            const int cell = b[p] & 3;
            // A cell matching neither colour falls through to empty, so each square is on in
            // exactly one of these three planes.
            const int plane = cell == k ? PLANE_OWN : cell == opp ? PLANE_OPP : PLANE_EMPTY;
            planes[plane * 64 + sqof(p)] = 255;
        }
    for (Pos p = FIRSTSQ; p <= LASTSQ; ++p) {
        if (canput(b, k, p)) planes[PLANE_OWNMOVE * 64 + sqof(p)] = 255;
        if (canput(b, opp, p)) planes[PLANE_OPPMOVE * 64 + sqof(p)] = 255;
    }
    uint8_t* ring = planes + PLANE_RING * 64;
    std::memset(ring, 255, 64);
    // Zero-based here: clearing 1 to 6 leaves the 28 edge squares on.
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 6; ++c) ring[8 * r + c] = 0;
}

void NNplanesfloat(const uint8_t* planes, float* tensor) {
    // For example, plane 3, square 10 moves from byte 202 to element 63.
    for (int sq = 0; sq < 64; ++sq)
        for (int p = 0; p < NNPLANES; ++p)
            tensor[sq * NNPLANES + p] = planes[p * 64 + sq] ? 1.0f : 0.0f;
}
