#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>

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

// Only a regular file is read: a FIFO would block the start-up for ever, a directory is no
// weight file. Both are open errors, with one line end in the message.
TEST(WeightFilesDeathTest, OnlyARegularFileOpens) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "directory");
        progdir = scratchdir();
        const std::string path = progdir + POLICY_FILE;
        if (fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        EXPECT_EXIT(NNinit_6026_cpu(), ::testing::ExitedWithCode(1), path + " open error\n$");
        std::filesystem::remove(path);
    }
}

// A file of the right length loads whatever it holds; values that are not finite are counted
// in one log line before the usual one.
TEST(WeightFilesDeathTest, NonFiniteWeightsLoadWithALogLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    progdir = scratchdir();
    const std::string path = progdir + VALUE_FILE;
    writesize(path, VALUE_FILE_BYTES);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        // The first stem weight, a trunk bias, a head weight and the head bias.
        const std::pair<long, float> at[] = {{0, nan},
                                             {long(NN_TRUNK + NN_CONVSIZE - 1), inf},
                                             {long(NN_VALUEW), -inf},
                                             {long(NN_VALUEB), nan}};
        for (auto [index, v] : at) {
            f.seekp(4 * index);
            f.write(reinterpret_cast<const char*>(&v), 4);
        }
    }
    EXPECT_EXIT(
        {
            NNinit_6201C_cpu();
            std::fputs(logtext().c_str(), stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\*\\*\\* " + path + ": 4 weights are not finite\r\nNNinit_6026_cpu success");
    // Standard error has the same line without any log dump (what kelmo-gtp shows).
    EXPECT_EXIT(
        {
            NNinit_6201C_cpu();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\*\\*\\* " + path + ": 4 weights are not finite\n");
}

} // namespace
