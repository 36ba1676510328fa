// Every libcurl call of the program. HTTP requests run on a multi handle so that the body can be
// pulled piece by piece, the way the download code reads it, while libcurl's phases (socket
// opened, request about to go out, header lines, body bytes, transfer done) become the session's
// numbered notifications. FTP connections are one easy handle whose logged-in control
// connection stays open for the uploads that follow. Verbose output is never switched on, so
// neither credentials nor headers can reach a log.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/lazy_library.h"
#include "net/internet.h"

namespace lorvessan {

namespace {

constexpr size_t kMaxDescription = 255;
// The most body bytes delivered by libcurl and not yet read that a transfer holds.
constexpr size_t kMaxPendingBytes = size_t{256} << 10;

// libcurl, with the thirty libraries behind it (TLS, Kerberos, LDAP, SSH, ...), is opened on the
// first transfer: linking it cost every process about 7 ms at start.
// clang-format off
#define LORVESSAN_CURL_FUNCTIONS(X, P) \
  X(P, easy_cleanup) \
  X(P, easy_escape) \
  X(P, easy_getinfo) \
  X(P, easy_init) \
  X(P, easy_perform) \
  X(P, easy_setopt) \
  X(P, easy_strerror) \
  X(P, free) \
  X(P, global_init) \
  X(P, multi_add_handle) \
  X(P, multi_cleanup) \
  X(P, multi_info_read) \
  X(P, multi_init) \
  X(P, multi_perform) \
  X(P, multi_poll) \
  X(P, multi_remove_handle) \
  X(P, slist_append) \
  X(P, slist_free_all) \
  X(P, url) \
  X(P, url_cleanup) \
  X(P, url_get) \
  X(P, url_set) \
  X(P, easy_pause)
// clang-format on

struct CurlApi {
  LORVESSAN_LIBRARY_API("libcurl.so.4", curl_, LORVESSAN_CURL_FUNCTIONS)

  bool Start(std::string& error) {
    if (global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) return true;
    error = "libcurl could not be initialised";
    return false;
  }
};

LazyLibrary<CurlApi> g_curl;

// Only called after GlobalInit() succeeded.
const CurlApi& Curl() { return *g_curl; }

bool GlobalInit(std::string& error) { return g_curl.Load(error); }

std::string Describe(CURLcode code, const char* errbuf) {
  std::string text = (errbuf && *errbuf) ? errbuf : Curl().easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > kMaxDescription) text.resize(kMaxDescription);
  return text;
}

// Notices a transfer that moves no byte for too long. libcurl's own low-speed check averages
// over several seconds, so a short limit would fire late; this one counts from the last byte.
class StallWatch {
 public:
  explicit StallWatch(long limit_ms) : limit_(limit_ms) {}
  void Restart() {
    last_ = std::chrono::steady_clock::now();
    moved_ = -1;
  }
  /// False once nothing has moved for the limit.
  bool Check(curl_off_t moved) {
    auto now = std::chrono::steady_clock::now();
    if (moved != moved_) {
      moved_ = moved;
      last_ = now;
    }
    stalled_ = now - last_ > std::chrono::milliseconds(limit_);
    return !stalled_;
  }
  bool Stalled() const { return stalled_; }
  std::string Description() const {
    char text[96];
    std::snprintf(text, sizeof text, "No data moved for %ld ms; the transfer was stopped", limit_);
    return text;
  }

 private:
  long limit_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  curl_off_t moved_ = -1;
  bool stalled_ = false;
};

// The options every transfer shares: no signals, bounded waits, the idle hook.
void SetCommonOptions(CURL* easy, const InternetLimits& limits, char* errbuf,
                      curl_xferinfo_callback xferinfo, void* owner) {
  Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
  Curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, xferinfo);
  Curl().easy_setopt(easy, CURLOPT_XFERINFODATA, owner);
}

class CurlHttpFile : public CHttpFile {
 public:
  CurlHttpFile(CInternetSession& session, std::string host)
      : session_(session), host_(std::move(host)), stall_(session.Limits().stall_timeout_ms) {
    errbuf_[0] = '\0';
  }
  ~CurlHttpFile() override { Close(); }

  bool Start(const std::string& address, bool reload, const std::string& proxy) {
    easy_ = Curl().easy_init();
    multi_ = Curl().multi_init();
    if (!easy_ || !multi_) return false;
    SetCommonOptions(easy_, session_.Limits(), errbuf_, &OnXferInfo, this);
    Curl().easy_setopt(easy_, CURLOPT_URL, address.c_str());
    Curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    Curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(easy_, CURLOPT_USERAGENT, session_.UserAgent().c_str());
    Curl().easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (!proxy.empty()) Curl().easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
    if (reload) {
      extra_headers_ = Curl().slist_append(extra_headers_, "Cache-Control: no-cache");
      extra_headers_ = Curl().slist_append(extra_headers_, "Pragma: no-cache");
      Curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, extra_headers_);
    }
    Curl().easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    Curl().easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    Curl().easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &OnPrereq);
    Curl().easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    Curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &OnHeader);
    Curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &OnWrite);
    Curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    Curl().multi_add_handle(multi_, easy_);
    // The request counts as open once the body starts or the transfer ends.
    while (!done_ && !got_body_) Pump();
    return true;
  }

  bool FailedBeforeBody() const { return done_ && result_ != CURLE_OK && !got_body_; }
  std::string Error() const {
    if (cancelled_) return "Transfer cancelled";
    if (headers_too_large_) return kHeadersTooLargeMessage;
    if (timed_out_) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "The download took longer than %ld seconds, the most it may take; the "
                    "transfer was stopped",
                    session_.Limits().total_timeout_s);
      return text;
    }
    // The only memory libcurl refuses to grow while a header is still arriving is that header's
    // own buffer: a line without end.
    if (result_ == CURLE_OUT_OF_MEMORY && in_headers_ && !got_body_)
      return kHeaderLineTooLongMessage;
    if (stall_.Stalled()) return stall_.Description();
    return Describe(result_, errbuf_);
  }

  long Read(char* buffer, size_t size, std::string& error) override {
    while (offset_ == pending_.size() && !done_) {
      pending_.clear();
      offset_ = 0;
      if (paused_) {
        paused_ = false;
        Curl().easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held bytes at once
        if (!pending_.empty()) break;
      }
      Pump();
    }
    if (offset_ < pending_.size()) {
      size_t n = std::min(size, pending_.size() - offset_);
      std::memcpy(buffer, pending_.data() + offset_, n);
      offset_ += n;
      return long(n);
    }
    if (result_ != CURLE_OK) {
      error = Error();
      return -1;
    }
    return 0;
  }

  uint32_t QueryStatusCode() override {
    long code = 0;
    if (easy_) Curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return uint32_t(code);
  }
  std::string QueryRawHeaders() override { return headers_.Headers(); }
  int64_t ContentLength() override {
    curl_off_t length = -1;
    if (easy_) Curl().easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return int64_t(length);
  }

  void Close() override {
    if (!easy_ && !multi_) return;
    session_.Notify(kStatusClosingConnection);
    if (multi_ && easy_) Curl().multi_remove_handle(multi_, easy_);
    if (easy_) Curl().easy_cleanup(easy_);
    if (multi_) Curl().multi_cleanup(multi_);
    easy_ = nullptr;
    multi_ = nullptr;
    Curl().slist_free_all(extra_headers_);
    extra_headers_ = nullptr;
    session_.Notify(kStatusConnectionClosed);
    session_.Notify(kStatusHandleClosing);
  }

 private:
  // One round of work: let libcurl move what it can, then wait briefly for the socket.
  void Pump() {
    int running = 0;
    Curl().multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = Curl().multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      done_ = true;
      result_ = msg->data.result;
      InternetAsyncResult info{result_ == CURLE_OK ? 1u : 0u, uint32_t(result_)};
      session_.Notify(kStatusRequestComplete, &info, sizeof info);
    }
    if (!done_ && running == 0) {
      done_ = true;  // libcurl stopped without a message; treat as a plain end
    }
    if (!done_ && offset_ == pending_.size()) Curl().multi_poll(multi_, nullptr, 0, 250, nullptr);
  }

  void MarkRequestSent() {
    if (request_sent_) return;
    request_sent_ = true;
    session_.Notify(kStatusRequestSent);
  }

  static curl_socket_t OnOpenSocket(void* self_ptr, curlsocktype, struct curl_sockaddr* address) {
    auto* self = static_cast<CurlHttpFile*>(self_ptr);
    self->session_.Notify(kStatusNameResolved, self->host_.c_str(),
                          uint32_t(self->host_.size() + 1));
    self->session_.Notify(kStatusConnectingToServer);
    return socket(address->family, address->socktype, address->protocol);
  }

  static int OnPrereq(void* self_ptr, char*, char*, int, int) {
    auto* self = static_cast<CurlHttpFile*>(self_ptr);
    self->request_sent_ = false;
    self->session_.Notify(kStatusConnectedToServer);
    self->session_.Notify(kStatusSendingRequest);
    return CURL_PREREQFUNC_OK;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlHttpFile*>(self_ptr);
    size_t n = size * count;
    self->header_bytes_ += curl_off_t(n);
    switch (self->headers_.Add(std::string_view(data, n))) {
      case HttpHeaderCollector::Line::kStatusLine:
        self->in_headers_ = true;
        self->MarkRequestSent();
        self->session_.Notify(kStatusReceivingResponse);
        break;
      case HttpHeaderCollector::Line::kEnd:
        self->in_headers_ = false;
        self->session_.Notify(kStatusResponseReceived);
        break;
      case HttpHeaderCollector::Line::kTooLarge:
        self->headers_too_large_ = true;
        return 0;  // stops the transfer
      case HttpHeaderCollector::Line::kField:
        break;
    }
    return n;
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlHttpFile*>(self_ptr);
    // One call of multi_perform reads as long as the socket has data; held back here, a fast
    // server cannot make the unread bytes grow past the bound.
    if (self->pending_.size() - self->offset_ >= kMaxPendingBytes) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending_.append(data, size * count);
    self->got_body_ = true;
    return size * count;
  }

  static int OnXferInfo(void* self_ptr, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* self = static_cast<CurlHttpFile*>(self_ptr);
    if (!self->session_.Idle()) {
      self->cancelled_ = true;
      return 1;
    }
    const long limit = self->session_.Limits().total_timeout_s;
    if (limit > 0 &&
        std::chrono::steady_clock::now() - self->started_ > std::chrono::seconds(limit)) {
      self->timed_out_ = true;
      return 1;
    }
    return self->stall_.Check(down + up + self->header_bytes_) ? 0 : 1;
  }

  CInternetSession& session_;
  std::string host_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* extra_headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::string pending_;  // body bytes delivered by libcurl and not yet read
  size_t offset_ = 0;
  bool paused_ = false;  // OnWrite held the transfer back until pending_ is read
  HttpHeaderCollector headers_;
  bool headers_too_large_ = false;
  bool in_headers_ = false;
  bool timed_out_ = false;  // the whole download passed its time limit
  const std::chrono::steady_clock::time_point started_ =
      std::chrono::steady_clock::now();  // a status line came, the blank line after the headers not
                                         // yet
  bool request_sent_ = false;
  bool got_body_ = false;
  bool done_ = false;
  bool cancelled_ = false;
  CURLcode result_ = CURLE_OK;
  StallWatch stall_;
  curl_off_t header_bytes_ = 0;
};

class CurlFtpConnection : public CFtpConnection {
 public:
  explicit CurlFtpConnection(CInternetSession& session)
      : session_(session), stall_(session.Limits().stall_timeout_ms) {
    errbuf_[0] = '\0';
  }
  ~CurlFtpConnection() override { Close(); }

  bool Connect(const ServerAddress& address, const std::string& user, const std::string& password,
               std::string& error) {
    easy_ = Curl().easy_init();
    if (!easy_) {
      error = "Out of memory";
      return false;
    }
    std::string host =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    base_url_ = "ftp://" + host + ":" + std::to_string(address.port) + "/";
    SetCommonOptions(easy_, session_.Limits(), errbuf_, &OnXferInfo, this);
    Curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "ftp");
    Curl().easy_setopt(easy_, CURLOPT_URL, base_url_.c_str());
    if (!user.empty()) Curl().easy_setopt(easy_, CURLOPT_USERNAME, user.c_str());
    Curl().easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str());
    // Active mode: the server connects back to the address of our control connection.
    Curl().easy_setopt(easy_, CURLOPT_FTPPORT, "-");
    Curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &OnReply);
    Curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    stall_.Restart();
    CURLcode rc = Curl().easy_perform(easy_);
    if (rc == CURLE_OK) return true;
    error = stall_.Stalled() ? stall_.Description() : Describe(rc, errbuf_);
    if (!last_reply_.empty() && (last_reply_[0] == '4' || last_reply_[0] == '5') &&
        error.find(last_reply_) == std::string::npos)
      error += "\n" + last_reply_;
    // A server may echo what it was sent; the password never leaves through a message.
    error = RedactSecret(error, password);
    return false;
  }

  bool PutFile(const std::string& local_path, const std::string& remote_name) override {
    if (!easy_) return false;
    struct stat st {};
    std::string why;
    UniqueFd fd = OpenToRead(local_path, false, st, why);
    if (!fd.Valid()) return false;
    FILE* file = ::fdopen(fd.Get(), "rb");
    if (!file) return false;
    fd.Release();  // the stream owns it now
    char* escaped = Curl().easy_escape(easy_, remote_name.c_str(), int(remote_name.size()));
    std::string url = base_url_ + (escaped ? escaped : "");
    Curl().free(escaped);
    errbuf_[0] = '\0';
    Curl().easy_setopt(easy_, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    Curl().easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    Curl().easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 0L);
    // Without a read function libcurl reads the FILE* with fread.
    Curl().easy_setopt(easy_, CURLOPT_READDATA, file);
    Curl().easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, curl_off_t(st.st_size));
    stall_.Restart();
    CURLcode rc = Curl().easy_perform(easy_);
    std::fclose(file);
    Curl().easy_setopt(easy_, CURLOPT_READDATA, nullptr);
    return rc == CURLE_OK;
  }

  void Close() override {
    if (easy_) Curl().easy_cleanup(easy_);
    easy_ = nullptr;
  }

 private:
  static size_t OnReply(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlFtpConnection*>(self_ptr);
    size_t n = size * count;
    self->reply_bytes_ += curl_off_t(n);
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) self->last_reply_ = line;
    return n;
  }

  static int OnXferInfo(void* self_ptr, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* self = static_cast<CurlFtpConnection*>(self_ptr);
    if (!self->session_.Idle()) return 1;
    return self->stall_.Check(down + up + self->reply_bytes_) ? 0 : 1;
  }

  CInternetSession& session_;
  CURL* easy_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::string base_url_;
  std::string last_reply_;
  StallWatch stall_;
  curl_off_t reply_bytes_ = 0;
};

// The host part of an address for the resolving texts; empty when it does not parse.
std::string HostOf(const std::string& address) {
  std::string host;
  CURLU* url = Curl().url();
  if (!url) return host;
  if (Curl().url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (Curl().url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
    Curl().free(part);
  }
  Curl().url_cleanup(url);
  return host;
}

}  // namespace

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(const std::string& address, bool reload,
                                                     std::string& error) {
  if (!GlobalInit(error)) return nullptr;
  std::string host = HostOf(address);
  auto file = std::make_unique<CurlHttpFile>(*this, host);
  Notify(kStatusHandleCreated);
  if (!host.empty()) Notify(kStatusResolvingName, host.c_str(), uint32_t(host.size() + 1));
  if (!file->Start(address, reload, proxy_)) {
    error = "Out of memory";
    return nullptr;
  }
  if (file->FailedBeforeBody()) {
    error = file->Error();
    return nullptr;
  }
  return file;
}

std::string RedactSecret(const std::string& text, const std::string& secret) {
  if (secret.empty()) return text;
  // One scan over the original text: a mask that holds the secret is never searched again.
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size())
    out.append(text, from, at - from).append(kSecretMask);
  out.append(text, from, std::string::npos);
  return out;
}

bool HoldsLineBreak(const std::string& value) {
  return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::unique_ptr<CFtpConnection> CInternetSession::GetFtpConnection(const std::string& server,
                                                                   const std::string& user,
                                                                   const std::string& password,
                                                                   std::string& error) {
  if (!GlobalInit(error)) return nullptr;
  ServerAddress address;
  if (!ParseServerAddress(server, address, error)) return nullptr;
  // FTP commands end at a line break, so one inside a name would reach the server as a command
  // of its own.
  if (HoldsLineBreak(user) || HoldsLineBreak(password)) {
    error = "The user name or password holds a line break or a zero byte";
    return nullptr;
  }
  auto connection = std::make_unique<CurlFtpConnection>(*this);
  if (!connection->Connect(address, user, password, error)) return nullptr;
  return connection;
}

}  // namespace lorvessan
