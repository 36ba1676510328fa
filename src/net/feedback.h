#pragma once
// The About box's Send: the user's name and comments uploaded as "<name>.txt" to the feedback
// server, whose address, account and password are settings ([Feedback] Server, User, Password
// of the settings file), never code and never shown.

#include <functional>
#include <string>

#include "ui/host.h"

namespace lorvessan {

struct FeedbackSettings {
  std::string server;  // "host" or "host:port"
  std::string user;
  std::string password;
};

/// Reads the three feedback settings. The settings file holds a password, so it is made
/// readable by its owner only first; false with a message when it cannot be, or when no
/// server is set.
bool ReadFeedbackSettings(FeedbackSettings& out, std::string& error);

/// True when "<name>.txt" names a file in the working folder itself; false with a message for
/// a name holding a path separator or a control character, ".", "..", or only blanks.
bool CheckFeedbackName(const std::string& name, std::string& error);

/// The Send button. Sets status to "No comments or name.." or "Feedback uploaded.."; any other
/// failure (unusable name, missing settings, connection refused, file not writable) is shown in
/// a message box and leaves status unchanged. The local feedback file is removed afterwards.
void SendFeedback(const std::string& name, const std::string& comments, std::string& status,
                  Host& host, const std::function<bool()>& idle_hook = {});

}  // namespace lorvessan
