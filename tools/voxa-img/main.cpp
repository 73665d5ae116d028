// voxa-img: builds, lists and unpacks the module's bitmap/macro image
// (voxa*.bin) and makes card images.
#include <CLI/CLI.hpp>

#include <iostream>

#include "image_format.h"
#include "input_files.h"
#include "manifest.h"
#include "png_io.h"
#include "program.h"

#ifdef VOXA_IMG_HAVE_CARDIMAGE
#include "tools/cardimage/card_image.h"
#endif

using namespace voxaimg;

namespace {

const char *kBuildHelp =
    "Builds a bitmap/macro image from a TOML manifest (see tools/voxa-img/README.md).\n"
    "PNG colours become RGB565 pixels by truncation (the top 5/6/5 bits of red, green and\n"
    "blue), as the module's own colour commands do. PNG alpha is composited over the\n"
    "record's 'background' colour (default: the manifest's, else black); in a transparent\n"
    "bitmap, pixels less than half opaque become the key colour instead.";

int runBuild(const std::string &manifest, const std::string &output)
{
    // Warnings go to stderr and do not stop the build; stdout carries only the summary line.
    std::vector<uint8_t> image =
        buildImage(manifest, [](const std::string &w) { std::cerr << w << "\n"; });
    // Reached only when buildImage has not thrown, so content that fails to build leaves an
    // existing output file alone.
    writeOutput(output, image);
    // The finished bytes are read back as an Image to count the records; the count includes record
    // 0, the macros.
    int records = Image(image).recordCount();
    std::cout << output << ": " << records << (records == 1 ? " record, " : " records, ")
              << image.size() << " bytes of the module's " << kImageBufferSize << "\n";
    return 0;
}

// The build's warnings without an output: 0 none, 1 warnings, 2 content that
// does not build.
int runLint(const std::string &manifest)
{
    int warnings = 0;
    try {
        // The result is dropped, as only the warnings matter; the callback counts them while it
        // prints.
        buildImage(manifest, [&](const std::string &w) {
            std::cerr << w << "\n";
            warnings++;
        });
    } catch (const ContentError &e) {
        // Handled here and not in main, whose handler returns 1, the status that means warnings
        // for this command.
        std::cerr << "voxa-img: " << e.what() << "\n";
        return 2;
    }
    // Gives "no warnings", "1 warning" or "2 warnings".
    std::cerr << manifest << ": " << (warnings ? std::to_string(warnings) : "no")
              << (warnings == 1 ? " warning\n" : " warnings\n");
    return warnings ? 1 : 0;
}

int runLs(const std::string &file)
{
    std::cout << Image::load(file).listing();
    return 0;
}

int runExtract(const std::string &file, int n, const std::string &output, bool keyAlpha)
{
    Image image = Image::load(file);
    Bitmap bm;
    uint16_t key = 0;
    bool keyed = false;
    // N comes from the command line with no range check here. A ContentError from these lookups
    // gets the file name put in front, so that the message says which image it is about.
    try {
        bm = image.bitmap(n);
        // The flag has an effect only on a transparent record; for other bitmaps it is ignored
        // without a message.
        keyed = keyAlpha && image.record(n).type == kTransparent;
        // Read for any bitmap, but used below only when keyed is set.
        key = static_cast<uint16_t>(image.descriptor(n).key);
    } catch (const ContentError &e) {
        throw ContentError(file + ": " + e.what());
    }
    // Without keyed, toRgba gets a null key and the key colour stays in the picture as an ordinary
    // colour.
    writePng(output, toRgba(bm, keyed ? &key : nullptr), keyed);
    return 0;
}

// Defined outside the #ifdef because main fills it whether or not the card-image library is there.
struct CardOptions {
    uint64_t mib = 0;   // 0: sized to the folder
    bool bare = false;   // no partition table
    int fat = 0;   // 0: chosen by size
};

int runCard(const std::string &dir, const std::string &output, const CardOptions &o)
{
#ifdef VOXA_IMG_HAVE_CARDIMAGE
    cardimage::BuildOptions options;
    options.partitioned = !o.bare;
    // 0 stays 0 and so still asks for the folder's size. The largest --size, 65536 MiB, is 2^36
    // bytes, which is why mib has 64 bits.
    options.bytes = o.mib * cardimage::MiB;
    options.fatType = o.fat;
    // The library's own error type becomes a ContentError, the type main reports. One thrown by
    // writeOutput passes through as it is.
    try {
        writeOutput(output, cardimage::build_from_folder(dir, options).image);
    } catch (const cardimage::Error &e) {
        throw ContentError(e.what());
    }
    return 0;
#else
    (void)dir;
    (void)output;
    (void)o;
    // The subcommand exists in this build too, so the user gets this advice instead of a complaint
    // about an unknown command. Status 1 tells a script that no card was made.
    std::cerr << "voxa-img card: not built yet: this voxa-img was built without the card-image "
                 "library (tools/cardimage). Until it is there, make a card with mkfs.fat and "
                 "mcopy, or give voxa-sim the folder itself.\n";
    return 1;
#endif
}

}   // namespace

int main(int argc, char **argv)
{
    CLI::App app{"voxa-img: the VOXA5 bitmap/macro image tool"};
    // Exactly one subcommand has to be given; parse throws otherwise.
    app.require_subcommand(1);

    // The options below are bound to these variables by reference and filled in by app.parse, so
    // they must live at least that long. Several subcommands share them, which works because only
    // one runs.
    std::string manifest, output, file, dir;
    int number = 0;

    CLI::App *build = app.add_subcommand("build", "build an image from a manifest");
    build->footer(kBuildHelp);
    build->add_option("MANIFEST", manifest, "the TOML manifest")->required();
    build->add_option("-o,--output", output, "the image file to write (e.g. VOXA1.BIN)")
        ->required();

    CLI::App *lint = app.add_subcommand("lint", "check a manifest's content for likely mistakes");
    lint->footer("Prints the warnings that build prints, without writing an image: a macro that\n"
                 "begins with a label, a page a button opens that never clears the screen, a\n"
                 "button label wider than its picture, a font or bitmap the image lacks.\n"
                 "Exit status: 0 no warnings, 1 warnings, 2 content that does not build.");
    lint->add_option("MANIFEST", manifest, "the TOML manifest")->required();

    CLI::App *ls = app.add_subcommand("ls", "list an image's records, macros and fonts");
    ls->add_option("FILE", file, "the image file")->required();

    CLI::App *extract = app.add_subcommand("extract", "write bitmap N of an image as a PNG");
    // In numbers, a 5-bit red of 25 (11001) widens to 206 (11001110), and truncating 206 to its
    // top five bits gives 25 again.
    extract->footer("Pixels are widened from RGB565 to 8 bits per channel by repeating their "
                    "top bits,\nso building the PNG again gives the same pixels. Transparent "
                    "bitmaps keep their key\ncolour, or with --key-alpha their key pixels are "
                    "transparent; built again as a\ntransparent bitmap with the same key, "
                    "either gives the same pixels.");
    extract->add_option("FILE", file, "the image file")->required();
    extract->add_option("N", number, "the bitmap's record number")->required();
    extract->add_option("-o,--output", output, "the PNG file to write")->required();
    bool keyAlpha = false;
    extract->add_flag("--key-alpha", keyAlpha,
                      "a transparent bitmap's key pixels become "
                      "transparent (alpha 0) in the PNG");

    // An option that is not given leaves its field at 0, meaning the default. The checks apply
    // only to values the user types, so --size 0 and --fat 0 are refused although 0 is valid
    // inside.
    CardOptions cardOptions;
    CLI::App *card = app.add_subcommand("card", "make a FAT card image of a folder");
    card->footer("The image is ready for dd onto a card or for voxa-sim --card. Every file and "
                 "folder\nname must be an 8.3 name; the card holds them in upper case.");
    card->add_option("DIR", dir, "the folder to put on the card")->required();
    card->add_option("-o,--output", output, "the card image to write")->required();
    card->add_option("--size", cardOptions.mib,
                     "the image size in MiB (default: sized to the "
                     "folder, at least 64)")
        ->check(CLI::Range(1, 65536));
    card->add_flag("--bare", cardOptions.bare, "a volume from block 0, without a partition table");
    card->add_option("--fat", cardOptions.fat, "FAT type 12, 16 or 32 (default: by size)")
        ->check(CLI::IsMember({12, 16, 32}));

    // Options left out keep the initial values of ProgramOptions; only --port must be given.
    ProgramOptions programOptions;
    CLI::App *program =
        app.add_subcommand("program", "program an image into a module's data flash");
    program->add_option("IMAGE", file, "the image file")->required();
    program->add_option("--port", programOptions.port, "serial device or tcp:HOST:PORT")
        ->required();
    program->add_option("--baud", programOptions.baud, "serial rate (default 115200)");
    program->add_option("--method", programOptions.method, "bdld (raw stream) or xmp (lines)")
        ->check(CLI::IsMember({"bdld", "xmp"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 also throws for --help, with exit code 0. app.exit prints the help or the error
        // and returns the code; its various error codes all become 2 here.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // A parsed subcommand converts to true, so one branch runs. The run functions report most
    // failures by throwing, and the handlers below turn those into a message and status 1.
    try {
        if (*build)
            return runBuild(manifest, output);
        if (*lint)
            return runLint(manifest);
        if (*ls)
            return runLs(file);
        if (*extract)
            return runExtract(file, number, output, keyAlpha);
        if (*card)
            return runCard(dir, output, cardOptions);
        if (*program)
            return runProgram(file, programOptions);
    } catch (const ContentError &e) {
        std::cerr << "voxa-img: " << e.what() << "\n";
        return 1;
    } catch (const std::exception &e) {
        // Whatever else a library throws (a path the system refuses, memory)
        // is still a message and a failure, never an abort.
        std::cerr << "voxa-img: " << e.what() << "\n";
        return 1;
    }
    // Not reached while each subcommand has a branch above, because parse has already failed if
    // none was given.
    return 2;
}
