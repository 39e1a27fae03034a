// The format reference cannot drift from the parser: every example in docs/rcn.md and
// docs/fact.md is read by the real parser in strict mode (no warning allowed), and every
// keyword the parser knows is documented.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/RCNKeywords.h"
#include "scene/RCNParser.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary. An unopened stream inserts nothing, so a missing file gives an
// empty string, which the first test rejects.
std::string ReadDoc(const std::string& name) {
    std::ifstream in(fs::path(ORVANTH_SOURCE_DIR) / "docs" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One fenced example from a document. `kind` is the fence's info string with the three backticks
// removed.
struct Example {
    std::string kind;  // "rcn" or "rcn-part"
    std::string text;
    int line = 0;      // of the opening fence
};

// The fenced blocks whose info string starts with "rcn", unindented.
std::vector<Example> Examples(const std::string& doc) {
    // Fences are found by scanning line by line. `open` points at the last entry of `found`, and
    // this stays valid because `found` only grows while no fence is open.
    std::vector<Example> found;
    std::istringstream in(doc);
    std::string line;
    int number = 0;
    Example* open = nullptr;
    // The opening fence's indentation is removed from every content line, so a block nested in a
    // list item reads as if it started in column 0.
    std::size_t indent = 0;
    while (std::getline(in, line)) {
        ++number;
        // This is npos for an empty or all-space line, which then trims to an empty string.
        const std::size_t first = line.find_first_not_of(' ');
        const std::string trimmed = first == std::string::npos ? std::string() : line.substr(first);
        if (!open) {
            // Only fences whose info string starts with "rcn" open an example. The contents of
            // other fences are still scanned for an opening, and their closing fences are ignored.
            if (trimmed.rfind("```rcn", 0) == 0) {
                // For example, "```rcn-part" yields the kind "rcn-part".
                found.push_back({trimmed.substr(3), {}, number});
                open = &found.back();
                indent = first;
            }
        } else if (trimmed == "```") {
            open = nullptr;
        } else {
            // A line shorter than the indentation, such as a blank line inside an indented block,
            // falls back to its trimmed text instead of being cut.
            open->text += (line.size() >= indent ? line.substr(indent) : trimmed) + "\n";
        }
    }
    return found;
}

// A part is completed into a scene with one light and one object, which it may add to.
std::string CompleteScene(const std::string& part) {
    // The part is inserted before the final brace, so its blocks sit inside `scene` next to the
    // fixed light "l" and object "o".
    return "scene {\n"
           "  name { \"docs\" }\n"
           "  version { 1000 }\n"
           "  file { total { 1 } name { \"docs.fact\" } }\n"
           "  light { name { \"l\" } color { 1 1 1 } geometry_sphere { radius { 1 } } }\n"
           "  object { name { \"o\" } solution_control { cast { true } solve { tesselate } }\n"
           "    geometry_file { file { total { 1 } name { \"o.fact\" } } index { 12 } } }\n" +
           part + "}\n";
}

// The parser reads its scene file from the current folder, so each test works in a fresh temporary
// folder and restores the old one afterwards.
class DocsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // mkdtemp replaces the XXXXXX in place, which is why the string's writable buffer is
        // passed.
        std::string pattern = (fs::temp_directory_path() / "orvanth-docs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Diagnostics are cleared here as well, so entries from one test do not reach the next.
        Diagnostics::ResetForTesting();
        // The old folder is restored before the temporary one is removed, because the process is
        // still inside it.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path previous_;
    fs::path folder_;
};

TEST_F(DocsTest, EveryExampleIsReadWithoutAWarning) {
    int whole = 0, parts = 0;
    for (const char* doc : {"rcn.md", "fact.md"}) {
        const std::string text = ReadDoc(doc);
        ASSERT_FALSE(text.empty()) << doc;
        for (const Example& e : Examples(text)) {
            SCOPED_TRACE(std::string(doc) + ":" + std::to_string(e.line));
            ASSERT_TRUE(e.kind == "rcn" || e.kind == "rcn-part") << e.kind;
            (e.kind == "rcn" ? whole : parts) += 1;
            // Each example is judged alone, so the logs and diagnostics are cleared before every
            // load.
            ErrorLog::ResetForTesting();
            ProgressMonitor::ResetForTesting();
            Diagnostics::ResetForTesting();
            // The temporary stream is flushed and closed at the end of this statement, before
            // LoadScene reads the file.
            std::ofstream(RCNParser::kSceneFileName, std::ios::binary)
                << (e.kind == "rcn" ? e.text : CompleteScene(e.text));
            Scene scene;
            RCNParser parser;
            parser.SetStrict(true);
            EXPECT_TRUE(parser.LoadScene(scene)) << ErrorLog::ReportText() << "\n" << e.text;
            // Any diagnostic fails the example, even when LoadScene itself succeeded.
            for (const Diagnostics::Entry& entry : Diagnostics::Entries())
                ADD_FAILURE() << Diagnostics::Format(entry);
        }
    }
    // These floors fail the test if the fence scan finds nothing, for example after a change to
    // the fence syntax.
    EXPECT_GE(whole, 1);
    EXPECT_GE(parts, 10);
}

// The first example is the small scene the reference opens with; it loads as described.
TEST_F(DocsTest, TheOpeningExampleHasTheDescribedScene) {
    const std::vector<Example> examples = Examples(ReadDoc("rcn.md"));
    ASSERT_FALSE(examples.empty());
    ASSERT_EQ(examples[0].kind, "rcn");
    std::ofstream(RCNParser::kSceneFileName, std::ios::binary) << examples[0].text;
    Scene scene;
    RCNParser parser;
    // No strict mode here: this test checks what is loaded, not whether warnings are raised.
    ASSERT_TRUE(parser.LoadScene(scene));
    ASSERT_EQ(scene.objects.size(), 2u);
    EXPECT_EQ(scene.solutionFile, "floor_solution.fact");
    EXPECT_EQ(scene.objects[0]->kind, ObjectKind::PolygonLight);
    EXPECT_EQ(scene.objects[1]->kind, ObjectKind::Surface);
    EXPECT_TRUE(scene.objects[1]->solve);
}

TEST(Docs, EveryKeywordIsDocumented) {
    const std::string text = ReadDoc("rcn.md");
    // A keyword counts as documented when it appears anywhere in the reference inside backticks,
    // for example `name`.
    for (RCNKeywords::Block block : RCNKeywords::kAllBlocks)
        for (std::string_view keyword : RCNKeywords::Keywords(block))
            EXPECT_NE(text.find("`" + std::string(keyword) + "`"), std::string::npos) << keyword;
    // The reference is linked from the README.
    std::ifstream readme(fs::path(ORVANTH_SOURCE_DIR) / "README.md");
    std::ostringstream readmeText;
    readmeText << readme.rdbuf();
    EXPECT_NE(readmeText.str().find("docs/rcn.md"), std::string::npos);
    EXPECT_NE(readmeText.str().find("docs/fact.md"), std::string::npos);
}

}  // namespace
