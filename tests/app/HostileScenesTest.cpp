// Hostile but well-formed input: scenes and models built to exhaust memory or time. The real
// program runs each in a child process under a small memory limit (ORVANTH_MEMORY_LIMIT); each
// must end with its error code and a message that says why, or solve, and the child's peak
// resident memory must stay near the limit. Without the limits these scenes took from hundreds
// of megabytes (8 MB of empty object blocks: 643 MB) to gigabytes (200,000 one-triangle
// objects: 8 GB) or minutes of set-up (5,000 sphere lights).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLimit = "96M";
constexpr long kLimitKiB = 96 * 1024;
// The resident memory a run may reach beyond its limit: the sanitizers' shadow memory and
// redzones, the program's code and libraries, and what the system allocator keeps.
constexpr long kAllowanceKiB = 2 * kLimitKiB + 96 * 1024;

struct Outcome {
    int exitCode = -1;  // -1: killed or timed out
    long peakKiB = 0;
    std::string output;  // stdout and stderr
    std::string report;  // the error report, empty when none was written
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program in `folder` with `args` under the memory limit; at most two minutes.
Outcome RunProgram(const fs::path& folder, std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>(ORVANTH_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string asan = std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                             ":quarantine_size_mb=8:malloc_context_size=5";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("ORVANTH_MEMORY_LIMIT", kLimit, 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execv(ORVANTH_BINARY, argv.data());
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.peakKiB = usage.ru_maxrss;
    outcome.output = ReadFile(folder / "output.txt");
    if (fs::exists(folder / "Orvanth Error Report.txt")) outcome.report = ReadFile(folder / "Orvanth Error Report.txt");
    return outcome;
}

// --- Scene text ---

std::string Header(const std::string& options = "") {
    return "scene {\n name { \"hostile\" } version { 1000 } solution_id { 1 }\n"
           " solution_control { method { hierarchical } limit_time { 100 } " + options + " }\n"
           " file { total { 1 } name { \"out.fact\" } }\n";
}
const char* const kFloor =
    " object { name { \"floor\" } color { 0.5 0.5 0.5 } solution_control { cast { true } solve { tesselate } }\n"
    "  geometry { vertex_size { 4 } vertex { -5 0 -5  5 0 -5  5 0 5  -5 0 5 } polygon_size { 1 } polygon { 4 3 2 1 0 } } }\n";
const char* const kLamp =
    " light { name { \"lamp\" } color { 1 1 1 } intensity { 5 } lux { 1 }\n"
    "  geometry { vertex_size { 4 } vertex { -1 3 -1  1 3 -1  1 3 1  -1 3 1 } polygon_size { 1 } polygon { 4 0 1 2 3 } } }\n";

// Lights of one generated kind on a grid 0.1 apart under the ceiling, over a floor.
std::string GeneratedLights(const char* geometry, int count) {
    std::string text = Header() + kFloor;
    for (int i = 0; i < count; ++i) {
        text += " light { name { \"l" + std::to_string(i) + "\" } color { 1 1 1 } intensity { 5 } " + geometry +
                " transform { 1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string((i % 100) * 0.1 - 5) + " 2 " +
                std::to_string((i / 100) * 0.1 - 5) + " 1 } }\n";
    }
    return text + "}\n";
}

std::string TinyObjects(int count) {
    std::string text = Header() + kLamp;
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string(i % 1000), z = std::to_string((i / 1000) % 1000);
        text += " object { solution_control { cast { true } solve { tesselate } } geometry { vertex_size { 3 } vertex { " + x +
                " 0 " + z + "  " + x + ".1 0 " + z + "  " + x + " 0 " + z + ".1 } polygon_size { 1 } polygon { 3 0 1 2 } } }\n";
    }
    return text + "}\n";
}

// A floor whose description holds an unknown block nested `depth` deep, which is skipped.
std::string DeepNesting(int depth) {
    std::string text = Header() + kLamp +
                       " object { name { \"floor\" } color { 0.5 0.5 0.5 } solution_control { cast { true } solve { tesselate } }\n"
                       "  geometry { vertex_size { 4 } vertex { -5 0 -5  5 0 -5  5 0 5  -5 0 5 } polygon_size { 1 } polygon { 4 3 2 1 0 } }\n"
                       "  nested ";
    text.reserve(text.size() + 4 * std::size_t(depth) + 16);
    for (int i = 0; i < depth; ++i) text += "{ a ";
    for (int i = 0; i < depth; ++i) text += "} ";
    return text + " }\n}\n";
}

std::string EmptyObjects(std::size_t bytes) {
    std::string text = Header();
    while (text.size() < bytes) text += " object { }\n";
    return text + "}\n";
}

std::string HugeSettings(const char* method) {
    return Header(std::string("method { ") + method +
                  " } patch_subdivisions { 1e9 } quad_level { 4000000000 } best_levels { 4000000000 } "
                  "scheduled_iterations { 4000000000 } error { 1e-300 } kFError { 1e-300 } kAError { 1e-300 } "
                  "visError { 1e-300 }") +
           kFloor + kLamp + "}\n";
}

// One face of `corners` corners on a circle.
std::string RoundFace(int corners) {
    std::string text;
    for (int i = 0; i < corners; ++i) {
        const double a = 2.0 * M_PI * i / corners;
        text += "v " + std::to_string(std::cos(a)) + " 0 " + std::to_string(std::sin(a)) + "\n";
    }
    text += "f";
    for (int i = 1; i <= corners; ++i) text += " " + std::to_string(i);
    return text + "\n";
}

struct HostileRow {
    const char* name;
    std::function<std::string()> text;   // the scene description, or the model for import
    bool import = false;                 // `orvanth import model.obj scene` instead of a run
    // Codes the error report must hold, in order of recording ("" when the row may solve).
    std::vector<const char*> codes;
    const char* message;                 // in the program's output
};

const HostileRow kRows[] = {
    {"ThousandsOfSphereLights", [] { return GeneratedLights("geometry_sphere { radius { 0.05 } }", 3000); }, false,
     {"[152]"}, "memory limit of 96 MiB"},
    {"ThousandsOfCupLights",
     [] { return GeneratedLights("geometry_cup { radius { 0.05 } outer_angle { 40 } inner_angle { 20 } }", 3000); }, false,
     {"[152]"}, "memory limit of 96 MiB"},
    {"TensOfThousandsOfTinyObjects", [] { return TinyObjects(60000); }, false, {"[152]"}, "memory limit of 96 MiB"},
    {"EightMegabytesOfEmptyObjectBlocks", [] { return EmptyObjects(8u << 20); }, false, {"[162]", "[152]"},
     "lights and objects; it needs about"},
    {"DeepBlockNesting", [] { return DeepNesting(1000000); }, false, {}, "Successful."},
    {"HugeHierarchicalSettings", [] { return HugeSettings("hierarchical"); }, false, {"[152]"}, "memory limit of 96 MiB"},
    {"HugeProgressiveSettings", [] { return HugeSettings("progressive"); }, false, {"[152]"}, "memory limit of 96 MiB"},
    // assimp itself refuses faces of more than 32,767 corners.
    {"ModelFaceWithTwentyThousandCorners", [] { return RoundFace(20000); }, true, {}, "corners are refused"},
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

class HostileScene : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileScene, EndsWithItsCodeWithinTheMemoryLimit) {
    const HostileRow& row = GetParam();
    e2e::TempFolder folder;
    Outcome outcome;
    if (row.import) {
        folder.Write("model.obj", row.text());
        outcome = RunProgram(folder.Path(), {"import", "model.obj", "scene"});
        EXPECT_NE(outcome.exitCode, 0) << outcome.output;
    } else {
        folder.Write("Orvanth.rcn", row.text());
        outcome = RunProgram(folder.Path(), {"--no-window"});
        if (row.codes.empty()) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        } else {
            EXPECT_NE(outcome.exitCode, 0) << outcome.output;
            std::size_t at = 0;
            for (const char* code : row.codes) {
                at = outcome.report.find(code, at);
                EXPECT_NE(at, std::string::npos) << "no " << code << " in the report:\n" << outcome.report;
                if (at == std::string::npos) break;
            }
        }
    }
    EXPECT_NE(outcome.output.find(row.message), std::string::npos) << outcome.output;
    EXPECT_LE(outcome.peakKiB, kLimitKiB + kAllowanceKiB) << "peak resident memory " << outcome.peakKiB / 1024 << " MiB";
    RecordProperty("peak_kib", std::to_string(outcome.peakKiB));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileScene, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HostileRow>& param) { return std::string(param.param.name); });

}  // namespace
