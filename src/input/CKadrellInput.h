#pragma once
// The engine's input: scripts may override the answers of the five key queries for the rest
// of the frame (overrideKey), e.g. to make a key read as a decide press.
#include <array>
#include <optional>

#include "input/CInput.h"

namespace kadrell {

class CKadrellInput : public CInput {
  public:
    static constexpr int kAllKeys = -1;

    // Entry bits: bit 0 marks an override, bits 1-5 answer isPush, isDown, isDownEdge,
    // isUpEdge and isDecide.
    static constexpr uint32_t kOverridden = 1u << 0;
    static constexpr uint32_t kPushBit = 1u << 1;
    static constexpr uint32_t kDownBit = 1u << 2;
    static constexpr uint32_t kDownEdgeBit = 1u << 3;
    static constexpr uint32_t kUpEdgeBit = 1u << 4;
    static constexpr uint32_t kDecideBit = 1u << 5;

    using CInput::CInput;

    // Clears every override after the keys have moved on.
    void update(uint32_t now) override;

    bool isPush(int code) override;
    bool isDown(int code) override;
    bool isDownEdge(int code) override;
    bool isUpEdge(int code) override;
    bool isDecide(int code) override;

    // Overrides one code (0-319) or, with kAllKeys, all of them until the next update. A
    // status sets the answers from its low six bits; no status removes the override. Returns
    // true (failed, nothing changed) for any other code.
    bool overrideKey(int code, std::optional<int> status);
    uint32_t overrideEntry(int code) const {
        return code >= 0 && code < kKeyCodeCount ? m_overrides[code] : 0;
    }

  private:
    std::array<uint32_t, kKeyCodeCount> m_overrides{};
};

} // namespace kadrell
