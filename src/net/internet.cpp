/*
 * Holds the parts of the internet client that need no libcurl: passing notifications and idle
 * calls on, collecting response headers within a bound, and parsing a typed server address. The
 * collector's return value tells the transfer code which kind of line came and when to stop.
 */
#include <cctype>

#include "net/internet.h"

namespace lorvessan {

CInternetSession::CInternetSession(std::string user_agent, uintptr_t context)
    : user_agent_(user_agent.empty() ? std::string("Lorvessan") : std::move(user_agent)),
      context_(context) {}

CInternetSession::~CInternetSession() = default;

void CInternetSession::Notify(uint32_t status, const void* info, uint32_t info_length) {
  if (callbacks_) OnStatusCallback(context_, status, info, info_length);
}

// Without a hook the transfer simply continues.
bool CInternetSession::Idle() { return idle_ ? idle_() : true; }

HttpHeaderCollector::Line HttpHeaderCollector::Add(std::string_view line) {
  // Counted before the bound is checked, so the total includes a refused line and the headers of
  // dropped responses.
  total_ += line.size();
  const bool status = line.starts_with("HTTP/");
  // Clearing comes before the size check, so each response gets the full bound to itself.
  if (status) headers_.clear();
  if (headers_.size() + line.size() > kMaxHeaderBytes) return Line::kTooLarge;
  headers_.append(line);
  if (status) return Line::kStatusLine;
  if (line == "\r\n" || line == "\n") return Line::kEnd;
  return Line::kField;
}

bool ParseServerAddress(const std::string& text, ServerAddress& out, std::string& error) {
  std::string host = text, port;
  size_t b = host.find_first_not_of(" \t");
  size_t e = host.find_last_not_of(" \t");
  host = b == std::string::npos ? std::string() : host.substr(b, e - b + 1);
  bool v6 = false;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      error = "The server address \"" + text + "\" is not valid";
      return false;
    }
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    v6 = true;
    if (!rest.empty()) {
      if (rest[0] != ':') {
        error = "The server address \"" + text + "\" is not valid";
        return false;
      }
      port = rest.substr(1);
    }
  } else if (size_t colon = host.find(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  bool ok = !host.empty() && host.size() <= 253;
  for (char c : host) {
    bool allowed =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (v6 && c == ':');
    ok = ok && allowed;
  }
  int port_number = 21;
  if (ok && !port.empty()) {
    // At most five digits keeps stoi within int: "99999" converts and then fails the range test,
    // while a longer text is never converted.
    ok = port.size() <= 5;
    for (char c : port) ok = ok && std::isdigit(static_cast<unsigned char>(c));
    if (ok) port_number = std::stoi(port);
    ok = ok && port_number > 0 && port_number < 65536;
  } else if (ok && v6 == false && text.find(':') != std::string::npos && port.empty()) {
    ok = false;  // "host:" without a port
  }
  if (!ok) {
    error = text.empty() ? std::string("No server address given")
                         : "The server address \"" + text + "\" is not valid";
    return false;
  }
  // Written only after every check, so a refused address leaves out untouched.
  out.host = host;
  out.port = port_number;
  return true;
}

}  // namespace lorvessan
