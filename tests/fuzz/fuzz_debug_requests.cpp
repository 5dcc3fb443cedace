// The debug server's request reader: any bytes, cut into receives at any points, must end in
// answers or a closed connection, never in a crash, a read past a buffer or unbounded memory.
#include <cstddef>
#include <cstdint>

#include "net/debug/CDebugActor.h"

namespace {

class NullTarget : public kadrell::IDebugTarget {
public:
    std::map<std::string, std::string> variables() override { return {{"a", "1"}, {"b", "x\\y\n"}}; }
    std::optional<std::string> variable(const std::string& name) override {
        if (name == "a") return std::string("1");
        return std::nullopt;
    }
    std::vector<TracePosition> trace() override { return {{"main.iet", 1}}; }
    PictureMemory pictureMemory() override { return {}; }
    void dumpGlyphCache(const std::string&) override {}
    bool readFile(const std::string& name, std::string& bytes) override {
        bytes = name; // no disk: the name the guard let through
        return name.find("..") == std::string::npos && name.find(':') == std::string::npos;
    }
    std::string runLua(const std::string& code, const std::string&) override { return code.substr(0, 16); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    NullTarget target;
    // The socket is never used: answers stay queued.
    kadrell::CDebugActor actor(-1, "127.0.0.1", target, "root");
    // The first byte picks the receive size, so requests are split everywhere.
    const size_t piece = 1 + data[0] % 64;
    for (size_t offset = 1; offset < size; offset += piece) {
        const size_t length = std::min(piece, size - offset);
        if (actor.OnReceive(reinterpret_cast<const char*>(data + offset), length)) break;
    }
    return 0;
}
