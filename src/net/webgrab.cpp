#include "net/webgrab.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ui/debug.h"
#include "ui/settings.h"

namespace lorvessan {

namespace {

constexpr size_t kStatusBufferSize = 512;
constexpr size_t kReadChunk = 4095;
// The blocks a body without a length is gathered in before it is joined.
constexpr size_t kBlockBytes = size_t{1} << 20;

// One block mapped straight from the system, so that freeing it gives its pages back at once;
// from malloc's heap they would stay until the whole body had been joined.
struct MappedBlock {
  char* bytes = nullptr;
  size_t size = 0;

  MappedBlock() {
    void* p =
        ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bytes = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  static MappedBlock Empty() { return MappedBlock(nullptr); }
  MappedBlock(MappedBlock&& other) noexcept : bytes(other.bytes), size(other.size) {
    other.bytes = nullptr;
  }
  MappedBlock& operator=(MappedBlock&& other) noexcept {
    if (this != &other) {
      Release();
      bytes = std::exchange(other.bytes, nullptr);
      size = other.size;
    }
    return *this;
  }
  ~MappedBlock() { Release(); }
  void Append(const char* data, size_t n) {
    std::memcpy(bytes + size, data, n);
    size += n;
  }

 private:
  // Makes a block without a mapping; assigning it to another block releases that block's pages.
  explicit MappedBlock(std::nullptr_t) {}
  void Release() {
    if (bytes) ::munmap(bytes, kBlockBytes);
    bytes = nullptr;
  }
};
constexpr size_t kMaxDescription = 255;

// The status line of the last response in the headers ("HTTP/1.1 404 Not Found"); after
// redirects the headers hold several responses.
std::string StatusLine(const std::string& headers, uint32_t code) {
  std::string line;
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find('\n', at);
    if (end == std::string::npos) end = headers.size();
    std::string candidate = headers.substr(at, end - at);
    if (!candidate.empty() && candidate.back() == '\r') candidate.pop_back();
    if (candidate.rfind("HTTP/", 0) == 0) line = candidate;
    at = end + 1;
  }
  return line.empty() ? "HTTP status " + std::to_string(code) : line;
}
constexpr long kConnectTimeoutS = 30;

// [Limits] DownloadSeconds: a whole number of seconds from 1 to 2^31 - 1; anything else keeps
// the default.
uint32_t DownloadTimeLimitSetting() {
  std::optional<std::string> v = ReadSetting("Limits", "DownloadSeconds");
  if (!v || v->empty() || v->size() > 10 || v->find_first_not_of("0123456789") != std::string::npos)
    return CWebGrab::kDefaultTimeLimitS;
  const unsigned long long seconds = std::strtoull(v->c_str(), nullptr, 10);
  return seconds >= 1 && seconds <= 0x7FFFFFFF ? uint32_t(seconds) : CWebGrab::kDefaultTimeLimitS;
}
constexpr long kStallTimeoutMs = 60'000;

std::string InfoText(const void* info, uint32_t length) {
  if (!info || length == 0) return {};
  const char* text = static_cast<const char*>(info);
  // The text ends at the first zero byte or at length, whichever comes first, so it needs no
  // terminator.
  return std::string(text, strnlen(text, length));
}

}  // namespace

CWebGrabSession::CWebGrabSession(const std::string& user_agent, StatusWindow* status_window)
    : CInternetSession(user_agent, 1), m_pStatusWnd(status_window) {}

CWebGrabSession::~CWebGrabSession() = default;

void CWebGrabSession::SetStatus(const char* format, ...) {
  char buffer[kStatusBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Stored even when there is no window, because GetErrorMessage reads it from here.
  m_strStatus = buffer;
  DebugOutput("CWebGrabSession::SetStatus: " + m_strStatus + "\n");
  if (m_pStatusWnd) {
    m_pStatusWnd->SetWindowText(m_strStatus);
    m_pStatusWnd->RedrawNow();
  }
}

void CWebGrabSession::OnStatusCallback(uintptr_t, uint32_t status, const void* info,
                                       uint32_t info_length) {
  char text[kStatusBufferSize];
  switch (status) {
    case kStatusResolvingName:
      std::snprintf(text, sizeof text, "Resolving name for %s",
                    InfoText(info, info_length).c_str());
      break;
    case kStatusNameResolved:
      std::snprintf(text, sizeof text, "Resolved name for %s", InfoText(info, info_length).c_str());
      break;
    case kStatusConnectingToServer:
      std::snprintf(text, sizeof text, "Connecting to socket address ");
      break;
    case kStatusConnectedToServer:
      std::snprintf(text, sizeof text, "Connected to socket address");
      break;
    case kStatusSendingRequest:
      std::snprintf(text, sizeof text, "Sending request...");
      break;
    case kStatusRequestSent:
      std::snprintf(text, sizeof text, "Request sent");
      break;
    case kStatusReceivingResponse:
    case kStatusHandleClosing:
      return;
    case kStatusResponseReceived:
      std::snprintf(text, sizeof text, "Response received");
      break;
    case kStatusClosingConnection:
      std::snprintf(text, sizeof text, "Closing the connection to the server");
      break;
    case kStatusConnectionClosed:
      std::snprintf(text, sizeof text, "Connection to the server closed");
      break;
    case kStatusHandleCreated:
      text[0] = '\0';
      break;
    case kStatusRequestComplete:
      if (info && info_length == sizeof(InternetAsyncResult)) {
        InternetAsyncResult result;
        std::memcpy(&result, info, sizeof result);
        std::snprintf(text, sizeof text, "Request complete, dwResult = %8.8X, dwError = %8.8X",
                      result.dwResult, result.dwError);
      } else {
        std::snprintf(text, sizeof text, "Request complete");
      }
      break;
    default:
      std::snprintf(text, sizeof text, "Unknown status: %d", int(status));
      break;
  }
  SetStatus("%s", text);
  DebugOutput(std::string("CWebGrabSession::OnStatusCallback: ") + text + "\n");
}

CWebGrab::~CWebGrab() { Close(); }

bool CWebGrab::Initialize(const std::string& user_agent, StatusWindow* status_window) {
  Close();
  m_statusCode = 0;
  m_session = std::make_unique<CWebGrabSession>(user_agent, status_window);
  m_session->EnableStatusCallback(true);
  InternetLimits limits;
  limits.connect_timeout_s = kConnectTimeoutS;
  // A transfer that receives nothing for the receive time-out is aborted.
  limits.stall_timeout_ms = m_receiveTimeout != 0 ? long(m_receiveTimeout) : kStallTimeoutMs;
  limits.total_timeout_s = long(m_timeLimitS != 0 ? m_timeLimitS : DownloadTimeLimitSetting());
  m_session->SetLimits(limits);
  if (m_useProxy) m_session->SetProxy(m_proxyServer + ":" + std::to_string(m_proxyPort));
  m_session->SetIdleHook(m_idleHook);
  return m_session != nullptr;
}

// Needs a live session, because the description is stored in its status for GetErrorMessage.
// Returns false so that callers can return its result directly.
bool CWebGrab::Fail(const std::string& text) {
  m_errorText = text.substr(0, kMaxDescription);
  m_session->SetStatus("%s", m_errorText.c_str());
  return false;
}

bool CWebGrab::GetFile(const std::string& address, std::string& data, const std::string& user_agent,
                       StatusWindow* status_window) {
  m_rawHeaders.clear();
  m_statusCode = 0;
  data.clear();
  if (!m_session && !Initialize(user_agent, status_window)) return false;
  if (status_window) m_session->SetStatusWindow(status_window);

  std::string error;
  std::unique_ptr<CHttpFile> file = m_session->OpenURL(address, m_forceReload, error);
  if (!file) {
    m_session->SetStatus("%s", error.substr(0, kMaxDescription).c_str());
    return false;
  }
  const auto start = std::chrono::steady_clock::now();

  char limit_text[128];
  std::snprintf(limit_text, sizeof limit_text,
                "The file is larger than %llu bytes, the most a download may hold",
                static_cast<unsigned long long>(m_maxBytes));
  int64_t announced = file->ContentLength();
  if (announced > 0 && uint64_t(announced) > m_maxBytes) {
    file->Close();
    return Fail(limit_text);
  }
  // Reserving the announced length keeps the memory at about one copy of the file. Without
  // one (or past it) the body goes into blocks that are joined at the end, each freed once
  // copied: a doubling string would hold up to twice the bound while it grows.
  if (announced > 0) data.reserve(size_t(announced));
  std::vector<MappedBlock> blocks;
  uint64_t total = 0;

  char buffer[kReadChunk];
  for (;;) {
    long n = file->Read(buffer, sizeof buffer, error);
    if (n < 0) {
      file->Close();
      return Fail(error);
    }
    if (n == 0) break;
    if (total + uint64_t(n) > m_maxBytes) {
      file->Close();
      return Fail(limit_text);
    }
    if (blocks.empty() && data.size() + size_t(n) <= data.capacity()) {
      data.append(buffer, size_t(n));
    } else {
      if (blocks.empty() || blocks.back().size + size_t(n) > kBlockBytes) {
        blocks.emplace_back();
        if (!blocks.back().bytes) {
          file->Close();
          return Fail("Out of memory");
        }
      }
      blocks.back().Append(buffer, size_t(n));
    }
    total += uint64_t(n);
    // The rate is measured: bytes over the time the body has taken so far, never a count.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_rate = double(total) / std::max(seconds, 1e-6);
    if (seconds >= 1.0)
      m_session->SetStatus("Read %d bytes (%0.1f Kb/s)", int(total), m_rate / 1024.0);
    else
      m_session->SetStatus("Read %d bytes", int(total));
  }
  if (!blocks.empty()) {
    data.reserve(size_t(total));
    for (MappedBlock& block : blocks) {
      data.append(block.bytes, block.size);
      block = MappedBlock::Empty();
    }
  }
  m_statusCode = file->QueryStatusCode();
  m_rawHeaders = file->QueryRawHeaders();
  file->Close();
  // An error page is not the file that was asked for: the server's status line is the failure.
  if (m_statusCode >= 400) {
    data.clear();
    return Fail(StatusLine(m_rawHeaders, m_statusCode));
  }
  m_session->SetStatus("%s", "");
  return true;
}

std::string CWebGrab::GetErrorMessage() const {
  return m_session ? m_session->GetStatus() : std::string();
}

// The status text goes with the session, so an error message must be fetched before this call.
void CWebGrab::Close() {
  if (m_session) m_session->Close();
  m_session.reset();
}

}  // namespace lorvessan
