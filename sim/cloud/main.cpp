// cloud-sim --listen 127.0.0.1:PORT [--db PATH] [--demo-password P]
//           [--org-created yyyy-mm-dd]
// Serves the simulated Tavrix service until interrupted. Without --db the
// data lives in a temporary file removed at exit. The demo password comes
// from --demo-password, else CLOUD_SIM_DEMO_PASSWORD, else is generated;
// it is printed with the listening address.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/cloud/cloud_sim.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: cloud-sim [--listen 127.0.0.1:PORT] [--db PATH] [--demo-password P] "
               "[--org-created yyyy-mm-dd]\n");
  return 2;
}

bool loopbackHost(const std::string& h) {
  return h == "localhost" || h.rfind("127.", 0) == 0 || h == "::1";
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
    else
      return usage();
  }
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return usage();
  std::string host = listen.substr(0, colon);
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  int port = std::atoi(listen.c_str() + colon + 1);
  if (!loopbackHost(host)) {
    // The admin endpoints change everything; they stay on this machine.
    std::fprintf(stderr, "cloud-sim: --listen must be a loopback address\n");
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
    std::fprintf(stderr, "cloud-sim: %s\n", sim.error().text().c_str());
    return 1;
  }
  auto url = (*sim)->start(host, port);
  if (!url) {
    std::fprintf(stderr, "cloud-sim: %s\n", url.error().text().c_str());
    return 1;
  }
  std::printf("cloud-sim listening on %s\n", url->c_str());
  std::printf("demo account: %s  password: %s\n", (*sim)->demoEmail().c_str(),
              (*sim)->demoPassword().c_str());
  std::printf("database: %s\n", opts.dbPath.c_str());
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
