#pragma once
// What the tween tags keep beside the stage: message layers as tween targets ("~name") with
// the ids of the tweens started on each, and the sequence an open tweenset collects. The text
// tags supply the message-layer lookup; without one no name is a message layer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "graphics/IDisplayObject.h"
#include "tween/CTweenQueue.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {

class CStageTweens {
  public:
    using MessageLookup = std::function<std::shared_ptr<IDisplayObject>(std::string_view name)>;
    using MessageRename = std::function<void(const std::string& from, const std::string& to)>;

    void setMessageLookup(MessageLookup lookup) { m_lookup = std::move(lookup); }
    // What else follows a message layer whose tree path changed (the registry entry).
    void setMessageRename(MessageRename rename) { m_rename = std::move(rename); }
    std::shared_ptr<IDisplayObject> findMessageLayer(std::string_view name) const {
        return m_lookup ? m_lookup(name) : nullptr;
    }
    void addMessageTween(const std::string& name, int32_t id) { m_messageTweens[name].insert(id); }
    // The ids started on the message layer `name` (empty when none).
    const std::set<int32_t>& messageTweens(const std::string& name) const {
        static const std::set<int32_t> kNone;
        auto it = m_messageTweens.find(name);
        return it == m_messageTweens.end() ? kNone : it->second;
    }
    // A renamed message layer keeps its registry entry and its tweens.
    void renameMessageLayer(const std::string& from, const std::string& to) {
        if (m_rename && findMessageLayer(from)) m_rename(from, to);
        auto node = m_messageTweens.extract(from);
        if (node.empty()) return;
        m_messageTweens.erase(to);
        node.key() = to;
        m_messageTweens.insert(std::move(node));
    }

    // The open tweenset, or null.
    CTweenQueue* openSet() const { return m_openSet.get(); }
    void openSetIfClosed() {
        if (!m_openSet) m_openSet = std::make_unique<CTweenQueue>();
    }
    std::set<std::string>& setTargets() { return m_setTargets; }
    std::unique_ptr<CTweenQueue> closeSet() { return std::move(m_openSet); }

    // Engine reset: message-layer tweens end where they are; an open tweenset is dropped with
    // its tweens unrun.
    void reset(CTweenRegistry& registry) {
        for (const auto& [name, ids] : std::exchange(m_messageTweens, {}))
            for (int32_t id : ids)
                registry.stopTween(id);
        m_openSet.reset();
        m_setTargets.clear();
    }

  private:
    MessageLookup m_lookup;
    MessageRename m_rename;
    std::map<std::string, std::set<int32_t>> m_messageTweens;
    std::unique_ptr<CTweenQueue> m_openSet;
    std::set<std::string> m_setTargets;
};

} // namespace kadrell
