#pragma once
// What the linter knows of each tag's attributes and of the attributes that name files. The
// tag names themselves come from the engine's registry; the engine's handlers read their
// attributes by name and keep no list of them, so this is the one list.
#include <span>
#include <string_view>

namespace kadrell {

// True when `tag` reads an attribute called `attribute`. Tags that take any attribute (macros,
// calllua, the ignored tags) and positional attributes ("0", "1", …) always answer true.
bool tagKnowsAttribute(std::string_view tag, std::string_view attribute);

// Every tag the attribute table lists, for the tests that hold it to the registry.
std::span<const std::string_view> tagsWithKnownAttributes();

enum class FileKind { Picture, Sound, Movie, Font, Script };

// One attribute whose value names a game file of some kind.
struct FileAttribute {
    std::string_view tag;
    std::string_view attribute;
    FileKind kind;
};

std::span<const FileAttribute> fileAttributes();

// Tags whose `file` and `label` name a script position to jump or call to.
bool tagHasScriptTarget(std::string_view tag);

} // namespace kadrell
