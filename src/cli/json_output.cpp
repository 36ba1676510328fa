#include "cli/json_output.h"

#include <cmath>

#include "image/codec.h"

namespace lorvessan::cli {

void PrintJson(Context& ctx, const nlohmann::json& j) {
  // Bytes that are not UTF-8 (a file name, a message read back) are replaced, not refused:
  // a report must not end in an exception halfway.
  // Standard output itself: -q silences chatter, never the report a script asked for.
  ctx.Data() << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PutPsnr(nlohmann::json& object, const std::optional<double>& psnr) {
  object["psnr"] = psnr && std::isfinite(*psnr) ? nlohmann::json(*psnr) : nlohmann::json(nullptr);
  object["psnr_identical"] = psnr && std::isinf(*psnr);
}

nlohmann::json OutputReport(const std::string& type, const std::string& in, const std::string& out,
                            const Codec& codec) {
  return {{"ok", true}, {"type", type}, {"path", in}, {"output", out}, {"format", codec.name}};
}

void PrintOutputReport(Context& ctx, const nlohmann::json& report, const std::string& out) {
  if (out != "-") PrintJson(ctx, report);
}

int ReportFailure(Context& ctx, bool json, int status, const std::string& type,
                  const std::string& in, const std::string& out) {
  if (!json || status == kExitOk || out == "-") return status;
  std::string error = ctx.messages ? *ctx.messages : std::string();
  while (!error.empty() && error.back() == '\n') error.pop_back();
  PrintJson(ctx, {{"ok", false}, {"type", type}, {"path", in}, {"output", out}, {"error", error}});
  return status;
}

void PutVerdict(nlohmann::json& object, const std::string& verdict, bool detected) {
  object["verdict"] = verdict;
  object["detected"] = detected;
}

}  // namespace lorvessan::cli
