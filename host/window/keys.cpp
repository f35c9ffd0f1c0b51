#include "host/window/keys.h"

#include "platform/font/font.h"

namespace zor::host {
namespace {

using Kind = KeyAction::Kind;

KeyAction Key(uint8_t character, uint8_t scan_code) { return {Kind::kKey, {character, scan_code}}; }
KeyAction Extended(uint8_t scan_code) { return Key(0, scan_code); }

// The keys that reach the demo as extended keys (0 and the scan code),
// wherever the keyboard layout puts them.
uint8_t ExtendedScanCode(SDL_Scancode scancode, bool num_lock) {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return static_cast<uint8_t>(0x3B + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_F11:
      return 0x85;
    case SDL_SCANCODE_F12:
      return 0x86;
    case SDL_SCANCODE_UP:
      return 0x48;
    case SDL_SCANCODE_DOWN:
      return 0x50;
    case SDL_SCANCODE_LEFT:
      return 0x4B;
    case SDL_SCANCODE_RIGHT:
      return 0x4D;
    case SDL_SCANCODE_HOME:
      return 0x47;
    case SDL_SCANCODE_END:
      return 0x4F;
    case SDL_SCANCODE_PAGEUP:
      return 0x49;
    case SDL_SCANCODE_PAGEDOWN:
      return 0x51;
    case SDL_SCANCODE_INSERT:
      return 0x52;
    case SDL_SCANCODE_DELETE:
      return 0x53;
    default:
      break;
  }
  // Without Num Lock the keypad is the cursor block (its 5 gives nothing).
  if (num_lock) return 0;
  switch (scancode) {
    case SDL_SCANCODE_KP_8:
      return 0x48;
    case SDL_SCANCODE_KP_2:
      return 0x50;
    case SDL_SCANCODE_KP_4:
      return 0x4B;
    case SDL_SCANCODE_KP_6:
      return 0x4D;
    case SDL_SCANCODE_KP_7:
      return 0x47;
    case SDL_SCANCODE_KP_1:
      return 0x4F;
    case SDL_SCANCODE_KP_9:
      return 0x49;
    case SDL_SCANCODE_KP_3:
      return 0x51;
    case SDL_SCANCODE_KP_0:
      return 0x52;
    case SDL_SCANCODE_KP_PERIOD:
      return 0x53;
    default:
      return 0;
  }
}

// Decodes one UTF-8 sequence at `p`, moving past it; U+FFFD for a bad one.
char32_t NextCodePoint(const unsigned char*& p) {
  unsigned char lead = *p++;
  int extra = lead < 0x80           ? 0
              : (lead >> 5) == 0x6  ? 1
              : (lead >> 4) == 0xE  ? 2
              : (lead >> 3) == 0x1E ? 3
                                    : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((*p & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  return cp;
}

}  // namespace

uint8_t PcScanCode(SDL_Scancode scancode) {
  // The letters in their rows on the PC keyboard.
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return kLetters[scancode - SDL_SCANCODE_A];
  // 1..9 then 0, in the top row.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return static_cast<uint8_t>(0x02 + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return static_cast<uint8_t>(0x3B + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return 0x01;
    case SDL_SCANCODE_MINUS:
      return 0x0C;
    case SDL_SCANCODE_EQUALS:
      return 0x0D;
    case SDL_SCANCODE_BACKSPACE:
      return 0x0E;
    case SDL_SCANCODE_TAB:
      return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0x1B;
    case SDL_SCANCODE_RETURN:
      return 0x1C;
    case SDL_SCANCODE_KP_ENTER:
      return 0x1C;
    case SDL_SCANCODE_SEMICOLON:
      return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
      return 0x28;
    case SDL_SCANCODE_GRAVE:
      return 0x29;
    case SDL_SCANCODE_BACKSLASH:
      return 0x2B;
    case SDL_SCANCODE_NONUSHASH:
      return 0x2B;
    case SDL_SCANCODE_COMMA:
      return 0x33;
    case SDL_SCANCODE_PERIOD:
      return 0x34;
    case SDL_SCANCODE_SLASH:
      return 0x35;
    case SDL_SCANCODE_KP_DIVIDE:
      return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY:
      return 0x37;
    case SDL_SCANCODE_SPACE:
      return 0x39;
    case SDL_SCANCODE_KP_7:
      return 0x47;
    case SDL_SCANCODE_KP_8:
      return 0x48;
    case SDL_SCANCODE_KP_9:
      return 0x49;
    case SDL_SCANCODE_KP_MINUS:
      return 0x4A;
    case SDL_SCANCODE_KP_4:
      return 0x4B;
    case SDL_SCANCODE_KP_5:
      return 0x4C;
    case SDL_SCANCODE_KP_6:
      return 0x4D;
    case SDL_SCANCODE_KP_PLUS:
      return 0x4E;
    case SDL_SCANCODE_KP_1:
      return 0x4F;
    case SDL_SCANCODE_KP_2:
      return 0x50;
    case SDL_SCANCODE_KP_3:
      return 0x51;
    case SDL_SCANCODE_KP_0:
      return 0x52;
    case SDL_SCANCODE_KP_PERIOD:
      return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return 0x56;
    case SDL_SCANCODE_F11:
      return 0x57;
    case SDL_SCANCODE_F12:
      return 0x58;
    default:
      return 0;
  }
}

KeyAction KeyTranslator::KeyDown(const SDL_Keysym& keysym) {
  const SDL_Scancode scancode = keysym.scancode;
  const bool ctrl = keysym.mod & KMOD_CTRL;
  const bool alt = keysym.mod & KMOD_ALT;
  const bool shift = keysym.mod & KMOD_SHIFT;
  // AltGr types characters; some systems report it as Ctrl+Alt.
  const bool alt_gr = (keysym.mod & KMOD_MODE) || (ctrl && alt);
  const uint8_t scan = PcScanCode(scancode);
  text_wanted_ = false;
  text_scan_ = 0;

  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  if (enter && alt && !ctrl) return {Kind::kToggleFullscreen, {}};
  if (scancode == SDL_SCANCODE_F5 && ctrl && !alt) return {Kind::kScreenshot, {}};
  if (scancode == SDL_SCANCODE_F11 && ctrl && !alt) return {Kind::kSlower, {}};
  if (scancode == SDL_SCANCODE_F12 && ctrl && !alt) return {Kind::kFaster, {}};

  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return Key(27, scan);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Key(13, scan);
    case SDL_SCANCODE_BACKSPACE:
      return Key(8, scan);
    case SDL_SCANCODE_TAB:
      return shift ? Extended(scan) : Key(9, scan);
    // Ctrl+Break, and Pause, never reach the program.
    case SDL_SCANCODE_PAUSE:
      return {};
    default:
      break;
  }
  if (uint8_t extended = ExtendedScanCode(scancode, keysym.mod & KMOD_NUM)) return Extended(extended);

  if ((ctrl || alt) && !alt_gr) {
    // Ctrl and Alt give keys with letters only; other combinations nothing.
    const bool letter = keysym.sym >= SDLK_a && keysym.sym <= SDLK_z;
    if (!letter) return {};
    if (ctrl) return Key(static_cast<uint8_t>(keysym.sym - SDLK_a + 1), scan);
    return Extended(scan);
  }
  text_wanted_ = true;
  text_scan_ = scan;
  return {};
}

void KeyTranslator::Text(const char* utf8, std::vector<platform::KeyPress>& keys) {
  if (!text_wanted_) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    int byte = platform::UnicodeToCp437(NextCodePoint(p));
    if (byte <= 0) continue;
    keys.push_back({static_cast<uint8_t>(byte), text_scan_});
    text_scan_ = 0;  // only the first character came from that key
  }
}

}  // namespace zor::host
