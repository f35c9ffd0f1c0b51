/*
 * Maps an SDL key press to a place on the PC keyboard, then decides whether it is a window
 * command, a finished BIOS key, or a character still to come as text. KeyDown settles the first
 * two at once; for the third it returns an empty action and leaves the scan code in members that
 * the next Text call reads. The calls must therefore follow SDL's event order, a press before its
 * text.
 */
#include "host/window/keys.h"

#include "platform/font/font.h"
#include "platform/keys.h"

namespace zor::host {
namespace {

using Kind = KeyAction::Kind;
using platform::PcKey;

KeyAction Key(platform::KeyPress key) { return {Kind::kKey, key}; }

// The keypad's digits and point, which type with Num Lock and are the
// cursor block without it.
bool IsKeypadDigit(SDL_Scancode scancode) {
  // One range test is enough because SDL numbers keypad 1 to 9, then 0, then the point without a
  // gap; keypad Enter lies just below it.
  return scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_PERIOD;
}

}  // namespace

PcKey PcKeyOf(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    // SDL numbers the letters by place, A to Z in a row, so SDL_SCANCODE_C is 2 past A and gives
    // U'c', whatever the layout prints there.
    return platform::LetterKey(U'a' + (scancode - SDL_SCANCODE_A));
  }
  // 1..9 then 0, in the top row.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    // Both numberings run through the row in the same order, so the 0 key, 9 past SDL_SCANCODE_1,
    // gets the code 9 past that of k1.
    return static_cast<PcKey>(platform::ScanCode(PcKey::k1) + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return platform::FunctionKey(1 + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return PcKey::kEsc;
    case SDL_SCANCODE_MINUS:
      return PcKey::kMinus;
    case SDL_SCANCODE_EQUALS:
      return PcKey::kEquals;
    case SDL_SCANCODE_BACKSPACE:
      return PcKey::kBackspace;
    case SDL_SCANCODE_TAB:
      return PcKey::kTab;
    case SDL_SCANCODE_LEFTBRACKET:
      return PcKey::kLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return PcKey::kRightBracket;
    case SDL_SCANCODE_RETURN:
      return PcKey::kEnter;
    case SDL_SCANCODE_KP_ENTER:
      return PcKey::kKeypadEnter;
    case SDL_SCANCODE_SEMICOLON:
      return PcKey::kSemicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return PcKey::kApostrophe;
    case SDL_SCANCODE_GRAVE:
      return PcKey::kGrave;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
      return PcKey::kBackslash;
    case SDL_SCANCODE_COMMA:
      return PcKey::kComma;
    case SDL_SCANCODE_PERIOD:
      return PcKey::kPeriod;
    case SDL_SCANCODE_SLASH:
      return PcKey::kSlash;
    case SDL_SCANCODE_KP_DIVIDE:
      return PcKey::kKeypadDivide;
    case SDL_SCANCODE_KP_MULTIPLY:
      return PcKey::kKeypadMultiply;
    case SDL_SCANCODE_SPACE:
      return PcKey::kSpace;
    case SDL_SCANCODE_UP:
    // Num Lock is not looked at here: keypad 8 is kUp either way, and KeyDown decides whether it
    // types a digit.
    case SDL_SCANCODE_KP_8:
      return PcKey::kUp;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
      return PcKey::kDown;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      return PcKey::kLeft;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      return PcKey::kRight;
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7:
      return PcKey::kHome;
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1:
      return PcKey::kEnd;
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9:
      return PcKey::kPageUp;
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3:
      return PcKey::kPageDown;
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0:
      return PcKey::kInsert;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
      return PcKey::kDelete;
    case SDL_SCANCODE_KP_MINUS:
      return PcKey::kKeypadMinus;
    case SDL_SCANCODE_KP_5:
      return PcKey::kKeypad5;
    case SDL_SCANCODE_KP_PLUS:
      return PcKey::kKeypadPlus;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return PcKey::kIntlBackslash;
    default:
      return PcKey::kNone;
  }
}

// The first matching test returns, so their order decides which meaning wins: window commands,
// then keys the layout does not affect, then Ctrl or Alt with a letter, and last plain typing.
KeyAction KeyTranslator::KeyDown(const SDL_Keysym& keysym) {
  const SDL_Scancode scancode = keysym.scancode;
  const bool ctrl = keysym.mod & KMOD_CTRL;
  const bool alt = keysym.mod & KMOD_ALT;
  const bool shift = keysym.mod & KMOD_SHIFT;
  // AltGr types characters; some systems report it as Ctrl+Alt.
  const bool alt_gr = (keysym.mod & KMOD_MODE) || (ctrl && alt);
  const PcKey key = PcKeyOf(scancode);
  // Cleared before any return, so text that follows a key handled below is dropped; only the last
  // step sets it again.
  text_wanted_ = false;
  text_scan_ = 0;

  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  if (enter && alt && !ctrl) return {Kind::kToggleFullscreen, {}};
  // Ctrl+Alt+F5 starts or finishes a recording; Ctrl+Shift+F5 too, for a
  // desktop that keeps Ctrl+Alt with the function keys for itself.
  if (scancode == SDL_SCANCODE_F5 && ctrl && (alt || shift)) return {Kind::kRecord, {}};
  // Stands after the recording test, which has already taken Ctrl+Shift+F5.
  if (scancode == SDL_SCANCODE_F5 && ctrl && !alt) return {Kind::kScreenshot, {}};
  if (scancode == SDL_SCANCODE_F11 && ctrl && !alt) return {Kind::kSlower, {}};
  if (scancode == SDL_SCANCODE_F12 && ctrl && !alt) return {Kind::kFaster, {}};
  // Pause holds the PC; Ctrl+Break (Ctrl with it) never reaches the program.
  if (scancode == SDL_SCANCODE_PAUSE) return ctrl ? KeyAction{} : KeyAction{Kind::kPause, {}};

  // With Num Lock the keypad types its digits; without, it is the cursor
  // block (its 5 gives nothing).
  const bool typing_keypad = IsKeypadDigit(scancode) && (keysym.mod & KMOD_NUM);
  // A digit typed with Num Lock must skip this lookup, since PcKeyOf has named it a cursor key.
  // Keypad 8 then goes on to the end and types the text "8" with the scan code of kUp.
  if (!typing_keypad) {
    if (std::optional<platform::KeyPress> fixed = platform::LayoutFreeKey(key, shift)) return Key(*fixed);
  }

  // Ctrl and Alt together count as AltGr, so exactly one of them is held inside this branch and
  // testing ctrl alone tells them apart.
  if ((ctrl || alt) && !alt_gr) {
    // Ctrl and Alt give keys with letters only; other combinations nothing.
    const bool letter = keysym.sym >= SDLK_a && keysym.sym <= SDLK_z;
    if (!letter) return {};
    // Letters become control characters 1 to 26: Ctrl+C gives 'c' - 'a' + 1 = 3. The letter comes
    // from the layout (sym), while the key comes from its place on the keyboard.
    if (ctrl) return Key(platform::CharacterKey(static_cast<uint8_t>(keysym.sym - SDLK_a + 1), key));
    return Key(platform::ExtendedKey(key));
  }
  // The character is not known yet. The empty action says nothing is ready, and the scan code
  // waits for Text.
  text_wanted_ = true;
  text_scan_ = platform::ScanCode(key);
  return {};
}

void KeyTranslator::Text(const char* utf8, std::vector<platform::KeyPress>& keys) {
  // The flag stays set after a call, so further text before the next press is taken too, with scan
  // code 0.
  if (!text_wanted_) return;
  for (char32_t c : platform::DecodeUtf8(utf8)) {
    int byte = platform::UnicodeToCp437(c);
    // A skipped character leaves text_scan_ alone, so the first one that code page 437 does have
    // still gets the key's scan code.
    if (byte <= 0) continue;
    keys.push_back({static_cast<uint8_t>(byte), text_scan_});
    text_scan_ = 0;  // only the first character came from that key
  }
}

}  // namespace zor::host
