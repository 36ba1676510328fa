// The table of subcommands: each group adds one row here and one file of its own.
#include "cli/cli.h"

namespace lorvessan::cli {

Runner AddInfo(CLI::App& sub, Context& ctx);
Runner AddConvert(CLI::App& sub, Context& ctx);

namespace {

constexpr SubcommandDef kSubcommands[] = {
    {"info", "Show the facts of an image file", AddInfo},
    {"convert", "Convert an image to another format", AddConvert},
};

}  // namespace

std::span<const SubcommandDef> Subcommands() { return kSubcommands; }

}  // namespace lorvessan::cli
