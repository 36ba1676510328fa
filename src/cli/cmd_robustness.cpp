// lorvessan-cli robustness: every mark against every attack, as a table, JSON or an HTML page.
#include <CLI/CLI.hpp>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "base/worker_pool.h"
#include "cli/progress.h"
#include "imageops/robustness.h"
#include "watermark/mark_table.h"

namespace lorvessan::cli {

namespace {

// Runs the chosen marks against the chosen attacks on one picture and gives the result as a table,
// JSON or an HTML page. The runner turns the name lists into options, checks them, loads the
// picture, lets RunRobustness fill a report and hands that report to the output asked for. The
// JSON form walks the report as a grid of marks by attacks and gives a cell the figures its mark's
// kind of reading produces. Names are checked before the picture is loaded, so a misspelt one
// costs no work.
nlohmann::json ReportJson(const RobustnessReport& report) {
  nlohmann::json j;
  j["image"] = {{"width", report.width}, {"height", report.height}, {"bpp", report.bpp}};
  j["attacks"] = nlohmann::json::array();
  for (const std::string& a : report.attacks) {
    nlohmann::json attack = {{"name", a}, {"label", RobustnessAttackLabel(a)}};
    // The marks read against their original are given the copy back in the original's size.
    const std::string restore = RobustnessAttackRestore(a);
    if (!restore.empty()) attack["restored_for_non_blind"] = restore;
    j["attacks"].push_back(attack);
  }
  j["marks"] = nlohmann::json::array();
  for (size_t m = 0; m < report.marks.size(); ++m) {
    const RobustnessMarkResult& mark = report.marks[m];
    nlohmann::json row = {{"name", mark.name}, {"embedded", mark.embedded}};
    if (!mark.embedded) row["error"] = mark.error;
    PutPsnr(row, mark.psnr);
    // A rise reading yields a value and a detection instead of bits, so the bit counts are left
    // out rather than written as zero.
    if (mark.reading != MarkReading::kRise) {
      row["payload_bits"] = mark.payload_bits;
      row["bits_placed"] = mark.bits_placed;
    }
    row["cells"] = nlohmann::json::array();
    for (size_t a = 0; a < report.attacks.size(); ++a) {
      const RobustnessCell& cell = report.At(m, a);
      nlohmann::json c = {{"attack", report.attacks[a]}, {"readable", cell.readable}};
      // A cell that could not be read still gets survived, but none of the reading's figures, so a
      // consumer has to test readable before looking for them.
      if (cell.readable) {
        if (mark.reading == MarkReading::kRise) {
          c["rise"] = cell.rise;
          c["detected"] = cell.detected;
        } else {
          // An identifier reading has bits as well: it adds its two fields and goes on to the
          // common bit counts.
          if (mark.reading == MarkReading::kIdentifier) {
            c["found"] = cell.found;
            c["score"] = cell.score;
          }
          c["bits"] = cell.bits;
          c["bit_errors"] = cell.bit_errors;
          c["ber"] = cell.ber;
        }
      }
      if (!RobustnessAttackRestore(report.attacks[a]).empty()) c["restored"] = cell.restored;
      c["survived"] = CellSurvived(mark, cell);
      PutPsnr(c, cell.psnr);
      row["cells"].push_back(c);
    }
    j["marks"].push_back(row);
  }
  return j;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  // The appended comma ends the last item, so it is stored by the same branch as the others. Empty
  // items are skipped and spaces dropped: "lsb1,, key2" gives lsb1 and key2, and an empty text
  // gives an empty list.
  for (char c : list + ",") {
    if (c == ',') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else if (c != ' ') {
      item += c;
    }
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  // No space follows the comma, so the result can be given back to --marks or --attacks as one
  // shell word: "lsb1,lsb2".
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

std::string BaseName(const std::string& path) {
  // "photos/a.png" gives "a.png", and a path without a slash comes back whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Runner AddRobustness(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string in, marks, attacks, html;
    bool json = false;
    unsigned jobs = 0;
  };
  // Shared with the returned runner, since CLI11 fills these fields after this function has
  // returned.
  auto opt = std::make_shared<Options>();
  sub.add_option("IN", opt->in, "Image to test (it is not changed)")->required();
  sub.add_option("--marks", opt->marks,
                 "Comma-separated marks (default: " + JoinNames(RobustnessMarkNames()) +
                     "; also accepted: batch's names key1 for lsb1, key2 for lsb2)");
  sub.add_option(
      "--attacks", opt->attacks,
      "Comma-separated attacks, or \"web\" for what a photo shared on the web meets, \"all\" "
      "for every attack (default: " +
          JoinNames(RobustnessAttackNames()) + ")");
  sub.add_flag("--json", opt->json, "Print every figure as JSON instead of the table");
  sub.add_option("--html", opt->html,
                 "Also write a self-contained HTML report to this file (- for standard output, "
                 "instead of the table)");
  sub.add_option("--jobs", opt->jobs, "Threads to run the cells on (default: one per core)");
  return [opt, &ctx]() {
    // The cells, the passes within them and the transforms share one pool of this size.
    SetSharedPoolThreads(opt->jobs);
    RobustnessOptions options;
    // An omitted --marks gives an empty list, passed on as it stands; the defaults named in the
    // help are not filled in here.
    options.marks = SplitList(opt->marks);
    // The batch spellings of a mark (key1) name the same mark here (lsb1).
    for (std::string& mark : options.marks)
      if (const MarkRow* row = BatchMarkNamed(mark); row && row->report) mark = row->report;
    options.attacks = SplitList(opt->attacks);
    options.jobs = opt->jobs;
    std::string error;
    // Follows the renaming, so the names checked are the ones that will run.
    if (!ValidRobustnessNames(options, error)) {
      ctx.err << error << "; marks: " << JoinNames(RobustnessMarkNames())
              << "; attacks: " << JoinNames(RobustnessAllAttackNames()) << ", or the sets "
              << kRobustnessWebSet << " and " << kRobustnessAllSet << "\n";
      return kExitUsage;
    }
    Image image;
    if (!LoadInput(opt->in, image, ctx)) return kExitFailed;
    RobustnessReport report;
    ProgressLine progress(ctx, "cells");
    const size_t cells = RobustnessCellCount(options);
    size_t done = 0;
    // The callback refers to done, cells and progress in this call's frame, which outlive the run.
    // Without ctx.progress it stays unset and nothing is counted.
    if (ctx.progress) options.on_cell = [&] { progress.Update(++done, cells); };
    const bool ran = RunRobustness(image, options, report, error);
    progress.Finish();
    if (!ran) {
      ctx.err << opt->in << ": " << error << "\n";
      return kExitFailed;
    }
    if (!opt->html.empty()) {
      const std::string html = RobustnessHtml(report, BaseName(opt->in));
      // An empty page is how a failure is told, and it is caught before the output file is
      // touched.
      if (html.empty()) {
        ctx.err << "the heat map could not be encoded\n";
        return kExitFailed;
      }
      if (!WriteOutput(opt->html, html, ctx)) return kExitFailed;
    }
    if (IsStandardStream(opt->html)) return kExitOk;  // the page went to standard output
    // A page written to a named file does not replace the table or the JSON, which still go to
    // standard output.
    if (opt->json)
      PrintJson(ctx, ReportJson(report));
    else
      ctx.out << RobustnessTable(report);
    return kExitOk;
  };
}

}  // namespace lorvessan::cli
