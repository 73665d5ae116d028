// config.ini and rundemo.ini: the input's prefix is the two files' text, put
// on a card in the slot; the module reads them at power-on (keys found
// anywhere, comment lines, values of any size, quoted texts with escapes,
// rates and port roles that change the link) and again at each restart,
// then takes lines that read and change the settings the files set.
//
// Prefix: two little-endian 16-bit lengths (config.ini, rundemo.ini; a
// length beyond its area means the file is not on the card), then the
// config.ini area and the rundemo.ini area.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/driver.h"
#include "fuzz/mutator.h"

namespace {

constexpr size_t HEADER = 4;
constexpr size_t CONFIG_AREA = 1024;
constexpr size_t RUNDEMO_AREA = 256;
constexpr size_t PREFIX = HEADER + CONFIG_AREA + RUNDEMO_AREA;

const char *const focus[] = {
    "*eer %x",   "*eed",      "*ees",      "*RESET",     "*config",  "*DEMOMAC", "*PONMAC",
    "*SPL",      "*tspan",    "*tsamp",    "*orient",    "*autoCal", "bf",       "bv",
    "auxIO",     "auxIO %d",  "*auxEsc",   "*auxEsc %x", "baud %d",  "baud1 %d", "baudp %d",
    "*com0main", "*com1main", "*prevCons", "vers",
};

// Lines a config.ini or rundemo.ini is made of: every key, in the forms the
// reader takes and some it must refuse, with values at the limits.
const char *const keys[] = {
    "verbose",
    "autoCal",
    "macdebug",
    "orient",
    "invEnaHiTrue",
    "touchSwap",
    "tplo",
    "tphi",
    "tpDeltaLim",
    "tsamp",
    "tspan",
    "touchMode",
    "tcTimeout",
    "auxEsc",
    "beepFreq",
    "beepVol",
    "typematicDelay",
    "typematicRepeat",
    "debounce",
    "PONMAC",
    "SPL",
    "hfp",
    "hpw",
    "hbp",
    "vfp",
    "vpw",
    "vbp",
    "maxBrite",
    "minBrite",
    "brite",
    "pwmIsEnable",
    "mainPort",
    "LCDshiftclock",
    "baud0",
    "baud1",
    "config",
    "demomac",
};

const char *const values[] = {
    "0",
    "1",
    "2",
    "3",
    "7",
    "255",
    "256",
    "-1",
    "1200",
    "9600",
    "115200",
    "230400",
    "460800",
    "300",
    "65535",
    "65536",
    "2147483647",
    "-2147483648",
    "99999999999999999999",
    "1b",
    "ff",
    "0x41",
    "\"text\"",
    "\"\\x41\\n\\\\\"",
    "\""
    "0123456789012345678901234567890"
    "\"",
    "\""
    "01234567890123456789012345678901"
    "\"",
    "\"open",
    "\"",
    "",
};

std::string config_line(std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string key = keys[pick(std::size(keys))];
    std::string value = values[pick(std::size(values))];
    static const char *const seps[] = {" = ", " ", "=", " =", "\t", " = \t"};
    static const char *const ends[] = {"\r\n", "\n", "\r", ""};
    std::string line = (pick(8) == 0 ? "#" : "") + key + seps[pick(std::size(seps))] + value;
    if (pick(10) == 0)
        line = "x" + line;   // a key word inside a longer word
    return line + ends[pick(std::size(ends))];
}

struct Files {
    bool has_config = false, has_rundemo = false;
    std::string config, rundemo;
};

Files files_of(const std::string &prefix)
{
    Files f;
    auto length = [&](size_t at) {
        return (size_t)(uint8_t)prefix[at] | (size_t)(uint8_t)prefix[at + 1] << 8;
    };
    size_t c = length(0), d = length(2);
    f.has_config = c <= CONFIG_AREA;
    f.has_rundemo = d <= RUNDEMO_AREA;
    if (f.has_config)
        f.config = prefix.substr(HEADER, c);
    if (f.has_rundemo)
        f.rundemo = prefix.substr(HEADER + CONFIG_AREA, d);
    return f;
}

void put_files(std::string &prefix, const Files &f)
{
    auto put = [&](size_t at, size_t n) {
        prefix[at] = (char)(n & 0xFF);
        prefix[at + 1] = (char)(n >> 8);
    };
    put(0, f.has_config ? std::min(f.config.size(), CONFIG_AREA) : 0xFFFF);
    put(2, f.has_rundemo ? std::min(f.rundemo.size(), RUNDEMO_AREA) : 0xFFFF);
    prefix.replace(HEADER, CONFIG_AREA,
                   f.config.substr(0, CONFIG_AREA) +
                       std::string(CONFIG_AREA - std::min(f.config.size(), CONFIG_AREA), '\0'));
    prefix.replace(HEADER + CONFIG_AREA, RUNDEMO_AREA,
                   f.rundemo.substr(0, RUNDEMO_AREA) +
                       std::string(RUNDEMO_AREA - std::min(f.rundemo.size(), RUNDEMO_AREA), '\0'));
}

// Edits of the files that keep them files of lines: a line added, one
// replaced, a file dropped or brought back.
void files_prefix(std::string &prefix, std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    Files f = files_of(prefix);
    bool config = pick(4) != 0;
    std::string &text = config ? f.config : f.rundemo;
    (config ? f.has_config : f.has_rundemo) = true;
    switch (pick(5)) {
    case 0:   // the file goes (or, dropped already, comes back empty)
        if (!text.empty() || pick(2))
            (config ? f.has_config : f.has_rundemo) = false;
        text.clear();
        break;
    case 1: {   // a line replaced
        size_t start = text.empty() ? 0 : pick(text.size());
        size_t end = text.find_first_of("\r\n", start);
        text.replace(start, end == std::string::npos ? std::string::npos : end - start,
                     config_line(rng));
        break;
    }
    default: {   // a line added, at a line start or anywhere
        size_t at = text.empty() ? 0 : pick(text.size() + 1);
        if (pick(2) && at < text.size()) {
            size_t nl = text.find_first_of("\r\n", at);
            at = nl == std::string::npos ? text.size() : nl + 1;
        }
        text.insert(at, config_line(rng));
        break;
    }
    }
    put_files(prefix, f);
}

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.prefix_size = PREFIX;
    t.focus = focus;
    t.focus_count = std::size(focus);
    t.focus_percent = 70;
    t.op_weight[fuzz::OP_LINE] = 85;
    t.op_weight[fuzz::OP_BURST] = 2;
    t.op_weight[fuzz::OP_PORT1] = 5;
    t.op_weight[fuzz::OP_WAIT] = 8;
    t.mutate_prefix = files_prefix;
    return t;
}

const fuzz::TargetShape target = shape();

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    fuzz::RunOptions opt;
    Files f = files_of(p.prefix);
    std::vector<std::pair<std::string, std::string>> files;
    if (f.has_config)
        files.push_back({"CONFIG.INI", f.config});
    if (f.has_rundemo)
        files.push_back({"RUNDEMO.INI", f.rundemo});
    opt.setup = [&files](sim::Machine &m) { m.card.insert_image(fuzz::card_with(files)); };
    fuzz::run_program(p, opt);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
