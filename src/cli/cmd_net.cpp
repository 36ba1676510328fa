// download and upload: the "Open URL" and "FTP access" windows from the shell.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/cli_host.h"
#include "cli/image_io.h"
#include "cli/json_output.h"
#include "cli/progress.h"
#include "crypto/secret.h"
#include "net/ftpaccess.h"
#include "net/webgrab.h"

namespace lorvessan::cli {

namespace {

// The session's "Read N bytes ..." texts drive the progress line.
class DownloadProgress : public StatusWindow {
 public:
  explicit DownloadProgress(Context& ctx) : line_(ctx, "bytes") {}
  // Takes the count out of the text: "Read 2048 bytes" calls Update(2048, 0). Text that does not
  // start this way converts no number and leaves the line as it was.
  void SetWindowText(const std::string& text) override {
    unsigned long long bytes = 0;
    if (std::sscanf(text.c_str(), "Read %llu bytes", &bytes) == 1) line_.Update(bytes, 0);
  }
  void RedrawNow() override {}
  // Called once GetFile has returned, on success and on failure, so the progress line is ended
  // before an error or the report is printed.
  void Finish() { line_.Finish(); }

 private:
  ProgressLine line_;
};

}  // namespace

Runner AddDownload(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string url, out;
    bool json = false;
    // Zero stands for "not given": the range check on the option starts at 1, so a user can not
    // type it. It is handed to CWebGrab as it is.
    uint32_t time_limit = 0;
  };
  // Shared with the returned closure, because the options write into it during parsing, after
  // AddDownload has returned.
  auto opt = std::make_shared<Options>();
  sub.add_option("URL", opt->url, "http:// or https:// address to fetch")->required();
  sub.add_option("OUT", opt->out, "File to write with every byte received, - for standard output")
      ->required();
  sub.add_flag("--json", opt->json, "Print one JSON object instead of the three lines");
  sub.add_option("--time-limit", opt->time_limit,
                 "Stop a download that takes longer than this many seconds (default: [Limits] "
                 "DownloadSeconds of the settings file, else " +
                     std::to_string(CWebGrab::kDefaultTimeLimitS) + ")")
      ->check(CLI::Range(1u, 0x7FFFFFFFu));
  sub.footer(
      "Prints the status (\"Normal\" on success), the measured download rate in bytes per "
      "second and the HTTP status; on standard error when OUT is -. An HTTP error status "
      "(400 and above) is a failure: its status line is printed and nothing is written. "
      "Exit status 1 when the transfer failed; OUT is then left as it was.");
  return [opt, &ctx]() {
    CWebGrab grab;
    grab.m_timeLimitS = opt->time_limit;
    std::string data;
    DownloadProgress progress(ctx);
    // A steady clock, so a change of the system time during the transfer can not make the duration
    // negative or too long.
    const auto start = std::chrono::steady_clock::now();
    // The whole body is collected in data and OUT is written only after success, which is why a
    // failed transfer leaves an existing file alone. The progress object exists either way but is
    // passed on only when progress is wanted.
    bool ok = grab.GetFile(opt->url, data, {}, ctx.progress ? &progress : nullptr);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Finish();
    // An HTTP error status is a failure of the fetch itself, told with its status line.
    if (!ok) {
      ctx.err << grab.GetErrorMessage() << "\n";
      return kExitFailed;
    }
    if (!WriteOutput(opt->out, data, ctx)) return kExitFailed;
    // Bytes per second over the whole fetch, connection included; a transfer too fast for the
    // clock counts as taking one microsecond.
    const double rate = double(data.size()) / std::max(seconds, 1e-6);
    // With OUT as - the received bytes fill standard output, so the report moves to standard error
    // to keep the two apart.
    std::ostream& report = IsStandardStream(opt->out) ? ctx.err : ctx.out;
    if (opt->json) {
      nlohmann::json j = {{"status", "Normal"},
                          {"http_status", grab.m_statusCode},
                          {"bytes", data.size()},
                          {"seconds", seconds},
                          {"bytes_per_second", rate}};
      // The same split for JSON: beside data on standard output, the object goes to standard error
      // on one line, and quiet drops it.
      if (IsStandardStream(opt->out)) {
        if (!ctx.quiet) ctx.err << j.dump() << "\n";
      } else {
        PrintJson(ctx, j);
      }
      return kExitOk;
    }
    if (ctx.quiet) return kExitOk;
    // Rounded to a whole number, so 1234.6 prints as 1235. Even the largest 64-bit size over the
    // one microsecond floor gives about 1.8e25, 26 digits, which fits the buffer.
    char rate_text[64];
    std::snprintf(rate_text, sizeof rate_text, "%.0f", rate);
    report << "Normal\n"
           << "Download rate: " << rate_text << " bytes/sec\n"
           << "Received: " << data.size() << " bytes, HTTP status " << grab.m_statusCode << "\n";
    return kExitOk;
  };
}

namespace {

// The password file holds the password alone; one line end after it is not part of it.
// "-" reads one line from standard input.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  // Called before the password is read, so that it is in effect by the time the secret is in
  // memory.
  KeepKeysOutOfDumps();
  if (IsStandardStream(path)) {
    // Fails only when the input ends before a single character. A last line without a line end
    // still counts, and an empty line gives an empty password, which is accepted here.
    if (!std::getline(std::cin, password) && password.empty()) {
      error = "No password on standard input";
      return false;
    }
    // getline has removed the '\n' already; this takes off the '\r' of a CRLF line end.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error, 4096)) return false;
  password.assign(bytes.begin(), bytes.end());
  // Clears the temporary copy now that password holds the text. A plain memset before the vector
  // is freed could be optimised away; explicit_bzero is not.
  explicit_bzero(bytes.data(), bytes.capacity());
  // The order matters: "secret\r\n" loses '\n' first and then '\r'. At most one of each goes, so
  // "secret\n\n" keeps a '\n' as part of the password.
  if (!password.empty() && password.back() == '\n') password.pop_back();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

}  // namespace

Runner AddUpload(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string server, user, password_file;
    std::vector<std::string> files;
    bool json = false;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("--server", opt->server, "FTP server, HOST or HOST:PORT")->required();
  sub.add_option("--user", opt->user, "Account name")->required();
  sub.add_option("--password-file", opt->password_file,
                 "File holding the account's password (one line); - reads it from standard input")
      ->required();
  sub.add_option("FILE", opt->files, "Files to upload")->required();
  sub.add_flag("--json", opt->json, "Print one JSON object (status, uploaded, skipped)");
  sub.footer(
      "Uploads the files in sorted order, each under its own name, into the account's "
      "initial folder, in active mode and binary. Exit status 1 when the connection "
      "failed or a file could not be sent.");
  return [opt, &ctx]() {
    // Used without a window: its fields are filled from the options, then the files are added, and
    // OnUpload runs last because it works on both.
    ftpaccess dialog;
    dialog.m_server = opt->server;
    dialog.m_user = opt->user;
    std::string error;
    if (!ReadPasswordFile(opt->password_file, dialog.m_password, error)) {
      ctx.err << error << "\n";
      return kExitFailed;
    }
    for (const std::string& file : opt->files) dialog.AddFile(file);
    CliHost host(ctx.err);
    // A true result does not mean that every file went; the files left out are listed by
    // Skipped(), which is checked next.
    if (!dialog.OnUpload(host)) return kExitFailed;
    for (const std::string& skipped : dialog.Skipped())
      ctx.err << "Not uploaded: " << skipped << "\n";
    // A script is told when nothing went, beside the count in the status.
    if (dialog.Skipped().size() == dialog.m_fileList.size()) {
      ctx.err << "No file was uploaded\n";
      return kExitFailed;
    }
    if (opt->json) {
      nlohmann::json j = {{"status", dialog.m_status},
                          {"uploaded", dialog.m_fileList.size() - dialog.Skipped().size()},
                          {"skipped", dialog.Skipped()}};
      PrintJson(ctx, j);
    } else {
      ctx.out << dialog.m_status << "\n";
    }
    // A partial upload still prints its status but counts as a failure: with three files and one
    // skipped, the JSON says 2 uploaded and the exit status is kExitFailed.
    return dialog.Skipped().empty() ? kExitOk : kExitFailed;
  };
}

}  // namespace lorvessan::cli
