#pragma once
// A TCP client with an outgoing queue, driven by polling: Pump() resolves, connects and sends
// as far as it can without waiting, Receive() takes what has arrived. A secure socket runs TLS
// over the connection (CTlsSession), its handshake driven by Pump() like the connection.
// Every step that fails leaves a location code (which step) and the system's error number
// for the failure texts.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace kadrell {

class CResolver;
class CTlsContext;
class CTlsSession;

class CClientSocket {
public:
    enum State { Closed = 0, Connecting = 1, Connected = 2 };

    // Location codes of the failing step.
    enum Location : int {
        LocationResolve = 117,
        LocationSocket = 162,
        LocationConnect = 213,
        LocationSelect = 281,
        LocationSendTimeout = 299, // nothing could be sent for the time limit
        LocationAsyncConnect = 302,
        LocationSend = 330,
        LocationNotConnected = 371,
        LocationWouldBlock = 449,
        LocationReceive = 460,
        LocationReceiveTimeout = 470, // nothing arrived for the time limit
        // TLS, with OpenSSL's reason or the certificate check's result as the system error.
        LocationTlsSetup = 475,     // no session could be made (library, host name)
        LocationTlsHandshake = 480, // the handshake failed, was cut off or timed out
        LocationCertificate = 485,  // the certificate was refused
        LocationTlsRecord = 490,    // a record could not be read or written afterwards
    };

    CClientSocket(std::string host, uint16_t port, bool secure = false);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // True on failure. Returns at once in non-blocking mode, with bytes possibly still queued.
    // Virtual, like Receive, so the answer reader can be fed without a network.
    virtual bool Pump();
    // True on failure. `data` receives what arrived: empty when nothing did (the state says
    // whether the peer closed).
    virtual bool Receive(std::string& data);
    std::size_t PendingBytes() const;
    void Close();
    void SetNonBlocking();

    // How long the peer may stay silent (no connection, no byte accepted or received) before
    // the step fails. A server that never answers cannot hold a request for ever.
    void SetTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }

    int state() const { return m_state; }
    int errorLocation() const { return m_errorLocation; }
    int systemError() const { return m_systemError; }
    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    bool secure() const { return m_secure; }
    // After a failure of TLS (its locations above): the server and what went wrong, for the
    // log ("host:port: reason"); empty after any other failure.
    bool tlsFailed() const;
    std::string tlsFailureText() const;

protected:
    void queue(std::string bytes);
    // Points the socket at another server (a redirect): closes and forgets the addresses.
    void retarget(std::string host, uint16_t port, bool secure);
    void recordError(int location, int error) {
        m_errorLocation = location;
        m_systemError = error;
    }

private:
    bool fail(int location, int error); // records, closes, returns true
    bool failTls(int location);         // the same, from the session's failure
    // Advances the TLS handshake once the connection stands; true on failure, `established`
    // when the socket may carry data.
    bool secureConnection(bool& established);
    bool sendHead(std::size_t& sent); // true on failure; `sent` 0 when the socket is full
    bool openNextAddress();             // true on failure
    bool connectFailed(int location, int error);
    bool timedOut() const;
    void madeProgress() { m_lastProgress = std::chrono::steady_clock::now(); }

    std::string m_host;
    uint16_t m_port;
    bool m_secure;
    int m_errorLocation = 0;
    int m_systemError = 0;
    std::unique_ptr<CResolver> m_resolver;
    std::size_t m_nextAddress = 0; // of the resolved list, for the next connection attempt
    int m_socket = -1;
    std::shared_ptr<CTlsContext> m_tlsContext; // asked for with the name, for a secure socket
    std::unique_ptr<CTlsSession> m_tls;        // once connected
    std::string m_tlsFailureReason;
    int m_state = Closed;
    bool m_nonBlocking = false;
    std::deque<std::string> m_queue;
    std::size_t m_headSent = 0;
    std::size_t m_receiveCapacity = 4095;
    std::chrono::milliseconds m_timeout{30000};
    std::chrono::steady_clock::time_point m_lastProgress;
};

} // namespace kadrell
