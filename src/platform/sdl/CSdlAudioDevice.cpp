/*
 * Drives an SDL audio device whose callback, on SDL's audio thread, fills each buffer from the
 * current Source or with silence. start installs the source under the device lock and then
 * unpauses; stop pauses and clears it under the lock; the destructor stops before closing the
 * device and releasing the audio subsystem.
 */
#include "platform/sdl/CSdlAudioDevice.h"

#include <SDL.h>

namespace kadrell {

namespace {

class CSdlAudioDevice : public IAudioDevice {
public:
    CSdlAudioDevice() = default;
    ~CSdlAudioDevice() override {
        // Zero means open never succeeded, so there is no device to close or subsystem to release.
        if (m_device == 0) return;
        stop();
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    CSdlAudioDevice(const CSdlAudioDevice&) = delete;
    CSdlAudioDevice& operator=(const CSdlAudioDevice&) = delete;

    // True on failure, with `error` set. The device starts paused.
    bool open(std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return true;
        }
        SDL_AudioSpec wanted{};
        wanted.freq = 44100;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 2;
        wanted.samples = 1024;
        wanted.callback = &CSdlAudioDevice::callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // Only the rate may change, so the callback can rely on native-order signed 16-bit stereo.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (m_device == 0) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return true;
        }
        m_rate = obtained.freq;
        return false;
    }

    int sampleRate() const override { return m_rate; }

    void start(Source source) override {
        SDL_LockAudioDevice(m_device);
        m_source = std::move(source);
        SDL_UnlockAudioDevice(m_device);
        SDL_PauseAudioDevice(m_device, 0);
    }

    void stop() override {
        SDL_PauseAudioDevice(m_device, 1);
        // Taking the device's lock waits for a callback under way to return.
        SDL_LockAudioDevice(m_device);
        m_source = nullptr;
        SDL_UnlockAudioDevice(m_device);
    }

private:
    static void callback(void* self, Uint8* stream, int bytes) {
        auto& device = *static_cast<CSdlAudioDevice*>(self);
        if (device.m_source)
            device.m_source(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(bytes) / 4);
        else
            SDL_memset(stream, 0, static_cast<std::size_t>(bytes));
    }

    SDL_AudioDeviceID m_device = 0;
    int m_rate = 44100;
    Source m_source;
};

} // namespace

std::unique_ptr<IAudioDevice> openSdlAudioDevice(std::string& error) {
    // Heap allocation keeps the address handed to SDL as userdata fixed for the device's life.
    auto device = std::make_unique<CSdlAudioDevice>();
    if (device->open(error)) return nullptr;
    return device;
}

} // namespace kadrell
