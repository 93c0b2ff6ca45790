/*
 * A loopback HTTPS server for tests. The constructor makes a self-signed certificate, writes its
 * PEM to a temp file, and binds 127.0.0.1. An acceptor thread then gives each connection its own
 * thread. That thread reads requests, picks a reply (the handler first, then a scripted reply by
 * exact target, then by path, else a JSON 404), records the request, and writes the reply.
 * Scripted replies, the handler, recorded requests, open sockets and the stopping flag are shared
 * under `mutex_`; connection threads sit under `connections_mutex_`. `stop` wakes every poller
 * through a pipe and joins all threads; the destructor calls it before freeing the TLS context and
 * removing the file.
 */
#include "fakes/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tolvenar::fakes {

namespace {

// Checked before each read, so a head may overrun this by up to one 16 KiB chunk before the
// request is refused.
constexpr std::size_t kMaxHead = 1 << 20;
constexpr std::size_t kMaxRequestBody = 64u << 20;

// Case-insensitive ASCII compare; the lambda takes unsigned char because `tolower` on a negative
// char is undefined.
bool ieq(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Only spaces and tabs are stripped; an all-blank string becomes empty.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An unlisted status gets the word "Status", both in the status line and in `Reply::error`'s
// message.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Owners that free the key and certificate on every path, including when `make_certificate` throws
// halfway.
struct Pkey {
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};
struct Cert {
  X509* p = nullptr;
  ~Cert() { X509_free(p); }
};

// Issuer and subject are the same certificate, as it is self-signed; false when the value cannot
// be parsed or added.
bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A self-signed certificate for "localhost" and 127.0.0.1, valid from an hour ago for 30 days.
void make_certificate(Pkey& key, Cert& cert) {
  key.p = EVP_EC_gen("P-256");
  cert.p = X509_new();
  if (key.p == nullptr || cert.p == nullptr) throw std::runtime_error("fake server: no key");
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the DER serial positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.p));
  BN_free(bn);
  // Version field 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert.p, 2);
  // Starting an hour back lets a client whose clock is slightly behind still accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.p), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.p), 30L * 24 * 3600);
  X509_set_pubkey(cert.p, key.p);
  X509_NAME* name = X509_get_subject_name(cert.p);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.p, name);
  // CA:TRUE lets a client that loads the PEM file as its trust anchor verify this same certificate
  // as the server's.
  if (!add_extension(cert.p, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(cert.p, NID_subject_key_identifier, "hash") ||
      !add_extension(cert.p, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
      X509_sign(cert.p, key.p, EVP_sha256()) == 0) {
    throw std::runtime_error("fake server: cannot make a certificate");
  }
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length sizes the string.
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string write_temp_pem(const std::string& pem) {
  const char* dir = std::getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty; `mkstemp` replaces the XXXXXX in place, hence
  // `path.data()`.
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tolvenar-fake-cert-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("fake server: cannot write the certificate");
  std::size_t done = 0;
  // Loops over short writes; a zero or failed write stops it, and the size check then throws after
  // the descriptor is closed.
  while (done < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != pem.size()) throw std::runtime_error("fake server: cannot write the certificate");
  return path;
}

bool ssl_write_all(SSL* ssl, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // `SSL_write` takes an int length, so data goes out in pieces of at most 64 KiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 16));
    const int n = SSL_write(ssl, data.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the request head and body. False on a broken or unsupported request.
bool read_request(SSL* ssl, RecordedRequest& request) {
  std::string buffer;
  char chunk[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHead) return false;
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string head = buffer.substr(0, head_end);
  // Bytes read past the blank line are the start of the body.
  std::string rest = buffer.substr(head_end + 4);

  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  // The method ends at the first space and the target ends at the last: "GET /a b HTTP/1.1" gives
  // target "/a b". A line with one space or none is refused.
  const auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);

  // Every line after the request line is a header; lines without a colon are skipped, and repeated
  // names are all kept in order.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }

  // Chunked or other encoded bodies are not supported, so any Transfer-Encoding refuses the
  // request.
  if (request.header("Transfer-Encoding")) return false;
  std::size_t length = 0;
  if (auto value = request.header("Content-Length")) {
    // Digits only and at most 12 of them, so `stoull` cannot throw or overflow; "", "-1" and "12a"
    // are refused.
    if (value->empty() || value->find_first_not_of("0123456789") != std::string::npos ||
        value->size() > 12) {
      return false;
    }
    length = std::stoull(*value);
    if (length > kMaxRequestBody) return false;
  }
  // The client waits for this interim answer before sending the body, so it goes out before the
  // body is read.
  if (auto expect = request.header("Expect"); expect && ieq(*expect, "100-continue")) {
    if (!ssl_write_all(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
  }
  while (rest.size() < length) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    rest.append(chunk, static_cast<std::size_t>(n));
  }
  // Only `length` bytes belong to this request's body.
  rest.resize(length);
  request.body = std::move(rest);
  return true;
}

}  // namespace

// "/v1/x?a=1" gives "/v1/x"; a target without '?' is returned whole.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// The first header with the name wins, compared without case.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (ieq(key, name)) return value;
  }
  return std::nullopt;
}

Reply Reply::json(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::text(std::string body, std::string content_type, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

// For 404 the body is {"httpStatus":404,"message":"Not Found"}.
Reply Reply::error(int status) {
  return json(
      "{\"httpStatus\":" + std::to_string(status) + ",\"message\":\"" + reason(status) + "\"}",
      status);
}

Reply Reply::silence() {
  Reply reply;
  reply.never_answer = true;
  return reply;
}

// Port 0 binds a free port chosen by the system; `getsockname` reads back the real one into
// `port_`.
HttpsServer::HttpsServer(unsigned port) {
  Pkey key;
  Cert cert;
  make_certificate(key, cert);
  cert_pem_ = pem_of(cert.p);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) throw std::runtime_error("fake server: no TLS context");
  ctx_ = ctx;
  // The destructor does not run when the constructor throws, so this releases what was set up so
  // far before throwing.
  auto fail = [this](const char* what) {
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (!cert_file_.empty()) std::remove(cert_file_.c_str());
    throw std::runtime_error(what);
  };
  if (SSL_CTX_use_certificate(ctx, cert.p) != 1 || SSL_CTX_use_PrivateKey(ctx, key.p) != 1) {
    fail("fake server: cannot use the certificate");
  }
  cert_file_ = write_temp_pem(cert_pem_);

  // `SOCK_CLOEXEC` keeps the socket from leaking into processes the test starts.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("fake server: no socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only the loopback address is bound.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    fail("fake server: cannot bind the port");
  }
  if (::listen(listen_fd_, 64) != 0) fail("fake server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);

  // The pipe's read end is polled by the acceptor and by `wait_idle`; one byte written by `stop`
  // wakes them all.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("fake server: no pipe");
  wake_fd_ = pipe_fds[0];
  wake_write_fd_ = pipe_fds[1];

  // Started last, so the thread sees the socket, pipe and context already set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  if (!cert_file_.empty()) std::remove(cert_file_.c_str());
}

std::string HttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

// A later call for the same method and target replaces the earlier reply.
void HttpsServer::on(const std::string& method, const std::string& target, Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_[{method, target}] = std::move(reply);
}

void HttpsServer::clear_scripted() {
  std::lock_guard lock(mutex_);
  scripted_.clear();
}

void HttpsServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// True as soon as at least `count` requests are recorded; false when the timeout passes first.
bool HttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpsServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call finds the flag set and the acceptor already joined, and returns at once.
    if (stopping_ && !acceptor_.joinable()) return;
    stopping_ = true;
    // Shutting the sockets down makes connection threads blocked in `SSL_read` or `SSL_write`
    // return.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  if (wake_write_fd_ >= 0) {
    // The byte is never read, so the pipe stays readable and wakes every later poll too.
    [[maybe_unused]] const ssize_t n = ::write(wake_write_fd_, "x", 1);
  }
  changed_.notify_all();
  // The acceptor is joined before `reap(true)`, so no connection can be added while the rest are
  // joined.
  if (acceptor_.joinable()) acceptor_.join();
  reap(true);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (wake_write_fd_ >= 0) ::close(wake_write_fd_);
  wake_fd_ = wake_write_fd_ = -1;
}

// With `all` false, only connections whose thread has finished are joined; with `all` true, every
// one is. Joining happens after the lock is released.
void HttpsServer::reap(bool all) {
  std::vector<Connection> finished;
  {
    std::lock_guard lock(connections_mutex_);
    auto keep = std::partition(connections_.begin(), connections_.end(),
                               [all](const Connection& c) { return !all && !c.done->load(); });
    std::move(keep, connections_.end(), std::back_inserter(finished));
    connections_.erase(keep, connections_.end());
  }
  for (auto& c : finished) c.thread.join();
}

void HttpsServer::accept_loop() {
  // A client that goes away while we write must not kill the test process; connection
  // threads inherit this mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Blocks until a connection or the wake byte arrives; an interrupted poll is retried, and any
    // other error ends the loop.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe wins over a pending connection.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    {
      std::lock_guard lock(mutex_);
      // Checked under the same lock `stop` uses to shut sockets down, so every socket registered
      // here is one that `stop` will see.
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_fds_.push_back(fd);
    }
    // Joining finished threads on each accept keeps the list from growing over a long test.
    reap(false);
    // Shared with the thread and set after `serve` returns, so `reap` knows `join` will not block.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(connections_mutex_);
    connections_.push_back({std::thread([this, fd, done] {
                              serve(fd);
                              done->store(true);
                            }),
                            done});
  }
}

// Waits for the delay (or forever when none is given). False when the server stops or the
// client goes away first.
bool HttpsServer::wait_idle(int fd, std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const auto deadline =
      std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The deadline passed with nothing ready, so the full delay was served.
      if (left.count() <= 0) return true;
      wait_ms = static_cast<int>(left.count());
    }
    const int n = ::poll(fds, 2, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    return false;  // stopping, or the client sent more or hung up
  }
}

// The handler is copied and called without the lock held; an empty answer from it falls through to
// the scripted replies. The exact target is tried before the path, so a reply set for "/x" also
// answers "/x?y=1".
Reply HttpsServer::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) {
    if (auto reply = handler(request)) return *reply;
  }
  std::lock_guard lock(mutex_);
  if (auto it = scripted_.find({request.method, request.target}); it != scripted_.end()) {
    return it->second;
  }
  if (auto it = scripted_.find({request.method, request.path()}); it != scripted_.end()) {
    return it->second;
  }
  return Reply::error(404);
}

void HttpsServer::serve(int fd) {
  // One TLS session per connection; a failed handshake skips straight to cleanup.
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    // Each pass answers one request on a kept-alive connection.
    for (;;) {
      RecordedRequest request;
      if (!read_request(ssl, request)) break;
      // The answer is settled before the request shows as received: a test that sees the
      // request and then changes what the server answers knows the client got the old answer.
      const Reply reply = answer(request);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      changed_.notify_all();
      if (reply.never_answer) {
        // The connection is held without any answer until the server stops or the client acts,
        // then closed.
        wait_idle(fd, std::nullopt);
        break;
      }
      // When the client sends more or hangs up during the delay, the connection ends without a
      // reply.
      if (reply.delay.count() > 0 && !wait_idle(fd, reply.delay)) break;
      const auto connection = request.header("Connection");
      // Without a length the client can only find the body's end when the connection closes, so
      // `omit_length` always closes.
      const bool keep =
          keep_alive_ && !reply.omit_length && !(connection && ieq(*connection, "close"));
      std::string head =
          "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
      if (!reply.omit_length) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      }
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      head += keep ? "\r\n" : "Connection: close\r\n\r\n";
      const bool written =
          ssl_write_all(ssl, head) && (request.method == "HEAD" || ssl_write_all(ssl, reply.body));
      if (!keep || !written) {
        SSL_shutdown(ssl);
        break;
      }
    }
  }
  SSL_free(ssl);
  // Clears this thread's OpenSSL error queue so failures do not linger on it.
  ERR_clear_error();
  {
    std::lock_guard lock(mutex_);
    // The descriptor leaves the list before it is closed, so `stop` never shuts down a reused
    // descriptor number.
    std::erase(open_fds_, fd);
  }
  ::close(fd);
}

}  // namespace tolvenar::fakes
