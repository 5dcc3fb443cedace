// The sound tags: music (splay, sfadein, sxfade, sfadeout, sstop, sfade, span), effect
// channels (seplay, sefadein, sefadeout, sestop, sefade, sepan), voices (voice, /voice) and
// the handlers of a sound's end (setonsoundfinish, delonsoundfinish).
#include <memory>
#include <string>

#include "core/EngineMessages.h"
#include "media/tags/CKadrellSound.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {


// A missing key yields `absent`, which lets loop default to on for music and off for effects; any
// value other than "0" counts as on.
bool switchOn(const CScriptBlock& block, const char* key, bool absent) {
    const std::string* value = block.find(key);
    return value ? *value != "0" : absent;
}

int intOf(const CScriptBlock& block, const char* key) { return CKadrell::intAttribute(block, key); }

class CSoundTags {
public:
    CSoundTags(CKadrell& engine, CKadrellSound& sound) : m_engine(engine), m_sound(sound) {}

    // The registry's bindings share the handler object.
    static void bind(const std::shared_ptr<CSoundTags>& self) {
        CTagRegistry& tags = self->m_engine.tags();
        // The outer lambda uses `self` only during bind; each returned binding copies the
        // shared_ptr, so the registry keeps the handler object alive.
        auto method = [&self](void (CSoundTags::*tag)(CScriptBlock&, bool)) {
            return [self, tag](CScriptBlock& block, bool quiet) { ((*self).*tag)(block, quiet); };
        };
        // splay and sfadein share one method; a fade-in differs only by the block's time attribute
        // passed to play.
        tags.bind("splay", method(&CSoundTags::playBgm));
        tags.bind("sfadein", method(&CSoundTags::playBgm));
        tags.bind("sxfade", method(&CSoundTags::crossFade));
        tags.bind("sfadeout", method(&CSoundTags::stopBgm));
        tags.bind("sstop", method(&CSoundTags::stopBgm));
        tags.bind("sfade", method(&CSoundTags::fadeBgm));
        tags.bind("span", method(&CSoundTags::panBgm));
        tags.bind("seplay", method(&CSoundTags::playSe));
        tags.bind("sefadein", method(&CSoundTags::playSe));
        // sefadeout and sestop likewise differ only by the fade time given to stop.
        tags.bind("sefadeout", method(&CSoundTags::stopSe));
        tags.bind("sestop", method(&CSoundTags::stopSe));
        tags.bind("sefade", method(&CSoundTags::fadeSe));
        tags.bind("sepan", method(&CSoundTags::panSe));
        tags.bind("voice", method(&CSoundTags::voice));
        tags.bind("/voice", method(&CSoundTags::endVoice));
        tags.bind("setonsoundfinish", method(&CSoundTags::setFinish));
        tags.bind("delonsoundfinish", method(&CSoundTags::deleteFinish));
    }

private:
    // While the debugger skips to a line nothing is heard; the records still follow the
    // script, so the scene rebuilt at the target has the right music.
    bool audible() const { return !m_engine.isDebugSkipping(); }

    // Creates and starts music with the block's gain, pan and fade-in; 0 when the file failed.
    int32_t startBgm(const CScriptBlock& block) {
        // The id becomes the current music before gain, pan and the finish watch are applied, and
        // all of these come before play so the sound starts with them.
        CSoundManager& bgm = m_sound.bgm();
        const int32_t id = bgm.create(block.get("file"), intOf(block, "buffer"));
        if (id == 0) {
            m_engine.logBlockError(1, block, kFileNotFoundOrUnsupported);
            return 0;
        }
        m_sound.setCurrentBgm(id);
        if (block.has("gain")) bgm.setGain(id, CSoundManager::kAttributeGain, intOf(block, "gain"), 0);
        if (block.has("pan")) bgm.setPan(id, intOf(block, "pan"), 0);
        m_sound.watchBgmFinish(id);
        bgm.play(id, intOf(block, "time"), switchOn(block, "loop", true));
        return id;
    }

    // Only looping music is remembered for save data; music played once clears the record so a
    // loaded game does not restart it.
    void rememberBgm(const CScriptBlock& block) {
        if (switchOn(block, "loop", true))
            m_sound.bgmRecord() = block;
        else
            m_sound.bgmRecord().reset();
    }

    // Both the current and the fading music stop at once. If the file fails, the function returns
    // before recording, so the previous record stays.
    void playBgm(CScriptBlock& block, bool quiet) {
        if (audible()) {
            m_sound.bgm().stop(m_sound.currentBgm(), 0);
            m_sound.bgm().stop(m_sound.fadingBgm(), 0);
            if (startBgm(block) == 0) return;
        }
        if (!quiet) rememberBgm(block);
    }

    // Order matters. With A fading and B current, sxfade to C with time 2000 stops A at once,
    // makes B the fading music faded out over 2000 ms, and starts C as current.
    void crossFade(CScriptBlock& block, bool quiet) {
        if (audible()) {
            CSoundManager& bgm = m_sound.bgm();
            bgm.stop(m_sound.fadingBgm(), 0);
            m_sound.setFadingBgm(m_sound.currentBgm());
            bgm.stop(m_sound.fadingBgm(), intOf(block, "time"));
            if (startBgm(block) == 0) return;
        }
        if (!quiet) rememberBgm(block);
    }

    void stopBgm(CScriptBlock& block, bool quiet) {
        if (audible()) m_sound.bgm().stop(m_sound.currentBgm(), intOf(block, "time"));
        if (!quiet) m_sound.bgmRecord().reset();
    }

    // The remembered block takes the new gain, so a loaded game replays the music at its faded
    // level.
    void fadeBgm(CScriptBlock& block, bool quiet) {
        if (audible())
            m_sound.bgm().setGain(m_sound.currentBgm(), CSoundManager::kAttributeGain, intOf(block, "gain"),
                                  intOf(block, "time"));
        if (!quiet && m_sound.bgmRecord()) m_sound.bgmRecord()->set("gain", block.get("gain"));
    }

    void panBgm(CScriptBlock& block, bool quiet) {
        if (audible()) m_sound.bgm().setPan(m_sound.currentBgm(), intOf(block, "pan"), intOf(block, "time"));
        if (!quiet && m_sound.bgmRecord()) m_sound.bgmRecord()->set("pan", block.get("pan"));
    }

    // seplay and sefadein; true when the block counts as played (for its record).
    bool startSe(const CScriptBlock& block) {
        const std::string& channel = block.get("id");
        CSoundManager& se = m_sound.se();
        // During a debug skip nothing is created, but the block still counts as played so the
        // channel record follows the script.
        if (!audible()) return true;
        // Any sound already on the channel is stopped first, so a channel has at most one sound of
        // its own.
        se.stop(m_sound.soundId(channel), 0);
        // A skippable effect under skip mode counts as played without creating a sound; the
        // channel keeps its old, now stopped, id.
        if (intOf(block, "skippable") != 0 && m_engine.isSkipping()) return true;
        const int32_t id = se.create(block.get("file"), intOf(block, "buffer"));
        if (id == 0) {
            m_engine.logBlockError(1, block, kFileNotFoundOrUnsupported);
            return false;
        }
        m_sound.channels()[channel] = id;
        if (block.has("gain")) se.setGain(id, CSoundManager::kAttributeGain, intOf(block, "gain"), 0);
        if (block.has("pan")) se.setPan(id, intOf(block, "pan"), 0);
        // The per-channel volume variable is named after the channel, e.g. "s.segain.bgs" for
        // channel "bgs".
        if (const CVariant* gain = m_engine.variables().Find("s.segain." + channel))
            se.setGain(id, CSoundManager::kChannelGain, gain->GetInt(), 0);
        se.play(id, intOf(block, "time"), switchOn(block, "loop", false));
        return true;
    }

    void playSe(CScriptBlock& block, bool quiet) {
        if (!startSe(block) || quiet) return;
        // A sound played once stores an empty block rather than erasing the record;
        // updateChannelRecord then leaves it alone.
        m_sound.channelRecords()[block.get("id")] = switchOn(block, "loop", false) ? block : CScriptBlock();
    }

    void stopSe(CScriptBlock& block, bool quiet) {
        const std::string& channel = block.get("id");
        if (audible()) m_sound.se().stop(m_sound.soundId(channel), intOf(block, "time"));
        if (!quiet) m_sound.channelRecords().erase(channel);
    }

    // Writes an attribute into the channel's remembered looping block, if it has one.
    void updateChannelRecord(const CScriptBlock& block, const char* key) {
        // Channels with no record, or with an empty one, are left untouched.
        auto it = m_sound.channelRecords().find(block.get("id"));
        if (it != m_sound.channelRecords().end() && !it->second.empty()) it->second.set(key, block.get(key));
    }

    void fadeSe(CScriptBlock& block, bool quiet) {
        if (audible())
            m_sound.se().setGain(m_sound.soundId(block.get("id")), CSoundManager::kAttributeGain,
                                 intOf(block, "gain"), intOf(block, "time"));
        if (!quiet) updateChannelRecord(block, "gain");
    }

    void panSe(CScriptBlock& block, bool quiet) {
        if (audible()) m_sound.se().setPan(m_sound.soundId(block.get("id")), intOf(block, "pan"), intOf(block, "time"));
        if (!quiet) updateChannelRecord(block, "pan");
    }

    // A page being rebuilt replays its voices quietly: they are not heard again.
    void voice(CScriptBlock& block, bool quiet) {
        // Played through playSe unquietly, so the channel record is updated before the block goes
        // onto the page record.
        if (quiet) return;
        playSe(block, false);
        m_sound.recordOnPage(block);
    }

    void endVoice(CScriptBlock& block, bool quiet) {
        if (!quiet) m_sound.recordOnPage(block);
    }

    // With `id` the handler belongs to the sound now on that channel (none: nothing happens);
    // without, it is the default handler, run when the music ends.
    void setFinish(CScriptBlock& block, bool) {
        CScriptBlock handler = block;
        // A label without a file is tied to the script that set it, falling back to the caret's
        // current file when the block has no source.
        if (handler.has("label") && !handler.has("file"))
            handler.set("file", block.source().empty() ? m_engine.caret().file : block.source());
        if (!block.has("id")) {
            m_engine.setEventHandler(CKadrell::OnSoundFinish, std::move(handler));
            return;
        }
        const int32_t id = m_sound.soundId(block.get("id"));
        // No sound on the channel means there is nothing to attach the handler to.
        if (!m_sound.se().find(id)) return;
        CKadrell* engine = &m_engine;
        // The handler is copied into the callback, so later changes to the block do not reach it.
        m_sound.se().setFinishCallback(id, [engine, handler] { engine->runHandler(handler); });
    }

    void deleteFinish(CScriptBlock& block, bool) {
        // Storing an empty block as the default handler removes it.
        if (!block.has("id"))
            m_engine.setEventHandler(CKadrell::OnSoundFinish, CScriptBlock());
        else
            m_sound.se().clearFinishCallback(m_sound.soundId(block.get("id")));
    }

    CKadrell& m_engine;
    CKadrellSound& m_sound;
};

} // namespace

void bindSoundTags(CKadrell& engine, CKadrellSound& sound) {
    // Ownership passes to the bindings, which share this one object.
    CSoundTags::bind(std::make_shared<CSoundTags>(engine, sound));
}

} // namespace kadrell
