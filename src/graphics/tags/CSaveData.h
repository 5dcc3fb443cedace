#pragma once
// The scene records of one engine: for every layer path the ordered layer tags that built the
// layer's current state, replayed when a game is loaded (CSaveService writes and reads them).
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "script/CScriptBlock.h"

namespace kadrell {

class CSaveData {
public:
    using BlockList = std::vector<CScriptBlock>;
    using LayerRecords = std::map<std::string, BlockList>;

    // The layer `id` of the block starts anew with this block alone.
    void resetLayerRecord(const CScriptBlock& block);
    // Searches the layer's list from its end for a block of the same tag whose `keys`
    // attributes have the same values; merges the new attributes into it, else appends.
    void recordLayerTag(const CScriptBlock& block, std::initializer_list<std::string_view> keys);
    // Appends without merging.
    void appendLayerTag(const CScriptBlock& block);
    // Drops the blocks of the layer that `match` selects.
    void removeLayerTags(const std::string& id, const std::function<bool(const CScriptBlock&)>& match);
    // Forgets the layer's list.
    void eraseLayerRecord(const std::string& id);
    // Moves the list to another path; its blocks get the new `id`.
    void moveLayerRecord(const std::string& from, const std::string& to);
    const LayerRecords& layerRecords() const { return m_layerRecords; }
    // A load replaces them wholesale.
    void replaceLayerRecords(LayerRecords records) { m_layerRecords = std::move(records); }
    const BlockList* layerRecord(const std::string& id) const;

private:
    LayerRecords m_layerRecords;
};

} // namespace kadrell
