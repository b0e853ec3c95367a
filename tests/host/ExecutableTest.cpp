// The application's executable driven as a script drives it: commands on
// standard input, the transcript on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestBundle.h"

namespace {

struct AppRun {
    // Stays -1 when the pipe cannot be opened or the shell does not exit normally, so neither is
    // taken for an exit code of 0.
    int status = -1;
    std::string output;
};

// Runs the executable with `arguments`, `input` (a printf format without
// quotes or percent signs) on its standard input.
AppRun runApplication(const std::string& arguments, const std::string& input) {
    // The text passes through two readers: the shell, where a single quote would end the argument,
    // and printf, which turns the two characters \n into a line end. The pipeline's status is that
    // of its last command, so it is the application's and not printf's.
    const std::string command =
        "printf '" + input + "' | " QX_BINARY_DIR "/host/qxportal " + arguments + " 2>/dev/null";
    AppRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code; the macros take the code out of it, such as
    // the 2 expected for an unknown option.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Executable, ScriptDrivesASessionUntilQuitOrTheEndOfInput) {
    testsupport::TestBundle bundle;
    const std::string places = "--bundle " + bundle.path() + " --home " + bundle.homePath();
    struct Case {
        const char* name;
        std::string arguments;
        std::string input;
        int status;
        std::vector<std::string> shown;  // in this order
    };
    const Case cases[] = {
        {"quit", places, "help\\nquit\\nshow\\n", 0,
         {"screen 375x667 portrait\n", "hDisplayView 0,0,375,667", "> help\n", "\nquit   ",
          "> quit\n"}},
        {"end of input", places, "rotate sideways\\n", 0, {"hDisplayView", "> rotate sideways\nunknown orientation"}},
        {"unknown option", "--colour", "", 2, {}},
        {"no bundle there", "--bundle " + bundle.path() + "/missing", "", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppRun run = runApplication(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status);
        std::size_t at = 0;
        for (const auto& text : c.shown) {
            // Each search starts where the last text was found, so the texts must appear in the
            // listed order, though neighbours may share a line end.
            at = run.output.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << "\n" << run.output;
        }
        if (c.status == 0) {
            EXPECT_EQ(run.output.find("> show"), std::string::npos) << "nothing runs after quit";
        }
    }
}

}  // namespace
