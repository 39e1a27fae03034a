// End-to-end tests of scene validation and processing failures: the program runs on a spoiled
// copy of a bundled example in a fresh temporary folder, and the error report must hold the
// failing check's own entries followed by the run driver's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built program on copies of the bundled cornell example, each spoiled by one text edit
// or by leaving out its geometry file, and compares the error report the program writes with the
// expected chain, byte for byte. ReadFile loads whole files as raw bytes, and Replace applies a
// case's edit. Each RunCase pairs that edit with the report it must produce. Cases run in order,
// each in its own new temporary folder, which is removed at the end of its iteration.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the first occurrence of from is replaced. If from is absent, the text comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct RunCase {
    const char* what;
    std::string from, to;  // one edit of the scene description
    bool copyGeometry;     // copy the example's FACT file along
    // Exact expected report text. Each entry starts with a carriage return, the failing check's
    // entries come first, and the run driver's entries come last.
    const char* report;
};

TEST(SceneRunTest, FailedChecksEndTheRunWithTheirReportChain) {
    const fs::path binary = ORVANTH_BINARY;
    // The path comes from the build; the test is skipped, not failed, when no program is there.
    if (!fs::exists(binary)) GTEST_SKIP() << "the program is not built: " << binary;
    const fs::path example = fs::path(ORVANTH_SOURCE_DIR) / "examples" / "cornell";
    const std::string scene = ReadFile(example / "Orvanth.rcn");
    // The first case's edit relies on this exact text being present in the example scene.
    ASSERT_NE(scene.find("version { 1000 }"), std::string::npos);

    const RunCase cases[] = {
        {"version 999", "version { 1000 }", "version { 999 }", true,
         "\r[66] SceneUtilities::ValidateScene (999)"
         "\r[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)"},
        {"missing geometry file", "", "", false,
         "\r[72] FACTParser::LoadFACTGeometry (cornell.fact)"
         "\r[37] RadMain::LoadScene (SceneUtilities::ProcessObjects failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)"},
        {"light polygon past its points", "4 0 1 2 3", "4 0 1 2 7", true,
         "\r[67] SceneUtilities::ValidateScene (1)"
         "\r[68] SceneUtilities::ValidateScene (ceiling light)"
         "\r[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)"},
        {"no light source", "intensity { 30 }", "intensity { 0 }", true,
         "\r[69] SceneUtilities::ValidateScene"
         "\r[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pattern = (fs::temp_directory_path() / "orvanth-scenerun-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so afterwards pattern holds the path of
        // the created folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        const fs::path folder = pattern;
        {
            std::ofstream out(folder / "Orvanth.rcn", std::ios::binary);
            // An empty from writes the scene unedited; in the shown cases that is the one where
            // the geometry file is left out.
            out << (c.from.empty() ? scene : Replace(scene, c.from, c.to));
        }
        if (c.copyGeometry) fs::copy_file(example / "cornell.fact", folder / "cornell.fact");

        // The command changes into the folder so the program finds Orvanth.rcn there and writes
        // its report there. It unsets the display variables and throws all output away.
        const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + binary.string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, so the exit code is read only after checking that the
        // child exited normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(folder / "Orvanth Error Report.txt"), c.report);
        EXPECT_TRUE(fs::exists(folder / "Orvanth.rcn"));  // kept after a failed run

        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

}  // namespace
