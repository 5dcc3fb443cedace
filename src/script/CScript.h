#pragma once
// A loaded script file: its blocks in source order and its labels.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/CScriptBlock.h"

namespace kadrell {

struct CScript {
    std::vector<CScriptBlock> blocks;
    // Label → index of the block that follows the label (may equal blocks.size()).
    std::map<std::string, int32_t> labels;

    bool operator==(const CScript&) const = default;
};

} // namespace kadrell
