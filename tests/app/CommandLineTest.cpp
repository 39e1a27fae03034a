// Tests of the command line: the options table, and the real program answering --help,
// --version and wrong command lines (exit status 2, nothing written), and running the scene of
// a folder given as its argument.
#include "app/CommandLine.h"
#include "app/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::ProgramRun;
using e2e::TempFolder;

// Puts the program name in front of the given arguments, so each case lists only what follows it;
// the vector's data serves as argv.
CommandLineOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "orvanth");
    return CommandLine::Parse(static_cast<int>(args.size()), args.data());
}

// Reads the example scene from the source tree whole, in binary so its line endings stay as they
// are; a missing file gives an empty string, which later finds fail on.
std::string InlineRoom() {
    std::ifstream in(std::string(ORVANTH_SOURCE_DIR) + "/examples/inline-room/Orvanth.rcn", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CommandLine, OptionsAndFolderAreRead) {
    using Action = CommandLineOptions::Action;
    struct Case {
        std::vector<const char*> args;
        Action action;
        const char* folder;
        bool noWindow, quiet, strict;
    };
    // Absent flags are expected false and an absent folder empty; "--" ends the options, so "--odd
    // name" is taken as the folder, and with both -h and --version given, Help is expected.
    const Case cases[] = {
        {{}, Action::Run, "", false, false, false},
        {{"scenes/room"}, Action::Run, "scenes/room", false, false, false},
        {{"--quiet", "--strict", "--no-window", "room"}, Action::Run, "room", true, true, true},
        {{"room", "-q"}, Action::Run, "room", false, true, false},
        {{"--", "--odd name"}, Action::Run, "--odd name", false, false, false},
        {{"--help"}, Action::Help, "", false, false, false},
        {{"-h", "--version"}, Action::Help, "", false, false, false},
        {{"--version"}, Action::Version, "", false, false, false},
        {{"-V"}, Action::Version, "", false, false, false},
    };
    for (const Case& c : cases) {
        const CommandLineOptions o = Parse(c.args);
        // Only the first argument names the case in a failure message; "(none)" stands in for the
        // empty command line.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(o.action, c.action);
        EXPECT_EQ(o.folder, c.folder);
        EXPECT_EQ(o.noWindow, c.noWindow);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.strict, c.strict);
    }
}

TEST(CommandLine, EngineAndThreadsAreRead) {
    struct Case {
        std::vector<const char*> args;
        int engine, threads;
        const char* folder;
    };
    // Engine 0 and threads 0 mean not given, grid reads as 1 and embree as 2; both "--opt value"
    // and "--opt=value" forms are accepted, and options after the folder are still read.
    const Case cases[] = {
        {{"room"}, 0, 0, "room"},
        {{"--engine", "grid", "room"}, 1, 0, "room"},
        {{"--engine=embree", "--threads=3"}, 2, 3, ""},
        {{"--threads", "1", "room", "--engine", "grid"}, 1, 1, "room"},
        {{"--threads", "1024"}, 0, 1024, ""},
    };
    for (const Case& c : cases) {
        const CommandLineOptions o = Parse(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(o.action, CommandLineOptions::Action::Run);
        EXPECT_EQ(o.engine, c.engine);
        EXPECT_EQ(o.threads, c.threads);
        EXPECT_EQ(o.folder, c.folder);
    }
    // 99999999999 does not fit an int, yet it gets the same range message as 0, 1025 and -2,
    // quoted as typed; a near miss such as --thread gets a suggestion.
    const struct {
        std::vector<const char*> args;
        const char* problem;
    } wrong[] = {
        {{"--engine"}, "--engine needs a value"},
        {{"--engine", "bvh"}, "--engine takes \"grid\" or \"embree\", not \"bvh\""},
        {{"--threads", "0"}, "--threads takes a whole number from 1 to 1024, not \"0\""},
        {{"--threads=1025"}, "--threads takes a whole number from 1 to 1024, not \"1025\""},
        {{"--threads", "-2"}, "--threads takes a whole number from 1 to 1024, not \"-2\""},
        {{"--threads", "99999999999"}, "--threads takes a whole number from 1 to 1024, not \"99999999999\""},
        {{"--thread", "2"}, "unknown option \"--thread\"; did you mean \"--threads\"?"},
    };
    for (const auto& c : wrong) {
        const CommandLineOptions o = Parse(c.args);
        EXPECT_EQ(o.action, CommandLineOptions::Action::Usage);
        EXPECT_EQ(o.problem, c.problem);
    }
}

TEST(CommandLine, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* problem;
    };
    // Each wrong line ends in Usage with one problem text; two folders are named together, and an
    // empty folder name is rejected rather than taken as the current folder.
    const Case cases[] = {
        {{"--quite"}, "unknown option \"--quite\"; did you mean \"--quiet\"?"},
        {{"--stric", "room"}, "unknown option \"--stric\"; did you mean \"--strict\"?"},
        {{"-x"}, "unknown option \"-x\""},
        {{"--window=no"}, "unknown option \"--window=no\""},
        {{"a", "b"}, "one folder at most: \"a\" and \"b\" were given"},
        {{""}, "the folder name is empty"},
        // A wrong option wins over --help, so that a script sees its mistake.
        {{"--help", "--bogus"}, "unknown option \"--bogus\""},
    };
    for (const Case& c : cases) {
        const CommandLineOptions o = Parse(c.args);
        EXPECT_EQ(o.action, CommandLineOptions::Action::Usage);
        EXPECT_EQ(o.problem, c.problem);
    }
}

TEST(CommandLine, HelpAndVersionAnswerAndWriteNothing) {
    // The real program is started inside a folder holding only the scene, so any file it wrote
    // would show in Names() afterwards.
    TempFolder folder;
    folder.Write("Orvanth.rcn", InlineRoom());
    {
        ProgramRun program(folder.Path(), {"--help"});
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(program.Err(), "");
        // Help goes to standard output, not standard error; only these fragments are checked, so
        // the rest of the text can change freely.
        for (const char* part : {"Usage: orvanth [options] [FOLDER]", "Orvanth.rcn", "Orvanth Error",
                                 "--no-window", "--quiet", "--strict", "import|export|inspect",
                                 "Exit status:", "130", "docs/rcn.md"})
            EXPECT_NE(program.Out().find(part), std::string::npos) << part;
    }
    {
        ProgramRun program(folder.Path(), {"--version"});
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(program.Out(), std::string("orvanth ") + CommandLine::kVersion + "\n");
    }
    // Neither --help nor --version solved the scene: the folder still holds only the scene file.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Orvanth.rcn"});
}

TEST(CommandLine, WrongCommandLineEndsWithStatusTwoAndWritesNothing) {
    TempFolder folder;
    folder.Write("Orvanth.rcn", InlineRoom());
    // A plain file, so the folder argument can name something that exists but is not a folder.
    folder.Write("not-a-folder", "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Option mistakes add the --help hint; folder mistakes do not, and the missing folder's
    // message carries the system's error text.
    const Case cases[] = {
        {{"--quite"}, "orvanth: unknown option \"--quite\"; did you mean \"--quiet\"?\n"
                      "Try \"orvanth --help\" for more information.\n"},
        {{".", "--strict", "-z"}, "orvanth: unknown option \"-z\"\nTry \"orvanth --help\" for more information.\n"},
        {{"no-such-folder"}, "orvanth: cannot use the folder \"no-such-folder\": No such file or directory\n"},
        {{"not-a-folder"}, "orvanth: \"not-a-folder\" is not a folder (give the folder that holds Orvanth.rcn)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun program(folder.Path(), c.args);
        EXPECT_EQ(program.Wait(), 2);
        EXPECT_EQ(program.Err(), c.message);
        EXPECT_EQ(program.Out(), "");
    }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Orvanth.rcn", "not-a-folder"}));
}

TEST(CommandLine, FolderArgumentRunsTheSceneThereAndNamesItsFiles) {
    // Two folders: the one the program runs in and the scene's own, to show output goes next to
    // the scene.
    TempFolder here;
    TempFolder scene;
    std::string text = InlineRoom();
    const std::string from = "reflectance { 0.65 }";
    ASSERT_NE(text.find(from), std::string::npos);
    // 11 is the length of "reflectance", so only the keyword is misspelt and its value stays,
    // which is expected to warn and keep running.
    text.replace(text.find(from), 11, "reflectence");  // a typo: warned about, the run goes on
    scene.Write("Orvanth.rcn", text);

    ProgramRun program(here.Path(), {scene.Path().string()});
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    EXPECT_TRUE(here.Names().empty());
    EXPECT_EQ(scene.Names(), std::vector<std::string>{"inline-room.fac"});
    // rfind from position 0 checks that standard error begins with this warning, whose path, line
    // and column point into the scene folder's file.
    EXPECT_EQ(program.Err().rfind(scene.Path().string() + "/Orvanth.rcn:42:5: warning: unknown keyword "
                                  "\"reflectence\" in object \"room\" is skipped; did you mean \"reflectance\"?\n", 0),
              0u)
        << program.Err();
    EXPECT_NE(program.Out().find("Solution file: " + (scene.Path() / "inline-room.fac").string()),
              std::string::npos);
}

}  // namespace
