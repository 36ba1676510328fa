#pragma once
// Downloading one resource by URL into memory, with a status text that follows the transfer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/internet.h"

namespace lorvessan {

/// A window that shows the session's status text as it changes.
class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  virtual void SetWindowText(const std::string& text) = 0;
  /// Repaints at once (invalidate, erase, update).
  virtual void RedrawNow() = 0;
};

class CWebGrabSession : public CInternetSession {
 public:
  CWebGrabSession(const std::string& user_agent, StatusWindow* status_window);
  ~CWebGrabSession() override;

  void SetStatusWindow(StatusWindow* window) { m_pStatusWnd = window; }
  /// Formats the status (cut to 511 characters), writes the debug line and updates the window.
  void SetStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& GetStatus() const { return m_strStatus; }

 protected:
  void OnStatusCallback(uintptr_t context, uint32_t status, const void* info,
                        uint32_t info_length) override;

 private:
  StatusWindow* m_pStatusWnd = nullptr;
  std::string m_strStatus;
};

class CWebGrab {
 public:
  /// The body is held in memory; a larger one stops the download with a clear status.
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{1} << 30;

  CWebGrab() = default;
  ~CWebGrab();
  CWebGrab(const CWebGrab&) = delete;
  CWebGrab& operator=(const CWebGrab&) = delete;

  /// Opens a fresh session; false when it cannot be created.
  bool Initialize(const std::string& user_agent = {}, StatusWindow* status_window = nullptr);
  /// Downloads the whole resource into data. False when the address cannot be opened, a read
  /// fails (data then holds what arrived; GetErrorMessage says why) or the server answers with
  /// an HTTP error (data empty; the message is the status line, "HTTP/1.1 404 Not Found").
  bool GetFile(const std::string& address, std::string& data, const std::string& user_agent = {},
               StatusWindow* status_window = nullptr);
  /// The session's status text; after a failure, the description of the failure.
  std::string GetErrorMessage() const;
  /// Bytes per second of the last transfer, measured over the time its body took.
  double GetRate() const { return m_rate; }
  void Close();

  std::unique_ptr<CWebGrabSession> m_session;
  uint32_t m_receiveTimeout = 0;  // milliseconds; 0 keeps the default stall time-out
  /// The most seconds a whole download may take; 0 takes [Limits] DownloadSeconds of the
  /// settings, or kDefaultTimeLimitS without it.
  uint32_t m_timeLimitS = 0;
  static constexpr uint32_t kDefaultTimeLimitS = 3600;
  bool m_forceReload = false;
  double m_rate = 0;
  bool m_useProxy = false;
  uint16_t m_proxyPort = 0;
  uint32_t m_statusCode = 0;
  std::string m_errorText;
  std::string m_proxyServer;
  std::string m_rawHeaders;

  uint64_t m_maxBytes = kDefaultMaxBytes;
  /// Called during the transfer; returning false cancels it ("Transfer cancelled").
  std::function<bool()> m_idleHook;

 private:
  bool Fail(const std::string& text);
};

}  // namespace lorvessan
