// The response-header handling of the HTTP client: the input is cut into lines (each keeps its
// "\n") and fed to the collector the way libcurl hands them over; the first line is also read
// as an FTP server field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/internet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvessan::HttpHeaderCollector headers;
  // Repeating the input lets a small case pass the bound.
  const int rounds = size > 0 && data[0] == 'R' ? 64 : 1;
  for (int r = 0; r < rounds; ++r) {
    std::string_view rest = input;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      rest.remove_prefix(line.size());
      lorvessan::HttpHeaderCollector::Line kind = headers.Add(line);
      if (kind == lorvessan::HttpHeaderCollector::Line::kTooLarge) {
        r = rounds;
        break;
      }
    }
  }
  if (headers.Headers().size() > lorvessan::HttpHeaderCollector::kMaxHeaderBytes) __builtin_trap();

  size_t first_end = input.find('\n');
  std::string field(input.substr(0, first_end));
  lorvessan::ServerAddress address;
  std::string error;
  if (lorvessan::ParseServerAddress(field, address, error)) {
    if (address.host.empty() || address.port <= 0 || address.port > 65535) __builtin_trap();
    for (char c : address.host)
      if (c == '/' || c == '@' || c == ' ' || c == '\r' || c == '\n') __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
