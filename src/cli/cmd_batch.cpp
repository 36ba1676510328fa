// batch: one watermark on many files, with the decoding and encoding spread over workers.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/mark_options.h"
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
  std::string position = "center";
  TextStampOptions text;
  std::string insert;
  ImageStampOptions image;
  std::string payload;
  KeyOptions key;
  int64_t seed = 0;
  CLI::Option* seed_option = nullptr;
  int jobs = 0;
  std::vector<std::string> files;
};

// The answers a person gives once at the start of a run, for the run's type: kExitOk, or the
// exit status of the refusal (the message already on stderr). A missing option is a usage error;
// a key file that cannot be read fails the operation, with the status `lsb` gives it.
int ScriptRun(const BatchOptions& opt, int type, CliHost& host, KeyPair& keys, Context& ctx) {
  switch (type) {
    case kMassText:
      if (opt.text.words.empty()) {
        ctx.err << "--text is required for --type text\n";
        return kExitUsage;
      }
      AnswerTextStamp(host, opt.text, opt.position);
      return kExitOk;
    case kMassImage:
      if (opt.insert.empty()) {
        ctx.err << "--insert is required for --type image\n";
        return kExitUsage;
      }
      if (opt.position == "corner") {
        ctx.err << "--position corner is for text only\n";
        return kExitUsage;
      }
      AnswerImageStamp(host, opt.image, opt.position, opt.insert);
      return kExitOk;
    case kMassKey1:
    case kMassKey2:
      if (opt.payload.empty() || opt.key.cipher.empty() || opt.key.key_file.empty()) {
        ctx.err << "--payload, --cipher and --key-file are required for --type " << opt.type << "\n";
        return kExitUsage;
      }
      if (!ReadKey(opt.key.key_file, true, keys.key, keys.again, ctx)) return kExitFailed;
      host.AnswerOpenFile(opt.payload);
      AnswerEmbedKey(host, keys, opt.key.cipher);
      return kExitOk;
    case kMassPatchwork:
      if (opt.seed_option->count() == 0) {
        ctx.err << "--seed is required for --type patchwork\n";
        return kExitUsage;
      }
      AnswerSeed(host, opt.seed);
      return kExitOk;
  }
  return kExitUsage;
}

}  // namespace

Runner AddBatch(CLI::App& sub, Context& ctx) {
  auto opt = std::make_shared<BatchOptions>();
  sub.add_option("--type", opt->type, "text|image|key1|key2|patchwork")
      ->required()
      ->check(ChoiceOf(kBatchTypes));
  // Each type reads only its own group; one --position serves both stamps.
  AddPositionOption(sub, opt->position, Placement::kTextOrImage);
  AddTextStampOptions(*sub.add_option_group("text", "Options of --type text"), opt->text, false);
  CLI::App& image = *sub.add_option_group("image", "Options of --type image");
  image.add_option("--insert", opt->insert, "Image to blend into every file");
  AddImageStampOptions(image, opt->image);
  CLI::App& key = *sub.add_option_group("key", "Options of --type key1 and key2");
  key.add_option("--payload", opt->payload, kPayloadHelp);
  AddKeyOptions(key, opt->key, false);
  opt->seed_option =
      AddSeedOption(*sub.add_option_group("patchwork", "Options of --type patchwork"), opt->seed);
  sub.add_option("--jobs", opt->jobs, "Workers decoding and encoding (default: the cores)")
      ->check(CLI::Range(1, 256));
  sub.add_option("FILE", opt->files, "Files to mark, in this order")->required();
  return [opt, &ctx]() {
    const int type = kBatchTypes.at(opt->type);
    CliHost host(ctx.err);
    KeyPair keys;
    if (int refused = ScriptRun(*opt, type, host, keys, ctx); refused != kExitOk) return refused;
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
