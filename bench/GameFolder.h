#pragma once
// A temporary game folder for a benchmark's engine: made the current folder with its boot
// script "main.iet" and any other files, and removed again afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/CDynamicVariables.h"

namespace kadrell::bench {

class GameFolder {
public:
    explicit GameFolder(const std::string& mainScript, const std::map<std::string, std::string>& otherFiles = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kadrell-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
        std::ofstream(m_path / "main.iet") << mainScript;
        for (const auto& [name, text] : otherFiles) std::ofstream(m_path / name) << text;
        CDynamicVariables::instance().setString("ini.Boot", "main.iet");
    }
    ~GameFolder() {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_path);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

private:
    std::filesystem::path m_path, m_previous;
};

} // namespace kadrell::bench
