#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nntest.h"
#include "report/report.h"

namespace {

TEST(WeightFiles, SuppliedFilesHaveTheLayoutSizes) {
    EXPECT_EQ(std::filesystem::file_size(exedir() + POLICY_FILE), 5936132u);
    EXPECT_EQ(std::filesystem::file_size(exedir() + VALUE_FILE), 5964292u);
}

void writesize(const std::string& path, long bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::string zeros(bytes, '\0');
    f.write(zeros.data(), bytes);
}

// Each case: the loader, a file of the given length in its place, and how it ends.
struct SizeCase {
    bool policy;
    long bytes;
    const char* want; // nullptr: loads
};

TEST(WeightFilesDeathTest, LengthIsCheckedExactly) {
    const SizeCase cases[] = {
        {true, POLICY_FILE_BYTES, nullptr},
        {false, VALUE_FILE_BYTES, nullptr},
        {true, POLICY_FILE_BYTES + 1, "too larg"},
        {true, POLICY_FILE_BYTES - 1, "too short"},
        {true, POLICY_FILE_BYTES - 2, "too short"},
        {false, VALUE_FILE_BYTES + 1, "too larg"},
        {false, VALUE_FILE_BYTES - 1, "too short"},
        {true, VALUE_FILE_BYTES, "too larg"},    // the value file in the policy file's place
        {false, POLICY_FILE_BYTES, "too short"}, // and the other way round
        {true, 0, "too short"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.policy ? " policy" : " value"));
        const std::string dir = scratchdir();
        const std::string path = dir + (c.policy ? POLICY_FILE : VALUE_FILE);
        writesize(path, c.bytes);
        progdir = dir;
        auto load = [&] {
            if (c.policy)
                NNinit_6026_cpu();
            else
                NNinit_6201C_cpu();
        };
        if (c.want) {
            EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), path + " " + c.want);
        } else {
            EXPECT_EXIT(
                {
                    load();
                    std::fputs(logtext().c_str(), stderr);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "NNinit_6026_cpu success");
        }
        std::filesystem::remove(path);
    }
}

TEST(WeightFilesDeathTest, MissingFileIsAnOpenError) {
    progdir = scratchdir() + "/nowhere";
    EXPECT_EXIT(NNinit_6201C_cpu(), ::testing::ExitedWithCode(1),
                progdir + "/No6201C_0.0001_220k.dat open error");
}

} // namespace
