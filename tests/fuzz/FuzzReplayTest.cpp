// Replays every input the fuzz harnesses keep — the seed corpus and every crasher ever found —
// through the same harness code, built without libFuzzer, so that a fault found once is caught
// by every ordinary test run (under the sanitizers of the test build). A harness aborts on a
// broken promise of the code under test; the sanitizers stop on memory and undefined-behaviour
// faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace fuzz {
int RunRcn(const std::uint8_t* data, std::size_t size);
int RunFactGroup(const std::uint8_t* data, std::size_t size);
int RunFactPrimitives(const std::uint8_t* data, std::size_t size);
int RunFactSolution(const std::uint8_t* data, std::size_t size);
int RunImporter(const std::uint8_t* data, std::size_t size);
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

struct Harness {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

const Harness kHarnesses[] = {
    {"rcn", fuzz::RunRcn},
    {"fact_group", fuzz::RunFactGroup},
    {"fact_primitives", fuzz::RunFactPrimitives},
    {"fact_solution", fuzz::RunFactSolution},
    {"importer", fuzz::RunImporter},
};

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs every file of `folder` through the harness; the number of files run.
std::size_t ReplayFolder(const Harness& harness, const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::path& file : FilesIn(folder)) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = ReadBytes(file);
        EXPECT_EQ(harness.run(bytes.data(), bytes.size()), 0);
        ++count;
    }
    return count;
}

void PrintTo(const Harness& harness, std::ostream* out) { *out << harness.name; }

class FuzzReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzReplay, SeedCorpusAndEveryKeptCrasherRunClean) {
    const Harness& harness = GetParam();
    const fs::path fuzz = fs::path(ORVANTH_SOURCE_DIR) / "fuzz";
    ASSERT_TRUE(fs::is_directory(fuzz / "regressions" / harness.name))
        << "every harness keeps a folder for its crashers";
    EXPECT_GT(ReplayFolder(harness, fuzz / "corpus" / harness.name), 0u) << "a harness without seeds";
    ReplayFolder(harness, fuzz / "regressions" / harness.name);
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzReplay, ::testing::ValuesIn(kHarnesses),
                         [](const ::testing::TestParamInfo<Harness>& param) { return std::string(param.param.name); });

}  // namespace
