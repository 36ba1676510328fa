// download and upload: the "Open URL" and "FTP access" windows from the shell.
#include <CLI/CLI.hpp>

#include "base/file_io.h"
#include "cli/cli.h"
#include "cli/cli_host.h"
#include "crypto/secret.h"
#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "net/webgrab.h"

namespace lorvessan::cli {

Runner AddDownload(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string url, out;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("URL", opt->url, "http:// or https:// address to fetch")->required();
  sub.add_option("OUT", opt->out, "File to write with every byte received")->required();
  sub.footer("Prints the status (\"Normal\" on success) and the download rate. An HTTP error "
             "page still counts as a download of its body. Exit status 1 when the transfer "
             "failed; OUT is then left as it was.");
  return [opt, &ctx]() {
    CWebGrab grab;
    std::string data;
    bool ok = grab.GetFile(opt->url, data);
    if (!ok) {
      ctx.err << grab.GetErrorMessage() << "\n";
      return kExitFailed;
    }
    std::string error;
    if (!WriteFileAtomic(opt->out, std::string_view(data), error)) {
      ctx.err << error << "\n";
      return kExitFailed;
    }
    ctx.out << "Normal\n"
            << "Download rate: " << urldialog::FormatRate(grab.GetRate()) << " KB/sec\n"
            << "Received: " << data.size() << " bytes, HTTP status " << grab.m_statusCode << "\n";
    return kExitOk;
  };
}

namespace {

// The password file holds the password alone; one line end after it is not part of it.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  KeepKeysOutOfDumps();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error, 4096)) return false;
  password.assign(bytes.begin(), bytes.end());
  explicit_bzero(bytes.data(), bytes.capacity());
  if (!password.empty() && password.back() == '\n') password.pop_back();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

}  // namespace

Runner AddUpload(CLI::App& sub, Context& ctx) {
  struct Options {
    std::string server, user, password_file;
    std::vector<std::string> files;
  };
  auto opt = std::make_shared<Options>();
  sub.add_option("--server", opt->server, "FTP server, HOST or HOST:PORT")->required();
  sub.add_option("--user", opt->user, "Account name")->required();
  sub.add_option("--password-file", opt->password_file,
                 "File holding the account's password (one line)")
      ->required();
  sub.add_option("FILE", opt->files, "Files to upload")->required();
  sub.footer("Uploads the files in sorted order, each under its own name, into the account's "
             "initial folder, in active mode and binary. Exit status 1 when the connection "
             "failed or a file could not be sent.");
  return [opt, &ctx]() {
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
    if (!dialog.OnUpload(host)) return kExitFailed;
    for (const std::string& skipped : dialog.Skipped())
      ctx.err << "Not uploaded: " << skipped << "\n";
    // The window says "Files uploaded" whatever happened; a script is told when nothing went.
    if (dialog.Skipped().size() == dialog.m_fileList.size()) {
      ctx.err << "No file was uploaded\n";
      return kExitFailed;
    }
    ctx.out << dialog.m_status << "\n";
    return dialog.Skipped().empty() ? kExitOk : kExitFailed;
  };
}

}  // namespace lorvessan::cli
