// kelmo-weights: writes the hand-built policy and value network weight files.
//
//   kelmo-weights <outdir>
//
// Both files are raw little-endian float32 arrays without a header. The two networks share one
// stem whose channels detect simple patterns (copies of the input planes, "disc here with an empty
// neighbour", corners, C- and X-squares); every residual block is zero, so the final activations
// are the stem's, and the heads are hand-set linear weightings of those channels. The output
// depends on nothing but this source, so every run writes the same bytes.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "nn/layout.h"

namespace {

// The input planes by short names.
constexpr int OWN = PLANE_OWN, OPP = PLANE_OPP, EMPTYP = PLANE_EMPTY, OWNMOVE = PLANE_OWNMOVE,
              OPPMOVE = PLANE_OPPMOVE, RING = PLANE_RING;
// Stem channels beyond the plane copies 0..5.
constexpr int OWNNEXTEMPTY = 6;  // 6..13: own disc here, neighbour d empty
constexpr int OPPNEXTEMPTY = 14; // 14..21: opponent disc here, neighbour d empty
constexpr int CORNER = 22;       // 1 on the four corners
constexpr int CXCOUNT = 23;      // 1 on C-squares, 2 on X-squares

// The eight neighbour offsets (row, col), in channel order.
constexpr int NDIR[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

constexpr int dirindex(int di, int dj) {
    for (int d = 0; d < 8; d++)
        if (NDIR[d][0] == di && NDIR[d][1] == dj) return d;
    return -1;
}

// Rows and columns count 1..8 from the top left; a square index is 8*(row-1)+(col-1).
constexpr int sqof(int row, int col) { return 8 * (row - 1) + (col - 1); }
constexpr bool isedge(int x) { return x == 1 || x == 8; }
constexpr bool iscorner(int row, int col) { return isedge(row) && isedge(col); }
// The corner nearest to a square (each C- and X-square has exactly one next to it).
constexpr int cornercoord(int x) { return x <= 4 ? 1 : 8; }
constexpr bool isxsquare(int row, int col) {
    return (row == 2 || row == 7) && (col == 2 || col == 7);
}
// C-squares: the edge squares next to a corner.
constexpr bool iscsquare(int row, int col) {
    return (isedge(row) && (col == 2 || col == 7)) || (isedge(col) && (row == 2 || row == 7));
}

void setstem(std::vector<float>& w, int o, int c, int i, int j, float v) {
    w[NN_STEMW + size_t(o) * NNPLANES * 9 + size_t(c) * 9 + size_t(i) * 3 + size_t(j)] = v;
}

void buildstem(std::vector<float>& w) {
    for (int c = 0; c < NNPLANES; c++) setstem(w, c, c, 1, 1, 1.0f);
    for (int d = 0; d < 8; d++) {
        const int i = 1 + NDIR[d][0], j = 1 + NDIR[d][1];
        setstem(w, OWNNEXTEMPTY + d, OWN, 1, 1, 1.0f);
        setstem(w, OWNNEXTEMPTY + d, EMPTYP, i, j, 1.0f);
        w[NN_STEMB + size_t(OWNNEXTEMPTY + d)] = -1.0f;
        setstem(w, OPPNEXTEMPTY + d, OPP, 1, 1, 1.0f);
        setstem(w, OPPNEXTEMPTY + d, EMPTYP, i, j, 1.0f);
        w[NN_STEMB + size_t(OPPNEXTEMPTY + d)] = -1.0f;
    }
    // Every playing square is exactly one of own, opponent or empty, so this sum counts the
    // window's playing squares: 4 at a corner, 6 on an edge, 9 inside.
    for (int c = OWN; c <= EMPTYP; c++)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) setstem(w, CORNER, c, i, j, -1.0f);
    w[NN_STEMB + CORNER] = 5.0f;
    // Ring squares in the window: 5 around an X-square, 4 around a C-square, at most 3 elsewhere.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) setstem(w, CXCOUNT, RING, i, j, 1.0f);
    w[NN_STEMB + CXCOUNT] = -3.0f;
}

std::vector<float> policynet() {
    std::vector<float> w(NN_POLICYSIZE, 0.0f);
    buildstem(w);
    // Centre tap of the 3x3 head: channel c sits at c*9 + 4.
    w[NN_POLICYW + size_t(OWNMOVE) * 9 + 4] = 8.0f;
    w[NN_POLICYW + size_t(CORNER) * 9 + 4] = 3.0f;
    w[NN_POLICYW + size_t(RING) * 9 + 4] = 1.0f;
    w[NN_POLICYW + size_t(CXCOUNT) * 9 + 4] = -1.0f;
    return w;
}

constexpr double VALUESCALE = 0.05;

double discweight(int row, int col) {
    if (iscorner(row, col)) return 25;
    if (isxsquare(row, col) || iscsquare(row, col)) return 0;
    if (isedge(row) || isedge(col)) return 3;
    return 1;
}

std::vector<float> valuenet() {
    std::array<double, size_t{NN_CH} * NN_SQUARES> h{};
    auto at = [&](int c, int sq) -> double& { return h[size_t(c) * NN_SQUARES + size_t(sq)]; };
    for (int row = 1; row <= 8; row++)
        for (int col = 1; col <= 8; col++) {
            const int sq = sqof(row, col);
            at(OWN, sq) = discweight(row, col);
            at(OPP, sq) = -discweight(row, col);
            at(OWNMOVE, sq) = 2;
            at(OPPMOVE, sq) = -2;
            // A disc on an X- or C-square next to an empty corner opens that corner.
            const double risk = isxsquare(row, col) ? 15 : iscsquare(row, col) ? 5 : 0;
            if (risk != 0) {
                const int d = dirindex(cornercoord(row) - row, cornercoord(col) - col);
                at(OWNNEXTEMPTY + d, sq) = -risk;
                at(OPPNEXTEMPTY + d, sq) = risk;
            }
        }
    std::vector<float> w(NN_VALUESIZE, 0.0f);
    buildstem(w);
    for (size_t k = 0; k < h.size(); k++) w[NN_VALUEW + k] = static_cast<float>(h[k] * VALUESCALE);
    w[NN_VALUEB] = 0.0f;
    return w;
}

// Runs the stem on the start position (with the legal-move planes left empty) and checks that
// the pattern channels light up where they should. Returns an error text, empty if all is well.
std::string checkstem(const std::vector<float>& w) {
    float in[NNPLANES][10][10] = {};
    for (int r = 1; r <= 8; r++)
        for (int c = 1; c <= 8; c++) {
            const bool own = (r == 4 && c == 5) || (r == 5 && c == 4);
            const bool opp = (r == 4 && c == 4) || (r == 5 && c == 5);
            in[OWN][r][c] = own;
            in[OPP][r][c] = opp;
            in[EMPTYP][r][c] = !own && !opp;
            in[RING][r][c] = isedge(r) || isedge(c);
        }
    for (int r = 1; r <= 8; r++)
        for (int c = 1; c <= 8; c++)
            for (int o = 0; o < NN_CH; o++) {
                float a = w[NN_STEMB + size_t(o)];
                for (int p = 0; p < NNPLANES; p++)
                    for (int i = 0; i < 3; i++)
                        for (int j = 0; j < 3; j++)
                            a += w[NN_STEMW + size_t(o) * NNPLANES * 9 + size_t(p) * 9 +
                                   size_t(i) * 3 + size_t(j)] *
                                 in[p][r + i - 1][c + j - 1];
                a = a > 0 ? a : 0;
                float want = 0;
                if (o < NNPLANES)
                    want = in[o][r][c];
                else if (o < OPPNEXTEMPTY + 8) {
                    const int d = (o - OWNNEXTEMPTY) % 8;
                    const int p = o < OPPNEXTEMPTY ? OWN : OPP;
                    want = in[p][r][c] * in[EMPTYP][r + NDIR[d][0]][c + NDIR[d][1]];
                } else if (o == CORNER)
                    want = iscorner(r, c);
                else if (o == CXCOUNT)
                    want = isxsquare(r, c) ? 2 : iscsquare(r, c) ? 1 : 0;
                if (a != want)
                    return "stem channel " + std::to_string(o) + " gives " + std::to_string(a) +
                           " at row " + std::to_string(r) + " col " + std::to_string(c) +
                           ", expected " + std::to_string(want);
            }
    return {};
}

// Writes the floats little-endian through a temporary file that is renamed into place, so a
// failed run never leaves a truncated weight file behind.
bool writefloats(const std::filesystem::path& path, const std::vector<float>& w) {
    std::vector<unsigned char> bytes(w.size() * 4);
    for (size_t k = 0; k < w.size(); k++) {
        const auto u = std::bit_cast<uint32_t>(w[k]);
        for (int b = 0; b < 4; b++)
            bytes[4 * k + size_t(b)] = static_cast<unsigned char>(u >> (8 * b));
    }
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::fprintf(stderr, "kelmo-weights: cannot write %s: cannot open %s\n", path.c_str(),
                         tmp.c_str());
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "kelmo-weights: cannot write %s: writing %s failed\n",
                         path.c_str(), tmp.c_str());
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "kelmo-weights: cannot rename %s to %s: %s\n", tmp.c_str(),
                     path.c_str(), ec.message().c_str());
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelmo-weights <outdir>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::vector<float> policy = policynet();
    const std::vector<float> value = valuenet();
    for (const auto* w : {&policy, &value}) {
        const std::string err = checkstem(*w);
        if (!err.empty()) {
            std::fprintf(stderr, "kelmo-weights: internal error: %s\n", err.c_str());
            return 1;
        }
    }
    // The file names start with '/': relative to dir, as the loader reads them from its own.
    if (!writefloats(dir / (POLICY_FILE + 1), policy)) return 1;
    if (!writefloats(dir / (VALUE_FILE + 1), value)) return 1;
    return 0;
}
