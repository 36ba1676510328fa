#pragma once
// The message dialog of the DCT mark ("Verification Information - Discrete Cosine Transform"):
// the message to embed or the text read back, and an 8-digit key that scrambles it in place.

#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

/// XORs every whole 8-byte block of message with the key's 8 characters, in place. Fails, the
/// message unchanged (kind kKey), with "Key can't be longer than the message!" or "8 - digits".
Result<void> ScrambleDctMessage(std::string& message, std::string_view key);

class dctdialog : public Dialog {
 public:
  static constexpr int kId = 156;
  static constexpr int kMessageControl = 1049;
  static constexpr int kKeyControl = 1050;
  static constexpr int kScrambleControl = 1051;
  static constexpr int kStatusControl = 1052;
  static constexpr size_t kKeyLength = 8;

  dctdialog() : Dialog(kId, "Verification Information - Discrete Cosine Transform") {}

  /// "Scramble": XORs every whole 8-byte block of the message with the key's 8 characters;
  /// refuses with a message when the key is longer than the message or not 8 characters long.
  void OnScramble(Host& host);

  /// The message as bytes (one byte per character, Windows-1252); any byte value may occur.
  std::string m_message =
      "You can put here the creators / owners name, date of creation, copyright notice or "
      "anything that will confirm the owner";
  std::string m_key;
  std::string m_status = "UnScrambled";
};

}  // namespace lorvessan
