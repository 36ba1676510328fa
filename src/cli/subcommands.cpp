// The table of subcommands: each group adds one row here and one file of its own.
#include "cli/cli.h"

namespace lorvessan::cli {

// These declarations stand outside the unnamed namespace below on purpose: inside it they would
// have internal linkage and could not refer to functions defined in other source files. The
// parameter types must match the definitions exactly, since a difference declares another overload
// and surfaces only when linking. A new subcommand needs a declaration here as well as its table
// row, because the row takes the function's address.
Runner AddInfo(CLI::App& sub, Context& ctx);
Runner AddConvert(CLI::App& sub, Context& ctx);
Runner AddLsb(CLI::App& sub, Context& ctx);
Runner AddHide(CLI::App& sub, Context& ctx);
Runner AddAnalyse(CLI::App& sub, Context& ctx);
Runner AddRobust(CLI::App& sub, Context& ctx);
Runner AddText(CLI::App& sub, Context& ctx);
Runner AddBlend(CLI::App& sub, Context& ctx);
Runner AddRgbView(CLI::App& sub, Context& ctx);
Runner AddNegative(CLI::App& sub, Context& ctx);
Runner AddThumbnail(CLI::App& sub, Context& ctx);
Runner AddTrueColor(CLI::App& sub, Context& ctx);
Runner AddGrayScale(CLI::App& sub, Context& ctx);
Runner AddGamma(CLI::App& sub, Context& ctx);
Runner AddRotate(CLI::App& sub, Context& ctx);
Runner AddNoise(CLI::App& sub, Context& ctx);
Runner AddPsnr(CLI::App& sub, Context& ctx);
Runner AddDownload(CLI::App& sub, Context& ctx);
Runner AddUpload(CLI::App& sub, Context& ctx);
Runner AddPatchwork(CLI::App& sub, Context& ctx);
Runner AddDct(CLI::App& sub, Context& ctx);
Runner AddBatch(CLI::App& sub, Context& ctx);
Runner AddRobustness(CLI::App& sub, Context& ctx);
Runner AddCatalogue(CLI::App& sub, Context& ctx);
Runner AddScan(CLI::App& sub, Context& ctx);

namespace {

// Each row holds the name, the help text and the function that sets the subcommand up.
// Neighbouring string literals without a comma between them join into one help text, so a comma
// slipped in there would shift the remaining fields. Nothing here checks that names differ, so a
// new row needs a name of its own.
constexpr SubcommandDef kSubcommands[] = {
    {"info", "Show the facts of an image file", AddInfo},
    {"convert", "Convert an image to another format", AddConvert},
    {"lsb", "Hide a file in the lowest bits of an image, read it back, or tell how much fits",
     AddLsb},
    {"hide",
     "Seal a file under a key and hide it in the colour samples, find it, or tell how much fits",
     AddHide},
    {"analyse", "Look for hidden data in the lowest bits: chi-square, RS and sample-pair analysis",
     AddAnalyse},
    {"robust",
     "Embed or read the robust blind mark: a 64-bit identifier that survives lossy saves, scaling, "
     "cropping and turns",
     AddRobust},
    {"text", "Stamp a visible text mark", AddText},
    {"blend", "Blend a second image into an image", AddBlend},
    {"rgb-view", "Replace an image with its labelled RGB channel overview", AddRgbView},
    {"negative", "Invert every colour", AddNegative},
    {"thumbnail", "Fit into a 150 x 150 black canvas", AddThumbnail},
    {"truecolor", "Raise to 24 bits per pixel", AddTrueColor},
    {"grayscale", "Turn into an 8-bit greyscale image", AddGrayScale},
    {"gamma", "Change the gamma", AddGamma},
    {"rotate", "Rotate by an angle in degrees", AddRotate},
    {"noise", "Add uniform noise", AddNoise},
    {"psnr", "Peak signal-to-noise ratio of an image against its original", AddPsnr},
    {"download", "Download a file by URL over HTTP", AddDownload},
    {"upload", "Upload files to an FTP server", AddUpload},
    {"patchwork", "Embed or read the statistical patchwork mark", AddPatchwork},
    {"dct", "Embed or read a text message in the DCT of a greyscale image", AddDct},
    {"batch", "Put one watermark on many files", AddBatch},
    {"robustness", "Every mark against every attack: a table, JSON or an HTML report",
     AddRobustness},
    {"catalogue", "List, show, export, import or verify the records of marked pictures",
     AddCatalogue},
    {"scan",
     "Read the robust mark in many files or web addresses and check each against the catalogue",
     AddScan},
};

}  // namespace

// The span views the table without copying it and takes its length from the array, so an added row
// is included without a count to update. The table has static storage, which lets callers keep the
// span for the whole run.
std::span<const SubcommandDef> Subcommands() { return kSubcommands; }

}  // namespace lorvessan::cli
