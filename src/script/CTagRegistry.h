#pragma once
// Tag name → handler. Every name is registered once, in a fixed order, when the engine is
// made; subsystems bind their handlers to the names afterwards.
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kadrell {

class CScriptBlock;

class CTagRegistry {
public:
    using Handler = std::function<void(CScriptBlock& block, bool quiet)>;

    // Adds a name; registering a name twice is a programming error.
    void add(const std::string& name, Handler handler) {
        if (!m_handlers.emplace(name, std::move(handler)).second)
            throw std::logic_error("tag registered twice: " + name);
        m_order.push_back(name);
    }
    // Replaces the handler of a registered name.
    void bind(const std::string& name, Handler handler) {
        auto it = m_handlers.find(name);
        if (it == m_handlers.end()) throw std::logic_error("binding an unknown tag: " + name);
        it->second = std::move(handler);
    }
    const Handler* find(const std::string& name) const {
        auto it = m_handlers.find(name);
        return it == m_handlers.end() ? nullptr : &it->second;
    }
    const std::vector<std::string>& names() const { return m_order; }

private:
    std::unordered_map<std::string, Handler> m_handlers;
    std::vector<std::string> m_order;
};

} // namespace kadrell
