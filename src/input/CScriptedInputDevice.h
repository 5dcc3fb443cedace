#pragma once
// Devices held in memory: the headless host sets them from its events file, tests set them
// directly. Starts in the foreground with an 800x600 client area, the cursor at (0, 0) and
// no pad.
#include <array>
#include <vector>

#include "input/IInputDevice.h"

namespace kadrell {

class CScriptedInputDevice : public IInputDevice, public ICursorControl {
  public:
    // Codes 0-255 press the virtual key, 256-319 the pad key (which plugs the pad in); other
    // codes are ignored.
    void setKeyDown(int code, bool down);
    void setForeground(bool foreground) { m_foreground = foreground; }
    void setCursor(TPoint<int> client) { m_cursor = client; }
    void setClientSize(int width, int height) { m_clientSize = {width, height}; }
    void setMouseButtonsSwapped(bool swapped) { m_swapped = swapped; }
    // Unplugging reports one reading with every pad key released, then no pad.
    void setPadConnected(bool connected);
    // The next `count` pad reads fail (the pad keeps its keys).
    void failPadReads(int count) { m_failedReads = count; }

    // What the cursor control was asked to do.
    bool cursorVisible() const { return m_cursorVisible; }
    const std::vector<TPoint<int>>& cursorMoves() const { return m_cursorMoves; }

    bool isKeyDown(int virtualKey) const override;
    bool isForeground() const override { return m_foreground; }
    TPoint<int> cursorClientPosition() const override { return m_cursor; }
    ClientSize clientSize() const override { return m_clientSize; }
    bool mouseButtonsSwapped() const override { return m_swapped; }
    bool readPadKeys(PadKeys& keys) override;

    void moveCursorToClient(int x, int y) override;
    void showCursor(bool visible) override { m_cursorVisible = visible; }

  private:
    std::array<bool, kVirtualKeyCount> m_keys{};
    PadKeys m_padKeys{};
    bool m_padConnected = false;
    bool m_releasePad = false;
    int m_failedReads = 0;
    bool m_foreground = true;
    TPoint<int> m_cursor;
    ClientSize m_clientSize{800, 600};
    bool m_swapped = false;
    bool m_cursorVisible = true;
    std::vector<TPoint<int>> m_cursorMoves;
};

} // namespace kadrell
