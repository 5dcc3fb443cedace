/*
 * Answers the var tag's message-layer queries through ITextService and writes the results as
 * script variables under the block's name. The three size queries share one messageTextSize call
 * and store one of its values, truncated toward zero. get_message_tags lists the page's fonts,
 * when asked, and then its recorded tags in comma form under name.0, name.1 and so on.
 */
#include "data/tags/MessageQueries.h"

#include <cmath>
#include <vector>

#include "data/variables/CKadrellVariables.h"
#include "script/CScriptBlock.h"
#include "script/EngineServices.h"

namespace kadrell {

std::string commaForm(const CScriptBlock& block, TextEncoding encoding) {
    std::string out = block.name();
    for (const auto& [key, value] : block.attributes()) {
        out += ',';
        out += key;
        out += ',';
        // Character by character, so a trail byte that looks like a comma stays as it is.
        for (std::size_t pos = 0; pos < value.size();) {
            const std::size_t length = characterLengthAt(encoding, value, pos);
            // For example, a font block with size="1,2" becomes "font,size,1\,2".
            if (length == 1 && value[pos] == ',') out += '\\';
            out.append(value, pos, length);
            pos += length;
        }
    }
    return out;
}

bool runMessageQuery(ITextService& text, CKadrellVariables& variables, const std::string& system,
                     const CScriptBlock& block) {
    const std::string& name = block.get("name");
    if (system == "get_message_layer_width" || system == "get_message_layer_height" ||
        system == "get_message_layer_line_width") {
        float width = 0, height = 0, lastLine = 0;
        // A failed lookup still counts as answered, but nothing is written.
        if (!text.messageTextSize(width, height, lastLine)) return true;
        const float value = system == "get_message_layer_width"    ? width
                            : system == "get_message_layer_height" ? height
                                                                   : lastLine;
        // std::trunc cuts toward zero, so a width of 312.8 is stored as 312.
        variables.SetInt(name, static_cast<int32_t>(std::trunc(value)));
        return true;
    }
    if (system != "get_message_tags") return false;
    std::vector<std::string> fonts;
    std::vector<CScriptBlock> blocks;
    if (!text.messagePage(block.get("id"), fonts, blocks)) return true;
    int32_t count = 0;
    const std::string* allFont = block.find("allfont");
    // Fonts come first and the tags continue the same numbering, so name.size counts both.
    if (allFont && *allFont != "0")
        for (const std::string& font : fonts)
            variables.SetString(name + "." + std::to_string(count++), font);
    for (const CScriptBlock& recorded : blocks)
        variables.SetString(name + "." + std::to_string(count++),
                            commaForm(recorded, engineEncoding()));
    variables.SetInt(name + ".size", count);
    return true;
}

} // namespace kadrell
