#pragma once
// Saving and loading games: slot files, the global file "saveg.dat" (globals and already-read
// records), the system file "system.dat" (system variables), the automatic saves the engine
// asks for, the in-memory save of the debug skip and of rollback, and the save, load, autosave
// and rollback tags.
//
// Files are replaced atomically, never written in place, so a crash or a full disk leaves the
// previous file whole. A file is read and checked completely before anything of the running
// game changes; a slot whose fields turn out broken part way puts the game back as it was.
#include <cstdint>
#include <string>

#include "data/file/CMemory.h"
#include "save/CRollback.h"
#include "text/tags/TextRecords.h"
#include "save/SaveContainer.h"
#include "script/EngineServices.h"

namespace kadrell {

class CKadrell;
class CKadrellSound;
class CSaveData;
class CSerializer;

class CSaveService : public ISaveService {
public:
    // The records and the sound (which may be null: no sound records) must outlive the
    // service or be unhooked with it.
    CSaveService(CKadrell& engine, CSaveData& records, CKadrellSound* sound);

    // Binds the save, load, autosave and rollback tags.
    void bindTags();

    // Writes the slot `file` (unless empty), then "saveg.dat" and "system.dat" when forced or
    // when a global changed. True when a file could not be written (logged; old files kept).
    bool Save(bool includeBacklog, bool forceGlobal, const std::string& file);
    // True when the file is missing or unusable; nothing changed then.
    bool Load(bool saveGlobalFirst, const std::string& file, bool showScene = true);

    // The slot state in raw style, and its restore (the debug skip's rebuild).
    CMemory saveToMemory();
    bool restoreFromMemory(const CMemory& memory);

    int autosaveMode() const { return m_autosaveMode; }
    uint32_t lastVersion() const { return m_lastVersion; }
    std::size_t slotSizeHint() const { return m_slotHint; }
    CRollback& rollback() { return m_rollback; }

    // ISaveService
    void loadSystemFiles() override;
    void automaticSave() override;
    void quietSave() override;
    void exitSave() override;
    void saveOnClose() override;
    void debugSkipEnded() override;
    void pageStarted() override { m_rollback.pageStarted(); }
    bool rollBack(int steps) override { return m_rollback.enabled() && m_rollback.rollBack(steps); }

private:
    // The backlog's pages only when asked for (a raw stream always has them).
    CMemory slotStream(bool raw, std::size_t hint, bool includeBacklog = true);
    CMemory globalStream();
    CMemory systemStream();
    bool writeFile(const std::string& name, SaveKind kind, const CMemory& stream, std::size_t& hint);
    // Logs why the file cannot be loaded; true (failed).
    bool refuse(const std::string& file, const std::string& why);
    // Puts the slot into the engine and rebuilds the scene; true when the data was broken.
    bool restoreSlot(CSerializer& serializer, bool showScene);
    bool applySlot(CSerializer& serializer);
    void rebuildScene(bool showScene);
    void replay(const CScriptBlock& block);
    void stopSounds();
    void callHook(std::string& hook, const char* what, const std::string& file);

    CKadrell& m_engine;
    CSaveData& m_records;
    CKadrellSound* m_sound;
    CRollback m_rollback;
    TextSlot m_text; // from the slot being restored, for the rebuild
    int m_autosaveMode = 0;
    uint32_t m_lastVersion = kSaveDataVersion;
    // Sizes of the last files of each kind: the next one starts with a chunk that fits.
    std::size_t m_slotHint = 20480, m_globalHint = 2048, m_systemHint = 10240;
};

} // namespace kadrell
