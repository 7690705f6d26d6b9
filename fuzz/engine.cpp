#include "engine.h"

#include <cstring>

#include "board/random.h"
#include "board/rules.h"
#include "nn/weights.h"
#include "search/driver.h"
#include "search/tree.h"

namespace {

uint64_t startblack[100], startwhite[100];

} // namespace

void fuzznetworks() {
    static const bool ready = [] {
        progdir = exedir();
        NNinit_6026_cpu();
        NNinit_6201C_cpu();
        return true;
    }();
    (void)ready;
}

void fuzzengine(int playouts) {
    static const bool ready = [] {
        progdir = exedir();
        MCinit();
        std::memcpy(startblack, keyBlack, sizeof startblack);
        std::memcpy(startwhite, keyWhite, sizeof startwhite);
        return true;
    }();
    (void)ready;
    MClimitsetting = playouts;
}

void fuzzreset() {
    // A hash file an earlier input loaded replaced the key tables; a short one replaces only
    // some of their bytes, so without this an input's outcome would depend on the ones before.
    std::memcpy(keyBlack, startblack, sizeof startblack);
    std::memcpy(keyWhite, startwhite, sizeof startwhite);
    bookclear();
    MCclear();
    seedrand(5489);
    resetgame();
}
