/*
 * Keeps sound objects in a map by id, each pairing a player with its decoded sound, and turns each
 * object's gains, the master volume and the mute flag into its player's volume. create loads a
 * sound, initialises a player and hands out the next id. play, stop, setGain and setPan either act
 * at once or start an integer tween in the shared registry; each tween step writes back through
 * storeGain or the player's pan. Tweens reach the manager only through a weak pointer to m_self,
 * so they do nothing once the manager or the sound is gone. Stopped players are dropped by
 * reclaim, which runs for every manager of the set whenever any of them creates a sound.
 */
#include "media/CSoundManager.h"

#include <algorithm>
#include <cmath>

#include "media/CSoundLoaders.h"
#include "media/CSoundPlayer.h"
#include "tween/CTweenRegistry.h"
#include "tween/TTween.h"

namespace kadrell {

void CSoundManagerSet::reclaimAll() {
    for (CSoundManager* manager : m_managers) manager->reclaim();
}

// m_self is a heap cell holding this pointer that only the manager owns; tweens keep weak
// references to it, so after destruction they find nothing to lock.
CSoundManager::CSoundManager(CSoundManagerSet& set, const CSoundPlayerFactory& players,
                             const CSoundLoaders& loaders, CTweenRegistry& tweens)
    : m_set(set), m_players(players), m_loaders(loaders), m_tweens(tweens),
      m_self(std::make_shared<CSoundManager*>(this)) {
    m_set.m_managers.push_back(this);
}

CSoundManager::~CSoundManager() {
    auto& managers = m_set.m_managers;
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

CSoundManager::CSoundObject* CSoundManager::object(int32_t id) {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : &it->second;
}

const CSoundManager::CSoundObject* CSoundManager::find(int32_t id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : &it->second;
}

int CSoundManager::gain(int32_t id, int key) const {
    const CSoundObject* sound = find(id);
    if (!sound) return -1;
    auto it = sound->gains.find(key);
    return it == sound->gains.end() ? 1000 : it->second;
}

int32_t CSoundManager::create(const std::string& file, int buffer) {
    // Runs before loading, so that stopped sounds in this manager or another of the set release
    // their players first.
    m_set.reclaimAll();
    std::shared_ptr<ISound> sound = m_loaders.load(file);
    if (!sound) return 0;
    std::shared_ptr<ISoundPlayer> player = m_players.make();
    // init returns true on failure; the id counter advances only after it succeeds, so a failed
    // create uses up no id.
    if (player->init(sound, buffer)) return 0;
    const int32_t id = m_nextId++;
    CSoundObject& created = m_objects[id];
    created.player = std::move(player);
    created.sound = std::move(sound);
    applyVolume(created);
    return id;
}

bool CSoundManager::play(int32_t id, int fadeIn, bool loop) {
    CSoundObject* sound = object(id);
    if (!sound) return true;
    stopTween(*sound, kFadeGain);
    if (fadeIn > 0) {
        // The fade gain starts at 0 and rises to 1000 over fadeIn, and applyVolume scales the
        // player's volume with it at each step.
        sound->gains[kFadeGain] = 0;
        sound->tweens[kFadeGain] = startTween(id, kFadeGain, 0, 1000, fadeIn);
    }
    applyVolume(*sound);
    return sound->player->play(loop);
}

void CSoundManager::stop(int32_t id, int fadeOut) {
    CSoundObject* sound = object(id);
    if (!sound) return;
    // Without a fade the object is dropped at once: its tweens stop, its player is released and
    // the id becomes invalid.
    if (fadeOut <= 0) {
        dropObject(id);
        return;
    }
    stopTween(*sound, kFadeGain);
    // Starts from the fade gain as it stands, 1000 when unset, so stopping during a fade-in does
    // not jump back to full volume.
    const int from = gain(id, kFadeGain);
    std::weak_ptr<CSoundManager*> self = m_self;
    // At zero the completion only stops the player and leaves the object in place; reclaim drops
    // it later, once the player reports Stopped. The weak pointer and the lookup by id make it do
    // nothing if the manager or the sound has gone first.
    sound->tweens[kFadeGain] = startTween(id, kFadeGain, from, 0, fadeOut, [self, id] {
        if (auto manager = self.lock())
            if (CSoundObject* faded = (*manager)->object(id)) faded->player->stop();
    });
}

void CSoundManager::setGain(int32_t id, int key, int value, int time) {
    CSoundObject* sound = object(id);
    if (!sound) return;
    stopTween(*sound, key);
    if (time <= 0) {
        storeGain(id, key, value);
        return;
    }
    sound->tweens[key] = startTween(id, key, gain(id, key), value, time);
}

void CSoundManager::setPan(int32_t id, int value, int time) {
    CSoundObject* sound = object(id);
    if (!sound) return;
    stopTween(*sound, kPanTween);
    if (time <= 0) {
        sound->player->setPan(value);
        return;
    }
    // Pan has no gain entry: its tween starts from the player's own pan and writes straight to the
    // player under kPanTween.
    sound->tweens[kPanTween] = startTween(id, kPanTween, sound->player->pan(), value, time);
}

void CSoundManager::setMasterVolume(int volume) {
    if (volume == m_masterVolume) return;
    m_masterVolume = volume;
    for (auto& [id, sound] : m_objects) applyVolume(sound);
}

void CSoundManager::setMuted(bool muted) {
    m_muted = muted;
    for (auto& [id, sound] : m_objects) applyVolume(sound);
}

void CSoundManager::setFinishCallback(int32_t id, ISoundPlayer::FinishCallback callback) {
    if (CSoundObject* sound = object(id)) sound->player->setFinishCallback(std::move(callback));
}

void CSoundManager::clearFinishCallback(int32_t id) {
    if (CSoundObject* sound = object(id)) sound->player->clearFinishCallback();
}

void CSoundManager::update() {
    // By id, holding the player: a finish callback may run a script that creates, stops or
    // drops sounds, this one included.
    std::vector<int32_t> ids;
    ids.reserve(m_objects.size());
    for (const auto& [id, sound] : m_objects) ids.push_back(id);
    // The map is unordered; sorting visits players in creation order, since ids come from an
    // increasing counter.
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids) {
        CSoundObject* sound = object(id);
        if (!sound) continue;
        std::shared_ptr<ISoundPlayer> player = sound->player;
        player->update();
    }
}

void CSoundManager::reclaim() {
    std::vector<int32_t> finished;
    // Ids are collected first because dropObject erases from the map, which would invalidate this
    // loop.
    for (const auto& [id, sound] : m_objects)
        if (sound.player->state() == ISoundPlayer::Stopped) finished.push_back(id);
    for (int32_t id : finished) dropObject(id);
}

void CSoundManager::applyVolume(CSoundObject& sound) {
    if (m_muted) {
        sound.player->setVolume(0);
        return;
    }
    double volume = m_masterVolume;
    // Each gain counts as a fraction of 1000 and multiplies into the master volume, in the map's
    // key order. Example: master 800, fade gain 500 and channel gain 750 give 800 × 0.5 × 0.75 =
    // 300, which then rounds half up.
    for (const auto& [key, value] : sound.gains) volume = volume * value / 1000.0;
    sound.player->setVolume(static_cast<int>(std::floor(volume + 0.5)));
}

void CSoundManager::storeGain(int32_t id, int key, int value) {
    if (CSoundObject* sound = object(id)) {
        sound->gains[key] = value;
        applyVolume(*sound);
    }
}

void CSoundManager::stopTween(CSoundObject& sound, int key) {
    auto it = sound.tweens.find(key);
    if (it == sound.tweens.end()) return;
    m_tweens.stopTween(it->second);
    sound.tweens.erase(it);
}

void CSoundManager::dropObject(int32_t id) {
    auto it = m_objects.find(id);
    if (it == m_objects.end()) return;
    for (const auto& [key, tween] : it->second.tweens) m_tweens.stopTween(tween);
    // The entry is erased before release, so the id is already gone while the player is released;
    // the local pointer keeps the player alive until release returns.
    std::shared_ptr<ISoundPlayer> player = std::move(it->second.player);
    m_objects.erase(it);
    player->release();
}

int32_t CSoundManager::startTween(int32_t id, int key, int from, int to, int time,
                                  std::function<void()> completion) {
    std::weak_ptr<CSoundManager*> self = m_self;
    auto tween = std::make_unique<TTween<int>>(
        [self, id, key](int value) {
            auto manager = self.lock();
            if (!manager) return;
            if (key == kPanTween) {
                if (CSoundObject* sound = (*manager)->object(id)) sound->player->setPan(value);
            } else {
                (*manager)->storeGain(id, key, value);
            }
        },
        from, to, static_cast<uint32_t>(time), 0);
    if (completion) tween->setCompletion(std::move(completion));
    return m_tweens.registerTween(std::move(tween));
}

} // namespace kadrell
