// The game client's local API for tests: HTTPS with a self-signed certificate, HTTP Basic
// authentication "riot:<password>" on every request (401 otherwise), scripted answers per
// path, and a lockfile "LeagueClient:<pid>:<port>:<password>:https" like the real client's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/https_server.h"

namespace tolvenar::fakes {

class FakeGameClient {
 public:
  // Writes the lockfile into `lockfile_folder` when one is given.
  explicit FakeGameClient(std::string password, std::filesystem::path lockfile_folder = {},
                          unsigned port = 0);
  ~FakeGameClient();  // removes the lockfiles it wrote, as the real client does on exit
  FakeGameClient(const FakeGameClient&) = delete;
  FakeGameClient& operator=(const FakeGameClient&) = delete;

  unsigned port() const { return server_.port(); }
  const std::string& password() const { return password_; }
  std::string base_url() const { return server_.origin(); }  // "https://127.0.0.1:<port>"
  const std::string& cert_file() const { return server_.cert_file(); }
  HttpsServer& server() { return server_; }

  // "LeagueClient:<pid>:<port>:<password>:https", no line break.
  std::string lockfile_text() const;
  // Writes the lockfile text to folder/"lockfile" and returns that path.
  std::filesystem::path write_lockfile(const std::filesystem::path& folder);
  // The command line the client's UI process would show, with "--app-port=<port>" and
  // "--remoting-auth-token=<password>" among other arguments.
  std::string command_line() const;

  // Scripted answers to GET (or `method`) on a target; see HttpsServer::on.
  void set_json(const std::string& target, std::string body);
  void set_reply(const std::string& target, Reply reply, const std::string& method = "GET");
  void clear() { server_.clear_scripted(); }

  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  std::string password_;
  std::vector<std::filesystem::path> lockfiles_;
  HttpsServer server_;
};

}  // namespace tolvenar::fakes
