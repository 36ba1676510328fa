// The key derivation a batch runs with its memory kept gives the key of the plain one: a file
// sealed either way opens the other way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/sealing.h"

namespace lorvessan {
namespace {

// Splits the seal after its first kSealedHeaderBytes bytes: the header step fills master from the
// key, and the body step takes master together with the same header bytes. A header that does not
// open gives nullopt, and the error text is dropped. The seal must hold at least a full header,
// because span::first past the end is undefined.
std::optional<SealedPayload> Open(const std::vector<uint8_t>& seal, std::string_view key,
                                  const SealLimits& limits) {
  SealKey master;
  std::string error;
  const std::span<const uint8_t> all(seal);
  const std::optional<SealedHeader> header =
      OpenSealedHeader(key, all.first(kSealedHeaderBytes), limits, master, error);
  if (!header) return std::nullopt;
  return OpenSealedBody(master, all.first(kSealedHeaderBytes), *header,
                        all.subspan(kSealedHeaderBytes));
}

TEST(Sealing, KeptDerivationMemoryGivesTheSameKey) {
  const std::vector<uint8_t> file = {'s', 'e', 'c', 'r', 'e', 't'};
  struct Case {
    const char* name;
    SealLimits limits;
    bool keep_when_sealing;
  };
  // Each limit runs twice, so the kept memory is in force on one side only and the two derivations
  // must agree across it.
  const Case cases[] = {{"cheapest, kept when sealing", SealLimits::Cheapest(), true},
                        {"cheapest, kept when opening", SealLimits::Cheapest(), false},
                        {"interactive, kept when sealing", SealLimits::Interactive(), true},
                        {"interactive, kept when opening", SealLimits::Interactive(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<std::vector<uint8_t>> seal;
    {
      // The inner block ends this object's life before the file is opened, so sealing and opening
      // never share it.
      auto keep = c.keep_when_sealing ? std::make_unique<KeepDerivationMemory>() : nullptr;
      seal = SealPayload("Key Kept", file, "a.txt", 0, c.limits, error);
      ASSERT_TRUE(seal) << error;
    }
    auto keep = c.keep_when_sealing ? nullptr : std::make_unique<KeepDerivationMemory>();
    const std::optional<SealedPayload> opened = Open(*seal, "Key Kept", c.limits);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->bytes, file);
    EXPECT_EQ(opened->name, "a.txt");
    EXPECT_FALSE(Open(*seal, "key kept", c.limits));  // the letter case counts
  }
}

}  // namespace
}  // namespace lorvessan
