#include "net/CTlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace kadrell {

namespace {

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// OpenSSL's own socket reader writes with write(), which raises SIGPIPE when the server has
// gone: sending through send(MSG_NOSIGNAL) keeps a vanished peer from ending the game.
int socketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

int socketWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && wouldBlock(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int socketRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t received = ::recv(socketOf(bio), data, static_cast<std::size_t>(length), 0);
    if (received < 0 && wouldBlock(errno)) BIO_set_retry_read(bio);
    if (received == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(received);
}

// OpenSSL asks whether a read of nothing was the end of the stream: that is how it tells a
// server that hung up from a broken one.
long socketControl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default: return 0;
    }
}

const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kadrell socket");
        if (made) {
            BIO_meth_set_write(made, socketWrite);
            BIO_meth_set_read(made, socketRead);
            BIO_meth_set_ctrl(made, socketControl);
        }
        return made;
    }();
    return method;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(1, '=') + value : std::string();
}

std::string lastErrorText(const char* fallback) {
    const unsigned long error = ERR_peek_last_error();
    const char* text = error ? ERR_reason_error_string(error) : nullptr;
    return text ? text : fallback;
}

bool isAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Asks that the certificate name `host`: an address literal must be among its IP addresses,
// a name among its DNS names (and goes out as the server name, so shared hosts pick the
// right certificate).
bool expectHost(SSL* ssl, const std::string& host) {
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    if (isAddressLiteral(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

} // namespace

std::shared_ptr<CTlsContext> CTlsContext::forEnvironment() {
    static std::mutex mutex;
    static std::shared_ptr<CTlsContext> cached;
    static std::string cachedTrust;
    const std::string trust = environmentValue("SSL_CERT_FILE") + '\n' + environmentValue("SSL_CERT_DIR");
    const std::lock_guard lock(mutex);
    if (cached && trust == cachedTrust) return cached;
    // A replaced context lives on in the sockets that hold it, and in sessions' references.
    auto context = std::make_shared<CTlsContext>();
    try {
        std::thread([context] { context->make(); }).detach();
    } catch (const std::system_error&) {
        context->make(); // no thread to be had: better a wait than no https
    }
    cached = context;
    cachedTrust = trust;
    return context;
}

void CTlsContext::make() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        // Many servers hang up without a closing alert. An answer cut short is still caught:
        // the reader wants every byte its length or its chunks announce.
        SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_set_default_verify_paths(context) != 1) {
            SSL_CTX_free(context);
            context = nullptr;
        }
    }
    // OpenSSL's error queue belongs to this thread: the reason is taken here.
    if (!context) m_failure = "TLS cannot be set up: " + lastErrorText("out of memory");
    ERR_clear_error();
    m_context = context;
    m_ready.store(true, std::memory_order_release);
}

CTlsContext::~CTlsContext() { SSL_CTX_free(m_context); }

std::unique_ptr<CTlsSession> CTlsSession::Start(const CTlsContext& context, int socket, const std::string& host,
                                               Failure& failure) {
    if (!context.m_context) {
        failure = {Failure::Protocol, 0, context.m_failure};
        return nullptr;
    }
    ERR_clear_error();
    SSL* ssl = socketMethod() ? SSL_new(context.m_context) : nullptr;
    BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        if (ssl) SSL_free(ssl);
        failure = {Failure::Protocol, static_cast<int>(ERR_GET_REASON(ERR_peek_last_error())),
                   "TLS cannot be set up: " + lastErrorText("out of memory")};
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    SSL_set_connect_state(ssl);
    std::unique_ptr<CTlsSession> session(new CTlsSession(ssl));
    if (!expectHost(ssl, host)) {
        failure = {Failure::Protocol, 0, "the host name \"" + host + "\" cannot be checked against a certificate"};
        return nullptr;
    }
    return session;
}

CTlsSession::~CTlsSession() { SSL_free(m_ssl); }

CTlsSession::Result CTlsSession::Handshake() {
    if (m_established) return Done;
    if (m_broken) return Failed;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_connect(m_ssl);
    if (result == 1) {
        m_established = true;
        return Done;
    }
    return settle(result, "the handshake");
}

CTlsSession::Result CTlsSession::Write(const char* data, std::size_t length, std::size_t& written) {
    written = 0;
    if (m_broken) return Failed;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write_ex(m_ssl, data, length, &written);
    return result == 1 ? Done : settle(result, "sending");
}

CTlsSession::Result CTlsSession::Read(char* data, std::size_t capacity, std::size_t& read, bool& closed) {
    read = 0;
    closed = false;
    if (m_failurePending) m_broken = true;
    if (m_broken) return Failed;
    // One call of OpenSSL gives at most one record (16 KiB): take every record that has come,
    // as a plain receive would, so a fast download is not held to one record a frame.
    while (read < capacity) {
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        const int result = SSL_read_ex(m_ssl, data + read, capacity - read, &got);
        if (result == 1) {
            read += got;
            continue;
        }
        if (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN) {
            // After bytes, the end is told by the next call: OpenSSL keeps answering it.
            closed = read == 0;
            return Done;
        }
        const Result settled = settle(result, "receiving");
        if (settled == Failed && read > 0) {
            // Hand over what came before the failure; the failure is the next call's.
            m_broken = false;
            m_failurePending = true;
            return Done;
        }
        return settled == Again ? Done : Failed;
    }
    return Done;
}

void CTlsSession::Shutdown() {
    if (!m_established || m_broken) return;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

CTlsSession::Result CTlsSession::settle(int result, const char* during) {
    const int systemError = errno;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return Again;
    case SSL_ERROR_SYSCALL:
        if (ERR_peek_error() == 0 && systemError != 0) {
            m_failure = {Failure::System, systemError, std::string(during) + ": " + std::strerror(systemError)};
            break;
        }
        [[fallthrough]];
    case SSL_ERROR_SSL: {
        const long verified = SSL_get_verify_result(m_ssl);
        const unsigned long error = ERR_peek_last_error();
        if (!m_established && verified != X509_V_OK) {
            m_failure = {Failure::Certificate, static_cast<int>(verified),
                         std::string("certificate refused: ") + X509_verify_cert_error_string(verified)};
        } else if (error == 0 || ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            m_failure = {Failure::Protocol, 0, std::string(during) + ": the server closed the connection"};
        } else {
            m_failure = {Failure::Protocol, static_cast<int>(ERR_GET_REASON(error)),
                         std::string(during) + " failed: " + lastErrorText("protocol error")};
        }
        break;
    }
    default: // the end of the stream, as the hang-up of a server counts
        m_failure = {Failure::Protocol, 0, std::string(during) + ": the server closed the connection"};
        break;
    }
    m_broken = true;
    ERR_clear_error();
    return Failed;
}

} // namespace kadrell
