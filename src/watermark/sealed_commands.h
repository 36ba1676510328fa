#pragma once
// The sealed-file commands as a person uses them, on a picture and a Host: the key dialog, the
// found-file dialog, and the two flows the desktop's "Sealed File..." items run.

#include <cstdint>
#include <string>

#include "crypto/sealing.h"
#include "crypto/secret.h"
#include "image/image.h"
#include "ui/command_target.h"
#include "ui/dialog.h"
#include "ui/host.h"
#include "watermark/sealed_walk.h"

namespace lorvessan {

constexpr const char* kSealedCaption = "Sealed File";
constexpr const char* kSealedEmbedFilter = "All files (*.*)|*.*||";
constexpr const char* kMsgSealedKeysDiffer = "passwords aren't the same";
constexpr const char* kMsgSealedKeyEmpty = "Please enter a key";

/// The key of a sealed file as UTF-8 bytes, typed as it is (letter case counts); embedding asks
/// for it twice.
class sealkey : public Dialog {
 public:
  static constexpr int kId = 910;
  static constexpr int kIdcKey = 911;
  static constexpr int kIdcReenteredKey = 912;
  explicit sealkey(bool confirm) : Dialog(kId, kSealedCaption), m_confirm(confirm) {}
  ~sealkey() override {
    WipeSecret(m_key);
    WipeSecret(m_rekey);
  }

  bool m_confirm;  // show the second key field
  std::string m_key;
  std::string m_rekey;
};

/// A found file: its name and size, with Save (OK) to write it.
class sealedfile : public Dialog {
 public:
  static constexpr int kId = 913;
  static constexpr int kIdcName = 914;
  static constexpr int kIdcSize = 915;
  static constexpr int kIdSave = kIdOk;
  sealedfile() : Dialog(kId, kSealedCaption) {}

  std::string m_name;
  uint64_t m_size = 0;
};

/// Shows the key dialog until a usable key is given ("Please enter a key" for an empty one,
/// "passwords aren't the same" when the two entries differ); false on Cancel.
bool AskSealedKey(Host& host, sealkey& dialog);

/// Asks for a file, checks that it fits, asks for the key twice and hides the sealed file in the
/// picture, which must be 24-bit or 8-bit grey (a palette picture is refused before anything is
/// asked). True when embedded; every refusal has told the person why and left the picture as it
/// was. The closing message says when a file sealed under the same key was replaced.
bool EmbedSealedCommand(Host& host, Image& image, const SealLimits& limits,
                        const SealedOptions& sealed_options = {});

/// Asks for the key and looks for a sealed file: "No hidden file found with this key" or
/// "The hidden file is damaged", else shows it and, on Save, writes it where the person chooses
/// (its own name offered). The picture is only read.
void ReadSealedCommand(Host& host, const Image& image, const SealLimits& limits);

/// "Embed Watermark" > "Invisible" > "Sealed File...": EmbedSealedCommand at the production
/// cost, keeping the key-1 and key-2 slots when the picture took such a mark in this session; a
/// picture that took the file is marked so that lossy saves are refused.
void SealedEmbed(ImageCommandTarget& doc);
/// "Read Watermark" > "Sealed File...": ReadSealedCommand on the image, which is only read.
void SealedRead(ImageCommandTarget& doc);

}  // namespace lorvessan
