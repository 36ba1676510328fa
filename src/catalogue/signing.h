#pragma once
// The owner's Ed25519 key that signs every record: made on first use, kept readable by its owner
// only, never printed. A record signed by one member of a shared catalogue cannot be altered or
// made in that member's name by another.

#include <sodium.h>

#include <string>

#include "catalogue/record.h"

namespace lorvessan {

class SigningKey {
 public:
  SigningKey() = default;
  ~SigningKey() { sodium_memzero(secret_, sizeof secret_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  /// Reads the key at path, or makes one there (mode 0600) when there is none; false with
  /// error set when it can be neither read nor made, or the file is not a key.
  bool LoadOrCreate(const std::string& path, std::string& error);
  bool Loaded() const { return loaded_; }
  /// The public half, hexadecimal: what records name as their signer.
  std::string PublicHex() const;
  /// Sets record.signer to this key and record.signature to its signature.
  void Sign(CatalogueRecord& record) const;

 private:
  uint8_t secret_[crypto_sign_SECRETKEYBYTES] = {};
  bool loaded_ = false;
};

/// Whether record.signature is the signer's signature of the record's fields.
bool VerifyRecord(const CatalogueRecord& record);

}  // namespace lorvessan
