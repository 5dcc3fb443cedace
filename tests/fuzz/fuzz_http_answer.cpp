// Answers of hostile servers for the HTTP client: the input is cut into received pieces (sizes
// from its first bytes) and fed to the answer reader, redirects included, with no network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/CHttpSocket.h"

namespace {

class FedSocket : public kadrell::CHttpSocket {
public:
    FedSocket(const uint8_t* data, std::size_t size) : CHttpSocket("127.0.0.1", 80), m_data(data), m_size(size) {}

    bool Pump() override { return false; }
    bool Receive(std::string& data) override {
        data.clear();
        if (m_offset >= m_size) {
            Close(); // the server hung up
            return false;
        }
        const std::size_t piece = 1 + m_data[m_offset] % 64;
        ++m_offset;
        const std::size_t take = piece < m_size - m_offset ? piece : m_size - m_offset;
        data.assign(reinterpret_cast<const char*>(m_data + m_offset), take);
        m_offset += take;
        return false;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FedSocket socket(data, size);
    socket.Request("/", std::nullopt);
    std::string body;
    int64_t length = 0;
    // Every call consumes a piece or ends the answer, so this many calls always finish.
    for (std::size_t call = 0; call <= size + 2; ++call) {
        bool complete = false;
        if (socket.ReceiveResponse(body, length, complete) || complete) break;
    }
    return 0;
}
