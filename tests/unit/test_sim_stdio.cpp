// voxa-sim in live mode with port 0 on standard input and output, fed from a
// pipe as a shell user does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

using namespace testfiles;

namespace {

// Bytes that are in the pipe before the module has started are kept until
// its first prompt, so each line is answered.
TEST(LiveStdio, APipedLineIsAnsweredAfterTheFirstPrompt)
{
    TempDir dir;
    struct Case {
        const char *port;
        const char *input;
        const char *answer;   // follows the start-up output
    } cases[] = {
        {"--port0 stdio", "vers\\r", "VOXA5 V"},
        {"--port0 stdio", "vers\\rbad-command\\r", "\r!\r"},
    };
    for (const Case &c : cases) {
        std::string cmd = "printf '" + std::string(c.input) + "' | timeout 60 '" + voxa_sim() +
                          "' --no-sound " + c.port + " > '" + dir.file("out") + "' 2> '" +
                          dir.file("err") + "'";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.input;
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.file("err"));
        std::string out = read_file(dir.file("out"));
        size_t prompt = out.find(">\r");
        ASSERT_NE(prompt, std::string::npos) << out;
        EXPECT_NE(out.find(c.answer, prompt + 2), std::string::npos) << c.input << ": " << out;
        // The pipe's bytes all went in: nothing is reported lost.
        EXPECT_EQ(read_file(dir.file("err")).find("lost"), std::string::npos);
    }
}

}   // namespace
