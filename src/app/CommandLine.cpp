// CommandLine: option parsing, the help text and the folder change.
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "scene/RCNKeywords.h"

namespace {

// The long option names offered as suggestions for an unknown option; the short forms are not
// here, so a suggestion is always a long form, and "--engine" and "--threads" appear without their
// "=" value.
const std::vector<std::string_view> kOptions = {"--help",   "--version", "--no-window", "--quiet",
                                                "--strict", "--engine",  "--threads"};

// Every refusal goes through here: the action becomes Usage and the text is kept for Answer to
// print, while every other field stays at its default.
CommandLineOptions Wrong(std::string problem) {
    CommandLineOptions options;
    options.action = CommandLineOptions::Action::Usage;
    options.problem = std::move(problem);
    return options;
}

}  // namespace

// Walks the words once from the first after the program name. Help and version are only noted and
// applied after the loop, so any later bad word still ends as Usage; for example "--help --bogus"
// gives Usage, and "-V -h" gives Help.
CommandLineOptions CommandLine::Parse(int argc, const char* const* argv) {
    CommandLineOptions options;
    bool optionsEnded = false;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty word, which then falls through to the folder checks and
        // is refused as an empty folder name.
        const std::string_view arg = argv[i] ? argv[i] : "";
        // A lone "-" is too short to be an option and is taken as a folder name; after "--" every
        // word, even one that begins with '-', is taken as a folder.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--help" || arg == "-h") {
                help = true;
            } else if (arg == "--version" || arg == "-V") {
                version = true;
            } else if (arg == "--no-window") {
                options.noWindow = true;
            } else if (arg == "--quiet" || arg == "-q") {
                options.quiet = true;
            } else if (arg == "--strict") {
                options.strict = true;
            } else if (arg == "--engine" || arg.starts_with("--engine=") || arg == "--threads" ||
                       arg.starts_with("--threads=")) {
                // The value follows after "=" or as the next word.
                const bool isEngine = arg.starts_with("--engine");
                const std::string_view name = isEngine ? "--engine" : "--threads";
                std::string_view value;
                // The "=" form: for "--threads=8" the word is longer than "--threads", so the
                // value is what follows the "=", here "8". "--engine=" gives an empty value, which
                // is then refused as an unknown engine.
                if (arg.size() > name.size()) {
                    value = arg.substr(name.size() + 1);
                } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                    // The next word is consumed whatever it is, so "--threads --quiet" refuses
                    // "--quiet" as a thread count instead of reading it as an option.
                    value = argv[++i];
                } else {
                    return Wrong(std::string(name) + " needs a value");
                }
                // Engine 1 is the grid and 2 is Embree; when no "--engine" is given, the field
                // keeps its default.
                if (isEngine) {
                    if (value == "grid") {
                        options.engine = 1;
                    } else if (value == "embree") {
                        options.engine = 2;
                    } else {
                        return Wrong("--engine takes \"grid\" or \"embree\", not \"" + std::string(value) + "\"");
                    }
                } else {
                    // At most four digits, so that the number cannot overflow.
                    int n = 0;
                    // Four digits at most means at most 9999, which fits an int; any sign, space
                    // or other character stops the loop. "0008" is accepted as 8, while "0" and
                    // "2000" fail the range check below.
                    bool ok = !value.empty() && value.size() <= 4;
                    for (std::size_t k = 0; ok && k < value.size(); ++k) {
                        const char ch = value[k];
                        ok = ch >= '0' && ch <= '9';
                        if (ok) n = 10 * n + (ch - '0');
                    }
                    if (!ok || n < 1 || n > 1024)
                        return Wrong("--threads takes a whole number from 1 to 1024, not \"" + std::string(value) + "\"");
                    options.threads = n;
                }
            } else {
                std::string problem = "unknown option \"" + std::string(arg) + "\"";
                // The unknown word is compared with the long option names, and a suggestion is
                // added only when Nearest returns one.
                const std::string nearest = RCNKeywords::Nearest(arg, kOptions);
                if (!nearest.empty()) problem += "; did you mean \"" + nearest + "\"?";
                return Wrong(problem);
            }
            continue;
        }
        // A second folder word is refused whatever it is, so the first one given is named in the
        // message.
        if (!options.folder.empty()) {
            return Wrong("one folder at most: \"" + options.folder + "\" and \"" + std::string(arg) + "\" were given");
        }
        if (arg.empty()) return Wrong("the folder name is empty");
        options.folder = std::string(arg);
    }
    // Help wins over version; with neither, the action keeps its default.
    if (help) options.action = CommandLineOptions::Action::Help;
    else if (version) options.action = CommandLineOptions::Action::Version;
    return options;
}

std::string CommandLine::HelpText() {
    return std::string(
        "Usage: orvanth [options] [FOLDER]\n"
        "       orvanth import|export|inspect ...   (see \"orvanth COMMAND --help\")\n"
        "\n"
        "Computes the diffuse lighting of a scene by hierarchical radiosity and writes the lit\n"
        "mesh, one colour per vertex, as a FACT solution file.\n"
        "\n"
        "A run works in FOLDER (the current folder when none is given). It reads the scene\n"
        "description \"Orvanth.rcn\" there and the FACT geometry files it names, and writes the\n"
        "solution file at the path the scene description gives. A clean run deletes\n"
        "\"Orvanth.rcn\"; a run that ends in an error keeps it and writes \"Orvanth Error\n"
        "Report.txt\". A report from an earlier run is removed when a run starts.\n"
        "\n"
        "Options:\n"
        "  -h, --help       show this text and exit\n"
        "  -V, --version    show the version and exit\n"
        "      --no-window  use the console, even where a status window could be shown\n"
        "  -q, --quiet      show no progress and no summary, only warnings and errors\n"
        "      --strict     fail the run when the scene description draws any warning\n"
        "                   (an unknown keyword or a misspelt value word)\n"
        "      --engine E   the visibility engine: \"embree\" (the default when built in) or\n"
        "                   \"grid\" (the nested grids; the same answers, in double precision)\n"
        "      --threads N  solve on N threads (default: every core); the solution is the same\n"
        "                   for every N\n"
        "\n"
        "Ctrl-C asks the run to stop (a run that is solving still writes its partial solution);\n"
        "a second Ctrl-C stops at once.\n"
        "\n"
        "Exit status:\n"
        "  0    clean run (also one cut short by the scene's time limit)\n"
        "  1    the run ended in an error: the message is on stderr, the report in the folder\n"
        "  2    wrong command line or folder: nothing was run and nothing written\n"
        "  130  stopped by the user\n"
        "\n"
        "The scene description and the FACT files are described in docs/rcn.md and\n"
        "docs/fact.md of the source distribution.\n");
}

// Gives the exit status for the actions that end without a run: help and version print to out and
// count as clean, while a usage problem prints its text and a hint to err.
int CommandLine::Answer(const CommandLineOptions& options, std::FILE* out, std::FILE* err) {
    switch (options.action) {
        case CommandLineOptions::Action::Help:
            std::fputs(HelpText().c_str(), out);
            return kExitClean;
        case CommandLineOptions::Action::Version:
            std::fprintf(out, "orvanth %s\n", kVersion);
            return kExitClean;
        case CommandLineOptions::Action::Usage:
            std::fprintf(err, "orvanth: %s\nTry \"orvanth --help\" for more information.\n",
                         options.problem.c_str());
            return kExitUsage;
        case CommandLineOptions::Action::Run:
            break;
    }
    return kExitUsage;
}

bool CommandLine::EnterFolder(const CommandLineOptions& options, std::FILE* err) {
    // With no folder given, the run stays in the current folder.
    if (options.folder.empty()) return true;
    const char* folder = options.folder.c_str();
    struct stat info {};
    // Calling stat before chdir keeps apart a path that cannot be used (errno's text is shown) and
    // a path that exists but is not a folder.
    if (stat(folder, &info) != 0) {
        std::fprintf(err, "orvanth: cannot use the folder \"%s\": %s\n", folder, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        std::fprintf(err, "orvanth: \"%s\" is not a folder (give the folder that holds Orvanth.rcn)\n", folder);
        return false;
    }
    // The change of folder applies to the whole process, so every relative path used later, such
    // as "Orvanth.rcn", resolves inside this folder.
    if (chdir(folder) != 0) {
        std::fprintf(err, "orvanth: cannot enter the folder \"%s\": %s\n", folder, std::strerror(errno));
        return false;
    }
    return true;
}
