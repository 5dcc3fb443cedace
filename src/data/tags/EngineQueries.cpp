/*
 * Answers the var tag's engine queries by reading an IEngineQuerySource and writing the answers as
 * script variables under the block's "name" attribute. runEngineQuery picks a handler by the
 * system string. The layer, sound and font handlers spread one result over dotted sub-variables
 * such as name.left or name.0.id, and add a name.size count for lists. Float values are truncated
 * toward zero before they are stored, and nothing is kept between calls.
 */
#include "data/tags/EngineQueries.h"

#include "data/variables/CKadrellVariables.h"
#include "script/CScriptBlock.h"

namespace kadrell {

namespace {

// A flag attribute is on when present and not exactly "0".
bool flag(const CScriptBlock& block, const char* key) {
    const std::string* value = block.find(key);
    return value && *value != "0";
}

// Casts toward zero, so 12.9 becomes 12 and -12.7 becomes -12.
int truncated(float value) { return static_cast<int>(value); }

void putLayer(CKadrellVariables& variables, const std::string& prefix,
              const IEngineQuerySource::LayerInfo& info) {
    variables.SetInt(prefix + ".left", truncated(info.left));
    variables.SetInt(prefix + ".top", truncated(info.top));
    variables.SetInt(prefix + ".width", truncated(info.width));
    variables.SetInt(prefix + ".height", truncated(info.height));
    // Alpha in 0..1 is stored as 0..255 and the scales as percent: alpha 0.5 gives 127, xscale 1.5
    // gives 150.
    variables.SetInt(prefix + ".alpha", truncated(info.alpha * 255.0f));
    variables.SetInt(prefix + ".xscale", truncated(info.xscale * 100.0f));
    variables.SetInt(prefix + ".yscale", truncated(info.yscale * 100.0f));
    variables.SetInt(prefix + ".rotate", truncated(info.rotate));
    variables.SetInt(prefix + ".layermode", info.layermode);
    variables.SetInt(prefix + ".negative", info.negative ? 1 : 0);
    variables.SetInt(prefix + ".grayscale", info.grayscale ? 1 : 0);
    variables.SetInt(prefix + ".colormultiply", info.colormultiply);
    variables.SetInt(prefix + ".visible", info.visible ? 1 : 0);
}

void putSound(CKadrellVariables& variables, const std::string& prefix, const IEngineQuerySource::SoundInfo& info) {
    variables.SetInt(prefix + ".playing", info.playing ? 1 : 0);
    variables.SetInt(prefix + ".gain", info.gain);
    variables.SetInt(prefix + ".pan", info.pan);
}

void layerInfo(IEngineQuerySource& source, CKadrellVariables& variables, const std::string& name,
               const CScriptBlock& block) {
    // With an id, only that layer is written, directly under name. An unknown id writes nothing,
    // not even name.size.
    if (const std::string* id = block.find("id")) {
        IEngineQuerySource::LayerInfo info;
        if (source.layer(*id, info)) putLayer(variables, name, info);
        return;
    }
    // style=map keys each entry by its layer id (name.bg.left) instead of its position
    // (name.0.left). The .id variable is written either way.
    const bool byId = block.get("style") == "map";
    const auto all = source.layers();
    variables.SetInt(name + ".size", static_cast<int32_t>(all.size()));
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string prefix = name + "." + (byId ? all[k].first : std::to_string(k));
        variables.SetString(prefix + ".id", all[k].first);
        putLayer(variables, prefix, all[k].second);
    }
}

void soundInfo(IEngineQuerySource& source, CKadrellVariables& variables, const std::string& name,
               const CScriptBlock& block) {
    if (const std::string* id = block.find("id")) {
        IEngineQuerySource::SoundInfo info;
        // An unknown channel still gets an answer: name.playing is set to 0 and nothing else is
        // written.
        if (source.channel(*id, info))
            putSound(variables, name, info);
        else
            variables.SetInt(name + ".playing", 0);
        return;
    }
    // Without an id, the music goes under name itself and each effect channel under name.0, name.1
    // and so on.
    putSound(variables, name, source.music());
    const auto channels = source.channels();
    variables.SetInt(name + ".size", static_cast<int32_t>(channels.size()));
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const std::string prefix = name + "." + std::to_string(k);
        variables.SetString(prefix + ".id", channels[k]);
        IEngineQuerySource::SoundInfo info;
        // The lookup result is ignored. A channel that has gone since channels() keeps SoundInfo's
        // defaults: playing 0, gain 1000, pan 0.
        source.channel(channels[k], info);
        putSound(variables, prefix, info);
    }
}

void fonts(IEngineQuerySource& source, CKadrellVariables& variables, const std::string& name,
           const CScriptBlock& block) {
    // Vertical-writing faces ("@" names) are listed instead of the others when asked for.
    const bool vertical = flag(block, "vertical");
    int32_t count = 0;
    for (const std::string& family : source.fontFamilies(flag(block, "monospace"))) {
        // An empty name counts as horizontal. count grows only for kept families, so the indices
        // stay contiguous and name.size matches them.
        if ((!family.empty() && family[0] == '@') != vertical) continue;
        variables.SetString(name + "." + std::to_string(count++), family);
    }
    variables.SetInt(name + ".size", count);
}

} // namespace

bool runEngineQuery(IEngineQuerySource& source, CKadrellVariables& variables, const std::string& system,
                    const CScriptBlock& block) {
    const std::string& name = block.get("name");
    if (system == "screen_width")
        variables.SetInt(name, source.screenWidth());
    else if (system == "screen_height")
        variables.SetInt(name, source.screenHeight());
    else if (system == "fullscreen")
        variables.SetInt(name, source.isFullScreen() ? 1 : 0);
    else if (system == "minimize")
        variables.SetInt(name, source.isMinimized() ? 1 : 0);
    else if (system == "get_layer_info")
        layerInfo(source, variables, name, block);
    else if (system == "get_sound_info")
        soundInfo(source, variables, name, block);
    else if (system == "get_font")
        fonts(source, variables, name, block);
    else
        return false;
    // Reached for every known system, whether or not anything was written, so the caller stops
    // looking for another handler.
    return true;
}

} // namespace kadrell
