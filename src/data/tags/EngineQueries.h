#pragma once
// The var tag's questions about the running engine: screen_width, screen_height, fullscreen,
// minimize, get_layer_info, get_sound_info and get_font. The answers come from an
// IEngineQuerySource that the application builds over the stage, the sound and the window, so
// this side knows nothing of pictures or sound.
#include <string>
#include <utility>
#include <vector>

namespace kadrell {

class CKadrellVariables;
class CScriptBlock;

class IEngineQuerySource {
public:
    struct LayerInfo {
        float left = 0, top = 0, width = 0, height = 0;
        float alpha = 1, xscale = 1, yscale = 1, rotate = 0;
        int layermode = 0;
        bool negative = false, grayscale = false;
        int colormultiply = 0xFFFFFF;
        bool visible = true;
    };
    struct SoundInfo {
        bool playing = false;
        int gain = 1000;
        int pan = 0;
    };

    virtual ~IEngineQuerySource() = default;
    virtual int screenWidth() = 0;
    virtual int screenHeight() = 0;
    virtual bool isFullScreen() = 0;
    virtual bool isMinimized() = 0;
    // False for an unknown id.
    virtual bool layer(const std::string& id, LayerInfo& info) = 0;
    // Every layer of the tree, by id, in registry order.
    virtual std::vector<std::pair<std::string, LayerInfo>> layers() = 0;
    virtual SoundInfo music() = 0;
    // False for a channel that does not exist.
    virtual bool channel(const std::string& name, SoundInfo& info) = 0;
    // The sound-effect channel names, in name order.
    virtual std::vector<std::string> channels() = 0;
    // Installed font family names in the engine's encoding.
    virtual std::vector<std::string> fontFamilies(bool monospaceOnly) = 0;
};

// True when `system` is one of these queries (answered or not).
bool runEngineQuery(IEngineQuerySource& source, CKadrellVariables& variables, const std::string& system,
                    const CScriptBlock& block);

} // namespace kadrell
