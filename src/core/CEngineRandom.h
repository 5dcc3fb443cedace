#pragma once
// The engine's one random source (the var tag, Lua and the message-layer switch draw from it):
// MT19937, seeded once when the engine is made, never reseeded or saved.
#include <cstdint>
#include <random>

namespace kadrell {

class CEngineRandom {
public:
    explicit CEngineRandom(uint32_t seed) : m_generator(seed) {}
    // 0–65535.
    uint32_t draw() { return m_generator() % 65536u; }

private:
    std::mt19937 m_generator;
};

} // namespace kadrell
