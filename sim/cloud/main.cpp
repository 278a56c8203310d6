// cloud-sim --listen 127.0.0.1:PORT [--db PATH] [--demo-password P]
//           [--org-created yyyy-mm-dd] [--upload-kbps N]
// Serves the simulated Tavrix service until interrupted. Without --db the
// data lives in a temporary file removed at exit. The demo password comes
// from --demo-password, else CLOUD_SIM_DEMO_PASSWORD, else is generated;
// it is printed with the listening address. --upload-kbps reads Day Book
// uploads at N kbit/s, as over a slow uplink.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "sim/cloud/cloud_sim.h"

namespace {

int usage() {
  fmt::print(stderr,
             "usage: cloud-sim [--listen 127.0.0.1:PORT] [--db PATH] [--demo-password P] "
             "[--org-created yyyy-mm-dd] [--upload-kbps N]\n");
  return 2;
}

bool loopbackHost(const std::string& h) {
  return h == "localhost" || h.starts_with("127.") || h == "::1";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrix::cloudsim;
  std::string listen = "127.0.0.1:8080";
  Options opts;
  if (const char* pw = std::getenv("CLOUD_SIM_DEMO_PASSWORD")) opts.demoPassword = pw;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--listen")
      listen = argv[++i];
    else if (a == "--db")
      opts.dbPath = argv[++i];
    else if (a == "--demo-password")
      opts.demoPassword = argv[++i];
    else if (a == "--org-created")
      opts.orgCreatedAt = argv[++i];
    else if (a == "--upload-kbps") {
      char* end = nullptr;
      opts.uploadKbps = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || opts.uploadKbps < 0) return usage();
    } else
      return usage();
  }
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return usage();
  std::string host = listen.substr(0, colon);
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  int port = std::atoi(listen.c_str() + colon + 1);
  if (!loopbackHost(host)) {
    // The admin endpoints change everything; they stay on this machine.
    fmt::print(stderr, "cloud-sim: --listen must be a loopback address\n");
    return 2;
  }

  std::string tempDB;
  if (opts.dbPath.empty()) {
    char tmpl[] = "/tmp/cloud-sim-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0) {
      std::perror("cloud-sim: temp db");
      return 1;
    }
    ::close(fd);
    opts.dbPath = tempDB = tmpl;
  }

  // Signals are taken by sigwait below, not by a handler.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  auto sim = CloudSim::create(opts);
  if (!sim) {
    fmt::print(stderr, "cloud-sim: {}\n", sim.error().text());
    return 1;
  }
  auto url = (*sim)->start(host, port);
  if (!url) {
    fmt::print(stderr, "cloud-sim: {}\n", url.error().text());
    return 1;
  }
  fmt::print("cloud-sim listening on {}\n", *url);
  fmt::print("demo account: {}  password: {}\n", (*sim)->demoEmail(), (*sim)->demoPassword());
  fmt::print("database: {}\n", opts.dbPath);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&sigs, &sig);
  (*sim)->stop();
  sim->reset();
  if (!tempDB.empty()) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(tempDB + suffix, ec);
  }
  return 0;
}
