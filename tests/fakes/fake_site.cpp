/*
 * Serves a fake site from one handler that every request reaches. Documents, POST answers and
 * per-path failures live in three maps under one mutex; the setters fill them and handle reads
 * them when requests arrive. handle answers a CORS preflight first, then any failure set for the
 * path, then a document or a POST answer chosen by method, and adds CORS headers to whatever it
 * returns.
 */
#include "fakes/fake_site.h"

#include "support/files.h"

namespace tolvenar::fakes {

std::string content_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".json", kJsonType},
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
  };
  // Only the last extension counts and the match is exact, so "a.tar.gz" looks up ".gz" and
  // "LOGO.PNG" falls back to application/octet-stream.
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

FakeSite::FakeSite(unsigned port) : server_(port) {
  // These answers exist from the start, so posts to these paths succeed before any test sets one.
  post_answers_["/api/history"] = R"({"available":true})";
  post_answers_["/api/games"] = R"({"ok":true})";
  // Every request goes to handle, which always returns a reply.
  server_.set_handler([this](const RecordedRequest& request) { return handle(request); });
}

void FakeSite::serve_game_data() {
  set_document("/data/app-status.json", R"({"livePatch":"25.1","pbeBuild":"25.2.1"})");
  set_document("/data/overlay.json",
               R"({"patch":"25.14","champions":[{"id":"Ezreal","name":"Ezreal"},)"
               R"({"id":"Yorick","name":"Yorick","skills":["Q","E","W"]}]})");
  set_document("/data/team-fit.json",
               R"({"champions":{"Yorick":[0.6,12],"Ezreal":[0.5,10],"Zoe":[0.45]},)"
               R"("ids":{"Yorick":83,"Ezreal":81,"Zoe":142}})");
  set_document("/data/augment-picks.json", R"({"champions":{}})");
  set_document("/data/damage-types.json", R"({"champions":{}})");
}

void FakeSite::set_document(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lock(mutex_);
  documents_[path] = {std::move(body), std::move(content_type)};
}

void FakeSite::remove_document(const std::string& path) {
  std::lock_guard lock(mutex_);
  documents_.erase(path);
}

void FakeSite::serve_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code forms make a missing or unreadable folder, or a failure partway through the
  // walk, end the loop quietly and keep whatever was already served.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    // generic_string gives forward slashes, so folder/img/a.png becomes the document "/img/a.png"
    // with type image/png; a file at an existing path replaces that document.
    const auto relative = std::filesystem::relative(it->path(), folder).generic_string();
    set_document("/" + relative, test_support::read_file(it->path()), content_type_for(it->path()));
  }
}

void FakeSite::set_post_answer(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  post_answers_[path] = std::move(body);
}

void FakeSite::fail_with_status(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  failures_[path] = Reply::error(status);
}

void FakeSite::fail_with_garbage(const std::string& path) {
  std::lock_guard lock(mutex_);
  failures_[path] = Reply::text("<html><body>Bad gateway, or so</body>", "text/html");
}

void FakeSite::fail_with_silence(const std::string& path) {
  std::lock_guard lock(mutex_);
  failures_[path] = Reply::silence();
}

void FakeSite::redirect(const std::string& path, int status, std::string location) {
  // A redirect is stored in failures_, so it outranks documents and clear_failure removes it; the
  // reply is built before the lock is taken.
  Reply reply = Reply::text("", "", status);
  reply.headers.emplace_back("Location", std::move(location));
  std::lock_guard lock(mutex_);
  failures_[path] = std::move(reply);
}

void FakeSite::clear_failure(const std::string& path) {
  std::lock_guard lock(mutex_);
  failures_.erase(path);
}

std::vector<RecordedRequest> FakeSite::posts(const std::string& path) const {
  std::vector<RecordedRequest> found;
  for (auto& request : server_.requests()) {
    // Filters the server's record by method and exact path, keeping its order.
    if (request.method == "POST" && request.path() == path) found.push_back(std::move(request));
  }
  return found;
}

std::optional<Reply> FakeSite::handle(const RecordedRequest& request) {
  const auto origin = request.header("Origin");
  // The requesting Origin is echoed back with Vary: Origin; a request without an Origin gets no
  // CORS headers at all.
  auto with_cors = [&origin](Reply reply) {
    if (origin) {
      reply.headers.emplace_back("Access-Control-Allow-Origin", *origin);
      reply.headers.emplace_back("Vary", "Origin");
    }
    return reply;
  };
  const std::string path = request.path();

  // The lock is held for the rest of the call, so a setter on another thread waits until this
  // reply is built.
  std::lock_guard lock(mutex_);
  // Preflights come before failures, so a failing path still passes CORS and the page sees the
  // failure on the real request. The headers that were asked for are allowed, or Content-Type when
  // none were asked for.
  if (request.method == "OPTIONS") {
    Reply reply = Reply::text("", "", 204);
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    reply.headers.emplace_back(
        "Access-Control-Allow-Headers",
        request.header("Access-Control-Request-Headers").value_or("Content-Type"));
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
    return with_cors(std::move(reply));
  }
  // A failure answers every method. It is copied, so the stored reply stays for the next request.
  if (auto it = failures_.find(path); it != failures_.end()) return with_cors(it->second);
  if (request.method == "GET" || request.method == "HEAD") {
    if (auto it = documents_.find(path); it != documents_.end()) {
      return with_cors(Reply::text(it->second.first, it->second.second));
    }
    return with_cors(Reply::error(404));
  }
  if (request.method == "POST") {
    if (auto it = post_answers_.find(path); it != post_answers_.end()) {
      return with_cors(Reply::json(it->second));
    }
    return with_cors(Reply::error(404));
  }
  // Methods other than OPTIONS, GET, HEAD and POST, such as PUT, get 405.
  return with_cors(Reply::error(405));
}

}  // namespace tolvenar::fakes
