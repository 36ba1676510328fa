#pragma once
// The robust mark's dialogs. "Robust [Blind] Watermark" asks for the identifier (16 hexadecimal
// digits or 8 characters), the key twice and the target PSNR; "Robust [Blind] Key" asks for the
// key to read with; "Robust [Blind] Result" shows the identifier found or "No watermark found",
// with the synchronisation score, the angle and the scale. The key fields are masked and take
// the key as typed (no lower-casing: the robust key is not the LSB one).

#include <string>

#include "crypto/secret.h"
#include "ui/dialog.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

inline constexpr const char* kRobustBadIdMessage =
    "The identifier must be 16 hexadecimal digits or 8 characters.";
inline constexpr const char* kRobustKeysDifferMessage = "The two keys differ.";
inline constexpr const char* kRobustNotFoundText = "No watermark found";

class robustembed : public Dialog {
 public:
  static constexpr int kId = 930;
  static constexpr int kIdcId = 1300;
  static constexpr int kIdcKey = 1301;
  static constexpr int kIdcReenteredKey = 1302;
  static constexpr int kIdcPsnr = 1303;
  static constexpr int kIdcOwner = 1304;
  static constexpr int kIdcRights = 1305;
  static constexpr int kIdcNote = 1306;
  static constexpr int kIdcRecord = 1307;

  robustembed() : Dialog(kId, "Robust [Blind] Watermark") {}
  ~robustembed() override {
    WipeSecret(m_key);
    WipeSecret(m_rekey);
  }

  /// What is wrong with the fields, or an empty text when they are sound.
  std::string Problem() const;

  std::string m_id;
  std::string m_key;
  std::string m_rekey;
  std::string m_psnr = "40";
  /// Shown only where the command keeps a record of the mark (the catalogue of marks): the
  /// record's fields and "Record in the catalogue"; with it on, the identifier may be "auto".
  bool m_offer_record = false;
  std::string m_owner, m_rights, m_note;
  bool m_record = true;
};

class robustkey : public Dialog {
 public:
  static constexpr int kId = 931;
  static constexpr int kIdcKey = 1301;

  robustkey() : Dialog(kId, "Robust [Blind] Key") {}
  ~robustkey() override { WipeSecret(m_key); }

  std::string m_key;
};

class robustresult : public Dialog {
 public:
  static constexpr int kId = 932;
  static constexpr int kIdcIdentifier = 1310;
  static constexpr int kIdcScore = 1311;
  static constexpr int kIdcAngle = 1312;
  static constexpr int kIdcScale = 1313;
  static constexpr int kIdcOwner = 1314;
  static constexpr int kIdcRights = 1315;
  static constexpr int kIdcCreated = 1316;
  static constexpr int kIdcSource = 1317;
  static constexpr int kIdcCatalogue = 1318;

  robustresult() : Dialog(kId, "Robust [Blind] Result") {}
  /// Fills the fields from a reading.
  void Show(const RobustReadResult& reading);

  std::string m_identifier;  // 16 hexadecimal digits, or "No watermark found"
  std::string m_score;
  std::string m_angle;
  std::string m_scale;
  /// Filled where the reading was looked up in the catalogue of marks (m_catalogued); the
  /// verdict says whether the picture is the catalogued one.
  bool m_catalogued = false;
  std::string m_owner, m_rights, m_created, m_source, m_catalogue;
};

/// The target PSNR typed into the dialog; false unless it is a number of 30 to 50.
bool ParseRobustPsnr(const std::string& text, double& psnr);

}  // namespace lorvessan
