/*
 * Sends one HTTP/1.1 request over a new TCP connection to the loopback address and reads back one
 * answer. The request carries Host and Connection: close, the token header when a token is given,
 * and a Content-Length only for POST; the body follows the blank line. The answer is read up to
 * the length its Content-Length gives, within five-second send and receive timeouts and a 64 MiB
 * cap, and is then split into status text and body. Each failure comes back as a DebugAnswer with
 * ok false and the reason in its body.
 */
#include "DebugClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/debug/DebugAccess.h"

namespace kadrell {

namespace {

constexpr std::size_t kMaxAnswer = 64 * 1024 * 1024;

// A failed answer: ok stays false and the body carries the reason.
DebugAnswer failure(const std::string& what) {
    DebugAnswer answer;
    answer.body = what;
    return answer;
}

} // namespace

DebugAnswer askDebugServer(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                           const std::string& token) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return failure(std::string("no socket: ") + std::strerror(errno));
    // A send or recv that stays blocked for five seconds fails, which ends the send or read loop
    // below.
    timeval timeout{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is read before close, which could change it.
        const std::string error = std::strerror(errno);
        ::close(socket);
        return failure("cannot reach the game's debug server on port " + std::to_string(port) + ": " + error);
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    if (!token.empty()) request += std::string(DebugAccess::kTokenHeader) + ": " + token + "\r\n";
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // send may take only part of the request, so it is repeated from the first unsent byte.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(socket);
            return failure("the request could not be sent");
        }
        sent += static_cast<std::size_t>(n);
    }

    // The server keeps the connection open: the answer ends where its Content-Length says.
    std::string raw;
    std::size_t needed = std::string::npos;
    char buffer[65536];
    while (raw.size() < needed && raw.size() < kMaxAnswer) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
        const std::size_t headEnd = raw.find("\r\n\r\n");
        // The length is parsed only once, as soon as the blank line that ends the head has
        // arrived.
        if (needed == std::string::npos && headEnd != std::string::npos) {
            const std::size_t length = raw.find("Content-Length: ");
            // An answer with no Content-Length in its head stops the reading; needed stays npos,
            // so the check below reports it as not whole.
            if (length == std::string::npos || length > headEnd) break;
            // Example: a head whose blank line starts at index 100 with Content-Length 12 gives
            // needed 100 + 4 + 12 = 116.
            needed = headEnd + 4 + std::strtoull(raw.c_str() + length + 16, nullptr, 10);
        }
    }
    ::close(socket);
    const std::size_t lineEnd = raw.find("\r\n");
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos || raw.size() < needed)
        return failure("no whole answer came back");
    DebugAnswer answer;
    answer.ok = true;
    // The status is everything after "HTTP/1.1 " on the first line, such as "200 OK", so callers
    // test its prefix.
    answer.status = raw.substr(9, lineEnd - 9);
    // Bytes received past the announced length are dropped.
    answer.body = raw.substr(headEnd + 4, needed - headEnd - 4);
    return answer;
}

} // namespace kadrell
