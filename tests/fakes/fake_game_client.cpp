/*
 * Runs a fake game client API on an HttpsServer. A handler installed in the constructor answers
 * 401 to any request whose Basic credentials are not "riot:" plus the password, and otherwise
 * gives no reply of its own, leaving the request to the answers scripted through set_json and
 * set_reply. The lockfile text and the command line both carry the server's port and the password.
 * Every lockfile written is remembered so that the destructor can delete it.
 */
#include "fakes/fake_game_client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tolvenar::fakes {

namespace {

// Decodes the credentials of an "Authorization: Basic ..." value; none when it is not one.
std::optional<std::string> basic_credentials(const std::string& value) {
  // A value shorter than the six characters of "basic " cannot hold the scheme; the scheme itself
  // is compared without regard to case.
  if (value.size() < 6) return std::nullopt;
  std::string scheme = value.substr(0, 6);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "basic ") return std::nullopt;
  const std::string encoded = value.substr(6);
  // The buffer holds 3 bytes per 4-character group, so 8 characters give 6 bytes; text that is
  // empty or not a whole number of groups is refused.
  if (encoded.empty() || encoded.size() % 4 != 0) return std::nullopt;
  std::string decoded(encoded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(encoded.data()),
                                static_cast<int>(encoded.size()));
  // A negative count means the text held characters that are not base64.
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (encoded.ends_with("==")) {
    // With 8 characters ending in "==", the block decodes to 6 bytes and 4 remain.
    size -= 2;
  } else if (encoded.ends_with("=")) {
    size -= 1;
  }
  decoded.resize(size);
  return decoded;
}

}  // namespace

FakeGameClient::FakeGameClient(std::string password, std::filesystem::path lockfile_folder,
                               unsigned port)
    : password_(std::move(password)), server_(port) {
  server_.set_handler([this](const RecordedRequest& request) -> std::optional<Reply> {
    const auto authorization = request.header("Authorization");
    const auto credentials =
        authorization ? basic_credentials(*authorization) : std::optional<std::string>();
    // A missing header, another scheme, undecodable text and a wrong user or password all get the
    // same 401 with a Basic challenge.
    if (!credentials || *credentials != "riot:" + password_) {
      Reply reply = Reply::error(401);
      reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"LeagueClient\"");
      return reply;
    }
    return std::nullopt;
  });
  if (!lockfile_folder.empty()) write_lockfile(lockfile_folder);
}

FakeGameClient::~FakeGameClient() {
  // The error_code overload of remove lets a lockfile that is already gone, or cannot be removed,
  // be skipped without throwing out of the destructor.
  server_.stop();
  std::error_code error;
  for (const auto& path : lockfiles_) std::filesystem::remove(path, error);
}

std::string FakeGameClient::lockfile_text() const {
  return "LeagueClient:" + std::to_string(::getpid()) + ":" + std::to_string(port()) + ":" +
         password_ + ":https";
}

std::filesystem::path FakeGameClient::write_lockfile(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto path = folder / "lockfile";
  // trunc replaces a lockfile left from an earlier write instead of appending to it; the text ends
  // without a newline.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << lockfile_text();
  // Only a lockfile nobody else may change is read, whatever the umask.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  // Writing to the same folder twice records the path twice, and the second removal then fails
  // quietly.
  lockfiles_.push_back(path);
  return path;
}

std::string FakeGameClient::command_line() const {
  // Only the port, the password and the pid vary; the executable path, the other port argument and
  // the locale are fixed text.
  return "\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" \"--riotclient-app-port=50000\" "
         "\"--app-port=" +
         std::to_string(port()) + "\" \"--remoting-auth-token=" + password_ +
         "\" \"--app-pid=" + std::to_string(::getpid()) + "\" \"--locale=en_GB\"";
}

void FakeGameClient::set_json(const std::string& target, std::string body) {
  server_.on("GET", target, Reply::json(std::move(body)));
}

void FakeGameClient::set_reply(const std::string& target, Reply reply, const std::string& method) {
  server_.on(method, target, std::move(reply));
}

}  // namespace tolvenar::fakes
