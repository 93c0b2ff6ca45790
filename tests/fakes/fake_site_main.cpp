// tolvenar-fake-site: the fake site as a process, for end-to-end runs.
//   tolvenar-fake-site [--port N] [--dir FOLDER]
// Serves FOLDER's files (or a few built-in data documents) over HTTPS on 127.0.0.1,
// prints "port=<n>", "origin=<url>" and "cert=<pem file>" lines, and runs until SIGINT or
// SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fakes/fake_site.h"

int main(int argc, char** argv) {
  unsigned port = 0;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--dir" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tolvenar-fake-site [--port N] [--dir FOLDER]\n");
      return 2;
    }
  }

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    tolvenar::fakes::FakeSite site(port);
    if (folder.empty()) {
      site.set_document("/data/app-status.json", R"({"livePatch":"25.1","pbeBuild":"25.2.1"})");
      site.set_document(
          "/data/team-fit.json",
          R"({"champions":{"Ahri":[0.52],"Garen":[0.49]},"ids":{"Ahri":103,"Garen":86}})");
      site.set_document("/data/overlay.json", R"({"patch":"25.1","champions":[]})");
      site.set_document("/index.html", "<!doctype html><title>Tolvenar</title><p>Fake site</p>",
                        "text/html; charset=utf-8");
    } else {
      site.serve_folder(folder);
    }
    std::printf("port=%u\norigin=%s\ncert=%s\n", site.port(), site.origin().c_str(),
                site.cert_file().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tolvenar-fake-site: %s\n", error.what());
    return 1;
  }
  return 0;
}
