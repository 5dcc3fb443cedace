#pragma once
// Writes 16-bit stereo PCM to a WAV file as it comes; the sizes in the header are filled in
// when the file is closed.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kadrell {

class CWaveWriter {
public:
    ~CWaveWriter() { close(); }
    // True on failure.
    bool open(const std::string& path, int sampleRate);
    // False once writing failed (or the file reached the format's 4 GiB limit).
    bool write(const int16_t* stereo, std::size_t frames);
    // Completes the header; true on failure.
    bool close();

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file{nullptr, &std::fclose};
    uint32_t m_dataBytes = 0;
    int m_rate = 44100;
    bool m_failed = false;
};

} // namespace kadrell
