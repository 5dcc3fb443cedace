// Save files and serializer streams from hostile bytes: the container's checks and inflation,
// then the stream read in every placement the way a slot is read (variables with frames,
// lists and maps of blocks, string maps). Nothing may crash, hang or allocate beyond the data.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "data/serial/CSerializer.h"
#include "save/SaveContainer.h"
#include "data/variables/CKadrellVariables.h"
#include "script/CScriptBlock.h"

using namespace kadrell;

namespace {

void readLikeASlot(const CMemory& stream, bool raw, CSerializer::Placement placement) {
    CSerializer s = CSerializer::reader(stream, raw, placement);
    int32_t mode = 0;
    s.getInt(5, mode);
    CScriptBlock block;
    s.getObject(3, block);
    std::vector<CScriptBlock> blocks;
    s.getObjects(4, blocks);
    std::map<int32_t, CScriptBlock> handlers;
    s.getObjectMap(56, handlers);
    std::map<std::string, CScriptBlock> channels;
    s.getObjectMap(53, channels);
    std::vector<std::string> names;
    s.getStrings(36, names);
    std::map<std::string, std::string> pairs;
    s.getStringMap(2, pairs);
    CKadrellVariables variables;
    s.getObject(30, variables);
    float ratio = 0;
    s.getFloat(31, ratio);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const CMemory whole(std::vector<uint8_t>(data, data + size));
    if (const auto save = decodeSaveFile(whole)) readLikeASlot(save->stream, false, save->placement);
    // The bytes as a bare stream, in each style.
    readLikeASlot(whole, true, CSerializer::Placement::Trailer);
    readLikeASlot(whole, false, CSerializer::Placement::Trailer);
    readLikeASlot(whole, false, CSerializer::Placement::Inline);
    return 0;
}
