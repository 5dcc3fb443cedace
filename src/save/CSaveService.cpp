#include "save/CSaveService.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "data/serial/CSerializer.h"
#include "data/tags/SaveFolderScope.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/tags/LayerTags.h"
#include "media/tags/CKadrellSound.h"
#include "save/AtomicFile.h"
#include "save/RecordCheck.h"
#include "script/CKadrell.h"
#include "script/EngineState.h"
#include "text/tags/BacklogRecords.h"
#include "text/tags/CBacklogService.h"
#include "text/tags/CTextService.h"
#include "text/tags/MessageTags.h"
#include "text/tags/TextRecords.h"

namespace kadrell {

namespace {

constexpr const char* kGlobalFile = "saveg.dat";
constexpr const char* kSystemFile = "system.dat";
constexpr const char* kAutosaveFile = "autosave.dat";

// Slot fields kept by the save data itself (the engine writes its own, EngineState.cpp).
enum Field : uint32_t {
    kAutosaveMode = 5,
    kSoundEffects = 53,
    kLayerRecords = 26,
    kHasBgm = 28,
    kBgm = 29,
};
// Written by the engine itself (EngineState.cpp); a slot without them holds no game.
enum EngineField : uint32_t { kSlotPosition = 3, kSlotVariables = 30 };
enum GlobalField : uint32_t { kReadRecords = 1, kGlobals = 2 };
enum SystemField : uint32_t { kSystemVariables = 1 };

// No script has this many blocks; an index past it in a global file is not believed.
constexpr uint32_t kMaxReadIndex = 1u << 24;
// Read marks of all files together (bits): far more than every script of a game holds.
constexpr std::size_t kMaxReadMarks = std::size_t{1} << 26;

// Layer id → recorded blocks, each list written as a count and blocks.
void putLayerRecords(CSerializer& s, const CSaveData::LayerRecords& records) {
    s.putU32(kLayerRecords, static_cast<uint32_t>(records.size()));
    for (const auto& [id, blocks] : records) {
        s.putString(0, id);
        s.putObjects(0, blocks);
    }
}

bool getLayerRecords(CSerializer& s, CSaveData::LayerRecords& records) {
    uint32_t count = 0;
    if (!s.getCount(kLayerRecords, count)) return false;
    for (uint32_t i = 0; i < count && !s.failed(); ++i) {
        std::string id;
        CSaveData::BlockList blocks;
        if (!s.getString(0, id) || !s.getObjects(0, blocks)) break;
        records[id] = std::move(blocks);
    }
    return true;
}

// The message layers, when the text service is installed.
CMessageLayers* messageLayers(CKadrell& engine) {
    auto* text = dynamic_cast<CTextService*>(engine.services().text.get());
    return text ? &text->layers() : nullptr;
}

// The backlog, when its service is installed.
CBacklogService* backlogService(CKadrell& engine) {
    return dynamic_cast<CBacklogService*>(engine.services().backlog.get());
}

// The file's bytes; nothing when it is missing (`problem` stays empty) or cannot be used.
std::optional<std::vector<uint8_t>> readSaveFile(const std::string& name, std::string& problem) {
    CSaveFolderScope folder;
    CKadrellPackFile file;
    if (file.Open(name)) return std::nullopt;
    const int64_t size = file.Size();
    // A save file is a little larger than its stream at most; anything beyond is not one.
    if (size < 0 || size > int64_t{kMaxSaveStreamBytes} + 4096) {
        problem = "too large for a save file";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
        problem = "cannot be read";
        return std::nullopt;
    }
    return bytes;
}

// The looping sounds' part of a slot.
struct SoundRecords {
    std::optional<CScriptBlock> bgm;
    std::map<std::string, CScriptBlock> channels;
};

SoundRecords readSoundRecords(CSerializer& s) {
    SoundRecords sounds;
    bool hasBgm = false;
    CScriptBlock bgm;
    s.getBool(kHasBgm, hasBgm);
    if (hasBgm && s.getObject(kBgm, bgm)) sounds.bgm = std::move(bgm);
    s.getObjectMap(kSoundEffects, sounds.channels);
    return sounds;
}

// The block of a tabled slot that the engine would replay or keep as a handler although no
// save of it puts that block there, described for the log; empty when there is none.
std::string refusedBlock(CSerializer& s) {
    std::string refused;
    auto check = [&refused](const char* record, std::span<const std::string_view> allowed,
                            const CScriptBlock& block) {
        if (refused.empty() && !(refused = refusedRecord(block, allowed)).empty())
            refused = std::string(record) + " holds " + refused;
    };
    for (const auto& [name, records] : readTextRecords(s).records) {
        for (const CScriptBlock& block : records.page) check("a page record", kPageRecordTags, block);
        for (const auto* prohibit : {&records.prohibitAtStart, &records.pendingProhibit})
            if (*prohibit) check("a prohibit record", kProhibitRecordTags, **prohibit);
        for (const auto* indent : {&records.indentAtStart, &records.pendingIndent})
            if (*indent) check("an indent record", kIndentRecordTags, **indent);
    }
    for (const auto& page : readBacklogRecords(s).blocks)
        for (const CScriptBlock& block : page) check("a backlog page", kPageRecordTags, block);
    CSaveData::LayerRecords layers;
    getLayerRecords(s, layers);
    for (const auto& [id, blocks] : layers)
        for (const CScriptBlock& block : blocks) check("a layer record", kLayerRecordTags, block);
    const SoundRecords sounds = readSoundRecords(s);
    if (sounds.bgm) check("the music record", kMusicRecordTags, *sounds.bgm);
    for (const auto& [channel, block] : sounds.channels)
        check("a sound channel record", kChannelRecordTags, block);
    for (const CScriptBlock& handler : savedEventHandlers(s))
        check("an event handler", kHandlerTags, handler);
    return refused;
}

// What a file of each name must hold; other names may hold any kind.
std::optional<SaveKind> expectedKind(const std::string& name) {
    if (name == kGlobalFile) return SaveKind::Global;
    if (name == kSystemFile) return SaveKind::System;
    return std::nullopt;
}

// The fields every file of the kind has: without them it is not a whole file.
bool complete(CSerializer& s, SaveKind kind) {
    switch (kind) {
    case SaveKind::Global: return s.seekField(kReadRecords) && s.seekField(kGlobals);
    case SaveKind::System: return s.seekField(kSystemVariables);
    case SaveKind::Slot: return s.seekField(kSlotPosition) && s.seekField(kSlotVariables);
    }
    return false;
}

const char* kindName(SaveKind kind) {
    switch (kind) {
    case SaveKind::Global: return "the global file";
    case SaveKind::System: return "the system file";
    case SaveKind::Slot: return "a slot";
    }
    return "";
}

} // namespace

CSaveService::CSaveService(CKadrell& engine, CSaveData& records, CKadrellSound* sound)
    : m_engine(engine), m_records(records), m_sound(sound),
      m_rollback(engine, *this, sound, CDynamicVariables::instance().getInt("ini.Rollback")) {}

// ---- writing ----

CMemory CSaveService::slotStream(bool raw, std::size_t hint, bool includeBacklog) {
    CSerializer s = CSerializer::writer(raw, hint);
    registerTextExtensions(s);
    // A plain value first: the root block's table must not share its start with a nested one.
    s.putInt(kAutosaveMode, m_autosaveMode);
    m_engine.saveState(s);
    if (CMessageLayers* layers = messageLayers(m_engine)) saveTextRecords(s, *layers);
    if (CBacklogService* backlog = backlogService(m_engine)) saveBacklogRecords(s, *backlog, includeBacklog);
    putLayerRecords(s, m_records.layerRecords());
    if (m_sound) {
        const auto& bgm = m_sound->bgmRecord();
        s.putBool(kHasBgm, bgm.has_value());
        if (bgm) s.putObject(kBgm, *bgm);
        s.putObjectMap(kSoundEffects, m_sound->channelRecords());
    }
    return s.finish();
}

CMemory CSaveService::globalStream() {
    CSerializer s = CSerializer::writer(false, m_globalHint);
    std::map<std::string, std::vector<uint32_t>> read;
    for (const auto& [file, marks] : m_engine.readRecords()) {
        std::vector<uint32_t>& indices = read[file];
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i]) indices.push_back(static_cast<uint32_t>(i));
    }
    s.putU32(kReadRecords, static_cast<uint32_t>(read.size()));
    for (const auto& [file, indices] : read) {
        s.putString(0, file);
        s.putU32(0, static_cast<uint32_t>(indices.size()));
        for (uint32_t index : indices) s.putU32(0, index);
    }
    s.putStringMap(kGlobals, m_engine.variables().VariablesWithPrefix("g."));
    return s.finish();
}

CMemory CSaveService::systemStream() {
    CSerializer s = CSerializer::writer(false, m_systemHint);
    s.putStringMap(kSystemVariables, m_engine.variables().VariablesWithPrefix("s."));
    return s.finish();
}

bool CSaveService::writeFile(const std::string& name, SaveKind kind, const CMemory& stream,
                             std::size_t& hint) {
    if (CDynamicVariables::instance().getBool("ini.NoSave")) return false;
    while (hint < stream.size()) hint *= 2;
    const std::vector<uint8_t> file = encodeSaveFile(kind, stream);
    // The folder is made at start, but a player may have removed it since.
    std::error_code ignored;
    std::filesystem::create_directories(
        hostPath(CDynamicVariables::instance().getString("SaveDataPath"), engineEncoding()), ignored);
    CSaveFolderScope folder;
    std::string error;
    if (!folder.entered())
        error = "the save folder cannot be entered";
    else if (!writeFileAtomically(name, engineEncoding(), file.data(), file.size(), error))
        return false;
    m_engine.log(1, "cannot save " + name + ": " + fromUtf8(error, engineEncoding()));
    return true;
}

void CSaveService::callHook(std::string& hook, const char* what, const std::string& file) {
    if (hook.empty()) return;
    std::string error;
    if (m_engine.services().lua->callSaveHook(hook, file, error)) return;
    m_engine.log(1, std::string("[Lua] ") + what + " " + hook + ": " + error);
    hook.clear(); // a broken hook is called once
}

bool CSaveService::Save(bool includeBacklog, bool forceGlobal, const std::string& file) {
    bool failed = false;
    if (!file.empty()) {
        callHook(m_engine.onSave, "onSave", file);
        failed = writeFile(file, SaveKind::Slot, slotStream(false, m_slotHint, includeBacklog), m_slotHint);
    }
    CKadrellVariables& variables = m_engine.variables();
    if (forceGlobal || variables.GlobalsChanged()) {
        // The flag stays up when the write failed, so the next save tries again.
        if (!writeFile(kGlobalFile, SaveKind::Global, globalStream(), m_globalHint))
            variables.SetGlobalsChanged(false);
        else
            failed = true;
        failed = writeFile(kSystemFile, SaveKind::System, systemStream(), m_systemHint) || failed;
    }
    return failed;
}

// ---- reading ----

bool CSaveService::refuse(const std::string& file, const std::string& why) {
    m_engine.log(1, "cannot load " + file + ": " + why);
    return true;
}

bool CSaveService::Load(bool saveGlobalFirst, const std::string& file, bool showScene) {
    if (saveGlobalFirst) Save(false, true, "");
    std::string problem;
    auto bytes = readSaveFile(file, problem);
    if (!bytes) {
        // A missing file is a first start or an unused slot: nothing to say.
        if (!problem.empty()) refuse(file, problem);
        return true;
    }
    const auto decoded = decodeSaveFile(CMemory(std::move(*bytes)));
    if (!decoded) return refuse(file, "not a save file, or damaged");
    if (const auto expected = expectedKind(file); expected && *expected != decoded->kind)
        return refuse(file, std::string("holds ") + kindName(decoded->kind) + ", not " +
                                kindName(*expected));
    CSerializer s = CSerializer::reader(decoded->stream, false, decoded->placement);
    registerTextExtensions(s);
    if (s.failed() || !complete(s, decoded->kind))
        return refuse(file, "damaged, it does not hold a whole save");
    if (decoded->kind == SaveKind::Slot) {
        // Everything the slot would replay or run is checked before anything changes.
        const std::string refused = refusedBlock(s);
        if (s.failed()) return refuse(file, "damaged, its records are broken");
        if (!refused.empty())
            return refuse(file, refused + ", which no save of this engine holds there");
    }
    m_lastVersion = decoded->version;
    CKadrellVariables& variables = m_engine.variables();
    switch (decoded->kind) {
    case SaveKind::Global: {
        // Read completely before anything is replaced.
        std::map<std::string, std::vector<uint32_t>> read;
        uint32_t files = 0;
        if (s.getCount(kReadRecords, files)) {
            for (uint32_t f = 0; f < files && !s.failed(); ++f) {
                std::string name;
                uint32_t count = 0;
                if (!s.getString(0, name) || !s.getCount(0, count)) break;
                std::vector<uint32_t>& indices = read[name];
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t index = 0;
                    if (!s.getU32(0, index)) break;
                    if (index < kMaxReadIndex) indices.push_back(index);
                }
            }
        }
        std::map<std::string, std::string> globals;
        s.getStringMap(kGlobals, globals);
        if (s.failed()) return refuse(file, "damaged");
        // Marks cost a bit per block up to the highest index: a hostile file naming huge
        // indices in many files gets no more than the budget.
        std::size_t budget = kMaxReadMarks;
        for (const auto& [name, indices] : read) {
            std::vector<bool>& marks = m_engine.readRecords()[name];
            for (uint32_t index : indices) {
                if (index >= marks.size()) {
                    if (index + 1 - marks.size() > budget) continue;
                    budget -= index + 1 - marks.size();
                    marks.resize(index + 1);
                }
                marks[index] = true;
            }
        }
        variables.RestoreVariables(globals);
        break;
    }
    case SaveKind::System: {
        std::map<std::string, std::string> system;
        s.getStringMap(kSystemVariables, system);
        if (s.failed()) return refuse(file, "damaged");
        variables.RestoreVariables(system);
        break;
    }
    case SaveKind::Slot:
        if (restoreSlot(s, showScene)) return refuse(file, "damaged, the game goes on as it was");
        // The loaded game has a past of its own, which was not kept.
        m_rollback.clear();
        break;
    }
    callHook(m_engine.onLoad, "onLoad", file);
    return false;
}

bool CSaveService::applySlot(CSerializer& s) {
    // Already-read records belong to saveg.dat, not to the slot: the reset must not lose them.
    auto read = std::move(m_engine.readRecords());
    m_engine.reset(true);
    m_engine.readRecords() = std::move(read);
    stopSounds();
    m_autosaveMode = 0;
    s.getInt(kAutosaveMode, m_autosaveMode);
    m_engine.loadState(s);
    m_text = {};
    if (CMessageLayers* layers = messageLayers(m_engine))
        m_text = applyTextRecords(readTextRecords(s), *layers);
    if (CBacklogService* backlog = backlogService(m_engine))
        applyBacklogRecords(readBacklogRecords(s), *backlog);
    CSaveData::LayerRecords layers;
    getLayerRecords(s, layers);
    m_records.replaceLayerRecords(std::move(layers));
    if (m_sound) {
        SoundRecords sounds = readSoundRecords(s);
        m_sound->bgmRecord() = std::move(sounds.bgm);
        m_sound->channelRecords() = std::move(sounds.channels);
    }
    return s.failed();
}

bool CSaveService::restoreSlot(CSerializer& s, bool showScene) {
    // What the game was, in case the slot's fields break part way.
    const CMemory before = slotStream(true, m_slotHint);
    if (applySlot(s)) {
        CSerializer again = CSerializer::reader(before, true);
        registerTextExtensions(again);
        applySlot(again);
        rebuildScene(true);
        return true;
    }
    rebuildScene(showScene);
    return false;
}

CMemory CSaveService::saveToMemory() { return slotStream(true, m_slotHint); }

bool CSaveService::restoreFromMemory(const CMemory& memory) {
    CSerializer s = CSerializer::reader(memory, true);
    registerTextExtensions(s);
    return restoreSlot(s, true);
}

void CSaveService::replay(const CScriptBlock& block) {
    if (block.empty()) return;
    CScriptBlock copy = block;
    m_engine.execute(copy, true);
}

void CSaveService::rebuildScene(bool showScene) {
    const CKadrell::STATUS saved = m_engine.status();
    const CKadrell::STATUS savedPrevious = m_engine.previousStatus();
    // Replayed tags must not move the engine on.
    m_engine.forceStatus(CKadrell::Frozen);
    CMessageLayers* text = messageLayers(m_engine);
    auto replayBlock = [this](const CScriptBlock& block) { replay(block); };
    if (text) rebuildText(m_engine, *text, m_text, replayBlock);
    // Layers first, then what lives on them: animations and movies create layers.
    const auto& layers = m_records.layerRecords();
    auto creates = [](const CScriptBlock& block) {
        return block.name() == "lyc" || block.name() == "anime" || block.name() == "video";
    };
    for (bool creating : {true, false})
        for (const auto& [id, blocks] : layers)
            for (const CScriptBlock& block : blocks)
                if (creates(block) == creating) replay(block);
    if (text) hideClickWaitGlyphs(m_engine, *text, m_text);
    if (showScene) replay(CScriptBlock("flip"));
    if (m_sound) {
        if (m_sound->bgmRecord()) replay(*m_sound->bgmRecord());
        for (const auto& [channel, block] : m_sound->channelRecords()) replay(block);
    }
    m_engine.finishRestore(saved, savedPrevious);
}

void CSaveService::stopSounds() {
    if (!m_sound) return;
    m_sound->bgm().stop(m_sound->currentBgm(), 0);
    m_sound->bgm().stop(m_sound->fadingBgm(), 0);
    for (const auto& [channel, id] : m_sound->channels()) m_sound->se().stop(id, 0);
}

// ---- the engine's saves ----

void CSaveService::loadSystemFiles() {
    // A missing file is the first start, not an error.
    Load(false, kGlobalFile);
    Load(false, kSystemFile);
    // The system file keeps every "s." variable, this one from a game that has ended.
    m_rollback.publishSize();
}

void CSaveService::automaticSave() {
    Save(false, false, m_autosaveMode == 2 ? kAutosaveFile : "");
}

void CSaveService::quietSave() { Save(false, false, ""); }

void CSaveService::exitSave() {
    Save(false, true, "");
    // The game ends or starts over (reset): its pages are no road back.
    m_rollback.clear();
}

void CSaveService::saveOnClose() { Save(true, true, m_autosaveMode != 0 ? kAutosaveFile : ""); }

void CSaveService::debugSkipEnded() { restoreFromMemory(saveToMemory()); }

// ---- tags ----

void CSaveService::bindTags() {
    CTagRegistry& tags = m_engine.tags();
    tags.bind("save", [this](CScriptBlock& block, bool) { Save(true, true, block.get("file")); });
    tags.bind("load", [this](CScriptBlock& block, bool) {
        const bool transition = block.has("type");
        if (Load(true, block.get("file"), !transition) || !transition) return;
        // The loaded scene comes in with the block's transition.
        if (const auto* trans = m_engine.tags().find("trans")) (*trans)(block, false);
    });
    tags.bind("autosave", [this](CScriptBlock& block, bool) {
        const std::string& allow = block.get("allow");
        if (allow == "0" || allow == "1" || allow == "2") m_autosaveMode = allow[0] - '0';
    });
    tags.bind("rollback", [this](CScriptBlock& block, bool quiet) {
        if (quiet) return;
        if (!m_rollback.enabled()) {
            m_engine.logBlockError(1, block, "rollback is off (ROLLBACK in system.ini)");
            return;
        }
        m_rollback.rollBack(block.has("steps") ? CKadrell::intAttribute(block, "steps") : 1);
    });
}

} // namespace kadrell
