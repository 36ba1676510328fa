#pragma once
// The two key dialogs: "password" asks for the encryption key twice and the cipher, "dpassword"
// for the decryption key and the cipher. Their edit fields show the key masked and turn every
// typed letter into lower case; nothing is checked inside the dialogs.

#include <string>
#include <string_view>

#include "ui/dialog.h"

namespace lorvessan {

enum class CipherMethod : int { kNone = 0, kXor = 1, kBlowfish = 2 };

constexpr const char* kKeyDialogCaption = "Private key Watermarking (Symmetric)";

/// What a key field does to typed text: letters become lower case (ASCII and the upper-case
/// letters of Windows-1252; one byte per character), every other byte stays.
std::string LowerCaseKeyText(std::string_view typed);
/// Puts typed, lower-cased, into a key field: the field's old bytes are wiped first and the new
/// text is built in its own memory, so no copy of either is left in freed memory.
void SetKeyText(std::string& field, std::string_view typed);

class password : public Dialog {
 public:
  static constexpr int kId = 137;
  static constexpr int kIdcKey = 1002;
  static constexpr int kIdcReenteredKey = 1003;
  static constexpr int kIdcXor = 1059;
  static constexpr int kIdcBlowfish = 1060;

  password() : Dialog(kId, kKeyDialogCaption) {}
  ~password() override;

  /// Typing into the fields, as the masked lower-case edit controls deliver it.
  void TypeKey(std::string_view typed) { SetKeyText(m_key, typed); }
  void TypeReenteredKey(std::string_view typed) { SetKeyText(m_rekey, typed); }
  /// The radio buttons set the method at once.
  void OnXor() { m_method = CipherMethod::kXor; }
  void OnBlowfish() { m_method = CipherMethod::kBlowfish; }

  std::string m_key;
  std::string m_rekey;
  CipherMethod m_method = CipherMethod::kNone;
};

class dpassword : public Dialog {
 public:
  static constexpr int kId = 138;
  static constexpr int kIdcKey = 1002;
  static constexpr int kIdcXor = 1061;
  static constexpr int kIdcBlowfish = 1062;

  dpassword() : Dialog(kId, kKeyDialogCaption) {}
  ~dpassword() override;

  void TypeKey(std::string_view typed) { SetKeyText(m_key, typed); }
  void OnXor() { m_method = CipherMethod::kXor; }
  void OnBlowfish() { m_method = CipherMethod::kBlowfish; }

  std::string m_key;
  CipherMethod m_method = CipherMethod::kNone;
};

}  // namespace lorvessan
