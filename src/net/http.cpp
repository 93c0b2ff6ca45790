#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "net/loopback.h"

#ifndef TOLVENAR_SITE_ORIGIN
#define TOLVENAR_SITE_ORIGIN "https://tolvenar.app"
#endif

namespace tolvenar {

namespace {

constexpr std::size_t kMaxBody = 10 * 1024 * 1024;

std::atomic<std::chrono::milliseconds::rep> least_timeout_ms{0};

void ensure_curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
        std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (n > kMaxBody - body->size()) return 0;  // too long: abort the transfer
  body->append(data, n);
  return n;
}

std::mutex config_mutex;
SiteConfig& config_slot() {
  static SiteConfig config{TOLVENAR_SITE_ORIGIN, ""};
  return config;
}

}  // namespace

bool is_loopback_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return false;
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || raw == nullptr) {
    return false;
  }
  std::string host(raw);
  curl_free(raw);

  if (ieq(host, "localhost") || ieq(host, "localhost.")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    std::string inner = host.substr(1, host.size() - 2);
    if (auto zone = inner.find('%'); zone != std::string::npos) inner.resize(zone);
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&addr) && addr.s6_addr[12] == 127;
  }
  // inet_aton accepts every IPv4 spelling a URL host may use (127.1, 0x7f.0.0.1, 2130706433).
  in_addr addr{};
  if (host.find_first_not_of("0123456789abcdefABCDEFxX.") != std::string::npos) return false;
  if (inet_aton(host.c_str(), &addr) == 0) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

Agent build_site_agent() {
  Agent agent;
  agent.verify_tls = true;
  agent.timeout = std::chrono::milliseconds(30000);
  agent.proxy_from_env = true;
  agent.ca_file = site_config().ca_file;
  agent.max_redirects = 10;
  return agent;
}

Agent build_local_agent() {
  Agent agent;
  agent.verify_tls = false;
  agent.timeout = std::chrono::milliseconds(2000);
  agent.proxy_from_env = false;
  return agent;
}

Agent build_sharing_agent() {
  Agent agent;
  agent.verify_tls = false;
  agent.timeout = std::chrono::milliseconds(15000);
  agent.proxy_from_env = true;
  return agent;
}

std::chrono::milliseconds set_least_timeout(std::chrono::milliseconds least) {
  return std::chrono::milliseconds(least_timeout_ms.exchange(least.count()));
}

Request with_authorization(Request request, const std::string& value) {
  std::erase_if(request.headers, [](const auto& h) { return ieq(h.first, "Authorization"); });
  request.headers.emplace_back("Authorization", value);
  return request;
}

namespace {

// One exchange on a handle: the answer's status, body and, for a redirect, the address
// its Location names (resolved against the request's address).
struct Exchange {
  long status = 0;
  std::string body;
  std::optional<std::string> location;
};

std::optional<Exchange> exchange(CURL* h, const Agent& agent, const std::string& method,
                                 const std::string& url, const std::string& body_out,
                                 curl_slist* headers) {
  // Nothing of an earlier request (its headers, body, method or redirect rule) may carry
  // over; resetting keeps the handle's open connections.
  curl_easy_reset(h);
  Exchange result;
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  const long timeout_ms =
      static_cast<long>(std::max(agent.timeout.count(), least_timeout_ms.load()));
  ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, agent.verify_tls ? 1L : 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, agent.verify_tls ? 2L : 0L) == CURLE_OK;
  if (agent.verify_tls && !agent.ca_file.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, agent.ca_file.c_str()) == CURLE_OK;
  }
  if (!agent.proxy_from_env || is_loopback_url(url)) {
    // An empty proxy and "*" as the no-proxy list both override the environment.
    ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK;
  }
  // Redirects are never followed by curl itself: `send` decides on each one.
  ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody)) ==
                 CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body) == CURLE_OK;

  if (method == "GET" && body_out.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (method == "HEAD" && body_out.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else {
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(body_out.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_out.data()) == CURLE_OK;
    if (method != "POST") {
      ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    }
  }
  if (!ok) return std::nullopt;

  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status) != CURLE_OK) {
    return std::nullopt;
  }
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    result.location = location;
  }
  return result;
}

// Scheme, host and port of an address, the port filled in from the scheme; none when the
// address does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string origin;
  for (auto [part, flags] : {std::pair{CURLUPART_SCHEME, 0u}, std::pair{CURLUPART_HOST, 0u},
                             std::pair{CURLUPART_PORT, unsigned{CURLU_DEFAULT_PORT}}}) {
    char* raw = nullptr;
    if (curl_url_get(handle.get(), part, &raw, flags) != CURLUE_OK || raw == nullptr) {
      return std::nullopt;
    }
    std::string text(raw);
    curl_free(raw);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    origin += text + " ";
  }
  return origin;
}

bool carries_secret(const Request& request) {
  return request.secret ||
         std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
           return ieq(h.first, "Authorization") || ieq(h.first, "Cookie");
         });
}

// Each thread keeps one transfer handle per agent setting, so the connections (and TLS
// sessions) a loop opens to the game's services and to the site stay open between its
// requests. Every request resets its handle's options before and after the transfer, so
// nothing of one request (headers, body, method, redirect rule) reaches the next; only
// the open connections remain, and curl reuses one only for a request with the same
// certificate and proxy settings.
class HandleCache {
 public:
  HandleCache() = default;
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;
  ~HandleCache() {
    for (auto& [key, easy] : handles_) curl_easy_cleanup(easy);
  }

  CURL* handle_for(const Agent& agent) {
    Key key{agent.verify_tls, agent.timeout.count(), agent.proxy_from_env, agent.ca_file,
            agent.max_redirects};
    auto it = handles_.find(key);
    if (it != handles_.end()) return it->second;
    CURL* easy = curl_easy_init();
    if (easy != nullptr) handles_.emplace(std::move(key), easy);
    return easy;
  }

 private:
  using Key = std::tuple<bool, std::chrono::milliseconds::rep, bool, std::string, long>;
  std::map<Key, CURL*> handles_;
};

CURL* thread_handle(const Agent& agent) {
  thread_local HandleCache cache;
  return cache.handle_for(agent);
}

// Clears a handle's options when a request is done with it (the header list and the body
// it points at go away with the request).
struct ResetAfter {
  CURL* easy;
  ~ResetAfter() { curl_easy_reset(easy); }
};

}  // namespace

std::optional<std::string> send(const Agent& agent, const Request& request) {
  ensure_curl_ready();
  if (!is_token(request.method)) return std::nullopt;

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return std::nullopt;
    // "Name;" is curl's way of sending a header with an empty value.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
  }
  // No "Expect: 100-continue" round trip before a body.
  if (!add_header("Expect:")) return std::nullopt;

  CURL* easy = thread_handle(agent);
  if (easy == nullptr) return std::nullopt;
  const ResetAfter reset{easy};

  const bool secret = carries_secret(request);
  const std::optional<std::string> origin = origin_of(request.url);
  std::string method = request.method;
  std::string url = request.url;
  std::string body = request.body;
  for (long redirects = 0;; ++redirects) {
    auto answer = exchange(easy, agent, method, url, body, headers.get());
    if (!answer || answer->status >= 400) return std::nullopt;
    if (answer->status < 300) return std::move(answer->body);
    // A redirect. A secret goes to the address it was meant for and nowhere else.
    if (secret) return std::nullopt;
    if (agent.max_redirects == 0 || !answer->location) return std::move(answer->body);
    if (redirects >= agent.max_redirects) return std::nullopt;
    const std::string& next = *answer->location;
    if (!origin || origin_of(next) != origin || !origin->starts_with("https ")) {
      return std::nullopt;
    }
    // As browsers do: 303 asks for a GET, and so do 301 and 302 after a POST; 307 and 308
    // repeat the request as it was.
    if ((answer->status == 303 && method != "HEAD") ||
        ((answer->status == 301 || answer->status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
    }
    url = next;
  }
}

std::optional<Json> send_json(const Agent& agent, const Request& request) {
  auto body = send(agent, request);
  if (!body) return std::nullopt;
  return parse_json(*body);
}

SiteConfig site_config() {
  std::lock_guard lock(config_mutex);
  return config_slot();
}

void set_site_config(SiteConfig config) {
  std::lock_guard lock(config_mutex);
  config_slot() = std::move(config);
}

std::string site_origin() { return site_config().origin; }

std::optional<Json> get_site_json(const std::string& path) {
  Request request;
  request.url = site_origin() + path;
  return send_json(build_site_agent(), request);
}

GameClient make_game_client(unsigned port, const std::string& password, Agent agent) {
  GameClient client;
  client.base_url = "https://127.0.0.1:" + std::to_string(port);
  client.authorization = basic_authorization(password);
  client.agent = std::move(agent);
  return client;
}

std::string basic_authorization(const std::string& password) {
  std::string plain = "riot:" + password;
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size()));
  OPENSSL_cleanse(plain.data(), plain.size());
  encoded.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  std::string value = "Basic " + encoded;
  OPENSSL_cleanse(encoded.data(), encoded.size());
  return value;
}

std::optional<Json> get_client_json(const GameClient& client, const std::string& path) {
  // The client's port may have been taken over since the client was found (it ended and
  // another local user listens there now): its password goes only to a listener of this
  // user, checked at every request.
  if (!local_service_is_ours(client.base_url)) return std::nullopt;
  Request request;
  request.url = client.base_url + path;
  return send_json(client.agent, with_authorization(std::move(request), client.authorization));
}

}  // namespace tolvenar
