// batch: one watermark on many files, with the decoding and encoding spread over workers.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/options.h"
#include "crypto/password.h"
#include "watermark/batch_engine.h"
#include "watermark/mass.h"
#include "watermark/mixer.h"
#include "watermark/seed.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

const std::map<std::string, int> kBatchTypes = {{"text", kMassText},
                                                {"image", kMassImage},
                                                {"key1", kMassKey1},
                                                {"key2", kMassKey2},
                                                {"patchwork", kMassPatchwork}};

struct BatchOptions {
  std::string type;
  std::string words, position = "center";
  std::vector<int> color{255, 255, 255};
  std::string insert, op = "screen";
  uint32_t alpha = 255;
  std::string payload, cipher, key_file;
  int32_t seed = 0;
  bool seed_given = false;
  int jobs = 0;
  std::vector<std::string> files;
};

// The answers a person gives once at the start of a run, for the run's type.
bool ScriptRun(const BatchOptions& opt, int type, CliHost& host, KeyPair& keys, Context& ctx) {
  switch (type) {
    case kMassText:
      if (opt.words.empty()) {
        ctx.err << "--text is required for --type text\n";
        return false;
      }
      host.AnswerDialog(text::kId, [&opt](Dialog& d) {
        auto& dialog = static_cast<text&>(d);
        dialog.m_text = Utf8ToWindows1252(opt.words);
        dialog.m_red = uint8_t(opt.color[0]);
        dialog.m_green = uint8_t(opt.color[1]);
        dialog.m_blue = uint8_t(opt.color[2]);
        dialog.m_position = kTextPositions.at(opt.position);
        return kIdOk;
      });
      return true;
    case kMassImage:
      if (opt.insert.empty()) {
        ctx.err << "--insert is required for --type image\n";
        return false;
      }
      if (opt.position == "corner") {
        ctx.err << "--position corner is for text only\n";
        return false;
      }
      host.AnswerDialog(Mixer::kId, [&opt](Dialog& d) {
        auto& dialog = static_cast<Mixer&>(d);
        dialog.m_position = kBlendPositions.at(opt.position);
        dialog.m_type = kBlendOps.at(opt.op);
        dialog.m_alpha = opt.alpha;
        return kIdOk;
      });
      host.AnswerOpenFile(opt.insert);
      return true;
    case kMassKey1:
    case kMassKey2:
      if (opt.payload.empty() || opt.cipher.empty() || opt.key_file.empty()) {
        ctx.err << "--payload, --cipher and --key-file are required for --type " << opt.type << "\n";
        return false;
      }
      if (!ReadKey(opt.key_file, true, keys.key, keys.again, ctx)) return false;
      host.AnswerOpenFile(opt.payload);
      host.AnswerDialog(password::kTemplate, [&opt, &keys](Dialog& d) {
        auto& dialog = static_cast<password&>(d);
        dialog.TypeKey(keys.key);
        dialog.TypeReenteredKey(keys.again);
        ChooseMethod(dialog, opt.cipher);
        return kIdOk;
      });
      return true;
    case kMassPatchwork:
      if (!opt.seed_given) {
        ctx.err << "--seed is required for --type patchwork\n";
        return false;
      }
      host.AnswerDialog(seed::kId, [&opt](Dialog& d) {
        static_cast<seed&>(d).m_seed = opt.seed;
        return kIdOk;
      });
      return true;
  }
  return false;
}

}  // namespace

Runner AddBatch(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<BatchOptions>();
  sub.add_option("--type", opt->type, "text|image|key1|key2|patchwork")
      ->required()
      ->check(ChoiceOf(kBatchTypes));
  sub.add_option("--text", opt->words, "text: the text to stamp (UTF-8, kept in Windows-1252)");
  sub.add_option("--color", opt->color, "text: colour R,G,B (default 255,255,255)")
      ->delimiter(',')
      ->expected(3)
      ->check(CLI::Range(0, 255));
  sub.add_option("--position", opt->position,
                 "text and image: center|upleft|upright|downleft|downright (text also corner)")
      ->check(ChoiceOf(kTextPositions));
  sub.add_option("--insert", opt->insert, "image: the image to blend into every file");
  sub.add_option("--op", opt->op, "image: add|and|or|xor|sub|screen (default screen)")
      ->check(ChoiceOf(kBlendOps));
  sub.add_option("--alpha", opt->alpha, "image: Screen weight, modulo 256 (default 255)");
  sub.add_option("--payload", opt->payload, "key1, key2: the file to hide");
  sub.add_option("--cipher", opt->cipher, "key1, key2: xor|blowfish")
      ->check(CLI::IsMember({"xor", "blowfish"}));
  sub.add_option("--key-file", opt->key_file,
                 "key1, key2: file whose first line is the key ('-': standard input or a prompt)");
  sub.add_option_function<int32_t>(
      "--seed", [opt](int32_t s) { opt->seed = s, opt->seed_given = true; },
      "patchwork: the seed of the random generator");
  sub.add_option("--jobs", opt->jobs, "Workers decoding and encoding (default: the cores)")
      ->check(CLI::Range(1, 256));
  sub.add_option("FILE", opt->files, "Files to mark, in this order")->required();
  return [opt, &ctx]() {
    const int type = kBatchTypes.at(opt->type);
    CliHost host(ctx.err);
    KeyPair keys;
    if (!ScriptRun(*opt, type, host, keys, ctx)) return kExitUsage;
    host.AnswerOpenFiles(opt->files);
    mass dialog;
    dialog.m_type = type;
    dialog.m_jobs = opt->jobs > 0 ? opt->jobs : DefaultBatchJobs();
    dialog.OnStart(host);
    for (const MassRow& row : dialog.m_rows)
      ctx.out << row.path << '\t' << row.type_label << '\t' << row.status << '\n';
    ctx.out << dialog.m_message << '\n';
    bool all_marked = dialog.m_rows.size() == opt->files.size();
    for (const MassRow& row : dialog.m_rows) all_marked &= row.status == kMassStatusSuccess;
    return all_marked ? kExitOk : kExitFailed;
  };
}

}  // namespace lorvessan::cli
