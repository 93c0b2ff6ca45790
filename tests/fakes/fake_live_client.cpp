/*
 * Wraps an HttpsServer and scripts GET answers, placing each short path under "/liveclientdata".
 */
#include "fakes/fake_live_client.h"

namespace tolvenar::fakes {

namespace {

std::string full_path(const std::string& path) {
  // "/allgamedata" becomes "/liveclientdata/allgamedata"; "/liveclientdata" alone, lacking the
  // trailing slash, gains the prefix again.
  return path.starts_with("/liveclientdata/") ? path : "/liveclientdata" + path;
}

}  // namespace

FakeLiveClient::FakeLiveClient(unsigned port) : server_(port) {}

void FakeLiveClient::set_json(const std::string& path, std::string body) {
  server_.on("GET", full_path(path), Reply::json(std::move(body)));
}

void FakeLiveClient::set_reply(const std::string& path, Reply reply) {
  server_.on("GET", full_path(path), std::move(reply));
}

}  // namespace tolvenar::fakes
