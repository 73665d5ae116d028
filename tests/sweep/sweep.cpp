// voxa-sweep: power cuts at every write of a scenario, and the invariants of
// the device it writes.
//
// A sweep file (NAME.sweep) is a few voxa-sim scripts under directive lines:
//
//   #: device settings | flash | card
//   #: card FOLDER [MiB]    a card built from FOLDER (next to the file) is in
//                           the slot from the start (a volume of MiB, 64 if
//                           not given)
//   #: sample N            a quick sweep cuts at most N writes per action
//   #: setup               steps that make the old state (run uncut)
//   #: action NAME         steps whose writes are cut, one sweep each
//   #: known TEXT          (after an action) a fault of the module this
//                           action's cuts are known to show: its violations
//                           are listed but do not fail the sweep; a sweep of
//                           every write that finds none fails instead (the
//                           line is to go)
//   #: check               steps run from power-on after a cut: what the
//                           module answers is compared
//   #: bdld FILE           (inside a script) steps that download FILE into
//                           the data flash at 0 with bdld; FILE is relative
//                           to --data (the build tree)
//
// Every script starts from power-on. For each action the sweep runs it once
// from the old state to count its writes and to make the new state, then
// once more for each cut: from the old state, the power fails right after
// that write has begun, and the board powers on again and runs the check.
// The check's answers after its first prompt must be those of the old state,
// of the new one, or (settings) of a blank EEPROM; besides:
//  - flash: the data flash holds the old or the new contents, or the
//    module's start-up says the image is not valid;
//  - card: the card still passes fsck.fat -n with nothing worse than lost
//    clusters (the free count in the FSInfo block aside), and every file that
//    the action leaves alone has its old contents (read with mtools).
//
// All of it runs inside this process on the simulated board, so the writes
// are counted exactly and the cut strikes the write the count names.
#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tools/cardimage/card_image.h"

namespace fs = std::filesystem;

namespace {

enum class Device { SETTINGS, FLASH, CARD };

struct Action {
    std::string name;
    std::string steps;
    std::string known;   // a known fault its cuts show
};

struct SweepFile {
    std::string name;
    Device device = Device::SETTINGS;
    std::string card;   // folder, "" for none
    uint64_t card_mib = 64;
    uint64_t sample = 0;   // 0: every write
    std::string setup, check;
    std::vector<Action> actions;
};

// Steps that send `file` with bdld to address 0 and wait for its end.
bool bdld_steps(const fs::path &file, std::string &steps, std::string &error)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || bytes.empty()) {
        error = "cannot read " + file.string();
        return false;
    }
    steps += "send \"bdld 4 0 " + std::to_string(bytes.size()) + " 2000\\r\"\nexpect \">\\r\"\n";
    for (size_t at = 0; at < bytes.size(); at += 512)
        steps += "send \"" + sim::printable(bytes.substr(at, 512)) + "\"\n";
    steps += "expect \">\\r\" 60000\n";
    return true;
}

bool read_sweep(const fs::path &path, const fs::path &data, SweepFile &f, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    f.name = path.stem().string();
    std::string line, *into = nullptr;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        if (line.rfind("#:", 0) != 0) {
            if (into)
                *into += line + "\n";
            continue;
        }
        std::istringstream words(line.substr(2));
        std::string word, rest;
        words >> word;
        std::getline(words >> std::ws, rest);
        if (word == "device") {
            if (rest == "settings")
                f.device = Device::SETTINGS;
            else if (rest == "flash")
                f.device = Device::FLASH;
            else if (rest == "card")
                f.device = Device::CARD;
            else
                error = "unknown device \"" + rest + "\"";
        } else if (word == "card") {
            std::istringstream args(rest);
            std::string folder;
            args >> folder >> f.card_mib;
            f.card = (path.parent_path() / folder).string();
        } else if (word == "sample") {
            f.sample = std::strtoull(rest.c_str(), nullptr, 10);
        } else if (word == "setup") {
            into = &f.setup;
        } else if (word == "check") {
            into = &f.check;
        } else if (word == "known") {
            if (f.actions.empty())
                error = "known before any action";
            else
                f.actions.back().known = rest;
        } else if (word == "bdld") {
            if (!into)
                error = "bdld outside a script";
            else
                bdld_steps(data / rest, *into, error);
        } else if (word == "action") {
            f.actions.push_back({rest, "", ""});
            into = &f.actions.back().steps;
        } else {
            error = "unknown directive \"" + word + "\"";
        }
        if (!error.empty()) {
            error = path.string() + ":" + std::to_string(n) + ": " + error;
            return false;
        }
    }
    if (f.actions.empty() || f.check.empty()) {
        error = path.string() + ": needs a check and at least one action";
        return false;
    }
    return true;
}

// What the persistent devices hold.
struct State {
    std::vector<uint8_t> eeprom, flash, card;
};

State take_state()
{
    sim::Machine &m = sim::machine();
    State s;
    s.eeprom.resize(sim::EepromChip::SIZE);
    for (size_t a = 0; a < s.eeprom.size(); a++)
        s.eeprom[a] = m.eeprom.peek(a);
    s.flash = m.flash.contents();
    s.card = m.card.contents();
    return s;
}

std::string temp_path(const std::string &what)
{
    return (fs::temp_directory_path() / ("voxa-sweep-" + std::to_string(getpid()) + "-" + what))
        .string();
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    return out.good();
}

// The board as it was: the devices hold `s`, the firmware's RAM is at its
// power-on values and no cut is armed.
void put_state(const State &s)
{
    sim::Machine &m = sim::machine();
    m.writes.cut_after(0);
    m.i2c.connect(true);
    std::string path = temp_path("eeprom");
    if (!write_file(path, s.eeprom)) {
        fprintf(stderr, "voxa-sweep: cannot write %s\n", path.c_str());
        exit(2);
    }
    std::string e = m.eeprom.use_file(path);   // read whole; the file may go
    std::remove(path.c_str());
    m.flash.use_part(sim::FLASH_PARTS[0]);
    m.flash.load(s.flash);
    m.card.discard();
    if (!s.card.empty() && e.empty())
        e = m.card.insert_image(s.card);
    if (!e.empty()) {
        fprintf(stderr, "voxa-sweep: %s\n", e.c_str());
        exit(2);
    }
    sim::fw_ram_restore();
}

// Drives a script and ends the run the moment a cut has struck, before the
// machine powers the board on again: the check that follows is that power-on.
class StopAtCut : public sim::Frontend {
public:
    StopAtCut(sim::Machine &m, sim::ScriptRunner &runner) : m_(m), runner_(runner) {}
    sim::Time next_event() const override
    {
        return runner_.next_event();
    }
    void advance(sim::Time now) override
    {
        runner_.advance(now);
        if (!m_.writes.armed() && !cut_) {
            cut_ = true;
            m_.request_stop(0);
        }
    }
    void port_output(int port, uint8_t byte) override
    {
        runner_.port_output(port, byte);
    }
    bool cut() const
    {
        return cut_;
    }

private:
    sim::Machine &m_;
    sim::ScriptRunner &runner_;
    bool cut_ = false;
};

struct Run {
    int status = -1;
    std::string out;
    bool cut = false;
};

// Runs `text` from power-on; with `cut_at` the power fails at that write.
Run run(const std::string &name, const std::string &text, uint64_t cut_at = 0)
{
    Run r;
    sim::Script script;
    std::string error;
    if (!sim::parse_script(name, text, script, error)) {
        fprintf(stderr, "voxa-sweep: %s\n", error.c_str());
        exit(2);
    }
    sim::Machine &m = sim::machine();
    sim::ScriptRunner runner(m, script, nullptr);
    if (cut_at) {
        m.writes.cut_after(cut_at);
        StopAtCut watch(m, runner);
        r.status = m.run(watch);
        r.cut = watch.cut();
        m.writes.cut_after(0);
    } else {
        r.status = m.run(runner);
    }
    r.out = runner.output(0);
    return r;
}

// The answers after the first prompt: start-up messages before it may
// differ with what the start-up found and repaired.
std::string answers(const std::string &out)
{
    size_t at = out.find(">\r");
    return at == std::string::npos ? out : out.substr(at + 2);
}

// The cut points: every write, or `sample` of them spread evenly from the
// first to the last (always the same ones).
std::vector<uint64_t> cut_points(uint64_t writes, uint64_t sample)
{
    std::vector<uint64_t> k;
    if (sample == 0 || writes <= sample) {
        for (uint64_t i = 1; i <= writes; i++)
            k.push_back(i);
        return k;
    }
    for (uint64_t i = 0; i < sample; i++)
        k.push_back(1 + i * (writes - 1) / (sample - 1));
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
}

int shell(const std::string &command, std::string &out)
{
    out.clear();
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shq(const std::string &s)
{
    return "'" + s + "'";
}

// The FAT volume of a card: the first partition of a partitioned card, or
// the whole card when its first block is a boot sector.
std::vector<uint8_t> volume_of(const std::vector<uint8_t> &card)
{
    if (card.size() < 512 || card[0] == 0xEB || card[0] == 0xE9)
        return card;
    uint64_t lba = card[0x1C6] | (uint64_t)card[0x1C7] << 8 | (uint64_t)card[0x1C8] << 16 |
                   (uint64_t)card[0x1C9] << 24;
    if (card[0x1C2] == 0 || lba == 0 || lba * 512 >= card.size())
        return card;
    return std::vector<uint8_t>(card.begin() + (std::ptrdiff_t)(lba * 512), card.end());
}

// The files of a card's volume image and their contents, as mtools reads them.
std::map<std::string, std::string> card_files(const std::string &image, std::string &error)
{
    std::map<std::string, std::string> files;
    std::string list;
    if (shell("MTOOLS_SKIP_CHECK=1 mdir -i " + shq(image) + " -/ -b ::", list) != 0) {
        error = "mdir cannot read the card: " + list;
        return files;
    }
    std::istringstream lines(list);
    std::string path;
    while (std::getline(lines, path)) {
        if (path.empty() || path.back() == '/')
            continue;
        std::string body;
        if (shell("MTOOLS_SKIP_CHECK=1 mtype -i " + shq(image) + " " + shq(path), body) != 0)
            error = "mtype cannot read " + path + ": " + body;
        files[path] = body;
    }
    return files;
}

// fsck.fat -n on the image: "" when it finds nothing worse than lost
// clusters, else what it found. A cut between the writes of the two FAT
// copies leaves them different, each a sound table (fsck takes the first):
// no file is lost by it, so it passes, and `fats_differ` says it was seen.
std::string fsck_verdict(const std::string &image, bool &fats_differ)
{
    fats_differ = false;
    std::string out;
    int rc = shell("fsck.fat -n " + shq(image), out);
    if (rc == 0)
        return {};
    std::istringstream lines(out);
    std::string line, worse;
    bool lost = false;
    for (std::string prev; std::getline(lines, line); prev = line) {
        // The report's frame: version, the checks, the summary.
        if (line.rfind("fsck.fat ", 0) == 0 || line.rfind("Checking ", 0) == 0 ||
            line.rfind("Leaving filesystem unchanged", 0) == 0 || line.find(" files, ") != line.npos ||
            line.empty())
            continue;
        // Lost clusters: chains no file owns, and the free count that did
        // not see them go.
        if (line.find("unused clusters") != line.npos || line.find("Reclaimed") != line.npos) {
            lost = true;
            continue;
        }
        if (line.rfind("FATs differ but appear to be intact", 0) == 0 ||
            line.rfind("  Using first FAT", 0) == 0) {
            fats_differ = true;
            continue;
        }
        if (line.rfind("Free cluster summary", 0) == 0 || line.find("Auto-correcting") != line.npos ||
            line.rfind("  Auto", 0) == 0)
            continue;
        worse += line + "\n";
    }
    if (worse.empty() && (lost || rc == 1))
        return {};
    return worse.empty() ? "fsck.fat exit status " + std::to_string(rc) + ":\n" + out : worse;
}

// Runs `work` in a child process and returns the text it gave; "" when the
// child died.
template <typename Work>
std::string in_child(Work work)
{
    fflush(stdout);
    fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        close(fds[0]);
        std::string r = work();
        for (size_t at = 0; at < r.size();) {
            ssize_t n = write(fds[1], r.data() + at, r.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        fflush(stdout);
        fflush(stderr);
        _exit(0);   // nothing of the board's teardown: the parent still has it
    }
    close(fds[1]);
    std::string r;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        r.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? r : std::string();
}

struct Tally {
    uint64_t writes = 0, cuts = 0;
    std::map<std::string, uint64_t> seen;
    uint64_t bad = 0;
};

bool has_verdict(const std::string &out)
{
    return out.find("!Data Flash header is not valid!") != out.npos ||
           out.find("!Data Flash size is not valid!") != out.npos;
}

// One action swept: returns the tally, printing each violation.
Tally sweep_action(const SweepFile &f, const State &old, const Action &a, bool every, bool verbose)
{
    sim::Machine &m = sim::machine();
    Tally t;
    const std::string who = f.name + "/" + a.name;

    // References: the check on the old state and after the whole action;
    // for settings also the defaults: the module finds the block invalid
    // and runs on its defaults, where the fields that have none keep what
    // the chip holds (nothing: a blank chip; the old block's or the new
    // block's bytes, under a marker whose first byte the save has zeroed).
    put_state(old);
    std::string refOld = answers(run(who + ":check", f.check).out);
    std::vector<std::string> refDefaults;
    auto defaults_of = [&](const State &s, bool blank) {
        State d = s;
        if (blank)
            std::fill(d.eeprom.begin(), d.eeprom.end(), 0xFF);
        else
            d.eeprom[0] = 0x00;
        put_state(d);
        refDefaults.push_back(answers(run(who + ":check", f.check).out));
    };
    if (f.device == Device::SETTINGS) {
        defaults_of(old, true);
        defaults_of(old, false);
    }

    put_state(old);
    uint64_t before = m.writes.count();
    Run whole = run(who, a.steps);
    t.writes = m.writes.count() - before;
    if (whole.status != 0) {
        fprintf(stderr, "%s: the action fails uncut (status %d):\n%s\n", who.c_str(),
                whole.status, sim::printable(whole.out).c_str());
        t.bad++;
        return t;
    }
    State fresh = take_state();
    std::string refNew = answers(run(who + ":check", f.check).out);
    if (f.device == Device::SETTINGS)
        defaults_of(fresh, false);

    std::map<std::string, std::string> oldFiles, newFiles;
    if (f.device == Device::CARD) {
        std::string image = temp_path("card");
        std::string e;
        write_file(image, volume_of(old.card));
        oldFiles = card_files(image, e);
        write_file(image, volume_of(fresh.card));
        newFiles = card_files(image, e);
        std::remove(image.c_str());
        if (!e.empty()) {
            fprintf(stderr, "%s: %s\n", who.c_str(), e.c_str());
            t.bad++;
        }
    }

    for (uint64_t k : cut_points(t.writes, every ? 0 : f.sample)) {
        t.cuts++;
        // Each cut in a child process forked here: every cut run starts at
        // the same virtual time on the same board, so what a device leaves
        // undefined is picked the same way whichever cuts are swept.
        std::string r = in_child([&]() -> std::string {
            put_state(old);
            Run cut = run(who, a.steps, k);
            if (!cut.cut)
                return "!the power did not fail (the run took fewer writes)";
            State after = take_state();
            std::string card_problem, note;
            if (f.device == Device::CARD) {
                std::string image = temp_path("card");
                write_file(image, volume_of(after.card));
                bool differ = false;
                card_problem = fsck_verdict(image, differ);
                if (differ)
                    note = " (FAT copies differ)";
                std::string e;
                std::map<std::string, std::string> files = card_files(image, e);
                std::remove(image.c_str());
                if (!e.empty())
                    card_problem += e + "\n";
                for (const auto &[name, body] : oldFiles) {
                    auto n = newFiles.find(name);
                    if (n == newFiles.end() || n->second != body)
                        continue;   // the action writes it
                    auto c = files.find(name);
                    if (c == files.end())
                        card_problem += name + " is gone\n";
                    else if (c->second != body)
                        card_problem += name + " has changed\n";
                }
            }
            Run check = run(who + ":check", f.check);
            std::string got = answers(check.out);
            std::string outcome;
            if (got == refOld && (f.device != Device::FLASH || after.flash == old.flash))
                outcome = "old";
            else if (got == refNew && (f.device != Device::FLASH || after.flash == fresh.flash))
                outcome = "new";
            else if (std::find(refDefaults.begin(), refDefaults.end(), got) != refDefaults.end())
                outcome = "defaults";
            else if (f.device == Device::FLASH && has_verdict(check.out))
                outcome = "found broken";
            std::string why;
            if (outcome.empty())
                why = f.device == Device::FLASH
                          ? "the module runs on an image that is neither the old nor the new "
                            "one, and its start-up did not find it broken"
                          : "the check answers neither as for the old state, the new one nor "
                            "the defaults";
            else if (!card_problem.empty())
                why = "the card after the cut:\n" + card_problem;
            else if (check.status != 0)
                why = "the check fails (status " + std::to_string(check.status) + ")";
            if (!why.empty())
                return "!" + why + (verbose ? "\n  check answered: " + sim::printable(got) : "");
            return outcome + note;
        });
        if (r.empty() || r[0] == '!') {
            t.bad++;
            fprintf(stderr, "%s: cut at write %llu of %llu: %s\n", who.c_str(),
                    (unsigned long long)k, (unsigned long long)t.writes,
                    r.empty() ? "the sweep's child process died" : r.c_str() + 1);
            continue;
        }
        t.seen[r]++;
    }
    return t;
}

}   // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Cuts the power at every write of a sweep scenario (or an even sample of them) "
                 "and checks the invariants of the device it writes"};
    std::vector<std::string> files;
    bool every = false, verbose = false;
    std::string only, data = ".";
    app.add_option("files", files, "sweep files (NAME.sweep)")->required()->check(CLI::ExistingFile);
    app.add_flag("--every", every, "cut at every write, ignoring the files' samples");
    app.add_option("--data", data, "where the files of bdld directives are (the build tree)");
    app.add_option("--action", only, "sweep only the action of this name");
    app.add_flag("-v,--verbose", verbose, "show the check's answers for each violation");
    CLI11_PARSE(app, argc, argv);

    sim::fw_ram_snapshot();
    uint64_t bad = 0;
    for (const std::string &path : files) {
        SweepFile f;
        std::string error;
        if (!read_sweep(path, data, f, error)) {
            fprintf(stderr, "voxa-sweep: %s\n", error.c_str());
            return 2;
        }
        // The old state: a blank EEPROM, an erased flash, the card if any,
        // then the setup.
        State start;
        start.eeprom.assign(sim::EepromChip::SIZE, 0xFF);
        start.flash.assign(sim::FLASH_PARTS[0].size, 0xFF);
        if (!f.card.empty()) {
            try {
                cardimage::BuildOptions o;
                o.bytes = f.card_mib << 20;
                start.card = cardimage::build_from_folder(f.card, o).image;
            } catch (const std::exception &e) {
                fprintf(stderr, "voxa-sweep: card folder %s: %s\n", f.card.c_str(), e.what());
                return 2;
            }
        }
        put_state(start);
        if (!f.setup.empty()) {
            Run s = run(f.name + ":setup", f.setup);
            if (s.status != 0) {
                fprintf(stderr, "voxa-sweep: %s: the setup fails (status %d):\n%s\n",
                        f.name.c_str(), s.status, sim::printable(s.out).c_str());
                return 1;
            }
        }
        State old = take_state();
        for (const Action &a : f.actions) {
            if (!only.empty() && a.name != only)
                continue;
            // Each action from the same board after the setup, whichever
            // others are swept.
            std::string r = in_child([&]() {
                Tally t = sweep_action(f, old, a, every, verbose);
                std::string seen;
                for (const auto &[what, n] : t.seen)
                    seen += ", " + what + " " + std::to_string(n);
                printf("%s/%s: %llu writes, %llu cuts%s%s; %llu violations\n", f.name.c_str(),
                       a.name.c_str(), (unsigned long long)t.writes, (unsigned long long)t.cuts,
                       t.cuts == t.writes ? " (every write)" : " (an even sample)",
                       seen.c_str(), (unsigned long long)t.bad);
                if (!a.known.empty() && t.bad > 0) {
                    printf("  known fault: %s\n", a.known.c_str());
                    return std::string("0");
                }
                if (!a.known.empty() && t.cuts == t.writes) {
                    fprintf(stderr, "%s/%s: no violation at any write: the known fault (%s) is "
                                    "gone; drop its #: known line\n",
                            f.name.c_str(), a.name.c_str(), a.known.c_str());
                    return std::string("1");
                }
                return std::to_string(t.bad);
            });
            if (r.empty())
                fprintf(stderr, "%s/%s: the sweep's child process died\n", f.name.c_str(),
                        a.name.c_str());
            bad += r.empty() ? 1 : std::strtoull(r.c_str(), nullptr, 10);
        }
    }
    return bad ? 1 : 0;
}
