// The game's Live Client Data service for tests: HTTPS with a self-signed certificate, no
// authentication, scripted documents under "/liveclientdata". The real service listens on
// port 2999; tests pass 0 for a free port.
#pragma once

#include <string>
#include <vector>

#include "fakes/https_server.h"

namespace tolvenar::fakes {

class FakeLiveClient {
 public:
  explicit FakeLiveClient(unsigned port = 2999);

  unsigned port() const { return server_.port(); }
  // "https://127.0.0.1:<port>/liveclientdata"
  std::string base_url() const { return server_.origin() + "/liveclientdata"; }
  const std::string& cert_file() const { return server_.cert_file(); }
  HttpsServer& server() { return server_; }

  // `path` is under "/liveclientdata" ("/allgamedata"); a path that already starts with
  // "/liveclientdata/" is taken as it is.
  void set_json(const std::string& path, std::string body);
  void set_reply(const std::string& path, Reply reply);
  void clear() { server_.clear_scripted(); }

  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  HttpsServer server_;
};

}  // namespace tolvenar::fakes
