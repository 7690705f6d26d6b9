#pragma once
// The networks' shape and the layout of their weight files: the one home of both, for the
// networks, their loader and the program that writes the hand-built weight files. No code.
//
// A weight file is raw little-endian floats, no header: the stem (weights, then biases), the
// ten trunk convolutions (each weights, then biases), then the network's head (weights, then
// its one bias). A 3x3 convolution's weights run output by output, and within an output input
// channel by channel, each channel's nine taps row by row.
#include <cstddef>

// The input planes, relative to the side to move: own disc, opponent disc, empty, legal for
// the side to move, legal for the opponent, the outer ring.
constexpr int NNPLANES = 6;
constexpr int PLANE_OWN = 0, PLANE_OPP = 1, PLANE_EMPTY = 2, PLANE_OWNMOVE = 3, PLANE_OPPMOVE = 4,
              PLANE_RING = 5;

constexpr int NN_CH = 128;   // channels of the tower
constexpr int NN_CONVS = 10; // trunk convolutions: five residual blocks of two
constexpr int NN_SQUARES = 64;
constexpr int STEM_N = NNPLANES * 9; // 54 inputs per stem output
constexpr int CONV_N = NN_CH * 9;    // 1152 inputs per trunk output

// Float offsets into a weight file.
constexpr size_t NN_STEMW = 0;
constexpr size_t NN_STEMB = NN_STEMW + size_t{NN_CH} * STEM_N;
constexpr size_t NN_TRUNK = NN_STEMB + NN_CH;                     // the first convolution
constexpr size_t NN_CONVSIZE = size_t{NN_CH} * CONV_N + NN_CH;    // one convolution
constexpr size_t NN_TRUNKEND = NN_TRUNK + NN_CONVS * NN_CONVSIZE; // where the heads begin
// The policy head: a 3x3 convolution to one output per square.
constexpr size_t NN_POLICYW = NN_TRUNKEND;
constexpr size_t NN_POLICYB = NN_POLICYW + CONV_N;
constexpr size_t NN_POLICYSIZE = NN_POLICYB + 1;
// The value head: one weight per channel and square, channel by channel.
constexpr size_t NN_VALUEW = NN_TRUNKEND;
constexpr size_t NN_VALUEB = NN_VALUEW + size_t{NN_CH} * NN_SQUARES;
constexpr size_t NN_VALUESIZE = NN_VALUEB + 1;

constexpr long TRUNK_BYTES = 4L * NN_TRUNKEND;
constexpr long POLICY_FILE_BYTES = 4L * NN_POLICYSIZE;
constexpr long VALUE_FILE_BYTES = 4L * NN_VALUESIZE;
static_assert(TRUNK_BYTES == 5931520 && POLICY_FILE_BYTES == 5936132 &&
              VALUE_FILE_BYTES == 5964292);

// The file names, in the program directory (they start with '/').
constexpr const char* POLICY_FILE = "/No6026_0.0001_400.dat";
constexpr const char* VALUE_FILE = "/No6201C_0.0001_220k.dat";
