// Files for tests: a fresh folder per test, whole-file reads and writes, and
// voxa-sim run as a program beside the test binary.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "voxa-test-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr)
            path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const
    {
        return (fs::path(path) / name).string();
    }
    std::string path;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string voxa_sim()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "voxa-sim").string();
}

// Runs voxa-sim with the arguments and the script; returns its exit status,
// with what it wrote to its standard output and error.
inline int run_voxa_sim(const TempDir &dir, const std::string &args, const std::string &script,
                        std::string &out, std::string &err)
{
    write_file(dir.file("s.vsim"), script);
    std::string cmd = "'" + voxa_sim() + "' " + args + " --script '" + dir.file("s.vsim") +
                      "' > '" + dir.file("out") + "' 2> '" + dir.file("err") + "'";
    int status = std::system(cmd.c_str());
    out = read_file(dir.file("out"));
    err = read_file(dir.file("err"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}   // namespace testfiles
