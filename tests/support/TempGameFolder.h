#pragma once
// A fresh temporary folder that is the current folder for the life of the fixture, with the
// archive state of the process reset, so tests can lay out a game's files and open them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/file/CPackFile.h"

namespace kadrell::test {

class TempGameFolder {
public:
    TempGameFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kadrell-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
        resetArchives();
    }
    ~TempGameFolder() {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        resetArchives();
    }
    TempGameFolder(const TempGameFolder&) = delete;
    TempGameFolder& operator=(const TempGameFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes a file (folders included) relative to the folder.
    void write(const std::string& name, const std::string& bytes) const {
        write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void resetArchives() {
        CArchiveCache& cache = CArchiveCache::instance();
        cache.setIndexTable(kDefaultArchiveIndexTable);
        cache.setMainArchive("root.pfs");
        cache.clear();
    }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

} // namespace kadrell::test
