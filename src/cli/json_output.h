#pragma once
// The one shape every --json report has: one compact object per line, snake_case keys, numbers
// as numbers, booleans as booleans. A PSNR is "psnr" (dB, or null) with "psnr_identical" beside
// it, true when the images are the same (infinite dB, which JSON cannot hold). A reading that
// states a verdict sentence says "detected" as a boolean beside it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace lorvessan::cli {

/// Prints j on one line of ctx.out.
void PrintJson(Context& ctx, const nlohmann::json& j);
/// Sets "psnr" and "psnr_identical" of object from a figure in dB (nullopt: not measured).
void PutPsnr(nlohmann::json& object, const std::optional<double>& psnr);
/// Sets "verdict" (the sentence the desktop shows) and "detected".
void PutVerdict(nlohmann::json& object, const std::string& verdict, bool detected);

}  // namespace lorvessan::cli
