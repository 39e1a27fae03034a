// End-to-end solves: the real program run in a fresh temporary folder on the bundled
// examples and on generated scenes. The solution file is walked block by block, every
// group is read back by our geometry reader, and the vertex colours are unpacked and
// checked; a lit pair of squares is checked against its analytic radiosity, and a quit
// during solving must leave a partial solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/ProgramRun.h"
#include "fact/FACTFormat.h"
#include "fact/FACTParser.h"
#include "rad/PhysicsScenes.h"
#include "report/ErrorLog.h"
#include "scene/Scene.h"

namespace {

namespace fs = std::filesystem;

using e2e::ProgramRun;
using e2e::TempFolder;

// One written object of a solution file.
struct Group {
    std::string name;
    std::uint64_t offset = 0;   // of its FORM tag, the index a scene description would give
    std::vector<Vec3d> points;
    std::vector<PolygonIndices> polygons;
    std::vector<Color> colors;  // unpacked vertex colours, one per point
};

struct Solution {
    std::string problem;        // empty when the file is sound
    std::uint32_t solutionId = 0;
    std::uint32_t version = 0;
    std::string summary;
    std::vector<Group> groups;
};

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return FACTFormat::GetUInt(b.data() + at, 4);
}

// Walks the file's blocks (every size must fit inside its enclosing block), reads the
// header blocks and each group's name and vertex colours, then reads each group's geometry
// with the program's own geometry reader from the group's offset.
Solution ReadSolution(const fs::path& file) {
    Solution s;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        s.problem = "cannot open " + file.string();
        return s;
    }
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint64_t n = b.size();
    if (n < 12 || Get32(b, 0) != FACTFormat::kTagFORM || Get32(b, 8) != FACTFormat::kTag3DFL) {
        s.problem = "no 3DFL form at the start";
        return s;
    }
    if (Get32(b, 4) != n - 8) {
        s.problem = "3DFL size " + std::to_string(Get32(b, 4)) + " for a file of " + std::to_string(n) + " bytes";
        return s;
    }
    bool sawHeader = false;
    std::uint64_t pos = 12;
    while (pos < n) {
        if (pos + 8 > n) {
            s.problem = "block header past the end";
            return s;
        }
        const std::uint32_t tag = Get32(b, pos);
        const std::uint64_t end = pos + 8 + Get32(b, pos + 4);
        if (end > n) {
            s.problem = "block " + FACTFormat::TagText(tag) + " runs past the end";
            return s;
        }
        if (tag == FACTFormat::kTagRAID && end - pos == 12) {
            s.solutionId = Get32(b, pos + 8);
        } else if (tag == FACTFormat::kTagRAMS && end - pos == 8 + 4 + FACTFormat::kSummaryFieldWidth) {
            s.version = Get32(b, pos + 8);
            s.summary = FACTFormat::FromPString(b.data() + pos + 12, FACTFormat::kSummaryFieldWidth);
        } else if (tag == FACTFormat::kTagFORM && Get32(b, pos + 8) == FACTFormat::kTagFHDR) {
            sawHeader = end - pos == 12 + 8 + 52 && Get32(b, pos + 12) == FACTFormat::kTagFINF;
        } else if (tag == FACTFormat::kTagFORM && Get32(b, pos + 8) == FACTFormat::kTagGRUP) {
            Group g;
            g.offset = pos;
            bool colours = false;
            for (std::uint64_t q = pos + 12; q < end;) {
                if (q + 8 > end || q + 8 + Get32(b, q + 4) > end) {
                    s.problem = "a block of a group runs past the group";
                    return s;
                }
                const std::uint32_t inner = Get32(b, q);
                const std::uint32_t size = Get32(b, q + 4);
                if (inner == FACTFormat::kTagFORM && Get32(b, q + 8) == FACTFormat::kTagGHDR &&
                    size >= 4 + 8 + 40 + FACTFormat::kNameFieldWidth && Get32(b, q + 12) == FACTFormat::kTagGINF) {
                    g.name = FACTFormat::FromPString(b.data() + q + 20 + 40, FACTFormat::kNameFieldWidth);
                } else if (inner == FACTFormat::kTagCVRT) {
                    colours = size % FACTFormat::kCvrtRecordSize == 0;
                    for (std::uint64_t c = q + 8; c + 4 <= q + 8 + size; c += 4) {
                        g.colors.push_back(FACTFormat::UnpackColor(b.data() + c));
                    }
                }
                q += 8 + size;
            }
            if (!colours) {
                s.problem = "group at " + std::to_string(pos) + " has no sound CVRT block";
                return s;
            }
            s.groups.push_back(g);
        } else {
            s.problem = "unexpected block " + FACTFormat::TagText(tag) + " at " + std::to_string(pos);
            return s;
        }
        pos = end;
    }
    if (!sawHeader) {
        s.problem = "no FHDR form with its FINF block";
        return s;
    }
    Scene scene;
    for (Group& g : s.groups) {
        SceneObject object(scene);
        object.geometryFile = file.string();
        object.geometryIndex = static_cast<std::uint32_t>(g.offset);
        FACTParser parser;
        if (!parser.LoadFACTGeometry(object)) {
            s.problem = "our reader rejects group " + g.name + ": " + ErrorLog::ReportText();
            return s;
        }
        g.points = object.points;
        g.polygons = object.polygons;
        if (g.colors.size() != g.points.size()) {
            s.problem = "group " + g.name + " has " + std::to_string(g.colors.size()) + " colours for " +
                        std::to_string(g.points.size()) + " points";
            return s;
        }
    }
    return s;
}

// Names of the surface objects of a scene description, in order.
std::vector<std::string> ObjectNames(const std::string& rcn) {
    std::vector<std::string> names;
    std::istringstream in(rcn);
    std::string line;
    bool inObject = false;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string t = line.substr(first);
        if (t.rfind("object {", 0) == 0) inObject = true;
        if (t.rfind("light {", 0) == 0) inObject = false;
        const auto q = t.find("name { \"");
        if (inObject && q == 0) {
            const auto start = q + 8;
            names.push_back(t.substr(start, t.find('"', start) - start));
            inObject = false;
        }
    }
    return names;
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every vertex colour finite and not negative; true when at least one is above zero.
bool CheckColours(const Group& g) {
    bool lit = false;
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            const float v = g.colors[i][ch];
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f) << g.name << " point " << i << " channel " << ch << ": " << v;
            lit = lit || v > 0.0f;
        }
    }
    return lit;
}

struct Example {
    const char* folder;
    const char* solution;
};

TEST(EndToEnd, BundledExamplesSolveCleanly) {
    const Example examples[] = {
        {"inline-room", "inline-room.fac"},
        {"cornell", "cornell_solution.fact"},
        {"cornell-progressive", "cornell_solution.fact"},
        {"room", "room_solution.fact"},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.folder);
        TempFolder folder;
        const fs::path source = fs::path(ORVANTH_SOURCE_DIR) / "examples" / e.folder;
        for (const auto& entry : fs::directory_iterator(source)) {
            fs::copy_file(entry.path(), folder.Path() / entry.path().filename());
        }
        const std::string rcn = ReadText(source / "Orvanth.rcn");
        ProgramRun run(folder.Path());
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_EQ(run.Err(), "");
        EXPECT_FALSE(folder.Has("Orvanth.rcn"));
        EXPECT_FALSE(folder.Has("Orvanth Error Report.txt"));
        ASSERT_TRUE(folder.Has(e.solution));

        const Solution s = ReadSolution(folder.Path() / e.solution);
        ASSERT_EQ(s.problem, "");
        EXPECT_EQ(s.summary.rfind("Successful.\r", 0), 0u) << s.summary;
        // The console ends with the same summary, one entry per line, and the file's path.
        std::string shown = s.summary;
        std::replace(shown.begin(), shown.end(), '\r', '\n');
        EXPECT_NE(run.Out().find("\n" + shown + "\nSolution file: "), std::string::npos) << run.Out();
        EXPECT_NE(run.Out().find(e.solution + std::string("\n")), std::string::npos) << run.Out();
        EXPECT_EQ(s.version, 1000u);
        // Every surface object is written, in the order of the scene description.
        std::vector<std::string> written;
        for (const Group& g : s.groups) written.push_back(g.name);
        const std::vector<std::string> objects = ObjectNames(rcn);
        ASSERT_FALSE(objects.empty());
        std::size_t next = 0;
        for (const std::string& name : written) {
            if (next < objects.size() && name == objects[next]) ++next;
        }
        EXPECT_EQ(next, objects.size()) << "objects missing or out of order";
        bool anyLit = false;
        for (const Group& g : s.groups) {
            EXPECT_FALSE(g.polygons.empty()) << g.name;
            anyLit = CheckColours(g) || anyLit;
        }
        EXPECT_TRUE(anyLit) << "the whole solution is black";
    }
}

// The solution file of every bundled example is the same byte for byte whether the solver runs
// on one thread or two, and with either visibility engine named on the command line; only the
// solution time in the summary may differ.
TEST(EndToEnd, BundledExamplesGiveTheSameSolutionFileAtOneAndTwoThreads) {
    const Example examples[] = {
        {"inline-room", "inline-room.fac"},
        {"cornell", "cornell_solution.fact"},
        {"cornell-progressive", "cornell_solution.fact"},
        {"room", "room_solution.fact"},
    };
    for (const char* engine : {"grid", "embree"}) {
        for (const Example& e : examples) {
            SCOPED_TRACE(std::string(e.folder) + " " + engine);
            std::string files[2];
            for (int t = 0; t < 2; ++t) {
                TempFolder folder;
                const fs::path source = fs::path(ORVANTH_SOURCE_DIR) / "examples" / e.folder;
                for (const auto& entry : fs::directory_iterator(source)) {
                    fs::copy_file(entry.path(), folder.Path() / entry.path().filename());
                }
                ProgramRun run(folder.Path(), {"--engine", engine, "--threads", t == 0 ? "1" : "2", "--quiet"});
                ASSERT_EQ(run.Wait(), 0) << run.Err();
                ASSERT_TRUE(folder.Has(e.solution));
                files[t] = ReadText(folder.Path() / e.solution);
            }
            ASSERT_EQ(files[0].size(), files[1].size());
            // The summary is a length byte and 254 characters; its solution time is the one
            // thing that may differ.
            const std::size_t at = files[0].find("Successful.\r");
            ASSERT_NE(at, std::string::npos);
            ASSERT_GT(at, 0u);
            const std::size_t fieldStart = at - 1, fieldEnd = fieldStart + 255;
            ASSERT_LE(fieldEnd, files[0].size());
            EXPECT_TRUE(files[0].compare(0, fieldStart, files[1], 0, fieldStart) == 0);
            EXPECT_TRUE(files[0].compare(fieldEnd, std::string::npos, files[1], fieldEnd, std::string::npos) == 0);
            const std::size_t time = files[0].find("Solution Time: ", at);
            ASSERT_NE(time, std::string::npos);
            ASSERT_LT(time, fieldEnd);
            EXPECT_EQ(files[0].substr(at, time - at), files[1].substr(at, time - at));
        }
    }
}

// Area-weighted mean of the corner colours of a group's polygons.
Color MeanColour(const Group& g) {
    double sum[3] = {0, 0, 0};
    double total = 0.0;
    for (const PolygonIndices& p : g.polygons) {
        const int corners = p[3] < 0 ? 3 : 4;
        const Vec3d a = g.points[p[0]], b = g.points[p[1]], c = g.points[p[2]];
        const double area = corners == 4 ? 0.5 * Cross(c - a, g.points[p[3]] - b).Length()
                                         : 0.5 * Cross(b - a, c - a).Length();
        for (int ch = 0; ch < 3; ++ch) {
            double m = 0.0;
            for (int k = 0; k < corners; ++k) m += g.colors[p[k]][ch];
            sum[ch] += area * m / corners;
        }
        total += area;
    }
    return total > 0 ? Color(float(sum[0] / total), float(sum[1] / total), float(sum[2] / total)) : Color{};
}

TEST(EndToEnd, LitSquareMatchesTheAnalyticRadiosity) {
    // A light square and a receiving square one side apart, both in scene units of 40: the
    // receiver's mean radiosity is its reflectance x the emission x its form factor.
    physics::SceneSpec spec;
    physics::Surface lamp;
    lamp.name = "lamp";
    lamp.light = true;
    lamp.emission = Color{1.0f, 2.0f, 3.0f};
    lamp.quads = physics::Split(physics::Rect({0, 0, 0}, {40, 0, 0}, {0, 40, 0}), 2, 2);
    physics::Surface receiver;
    receiver.name = "receiver";
    receiver.color = Color{0.9f, 0.6f, 0.3f};
    receiver.reflectance = 1.0;
    receiver.quads = physics::Split(physics::Rect({0, 0, 40}, {0, 40, 0}, {40, 0, 0}), 2, 2);
    spec.surfaces = {lamp, receiver};
    for (const char* method : {"hierarchical", "progressive"}) {
    SCOPED_TRACE(method);
    physics::RcnOptions options;
    options.method = method;
    options.kFError = 0.002;
    options.error = 0.0001;
    options.scheduledIterations = 3;

    TempFolder folder;
    folder.Write("Orvanth.rcn", physics::ToRCN(spec, "pair.fact", options));
    ProgramRun run(folder.Path());
    ASSERT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_FALSE(folder.Has("Orvanth.rcn"));
    const Solution s = ReadSolution(folder.Path() / "pair.fact");
    ASSERT_EQ(s.problem, "");
    ASSERT_EQ(s.groups.size(), 1u);  // lights are not written
    EXPECT_EQ(s.groups[0].name, "receiver");
    CheckColours(s.groups[0]);
    const Color mean = MeanColour(s.groups[0]);
    const double f = physics::CoaxialRectanglesFormFactor(1, 1, 1);
    for (int ch = 0; ch < 3; ++ch) {
        const double expected = receiver.color[ch] * lamp.emission[ch] * f;
        EXPECT_NEAR(mean[ch], expected, 0.03 * expected) << "channel " << ch;
    }
    // The receiver is written back in scene units: a 40 x 40 square at z = 40.
    for (const Vec3d& p : s.groups[0].points) {
        EXPECT_NEAR(p.z, 40.0, 1e-6);
        EXPECT_GE(p.x, -1e-6);
        EXPECT_LE(p.x, 40.0 + 1e-6);
    }
    }
}

TEST(EndToEnd, QuitDuringSolvingWritesAPartialSolution) {
    // A room whose schedule asks for far more passes than it needs, so that the solve is
    // still running when the interrupt arrives (and ends by the time limit if it is lost).
    physics::SceneSpec spec;
    for (const physics::Quad& face : physics::BoxFaces({0, 0, 0}, {4, 3, 4}, true)) {
        physics::Surface wall;
        wall.name = "wall " + std::to_string(spec.surfaces.size());
        wall.quads = physics::Split(face, 4, 4);
        wall.color = Color{0.7f, 0.7f, 0.7f};
        wall.reflectance = 1.0;
        // The walls glow a little: radiosity never falls below emission, whenever the
        // solve is cut short.
        wall.emission = Color{0.2f, 0.2f, 0.2f};
        spec.surfaces.push_back(wall);
    }
    physics::Surface lamp;
    lamp.name = "lamp";
    lamp.light = true;
    lamp.emission = Color{5, 5, 5};
    lamp.quads = {physics::Rect({1.5, 2.9, 1.5}, {1, 0, 0}, {0, 0, 1})};
    spec.surfaces.push_back(lamp);
    for (const char* method : {"hierarchical", "progressive"}) {
    SCOPED_TRACE(method);
    physics::RcnOptions options;
    options.method = method;
    options.limitTime = 100;
    options.scheduledIterations = 1000000;
    options.kFError = 0.001;
    // The progressive method shoots until the largest unshot energy is this fraction of the
    // first: far more shots than the time allows.
    if (options.method == std::string("progressive")) options.error = 1e-12;
    const std::string rcn = physics::ToRCN(spec, "partial.fact", options);

    TempFolder folder;
    folder.Write("Orvanth.rcn", rcn);
    ProgramRun run(folder.Path());
    ASSERT_TRUE(run.WaitForOutput("Rendering...\n")) << run.Out();
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 130) << run.Err();
    EXPECT_NE(run.Err().find("note: the solution is partial"), std::string::npos) << run.Err();
    EXPECT_EQ(ReadText(folder.Path() / "Orvanth.rcn"), rcn);
    EXPECT_FALSE(folder.Has("Orvanth Error Report.txt"));
    const Solution s = ReadSolution(folder.Path() / "partial.fact");
    ASSERT_EQ(s.problem, "");
    EXPECT_EQ(s.summary.rfind("Aborted... Partial solution.\r", 0), 0u) << s.summary;
    ASSERT_EQ(s.groups.size(), 6u);
    for (std::size_t w = 0; w < 6; ++w) {
        const physics::Surface& wall = spec.surfaces[w];
        const auto it = std::find_if(s.groups.begin(), s.groups.end(), [&](const Group& g) { return g.name == wall.name; });
        ASSERT_NE(it, s.groups.end()) << wall.name;
        EXPECT_GE(it->polygons.size(), 16u);
        CheckColours(*it);
        // Packed colours keep 9 bits: each channel may read up to 1/256 low.
        for (const Color& c : it->colors) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_GE(c[ch], wall.emission[ch] * (1.0f - 1.0f / 256.0f)) << wall.name;
        }
    }
    }
}

TEST(EndToEnd, ProgressiveMeshTooFineForTheMemoryIsRefused) {
    // Twelve stacked plates as large as the scene at the largest patch density: millions of
    // patches. The run ends at once with an out-of-memory error instead of trying.
    physics::SceneSpec spec;
    physics::Surface lamp;
    lamp.name = "lamp";
    lamp.light = true;
    lamp.emission = Color{1, 1, 1};
    lamp.quads = {physics::Rect({0, 0, 0}, {1, 0, 0}, {0, 1, 0})};
    spec.surfaces.push_back(lamp);
    physics::Surface plates;
    plates.name = "plates";
    plates.reflectance = 0.5;
    for (int k = 1; k <= 12; ++k) plates.quads.push_back(physics::Rect({0, 0, 0.08 * k}, {0, 1, 0}, {1, 0, 0}));
    spec.surfaces.push_back(plates);
    physics::RcnOptions options;
    options.method = "progressive";
    options.patchSubdivisions = 1000;  // clamped to 256 per unit length
    const std::string rcn = physics::ToRCN(spec, "fine.fact", options);

    TempFolder folder;
    folder.Write("Orvanth.rcn", rcn);
    ProgramRun run(folder.Path());
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_NE(run.Err().find("Out of memory"), std::string::npos) << run.Err();
    EXPECT_EQ(ReadText(folder.Path() / "Orvanth.rcn"), rcn);
    EXPECT_FALSE(folder.Has("fine.fact"));
    const std::string report = ReadText(folder.Path() / "Orvanth Error Report.txt");
    EXPECT_NE(report.find("[139] HProgRad::NewMesh"), std::string::npos) << report;
}

}  // namespace
