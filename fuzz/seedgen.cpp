// Turns scenario scripts into seed inputs: what a script sends becomes
// paced lines (port 0) or raw bytes (port 1), its waits and touches become
// steps; expectations and screenshots are dropped. The prefix comes from a
// file (or is empty).
//
//   voxa-fuzz-seeds OUT_DIR PREFIX_FILE|- SCRIPT...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/program.h"
#include "ports/sim/script.h"

// Binary mode keeps CR and zero bytes as they are. A file that cannot be opened comes back as an
// empty string.
static std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Each script is parsed, converted and written before the next is read, so a failure returns 1 but
// leaves the earlier seeds in place.
int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: voxa-fuzz-seeds OUT_DIR PREFIX_FILE|- SCRIPT...\n");
        return 2;
    }
    std::string out_dir = argv[1];
    std::string prefix = std::string(argv[2]) == "-" ? "" : read_file(argv[2]);
    for (int a = 3; a < argc; a++) {
        std::string path = argv[a];
        sim::Script script;
        std::string error;
        if (!sim::parse_script(path, read_file(path), script, error)) {
            fprintf(stderr, "voxa-fuzz-seeds: %s\n", error.c_str());
            return 1;
        }
        fuzz::Program p;
        // Used without padding: parse_program splits by byte count, so a prefix of another size
        // than the target's would shift the steps.
        p.prefix = prefix;
        // Low byte first, as payload_u16 reads it: 300 becomes 0x2C, 0x01.
        auto u16 = [](unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; };
        for (const sim::Step &s : script.steps) {
            switch (s.op) {
            case sim::Step::SEND:
                p.steps.push_back({s.port ? fuzz::OP_PORT1 : fuzz::OP_LINE, s.text});
                break;
            case sim::Step::WAIT:
                // Capped because the step's time is taken modulo 4000, which would turn a wait of
                // 4000 into 0.
                p.steps.push_back({fuzz::OP_WAIT, u16((unsigned)(s.ms < 3999 ? s.ms : 3999))});
                break;
            case sim::Step::TOUCH:
            case sim::Step::MOVE:
                p.steps.push_back({fuzz::OP_TOUCH, u16((unsigned)s.x) + u16((unsigned)s.y)});
                break;
            case sim::Step::RELEASE:
                p.steps.push_back({fuzz::OP_RELEASE, ""});
                break;
            default:
                break;
            }
        }
        // "dir/a.b.txt" gives "a". Without a slash, npos + 1 wraps to 0 and the whole path is
        // kept. Scripts with the same resulting name overwrite each other's seed.
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        std::ofstream o(out_dir + "/" + name, std::ios::binary);
        o << fuzz::serialize_program(p);
        if (!o) {
            fprintf(stderr, "voxa-fuzz-seeds: cannot write %s/%s\n", out_dir.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
