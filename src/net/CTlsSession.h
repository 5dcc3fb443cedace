#pragma once
// TLS for a client socket: OpenSSL over an already connected, non-blocking descriptor, so the
// frame loop drives it by polling like plain TCP. The server's certificate must chain to a
// trusted authority and name the host (or IP address) that was asked for; nothing turns that
// off. Trust is OpenSSL's default: the system's file and folder of authorities, the file named
// by SSL_CERT_FILE and the folder named by SSL_CERT_DIR taking their places when set.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace kadrell {

// What every session shares: the protocol settings and the trusted authorities. Reading the
// system's authorities takes several frames' time, so a context is made on a thread of its
// own, asked for as a connection starts, and sessions begin once it is ready.
class CTlsContext {
public:
    // The context for the trust settings of the environment now: made at the first call, and
    // again whenever SSL_CERT_FILE or SSL_CERT_DIR have changed.
    static std::shared_ptr<CTlsContext> forEnvironment();
    CTlsContext() = default;
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    bool ready() const { return m_ready.load(std::memory_order_acquire); }

private:
    friend class CTlsSession;
    void make();

    ssl_ctx_st* m_context = nullptr; // once ready; null when none could be made
    std::string m_failure;           // then, why
    std::atomic<bool> m_ready{false};
};

class CTlsSession {
public:
    enum Result { Done, Again, Failed };

    // Why the last step Failed.
    struct Failure {
        enum Kind {
            System,      // a system call failed: `code` is errno
            Protocol,    // the peer broke the protocol or hung up mid-handshake: `code` is OpenSSL's reason
            Certificate, // the certificate was refused: `code` is the X509_V_ERR_ verification result
        };
        Kind kind = System;
        int code = 0;
        std::string reason; // for people, in English
    };

    // A client session on `socket` for `host` (a name or an IP address literal), with a ready
    // context. Null when none can be made, with `failure` saying why.
    static std::unique_ptr<CTlsSession> Start(const CTlsContext& context, int socket, const std::string& host,
                                              Failure& failure);
    ~CTlsSession();
    CTlsSession(const CTlsSession&) = delete;
    CTlsSession& operator=(const CTlsSession&) = delete;

    // Each step returns Again when the socket must become ready first; it is then called again.
    Result Handshake();
    bool established() const { return m_established; }
    // Sends from `data`, setting how many bytes went out. After Again the same bytes are
    // offered again.
    Result Write(const char* data, std::size_t length, std::size_t& written);
    // Takes what has arrived, up to `capacity` bytes. `closed` tells, with nothing read, that
    // the peer has ended the session.
    Result Read(char* data, std::size_t capacity, std::size_t& read, bool& closed);
    // Tells the peer the session ends, if it can be done without waiting.
    void Shutdown();

    const Failure& failure() const { return m_failure; }

private:
    explicit CTlsSession(ssl_st* ssl) : m_ssl(ssl) {}
    // Sorts out a step that did not succeed: Again, or Failed with m_failure set.
    Result settle(int result, const char* during);

    ssl_st* m_ssl;
    bool m_established = false;
    bool m_broken = false;       // a fatal error: no further step, no shutdown
    bool m_failurePending = false; // met after bytes that Read has already returned
    Failure m_failure;
};

} // namespace kadrell
