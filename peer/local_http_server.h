#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1, on a port the system picks, for URL-check tests and the
// demo. Paths:
// /ok 200, /missing 404, /auth 401 with a challenge, /moved 302 to /missing, /hang accepts and
// never answers. It never talks to any other address.
class LocalHttpServer {
 public:
  LocalHttpServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    port_ = BindLoopback(listener_);
    listen(listener_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    for (SOCKET s : held_) closesocket(s);
    WSACleanup();
  }
  std::u16string Url(const std::string& path) const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    return std::u16string(url.begin(), url.end());
  }
  // A loopback port with nobody listening.
  static unsigned short ClosedPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const unsigned short port = BindLoopback(s);
    closesocket(s);
    return port;
  }

  // Binds to 127.0.0.1 on a port the system picks, and returns that port.
  static unsigned short BindLoopback(SOCKET s) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      // A client that connects and never completes its request must not hold this thread, and
      // with it the destructor's join, for ever.
      const DWORD receiveTimeoutMs = 5000;
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeoutMs),
                 sizeof receiveTimeoutMs);
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, n);
      }
      if (request.size() < 5) {  // a client that went before sending a request line
        closesocket(client);
        continue;
      }
      const std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string response;
      if (path == "/ok") {
        response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      } else if (path == "/auth") {
        response =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
      } else if (path == "/moved") {
        response = "HTTP/1.1 302 Found\r\nLocation: /missing\r\nContent-Length: 0\r\n"
                   "Connection: close\r\n\r\n";
      } else if (path == "/hang") {
        held_.push_back(client);  // accepted, never answered
        continue;
      } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      }
      send(client, response.data(), static_cast<int>(response.size()), 0);
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<SOCKET> held_;
};
