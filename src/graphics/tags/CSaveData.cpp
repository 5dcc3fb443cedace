/*
 * Keeps one list of tag blocks per layer, keyed by each block's "id" attribute. Reset starts a
 * list over, recordLayerTag merges into the newest matching block, and appendLayerTag always adds.
 * Removal, erase and move edit or drop whole lists.
 */
#include "graphics/tags/CSaveData.h"

#include <algorithm>

namespace kadrell {

void CSaveData::resetLayerRecord(const CScriptBlock& block) {
    // Any earlier blocks for that id are discarded.
    m_layerRecords[block.get("id")] = {block};
}

void CSaveData::recordLayerTag(const CScriptBlock& block,
                               std::initializer_list<std::string_view> keys) {
    BlockList& list = m_layerRecords[block.get("id")];
    // Searching from the end merges into the newest match. With an empty key list, any block with
    // the same tag name matches.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->name() != block.name()) continue;
        const bool same = std::all_of(keys.begin(), keys.end(), [&](std::string_view key) {
            return it->get(key) == block.get(key);
        });
        if (!same) continue;
        // New values overwrite old ones, and attributes missing from the new block keep their
        // recorded values.
        for (const auto& [key, value] : block.attributes())
            it->set(key, value);
        return;
    }
    list.push_back(block);
}

void CSaveData::appendLayerTag(const CScriptBlock& block) {
    m_layerRecords[block.get("id")].push_back(block);
}

void CSaveData::removeLayerTags(const std::string& id,
                                const std::function<bool(const CScriptBlock&)>& match) {
    auto it = m_layerRecords.find(id);
    if (it == m_layerRecords.end()) return;
    // An unknown id is left without a list rather than getting an empty one.
    std::erase_if(it->second, match);
}

void CSaveData::eraseLayerRecord(const std::string& id) {
    m_layerRecords.erase(id);
}

void CSaveData::moveLayerRecord(const std::string& from, const std::string& to) {
    auto it = m_layerRecords.find(from);
    if (it == m_layerRecords.end() || from == to) return;
    BlockList list = std::move(it->second);
    m_layerRecords.erase(it);
    for (CScriptBlock& block : list)
        block.set("id", to);
    // A list already stored at `to` is replaced.
    m_layerRecords[to] = std::move(list);
}

const CSaveData::BlockList* CSaveData::layerRecord(const std::string& id) const {
    auto it = m_layerRecords.find(id);
    return it == m_layerRecords.end() ? nullptr : &it->second;
}

} // namespace kadrell
