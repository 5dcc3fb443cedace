#pragma once
// Drives a debug server from a test: the server is polled on the test's own thread while a
// real client (curl, or a raw socket for requests no client would send) talks to it.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/debug/CServerSocket.h"

namespace kadrell::test {

// A port nobody listens on at the moment, within the debug tag's range (1024-49151), which
// the kernel's own choice of a free port may lie beyond.
inline uint16_t freePort() {
    static std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(20000 + random() % (49151 - 20000));
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) return port;
    }
    return 0;
}

struct HttpAnswer {
    std::string status; // the status line's text after "HTTP/1.1 "
    std::string headers;
    std::string body;
    bool ok = false; // a whole answer came back
};

// Splits the output of `curl -i` (or raw bytes of one answer).
inline HttpAnswer parseAnswer(const std::string& raw) {
    HttpAnswer answer;
    const std::size_t lineEnd = raw.find("\r\n");
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || lineEnd == std::string::npos || headEnd == std::string::npos) return answer;
    answer.status = raw.substr(9, lineEnd - 9);
    answer.headers = raw.substr(lineEnd + 2, headEnd - lineEnd);
    answer.body = raw.substr(headEnd + 4);
    answer.ok = true;
    return answer;
}

// Runs curl with `arguments`, calling `poll` until curl ends; answers its standard output.
inline std::string runCurl(const std::function<void()>& poll, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"curl", "-s", "-i", "--path-as-is", "--max-time", "10"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp("curl", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string output;
    char buffer[65536];
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        poll();
        ssize_t got;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
        if (::waitpid(child, &status, WNOHANG) == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    return output;
}

inline std::string runCurl(CServerSocket& server, const std::vector<std::string>& arguments) {
    return runCurl([&server] { server.Poll(); }, arguments);
}

inline HttpAnswer curlGet(CServerSocket& server, const std::string& path) {
    return parseAnswer(runCurl(server, {"http://127.0.0.1:" + std::to_string(server.port()) + path}));
}

// A raw connection to the server on 127.0.0.1.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~RawClient() { ::close(m_socket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends everything, polling the server while the socket is full.
    void send(CServerSocket& server, const std::string& bytes) {
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            server.Poll();
            const ssize_t n = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN) break;
        }
        server.Poll();
    }
    // Polls the server for `time` or until the server closes the connection, gathering what
    // it sends.
    std::string receive(CServerSocket& server, std::chrono::milliseconds time = std::chrono::milliseconds(300)) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline && !m_closed) {
            server.Poll();
            const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n > 0) m_received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_closed = true;
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return m_received;
    }
    bool closedByServer() const { return m_closed; }

private:
    int m_socket = -1;
    std::string m_received;
    bool m_closed = false;
};

} // namespace kadrell::test
