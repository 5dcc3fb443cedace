// kadrell-pack: makes, lists, extracts and verifies pack archives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/CIni.h"
#include "data/file/ArchiveFormat.h"
#include "data/file/CPackFile.h"

#include "HelpAndVersion.h"

namespace fs = std::filesystem;
using namespace kadrell;

namespace {

// The --version option has two meanings. parseOptions reads it as the archive format only when a
// value follows it, and main answers a lone --version before parseOptions runs.
constexpr const char* kUsage =
    "Usage: kadrell-pack COMMAND ARCHIVE [FOLDER] [OPTION]...\n"
    "Makes, lists, extracts and verifies a game's pack archives.\n"
    "\n"
    "Commands:\n"
    "  create ARCHIVE FOLDER   pack every file under FOLDER into ARCHIVE\n"
    "  list ARCHIVE            print the entries with their sizes\n"
    "  extract ARCHIVE FOLDER  write every entry under FOLDER\n"
    "  verify ARCHIVE          read every entry, exit status 1 if one is damaged\n"
    "\n"
    "Options:\n"
    "  --version N             create: archive format 0 to 9 (default 9, which scrambles\n"
    "                          index and data)\n"
    "  --names utf8|sjis       create: store entry names in UTF-8 (default) or Shift_JIS,\n"
    "                          for games whose CHARSET is not UTF-8\n"
    "  --exclude PATTERN       create: leave out files and folders whose path inside FOLDER\n"
    "                          or whose name matches PATTERN (* ? [ ] as in the shell);\n"
    "                          repeatable. The save folder that FOLDER/system.ini names\n"
    "                          with SAVEPATH is always left out\n"
    "  --key HEX               the 20-byte index table of formats 3, 5, 7 and 9 (40 hex digits)\n"
    "  --help                  show this help and exit\n"
    "  --version               alone: show the program's version and exit\n"
    "\n"
    "Entry names are the paths inside FOLDER with \\ as separator. An entry that extract\n"
    "cannot write under its own name (x beside x\\y, where x must be a folder) is written\n"
    "as x~1 with a message, and the exit status is 1.\n";

// `positional` holds COMMAND, ARCHIVE and FOLDER in the order given. The defaults are format 9,
// UTF-8 names and kDefaultArchiveIndexTable.
struct Options {
    std::vector<std::string> positional;
    int version = 9;
    bool shiftJisNames = false;
    ArchiveKey indexTable = kDefaultArchiveIndexTable;
    std::vector<std::string> excluded;
};

// Options may stand anywhere among the positional arguments. An option missing its value, such as
// --exclude given last, fails the "--" test and returns false. A single-dash argument such as "-x"
// is taken as positional.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--version" && i + 1 < argc) {
            const std::string value = argv[++i];
            // Exactly one digit is accepted, so "10" and "9a" are refused.
            if (value.size() != 1 || value[0] < '0' || value[0] > '9') return false;
            options.version = value[0] - '0';
        } else if (argument == "--names" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "utf8" && value != "sjis") return false;
            options.shiftJisNames = value == "sjis";
        } else if (argument == "--exclude" && i + 1 < argc) {
            options.excluded.push_back(argv[++i]);
        } else if (argument == "--key" && i + 1 < argc) {
            const auto key = parseArchiveKey(argv[++i]);
            if (!key) return false;
            options.indexTable = *key;
        } else if (argument.rfind("--", 0) == 0) {
            return false;
        } else {
            options.positional.push_back(argument);
        }
    }
    return true;
}

// The save folder a game keeps beside its files (SAVEPATH in its system.ini), which holds a
// player's saves and never belongs in the archive; "" when there is none.
std::string saveFolderOf(const fs::path& folder) {
    std::ifstream in(folder / "system.ini", std::ios::binary);
    // With no system.ini the result is "", and create then leaves out nothing beyond the --exclude
    // patterns.
    if (!in) return "";
    CIni ini;
    ini.parse(std::string(std::istreambuf_iterator<char>(in), {}));
    std::string name = ini.getString("WINDOWS", "SAVEPATH");
    // "save\\" becomes "save". That is the form of the generic relative path create compares it
    // with, and only an exact match of that whole path is skipped.
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

bool excluded(const std::vector<std::string>& patterns, const std::string& path) {
    // For a top-level path there is no '/', and npos + 1 wraps to 0, so the name is the whole
    // path. "img/bg/a.png" gives "a.png".
    const std::string name = path.substr(path.rfind('/') + 1);
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        // With flags 0, '*' also matches '/', so "*.psd" matches "img/x.psd" through the whole
        // path as well as through the name.
        return ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0 || ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    });
}

int create(const Options& options) {
    const fs::path archive = options.positional[1], folder = options.positional[2];
    if (!fs::is_directory(folder)) {
        std::cerr << "kadrell-pack: " << folder << " is not a folder\n";
        return 1;
    }
    const std::string saves = saveFolderOf(folder);
    std::vector<ArchiveFileToPack> files;
    // The iterator is advanced by hand rather than with a range-for, so that
    // disable_recursion_pending can skip an excluded folder's contents.
    for (auto items = fs::recursive_directory_iterator(folder); items != fs::recursive_directory_iterator();
         ++items) {
        // generic_string uses '/' on every platform, the form the patterns and the save folder are
        // compared in.
        std::string name = fs::relative(items->path(), folder).generic_string();
        if (excluded(options.excluded, name) || (!saves.empty() && name == saves)) {
            if (items->is_directory()) items.disable_recursion_pending();
            continue;
        }
        // Folders and other non-regular entries are not packed themselves; the files inside them
        // are reached by the iteration.
        if (!items->is_regular_file()) continue;
        const fs::directory_entry& item = *items;
        // '\' separators are put in only after exclusion matching, since entry names use them but
        // the patterns are matched on '/' paths.
        std::replace(name.begin(), name.end(), '/', '\\');
        if (options.shiftJisNames) name = fromUtf8(name, TextEncoding::ShiftJis);
        std::ifstream in(item.path(), std::ios::binary);
        files.push_back({name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    // Sorting by the stored name, after any Shift_JIS conversion, makes the archive independent of
    // the order the directory is walked in.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    const std::vector<uint8_t> bytes = buildArchive(options.version, files, options.indexTable);
    std::error_code ignored; // a missing folder shows up as the write failing below
    if (archive.has_parent_path()) fs::create_directories(archive.parent_path(), ignored);
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the write covers both a file that could not be opened and a write
    // that failed.
    if (!out) {
        std::cerr << "kadrell-pack: cannot write " << archive << "\n";
        return 1;
    }
    std::cout << "packed " << files.size() << " files into " << archive.string() << " (pf"
              << options.version << ")\n";
    return 0;
}

// The archive's own entries (no patches), name -> size.
bool readEntries(const std::string& archive, std::map<std::string, uint32_t>& entries) {
    CPackFile file;
    file.SetCharset(TextEncoding::Utf8);
    CPackFile::ArchivePtr info = file.LoadArchive(archive, true);
    if (!info) return false;
    // The map keeps the entries sorted by name, so list, extract and verify all run in name order.
    for (const auto& [name, entry] : info->entries) entries[name] = entry.size;
    return true;
}

bool readEntry(const std::string& archive, const std::string& name, std::vector<uint8_t>& data) {
    CPackFile file;
    file.SetCharset(TextEncoding::Utf8);
    // A non-zero result from OpenInArchive is treated as failure.
    if (file.OpenInArchive(archive, name)) return false;
    data.resize(static_cast<std::size_t>(file.Size()));
    // A short read counts as failure, so verify reports an entry that cannot be read in full.
    return file.Read(data.data(), data.size()) == data.size();
}

// Entry names come from the archive: never let one write outside the target folder, and
// take only names that stand for a file.
bool safeRelativePath(const std::string& name, fs::path& path) {
    std::string generic = name;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    // "a\\.\\b" becomes "a/b", "a\\..\\..\\b" becomes "../b" and is refused, and "dir\\" has no
    // filename and is refused, as are absolute paths and ".".
    path = fs::path(generic).lexically_normal();
    if (generic.empty() || path.is_absolute() || !path.has_filename() || path == ".") return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

// Where each entry is written under the target folder. The engine finds `x` and `x\y` in one
// archive side by side, but a file system cannot hold a file and a folder of one name, and
// names such as `a\b` and `a\.\b` land on the same file: such an entry is written under a
// free name beside it, and reported.
struct ExtractPlan {
    std::map<std::string, fs::path> targets; // entry name -> path under the folder
    std::vector<std::string> unsafe;
    std::size_t renamed = 0;
};

ExtractPlan planExtraction(const std::map<std::string, uint32_t>& entries) {
    ExtractPlan plan;
    // `folders` holds every parent folder some entry needs. `wanted` holds every entry's own path.
    // `taken` holds the targets already handed out, in name order.
    std::set<fs::path> folders, wanted, taken;
    for (const auto& [name, size] : entries) {
        fs::path relative;
        if (!safeRelativePath(name, relative)) {
            plan.unsafe.push_back(name);
            continue;
        }
        plan.targets[name] = relative;
        wanted.insert(relative);
        for (fs::path folder = relative.parent_path(); !folder.empty(); folder = folder.parent_path())
            folders.insert(folder);
    }
    // Targets are assigned in entry-name order. Of two entries that land on one file, the first by
    // name keeps the path. An entry whose path is also a folder is renamed whatever the order.
    for (auto& [name, target] : plan.targets) {
        const char* clash = folders.count(target) ? "is also the folder of other entries"
                            : taken.count(target) ? "lands on the same file as another entry"
                                                  : nullptr;
        if (clash) {
            fs::path free;
            // `+=` appends to the last component, so "a/x" tries "a/x~1", then "a/x~2", until a
            // name is neither a folder, nor an entry's own path, nor a target already given.
            for (int n = 1;; ++n) {
                free = target;
                free += "~" + std::to_string(n);
                if (!folders.count(free) && !wanted.count(free) && !taken.count(free)) break;
            }
            std::cerr << "kadrell-pack: entry " << name << " " << clash << "; written as "
                      << free.generic_string() << "\n";
            target = free;
            ++plan.renamed;
        }
        taken.insert(target);
    }
    return plan;
}

bool writeFile(const fs::path& target, const std::vector<uint8_t>& data) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// One loop serves all three commands. Only extract builds a plan. For list and verify the plan
// stays empty, so renamed stays 0.
int listOrExtract(const Options& options, const std::string& command) {
    const std::string archive = options.positional[1];
    std::map<std::string, uint32_t> entries;
    if (!readEntries(archive, entries)) {
        std::cerr << "kadrell-pack: " << archive << " is not a readable pack archive\n";
        return 1;
    }
    ExtractPlan plan;
    if (command == "extract") {
        plan = planExtraction(entries);
        for (const std::string& name : plan.unsafe)
            std::cerr << "kadrell-pack: skipped unsafe entry name " << name << "\n";
    }
    // Unsafe names count as failures from the start. Every entry adds at most one failure, so the
    // subtraction in the summary cannot go below zero.
    std::size_t failures = plan.unsafe.size();
    // `total` is the sum of the sizes the archive's index gives for all its entries.
    uint64_t total = 0;
    for (const auto& [name, size] : entries) {
        total += size;
        if (command == "list") {
            std::cout << size << "\t" << name << "\n";
            continue;
        }
        if (command == "extract" && !plan.targets.count(name)) continue; // unsafe
        std::vector<uint8_t> data;
        if (!readEntry(archive, name, data)) {
            std::cerr << "kadrell-pack: cannot read entry " << name << "\n";
            ++failures;
            continue;
        }
        if (command == "verify") continue;
        // For extract, the check above guarantees that operator[] finds the name and adds no empty
        // target.
        const fs::path target = fs::path(options.positional[2]) / plan.targets[name];
        if (!writeFile(target, data)) {
            std::cerr << "kadrell-pack: cannot write " << target << "\n";
            ++failures;
        }
    }
    if (command != "list") {
        std::cout << command << ": " << entries.size() - failures << " of " << entries.size()
                  << " entries, " << total << " bytes";
        if (plan.renamed) std::cout << ", " << plan.renamed << " written under another name";
        std::cout << "\n";
    }
    // A renamed entry is all there, but the folder no longer packs back into the same archive.
    return failures || plan.renamed ? 1 : 0;
}

} // namespace

// Help and version are answered before parseOptions, which would refuse a lone --version because
// no value follows it.
int main(int argc, char** argv) {
    if (const auto answered = answerHelpOrVersion(argc, argv, "kadrell-pack", kUsage)) return *answered;
    Options options;
    if (!parseOptions(argc, argv, options) || options.positional.empty()) return usageError(kUsage);
    const std::string command = options.positional[0];
    // create and extract need COMMAND ARCHIVE FOLDER, while list and verify need COMMAND ARCHIVE.
    // An unknown command with the right count reaches the usage error at the end.
    const std::size_t needed = command == "create" || command == "extract" ? 3 : 2;
    if (options.positional.size() != needed) return usageError(kUsage);
    // create passes the table to buildArchive itself. This call sets it on the shared archive
    // cache before any archive is opened.
    CArchiveCache::instance().setIndexTable(options.indexTable);
    if (command == "create") return create(options);
    if (command == "list" || command == "extract" || command == "verify")
        return listOrExtract(options, command);
    return usageError(kUsage);
}
