#pragma once
// The running game as the debug server reads it: the variable store, the script positions,
// the picture cache, the glyph cache, the game's files and the Lua bridge.
#include <memory>

#include "net/debug/IDebugTarget.h"

namespace kadrell {

class CKadrell;
class CSurfaceManager;

class CEngineDebugTarget : public IDebugTarget {
public:
    CEngineDebugTarget(CKadrell& engine, std::weak_ptr<CSurfaceManager> surfaces)
        : m_engine(engine), m_surfaces(std::move(surfaces)) {}

    std::map<std::string, std::string> variables() override;
    std::optional<std::string> variable(const std::string& name) override;
    std::vector<TracePosition> trace() override;
    PictureMemory pictureMemory() override;
    void dumpGlyphCache(const std::string& prefix) override;
    bool readDocument(const std::string& root, const std::string& relative, std::string& bytes) override;
    std::string runLua(const std::string& code, const std::string& function) override;

private:
    CKadrell& m_engine;
    std::weak_ptr<CSurfaceManager> m_surfaces;
};

} // namespace kadrell
