#pragma once
// The one shape every --json report has: one compact object per line, snake_case keys, numbers
// as numbers, booleans as booleans. A PSNR is "psnr" (dB, or null) with "psnr_identical" beside
// it, true when the images are the same (infinite dB, which JSON cannot hold). A reading that
// states a verdict sentence says "detected" as a boolean beside it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace lorvessan {
struct Codec;
}

namespace lorvessan::cli {

/// Prints j on one line of standard output, under -q too.
void PrintJson(Context& ctx, const nlohmann::json& j);
/// Sets "psnr" and "psnr_identical" of object from a figure in dB (nullopt: not measured).
void PutPsnr(nlohmann::json& object, const std::optional<double>& psnr);
/// The report of a subcommand that wrote a picture: "ok" true, "type" (the mark or operation),
/// "path" (IN as given, "-" for standard input), "output" (OUT as given) and "format".
nlohmann::json OutputReport(const std::string& type, const std::string& in, const std::string& out,
                            const Codec& codec);
/// Prints the report, unless the picture itself went to standard output (OUT "-").
void PrintOutputReport(Context& ctx, const nlohmann::json& report, const std::string& out);
/// With json, a subcommand that wrote no picture prints its report of the failure: "ok" false,
/// "type", "path", "output" and "error" (the messages it printed on stderr); nothing when OUT is
/// "-" or status is kExitOk. Returns status.
int ReportFailure(Context& ctx, bool json, int status, const std::string& type,
                  const std::string& in, const std::string& out);
/// The --json help of the subcommands that write a picture.
constexpr const char* kOutputReportHelp =
    "Print one JSON object (ok, type, path, output, format and the facts of the mark); nothing "
    "when OUT is - (standard output holds the picture)";
/// Sets "verdict" (the sentence the desktop shows) and "detected".
void PutVerdict(nlohmann::json& object, const std::string& verdict, bool detected);

}  // namespace lorvessan::cli
