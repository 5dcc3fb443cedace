#pragma once
// The engine log: lines are written only while debug mode is on and the line's level does
// not exceed the debug level. Where they go (console, file, debugger link) is the sink's job.
#include <functional>
#include <string>
#include <string_view>

namespace kadrell {

class CLog {
public:
    using Sink = std::function<void(std::string_view line)>;

    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setDebugMode(int mode) { m_debugMode = mode; }
    void setDebugLevel(int level) { m_debugLevel = level; }
    int debugMode() const { return m_debugMode; }
    int debugLevel() const { return m_debugLevel; }

    bool enabled(int level) const { return m_debugMode != 0 && level <= m_debugLevel && m_sink; }
    void write(int level, std::string_view line) const {
        if (enabled(level)) m_sink(line);
    }

private:
    Sink m_sink;
    int m_debugMode = 0;
    int m_debugLevel = 0;
};

} // namespace kadrell
