// Reads an LSB payload from a decoded image the way both key commands do: slot extraction,
// packing, then decryption with a key and method taken from the input's first bytes.
// Layout: byte 0 = method (0 none, 1 XOR, 2 Blowfish) and key-2 flag, byte 1 = key length,
// then the key, then the image file.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "image/image.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    lorvessan::Image::SetMaxPixels(uint64_t{1} << 20);
    return true;
  }();
  (void)limited;
  if (size < 2) return 0;
  const unsigned method = data[0] & 3;
  const uint32_t offset = (data[0] & 4) ? lorvessan::kLsbKey2Offset : lorvessan::kLsbKey1Offset;
  const size_t key_length = data[1];
  if (size < 2 + key_length) return 0;
  FuzzHost host;
  host.key.assign(reinterpret_cast<const char*>(data + 2), key_length);
  host.method = lorvessan::CipherMethod(method == 3 ? 0 : method);
  lorvessan::Image image;
  if (!image.Decode(data + 2 + key_length, size - 2 - key_length, lorvessan::kFormatUnknown))
    return 0;
  auto payload = lorvessan::ReadLsbPayload(host, image, offset);
  if (payload) {
    if (payload->size() % 8 != 0) __builtin_trap();  // packing keeps whole 64-bit groups
    volatile size_t n = lorvessan::PayloadText(*payload).size();
    (void)n;
  }
  // The raw slot layout on the same bytes, without an image around them.
  std::span<const uint8_t> raw(data, size);
  std::vector<uint8_t> bits = lorvessan::ExtractLsbBits(raw, offset);
  std::vector<uint8_t> packed = lorvessan::PackBits(bits);
  if (packed.size() != bits.size() / 64 * 8) __builtin_trap();
  if (lorvessan::LsbCapacity(size, offset) > 0 &&
      !lorvessan::LsbPayloadFits(lorvessan::LsbCapacity(size, offset), size, offset))
    __builtin_trap();
  return 0;
}
