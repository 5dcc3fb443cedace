#pragma once
// Key states queued by injection, one delivered per frame. Fixed capacity so that neither the
// per-frame update nor an injection allocates; an injection that does not fit (a flood of
// pulses into one key before frames drain it) is dropped whole.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace kadrell {

class CKeyStateQueue {
  public:
    static constexpr int kCapacity = 32;

    bool empty() const { return m_begin == m_end; }
    int size() const { return m_end - m_begin; }

    // Oldest entry; the queue must not be empty.
    int pop() {
        const int value = m_items[m_begin++];
        if (m_begin == m_end) m_begin = m_end = 0;
        return value;
    }

    // The state the key ends in once everything queued has arrived.
    int latest(int current) const { return empty() ? current : m_items[m_end - 1]; }

    // Drops the transient entries (0 up and 2 held add nothing between two edges), then
    // appends the states. When they would not fit, nothing changes and the result is false.
    bool settleAndPush(std::initializer_list<int> states) {
        int kept = 0;
        for (int i = m_begin; i < m_end; ++i)
            kept += isTransient(m_items[i]) ? 0 : 1;
        if (kept + static_cast<int>(states.size()) > kCapacity) return false;
        int out = 0;
        for (int i = m_begin; i < m_end; ++i)
            if (!isTransient(m_items[i])) m_items[out++] = m_items[i];
        for (int s : states)
            m_items[out++] = static_cast<uint8_t>(s);
        m_begin = 0;
        m_end = static_cast<uint8_t>(out);
        return true;
    }

    void clear() { m_begin = m_end = 0; }

  private:
    static bool isTransient(int state) { return state == 0 || state == 2; }

    std::array<uint8_t, kCapacity> m_items{};
    uint8_t m_begin = 0;
    uint8_t m_end = 0;
};

} // namespace kadrell
