#pragma once
// Owns sound objects by id: each a player with its sound, a set of gains that multiply into
// its volume and the tweens changing them. Fades and pan moves are integer tweens in the
// engine's tween registry. Finished sounds are reclaimed lazily, when any manager of the set
// creates the next sound.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/ISoundPlayer.h"

namespace kadrell {

class CSoundLoaders;
class CSoundManager;
class CSoundPlayerFactory;
class CTweenRegistry;

// The managers that reclaim together (the engine's music and effects).
class CSoundManagerSet {
public:
    void reclaimAll();

private:
    friend class CSoundManager;
    std::vector<CSoundManager*> m_managers;
};

class CSoundManager {
public:
    // Gain keys, applied in this order; the pan's tween key is apart from them.
    static constexpr int kFadeGain = -1;
    static constexpr int kAttributeGain = 0;
    static constexpr int kChannelGain = 1;
    static constexpr int kPanTween = -2;

    struct CSoundObject {
        std::shared_ptr<ISoundPlayer> player;
        std::shared_ptr<ISound> sound;
        std::map<int, int> gains;    // key → 0–1000
        std::map<int, int32_t> tweens; // key → tween id
    };

    // Everything given must outlive the manager, except the registry's tweens, which fall
    // silent once the manager is gone.
    CSoundManager(CSoundManagerSet& set, const CSoundPlayerFactory& players, const CSoundLoaders& loaders,
                  CTweenRegistry& tweens);
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // The new sound's id, 0 when the file does not open as a sound.
    int32_t create(const std::string& file, int buffer);
    bool play(int32_t id, int fadeIn, bool loop); // true when no sound has the id
    void stop(int32_t id, int fadeOut);
    void setGain(int32_t id, int key, int value, int time);
    void setPan(int32_t id, int value, int time);
    void setMasterVolume(int volume);
    int masterVolume() const { return m_masterVolume; }
    void setMuted(bool muted);
    void setFinishCallback(int32_t id, ISoundPlayer::FinishCallback callback);
    void clearFinishCallback(int32_t id);

    // Refills every player (the frame step).
    void update();
    // Drops the objects whose players have stopped.
    void reclaim();

    const CSoundObject* find(int32_t id) const;
    // A gain's value, 1000 while unset; -1 when no sound has the id.
    int gain(int32_t id, int key) const;
    std::size_t size() const { return m_objects.size(); }

private:
    CSoundObject* object(int32_t id);
    void applyVolume(CSoundObject& object);
    void storeGain(int32_t id, int key, int value);
    void stopTween(CSoundObject& object, int key);
    void dropObject(int32_t id);
    // A tween of one key of one sound, silent once the sound or this manager is gone.
    int32_t startTween(int32_t id, int key, int from, int to, int time, std::function<void()> completion = {});

    CSoundManagerSet& m_set;
    const CSoundPlayerFactory& m_players;
    const CSoundLoaders& m_loaders;
    CTweenRegistry& m_tweens;
    std::unordered_map<int32_t, CSoundObject> m_objects;
    int32_t m_nextId = 1;
    int m_masterVolume = 1000;
    bool m_muted = false;
    std::shared_ptr<CSoundManager*> m_self; // what tweens hold on to
};

} // namespace kadrell
