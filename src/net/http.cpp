#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "net/loopback.h"

#ifndef TOLVENAR_SITE_ORIGIN
#define TOLVENAR_SITE_ORIGIN "https://tolvenar.app"
#endif

namespace tolvenar {

namespace {

constexpr std::size_t kMaxBody = 10 * 1024 * 1024;

void ensure_curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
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

Request with_authorization(Request request, const std::string& value) {
  std::erase_if(request.headers, [](const auto& h) { return ieq(h.first, "Authorization"); });
  request.headers.emplace_back("Authorization", value);
  return request;
}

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

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  CURL* h = easy.get();
  std::string body;

  bool ok = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(agent.timeout.count())) ==
                 CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, agent.verify_tls ? 1L : 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, agent.verify_tls ? 2L : 0L) == CURLE_OK;
  if (agent.verify_tls && !agent.ca_file.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, agent.ca_file.c_str()) == CURLE_OK;
  }
  if (!agent.proxy_from_env || is_loopback_url(request.url)) {
    // An empty proxy and "*" as the no-proxy list both override the environment.
    ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK;
  }
  if (agent.max_redirects > 0) {
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, agent.max_redirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody)) ==
                 CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;

  if (request.method == "GET" && request.body.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (request.method == "HEAD" && request.body.empty()) {
    ok = ok && curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
  } else {
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    if (request.method != "POST") {
      ok = ok && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    }
  }
  if (!ok) return std::nullopt;

  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return std::nullopt;
  if (status >= 400) return std::nullopt;
  return body;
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
  Request request;
  request.url = client.base_url + path;
  return send_json(client.agent, with_authorization(std::move(request), client.authorization));
}

}  // namespace tolvenar
