// The SDL device fed with SDL events built by hand: which virtual key each SDL key becomes,
// and the roles those keys reach through the engine's input.
#include <gtest/gtest.h>

#include <SDL.h>

#include "input/CKadrellInput.h"
#include "input/CKadrellKeyConfig.h"
#include "platform/sdl/CSdlInputDevice.h"
#include "platform/sdl/SdlKeyMap.h"

using kadrell::CKadrellKeyConfig;
using kadrell::CSdlInputDevice;

namespace {

// Builds a bare key event: only type, sym and scancode are set, and every other field stays zero
// from the value-initialisation.
SDL_Event keyEvent(SDL_Keycode sym, SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    return event;
}

// Builds a mouse button event at (x, y); `which` lets a test mark the event as a touch's emulated
// click, as SDL_TOUCH_MOUSEID does.
SDL_Event buttonEvent(Uint8 button, bool down, Sint32 x = 10, Sint32 y = 10, Uint32 which = 0) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.which = which;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// One row of the mapping table: an SDL key pair and the Windows virtual key it must become, with 0
// meaning none.
struct KeyCase {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int virtualKey;
};

} // namespace

TEST(SdlKeyMap, GivesTheWindowsVirtualKeys) {
    // Standard Windows codes: 13 Enter, 27 Escape, 37-40 arrows, 48-57 digits, 65-90 letters,
    // 112-123 F1-F12, 160 left Shift, 163 right Ctrl, 165 right Alt, 101 numpad 5. Both Enter keys
    // give 13, and F13 expects 0.
    const KeyCase cases[] = {
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},   {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},   {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},       {SDLK_UP, SDL_SCANCODE_UP, 38},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},     {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        {SDLK_0, SDL_SCANCODE_0, 48},             {SDLK_9, SDL_SCANCODE_9, 57},
        {SDLK_a, SDL_SCANCODE_A, 65},             {SDLK_z, SDL_SCANCODE_Z, 90},
        {SDLK_F1, SDL_SCANCODE_F1, 112},          {SDLK_F12, SDL_SCANCODE_F12, 123},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 160},  {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 163},
        {SDLK_RALT, SDL_SCANCODE_RALT, 165},      {SDLK_KP_5, SDL_SCANCODE_KP_5, 101},
        // A French keyboard's A key sits where Q is: the letter decides.
        {SDLK_a, SDL_SCANCODE_Q, 65},
        {SDLK_F13, SDL_SCANCODE_F13, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(kadrell::virtualKeyOfSdlKey(c.sym, c.scancode), c.virtualKey) << SDL_GetScancodeName(c.scancode);
    // Mouse buttons map to 1, 2 and 4, the Windows left, right and middle button codes.
    EXPECT_EQ(kadrell::virtualKeyOfSdlButton(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(kadrell::virtualKeyOfSdlButton(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(kadrell::virtualKeyOfSdlButton(SDL_BUTTON_MIDDLE), 4);
}

TEST(SdlInputDevice, EitherModifierKeyHoldsTheGenericCode) {
    CSdlInputDevice device;
    device.handleEvent(keyEvent(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true));
    device.handleEvent(keyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true));
    // beginEvents starts a new batch; only after it does a key released in the previous batch read
    // as up.
    device.beginEvents();
    device.handleEvent(keyEvent(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false));
    device.beginEvents();
    // 16 is the generic Shift, held while either 160 (left) or 161 (right) is down: with only the
    // left released, 16 stays down.
    EXPECT_TRUE(device.isKeyDown(16)) << "the right Shift is still held";
    EXPECT_FALSE(device.isKeyDown(160));
    EXPECT_TRUE(device.isKeyDown(161));
    device.handleEvent(keyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false));
    device.beginEvents();
    EXPECT_FALSE(device.isKeyDown(16));
    // A press reads down at once, without a beginEvents: right Alt sets the generic 18, and left
    // Ctrl sets the generic 17.
    device.handleEvent(keyEvent(SDLK_RALT, SDL_SCANCODE_RALT, true));
    EXPECT_TRUE(device.isKeyDown(18));
    device.handleEvent(keyEvent(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true));
    EXPECT_TRUE(device.isKeyDown(17));
}

TEST(SdlInputDevice, AClickWithinOneBatchOfEventsStillReadsAsAPress) {
    CSdlInputDevice device;
    device.handleEvent(buttonEvent(SDL_BUTTON_LEFT, true, 30, 40));
    device.handleEvent(buttonEvent(SDL_BUTTON_LEFT, false, 30, 40));
    // Press and release inside one batch: button 1 still reads down and the cursor takes the
    // event's position until the next beginEvents clears it.
    EXPECT_TRUE(device.isKeyDown(1));
    EXPECT_EQ(device.cursorClientPosition(), (kadrell::TPoint<int>{30, 40}));
    device.beginEvents();
    EXPECT_FALSE(device.isKeyDown(1));
}

// Alt was pressed in an earlier batch and released in this one; both Alt and Enter keep reading
// held until beginEvents, so Enter is seen with Alt down.
TEST(SdlInputDevice, AKeyReleasedInABatchStillReadsHeldForThatBatch) {
    CSdlInputDevice device;
    device.handleEvent(keyEvent(SDLK_LALT, SDL_SCANCODE_LALT, true));
    device.beginEvents();
    device.handleEvent(keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, true));
    device.handleEvent(keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, false));
    device.handleEvent(keyEvent(SDLK_LALT, SDL_SCANCODE_LALT, false));
    EXPECT_TRUE(device.isKeyDown(18)) << "Alt was held when Enter went down";
    EXPECT_TRUE(device.isKeyDown(13));
    device.beginEvents();
    EXPECT_FALSE(device.isKeyDown(18));
    EXPECT_FALSE(device.isKeyDown(13));
}

TEST(SdlInputDevice, EmulatedClicksOfTouchesAreLeftToTheRecogniser) {
    CSdlInputDevice device;
    // A button event tagged SDL_TOUCH_MOUSEID leaves button 1 up.
    device.handleEvent(buttonEvent(SDL_BUTTON_LEFT, true, 10, 10, SDL_TOUCH_MOUSEID));
    EXPECT_FALSE(device.isKeyDown(1));
}

TEST(SdlInputDevice, FocusDecidesTheForeground) {
    CSdlInputDevice device;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    device.handleEvent(event);
    EXPECT_FALSE(device.isForeground());
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    device.handleEvent(event);
    EXPECT_TRUE(device.isForeground());
    // A size change carries the new width and height in data1 and data2, which clientSize then
    // reports.
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    event.window.data1 = 1024;
    event.window.data2 = 768;
    device.handleEvent(event);
    EXPECT_EQ(device.clientSize().width, 1024);
    EXPECT_EQ(device.clientSize().height, 768);
}

TEST(SdlInputDevice, NoPadMeansNoPadReading) {
    CSdlInputDevice device;
    kadrell::PadKeys keys{};
    EXPECT_FALSE(device.readPadKeys(keys));
}

// ---- roles through the engine's input ----

namespace {

// Wires an SDL device into the engine's input and key configuration the way a frame loop does, so
// the tests speak in frames rather than batches.
class SdlRoles : public ::testing::Test {
  protected:
    // One frame: the events since the last one, then the input's update.
    void frame(std::initializer_list<SDL_Event> events) {
        // Clearing first makes keys released during the previous frame read as up now, as the
        // device tests above show.
        device.beginEvents();
        for (const SDL_Event& event : events) device.handleEvent(event);
        // Time advances 16 ms per frame from 1000, so the first update sees 1016.
        now += 16;
        input.update(now);
    }
    // Declared in construction order: input takes the device and keys takes the input, so
    // reordering these members would hand them unconstructed objects.
    CSdlInputDevice device;
    kadrell::CKadrellInput input{device};
    CKadrellKeyConfig keys{input};
    uint32_t now = 1000;
};

} // namespace

TEST_F(SdlRoles, KeysAndButtonsReachTheirRoles) {
    struct RoleCase {
        SDL_Event press;
        SDL_Event release;
        int role;
    };
    // Some roles are reached by more than one input here: Decide by Enter and the left button,
    // RightClickOpen by the right button and Escape.
    const RoleCase cases[] = {
        {keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, true), keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, false),
         CKadrellKeyConfig::RoleDecide},
        {buttonEvent(SDL_BUTTON_LEFT, true), buttonEvent(SDL_BUTTON_LEFT, false), CKadrellKeyConfig::RoleDecide},
        {buttonEvent(SDL_BUTTON_RIGHT, true), buttonEvent(SDL_BUTTON_RIGHT, false),
         CKadrellKeyConfig::RoleRightClickOpen},
        {keyEvent(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true), keyEvent(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false),
         CKadrellKeyConfig::RoleRightClickOpen},
        {keyEvent(SDLK_SPACE, SDL_SCANCODE_SPACE, true), keyEvent(SDLK_SPACE, SDL_SCANCODE_SPACE, false),
         CKadrellKeyConfig::RoleHide},
        {keyEvent(SDLK_UP, SDL_SCANCODE_UP, true), keyEvent(SDLK_UP, SDL_SCANCODE_UP, false),
         CKadrellKeyConfig::RoleBacklogOpen},
        {keyEvent(SDLK_a, SDL_SCANCODE_A, true), keyEvent(SDLK_a, SDL_SCANCODE_A, false),
         CKadrellKeyConfig::RoleAutoModeOn},
        {keyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true), keyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false),
         CKadrellKeyConfig::RoleCommandSkipOn},
    };
    for (const RoleCase& c : cases) {
        frame({c.press});
        EXPECT_TRUE(keys.isRolePressed(c.role)) << "role " << c.role;
        // The release frame still reads the key as held, so a further empty frame is needed before
        // the role must be off.
        frame({c.release});
        frame({});
        EXPECT_FALSE(keys.isRolePressed(c.role)) << "role " << c.role;
    }
    // Left Ctrl is pressed and never released; after one more frame, isControlSkipHeld must report
    // it as held.
    frame({keyEvent(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true)});
    frame({});
    EXPECT_TRUE(keys.isControlSkipHeld());
}

TEST_F(SdlRoles, AltEnterDecidesNothing) {
    frame({keyEvent(SDLK_LALT, SDL_SCANCODE_LALT, true)});
    // Everything after the Alt press arrives between two frames.
    frame({keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, true), keyEvent(SDLK_RETURN, SDL_SCANCODE_RETURN, false),
           keyEvent(SDLK_LALT, SDL_SCANCODE_LALT, false)});
    // Alt still reads as held in the batch where it is released, so the Enter press arrives with
    // Alt down and Decide must stay off.
    EXPECT_FALSE(keys.isRolePressed(CKadrellKeyConfig::RoleDecide));
}

TEST_F(SdlRoles, QuickClickDecidesOnTheNextFrame) {
    // Down and up within a single frame still give a Decide press in that frame, and the following
    // frame reports button 1's up edge.
    frame({buttonEvent(SDL_BUTTON_LEFT, true), buttonEvent(SDL_BUTTON_LEFT, false)});
    EXPECT_TRUE(keys.isRolePressed(CKadrellKeyConfig::RoleDecide));
    frame({});
    EXPECT_TRUE(input.isUpEdge(1));
}

TEST_F(SdlRoles, ThePointerFollowsMotionThroughTheLetterboxAndLeavesWithIt) {
    // A 320x240 game doubled in an 800x480 window: 80-pixel bands at the sides.
    device.setClientSize(800, 480);
    // The pointer maps as (window - offset) * scale: x is (280 - 80) * 0.5 = 100, and y is (100 -
    // 0) * 0.5 = 50.
    input.setScale(0.5f);
    input.setOffset(80.0f, 0.0f);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 280;
    motion.motion.y = 100;
    frame({motion});
    EXPECT_EQ(input.getMousePoint(), (kadrell::TPoint<float>{100.0f, 50.0f}));
    EXPECT_TRUE(input.isMouseInRect(kadrell::TRect<float>(90, 40, 20, 20)));

    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    // SDL_WINDOWEVENT_LEAVE takes the pointer out of the client, so the rectangle test that held
    // before turns false as well.
    frame({leave});
    EXPECT_FALSE(input.isMouseInClient()) << "what the pointer left is no longer under it";
    EXPECT_FALSE(input.isMouseInRect(kadrell::TRect<float>(90, 40, 20, 20)));
}
