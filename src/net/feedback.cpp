/*
 * Delivers a user's comments as a small text file over FTP, using a server and account read from
 * the settings file. SendFeedback drives the work: it checks the input, reads the settings, logs
 * in, writes the local file, hands it to the connection and removes it. The checks and the login
 * come before the write, so a failure in any of them leaves no file behind. The helpers return
 * false with a message, which SendFeedback shows in a message box.
 */
#include "net/feedback.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/file_io.h"
#include "net/internet.h"
#include "ui/debug.h"
#include "ui/settings.h"

namespace lorvessan {

namespace {

constexpr const char* kGroup = "Feedback";
constexpr const char* kCaption = "Lorvessan";

// Group and other users lose every right on the settings file; false when that fails.
bool RestrictToOwner(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return true;  // no file, nothing to protect
  // The mask 077 picks the group and other bits: mode 0644 leaves 044 and goes on to chmod, while
  // 0600 leaves 0 and needs no change.
  if ((st.st_mode & 077) == 0) return true;
  if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    error = "The settings file " + path +
            " can be read by other users and its permissions cannot be restricted";
    return false;
  }
  DebugOutput("Feedback: settings file made readable by its owner only\n");
  return true;
}

}  // namespace

bool ReadFeedbackSettings(FeedbackSettings& out, std::string& error) {
  const std::string path = SettingsFilePath();
  // Restricting comes before the first read, so no password is taken from a file whose permissions
  // could not be tightened.
  if (!RestrictToOwner(path, error)) return false;
  std::optional<std::string> server = ReadSetting(kGroup, "Server");
  if (!server || server->empty()) {
    error =
        "The feedback server is not set up: give Server, User and Password in the [Feedback] "
        "group of " +
        path;
    return false;
  }
  // Nothing is stored in out until a server is known, so a false return leaves it unchanged. A
  // missing user or password becomes an empty string and is not an error.
  out.server = *server;
  out.user = ReadSetting(kGroup, "User").value_or("");
  out.password = ReadSetting(kGroup, "Password").value_or("");
  return true;
}

bool CheckFeedbackName(const std::string& name, std::string& error) {
  bool blank = name.find_first_not_of(" \t") == std::string::npos;
  bool bad = blank || name == "." || name == "..";
  // The unsigned type matters: with a signed char, the bytes of a UTF-8 name above 0x7f would be
  // negative and fail the test against 0x20.
  for (unsigned char c : name) bad = bad || c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
  if (bad) {
    error = "The name \"" + name +
            "\" cannot be used as a file name: it must not be blank, \".\" or \"..\", nor hold "
            "a path separator";
    return false;
  }
  return true;
}

void SendFeedback(const std::string& name, const std::string& comments, std::string& status,
                  Host& host, const std::function<bool()>& idle_hook) {
  if (comments.empty() || name.empty()) {
    status = "No comments or name..";
    return;
  }
  std::string error;
  if (!CheckFeedbackName(name, error)) {
    host.MessageBox(error, kCaption, MessageIcon::kExclamation);
    return;
  }
  const std::string file_name = name + ".txt";
  std::error_code ec;
  // The file is deleted after sending, so one the user already has must not be taken over.
  if (std::filesystem::exists(file_name, ec)) {
    host.MessageBox(
        "A file named " + file_name + " already exists in the working folder; choose another name",
        kCaption, MessageIcon::kExclamation);
    return;
  }
  FeedbackSettings settings;
  if (!ReadFeedbackSettings(settings, error)) {
    host.MessageBox(error, kCaption, MessageIcon::kExclamation);
    return;
  }

  CInternetSession session;
  // Set before connecting, because the login already calls the hook.
  session.SetIdleHook(idle_hook);
  std::unique_ptr<CFtpConnection> connection =
      session.GetFtpConnection(settings.server, settings.user, settings.password, error);
  if (!connection) {
    host.MessageBox(error, kCaption, MessageIcon::kExclamation);
    session.Close();
    return;
  }
  if (!WriteFileAtomic(file_name, std::string_view(comments), error)) {
    host.MessageBox(error, kCaption, MessageIcon::kExclamation);
    session.Close();
    connection->Close();
    return;
  }
  // The name so far is relative to the working folder. The absolute path locates the local file,
  // and its last part, such as "Ann.txt" for the name "Ann", becomes the remote name.
  std::filesystem::path full = std::filesystem::absolute(file_name, ec);
  connection->PutFile(full.string(), full.filename().string());
  session.Close();
  connection->Close();
  status = "Feedback uploaded..";
  std::filesystem::remove(full, ec);
}

}  // namespace lorvessan
