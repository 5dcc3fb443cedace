#pragma once
// The answers behind the var tag's engine queries: the stage's screen and layers, the sound
// channels, the installed fonts and the window's state (from the engine's host).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/tags/EngineQueries.h"

namespace kadrell {

class CKadrell;
class CSystemFontCatalog;

class CEngineQuerySource : public IEngineQuerySource {
public:
    explicit CEngineQuerySource(CKadrell& engine);
    ~CEngineQuerySource() override;

    int screenWidth() override;
    int screenHeight() override;
    bool isFullScreen() override;
    bool isMinimized() override;
    bool layer(const std::string& id, LayerInfo& info) override;
    std::vector<std::pair<std::string, LayerInfo>> layers() override;
    SoundInfo music() override;
    bool channel(const std::string& name, SoundInfo& info) override;
    std::vector<std::string> channels() override;
    std::vector<std::string> fontFamilies(bool monospaceOnly) override;

private:
    CKadrell& m_engine;
    // UTF-8 names of the families that draw Japanese, listed on first use.
    std::vector<std::string> japaneseFamilies();

    std::unique_ptr<CSystemFontCatalog> m_fonts; // listed on first use
    std::optional<std::vector<std::string>> m_japanese;
};

} // namespace kadrell
