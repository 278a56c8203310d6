// An in-process HTTP server on a loopback port for tests of HTTP clients.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavrix::net {

class TestServer {
 public:
  TestServer() = default;
  ~TestServer() { stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& server() { return svr_; }

  // Binds 127.0.0.1 on a free port and serves on a thread; returns the base
  // URL without a trailing slash.
  std::string start() {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return url();
  }
  void stop() {
    if (thread_.joinable()) {
      svr_.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavrix::net
