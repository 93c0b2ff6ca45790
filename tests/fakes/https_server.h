// A small in-process HTTPS server for tests: binds 127.0.0.1 (a free port unless one is
// given), answers HTTP/1.1 with "Connection: close" (or keeps connections open when told
// to), one thread per connection, counts the connections it accepts, a fresh
// self-signed certificate (EC P-256, CN and SAN "localhost", SAN IP 127.0.0.1) written to a
// temporary PEM file that a test can trust. Answers are scripted per method and path, or
// computed by a handler; every request is recorded once its answer is settled (a change to the
// script made after a request shows as received applies to the next one). Stopping never waits
// on a client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvenar::fakes {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, as sent
  Headers headers;     // in the order received
  std::string body;

  std::string path() const;  // target without the query
  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  Headers headers;                     // extra headers
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool never_answer = false;           // read the request, then say nothing until stopped
  bool omit_length = false;  // no Content-Length: the body ends when the connection closes

  static Reply json(std::string body, int status = 200);
  static Reply text(std::string body, std::string content_type = "text/plain; charset=utf-8",
                    int status = 200);
  static Reply error(int status);  // a small JSON error body
  static Reply silence();
};

// Computes an answer for a request; none falls through to the scripted answers.
using Handler = std::function<std::optional<Reply>(const RecordedRequest&)>;

class HttpsServer {
 public:
  // Starts listening at once; throws std::runtime_error when it cannot.
  explicit HttpsServer(unsigned port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  unsigned port() const { return port_; }
  std::string origin() const;  // "https://127.0.0.1:<port>"
  const std::string& cert_file() const { return cert_file_; }
  const std::string& cert_pem() const { return cert_pem_; }

  // Scripted answer for a method and a target. A target with a query matches only that
  // exact target; one without matches the path whatever the query.
  void on(const std::string& method, const std::string& target, Reply reply);
  void clear_scripted();
  // Consulted before the scripted answers.
  void set_handler(Handler handler);

  // Keeps a connection open after an answer for the client's next request (HTTP/1.1
  // persistent connections), unless the answer has no length or the client asks to close.
  void set_keep_alive(bool on) { keep_alive_ = on; }
  // TCP connections accepted so far.
  std::size_t accepted_connections() const { return accepted_; }

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Blocks until at least `count` requests were received or the time is up.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Closes the listener and every open connection and joins their threads. Idempotent.
  void stop();

 private:
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void accept_loop();
  void serve(int fd);
  Reply answer(const RecordedRequest& request);
  bool wait_idle(int fd, std::optional<std::chrono::milliseconds> timeout);
  void reap(bool all);

  unsigned port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // readable once the server stops
  int wake_write_fd_ = -1;
  void* ctx_ = nullptr;  // SSL_CTX
  std::string cert_file_;
  std::string cert_pem_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::atomic<bool> keep_alive_{false};
  std::atomic<std::size_t> accepted_{0};
  std::vector<int> open_fds_;
  std::map<std::pair<std::string, std::string>, Reply> scripted_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;

  std::mutex connections_mutex_;
  std::vector<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace tolvenar::fakes
