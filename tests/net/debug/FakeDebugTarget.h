#pragma once
// A game as the debug server sees it: a few variables, a call stack, pictures, and files
// read from a folder on disk (as they are: the engine's own target is the one that keeps
// symbolic links from leading out of the root).
#include <filesystem>
#include <fstream>
#include <iterator>

#include "net/debug/DocumentPath.h"
#include "net/debug/IDebugTarget.h"

namespace kadrell::test {

class FakeDebugTarget : public IDebugTarget {
public:
    std::map<std::string, std::string> values;
    std::vector<TracePosition> positions;
    PictureMemory memory;
    std::filesystem::path folder = ".";
    std::vector<std::string> dumps, luaCode, luaFunctions;
    std::string luaAnswer;

    std::map<std::string, std::string> variables() override { return values; }
    std::optional<std::string> variable(const std::string& name) override {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    std::vector<TracePosition> trace() override { return positions; }
    PictureMemory pictureMemory() override { return memory; }
    void dumpGlyphCache(const std::string& prefix) override { dumps.push_back(prefix); }
    bool readDocument(const std::string& root, const std::string& relative, std::string& bytes) override {
        std::string host = underRoot(root, relative);
        for (char& c : host)
            if (c == '\\') c = '/';
        std::ifstream in(folder / host, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }
    std::string runLua(const std::string& code, const std::string& function) override {
        luaCode.push_back(code);
        luaFunctions.push_back(function);
        return luaAnswer;
    }
};

} // namespace kadrell::test
