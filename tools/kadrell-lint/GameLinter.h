#pragma once
// Checks a whole game the way the engine would load it: every script in the folder and its
// archives parses, names only known tags and macros, jumps to scripts and labels that exist,
// names pictures, sounds, movies and fonts the game holds, and system.ini holds values the
// engine can use.
#include <optional>
#include <string>
#include <vector>

#include "data/file/ArchiveFormat.h"

namespace kadrell {

struct LintProblem {
    enum class Severity { Error, Warning };
    std::string file; // a loose file relative to the game folder, or "ARCHIVE:ENTRY"; UTF-8
    int line = 0;     // 0: the file as a whole
    Severity severity = Severity::Error;
    std::string message; // UTF-8

    bool operator<(const LintProblem& other) const;
};

struct LintOptions {
    std::optional<ArchiveKey> indexTable; // -packkey of the game
};

// `gameFolder` must be a folder; it becomes the current folder and the engine's archive and
// settings state are set up for it, as the start-up does.
std::vector<LintProblem> lintGame(const std::string& gameFolder, const LintOptions& options);

// "file(line): error: message", the form editors and CI read.
std::string formatProblem(const LintProblem& problem);

} // namespace kadrell
