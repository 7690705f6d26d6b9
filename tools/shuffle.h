#pragma once
// The shuffle: numbered record files "fout/fo%d.dat" merged into "fo-total.dat" with their
// records in random order, either in one piece or in SPLIT_PARTS halves that are shuffled one
// at a time and then concatenated.
#include <cstddef>
#include <string>

constexpr int SPLIT_PARTS = 2;

// The most records one FOshuffle holds ("too many record" beyond it). A variable so that a
// test can lower it.
extern size_t FOrecordlimit;
constexpr size_t FO_RECORDLIMIT = 50000000;

// Shuffles the files numbered start .. end-1 into the file out, which appears only when it is
// complete. 0 success, 1 empty range (or no readable file in it, or a range wider than the
// number of record files in fout/), 2 header mismatch (or an unusable planes value), 3 out of
// memory, 4 too many records, 5 the output cannot be created, 6 a short write.
int FOshuffle(int start, int end, const std::string& out);
// Asks for the range with the input box ("開始番号", then "終了+1") and shuffles it in one piece.
void FOshuffleAll();
// Asks for the range the same way and shuffles it in halves (in one piece below ten files).
void FOshuffleSplit();
// The split itself, for the range a .. b-1.
void FOshuffleSplitRange(int a, int b);
// The shuffle command: the two Yes/No questions, then one of the ways above.
void FOshufflecommand();
