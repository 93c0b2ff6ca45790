// The maker's site for tests: serves documents by path, records POSTs, can be told to
// fail a path with an error status, garbage (a body that is not JSON) or silence (read the
// request and never answer), and answers CORS requests so pages can fetch from it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/https_server.h"

namespace tolvenar::fakes {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

// The content type the fakes use for a file name's extension.
std::string content_type_for(const std::filesystem::path& file);

class FakeSite {
 public:
  explicit FakeSite(unsigned port = 0);

  unsigned port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }  // "https://127.0.0.1:<port>"
  const std::string& cert_file() const { return server_.cert_file(); }
  HttpsServer& server() { return server_; }

  // A document answered to GET (and HEAD) on that path, whatever the query.
  void set_document(const std::string& path, std::string body,
                    std::string content_type = kJsonType);
  void remove_document(const std::string& path);
  // Every file under `folder` becomes the document at "/" + its relative path.
  void serve_folder(const std::filesystem::path& folder);
  // The site's data documents for a game of Ezreal or Yorick: the patch status, their
  // builds, the team fit, and no augment picks or damage types.
  void serve_game_data();

  // The body answered to a POST on that path with status 200. Defaults:
  // "/api/history" -> {"available":true}, "/api/games" -> {"ok":true}.
  void set_post_answer(const std::string& path, std::string body);

  // Failure modes for a path, any method; they win over documents and answers.
  void fail_with_status(const std::string& path, int status);
  void fail_with_garbage(const std::string& path);
  void fail_with_silence(const std::string& path);
  // Answers every request on that path with a redirect (301, 302, 303, 307, 308) to
  // `location`; cleared like a failure.
  void redirect(const std::string& path, int status, std::string location);
  void clear_failure(const std::string& path);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // The POSTs received on that path, in order.
  std::vector<RecordedRequest> posts(const std::string& path) const;

 private:
  std::optional<Reply> handle(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> documents_;  // body, type
  std::map<std::string, std::string> post_answers_;
  std::map<std::string, Reply> failures_;
  HttpsServer server_;  // last: stopped before the maps go away
};

}  // namespace tolvenar::fakes
