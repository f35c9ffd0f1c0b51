#include "host/window_common/win32_keys.h"

#include "platform/font/font.h"

namespace zor::host {
namespace {

using Kind = KeyAction::Kind;
using platform::PcKey;

KeyAction Key(platform::KeyPress key) { return {Kind::kKey, key}; }

// Virtual keys, as winuser.h numbers them.
constexpr uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
                   kVkLeftWin = 0x5B, kVkApps = 0x5D, kVkNumLock = 0x90, kVkScroll = 0x91,
                   kVkLeftShift = 0xA0, kVkRightMenu = 0xA5;

// The keypad's digits and point without the E0 prefix: digits with Num
// Lock, the cursor block without it.
bool IsKeypadDigit(uint8_t scan, bool extended) {
  return !extended && scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E;
}

}  // namespace

PcKey PcKeyOfScan(uint8_t scan, bool extended) {
  if (extended) {
    switch (scan) {
      case 0x1C:  // keypad Enter
      case 0x35:  // keypad /
      case 0x47:
      case 0x48:
      case 0x49:
      case 0x4B:
      case 0x4D:
      case 0x4F:
      case 0x50:
      case 0x51:
      case 0x52:
      case 0x53:  // the cursor and editing block
        return static_cast<PcKey>(scan);
      default:
        return PcKey::kNone;  // right Ctrl and Alt, the Windows keys, ...
    }
  }
  switch (scan) {
    case 0x1D:  // Ctrl
    case 0x2A:  // left Shift
    case 0x36:  // right Shift
    case 0x38:  // Alt
    case 0x3A:  // Caps Lock
    case 0x45:  // Num Lock
    case 0x46:  // Scroll Lock
      return PcKey::kNone;
    default:
      break;
  }
  if ((scan >= 0x01 && scan <= 0x53) || scan == 0x56 || scan == 0x57 || scan == 0x58) {
    return static_cast<PcKey>(scan);
  }
  return PcKey::kNone;
}

KeyAction Win32KeyTranslator::KeyDown(const Win32KeyDown& down) {
  const PcKey key = PcKeyOfScan(down.scan, down.extended);
  // AltGr comes as Ctrl+Alt, and types characters.
  const bool alt_gr = down.ctrl && down.alt;
  text_wanted_ = false;
  text_scan_ = 0;
  if (key == PcKey::kEnter && down.alt && !down.ctrl) return {Kind::kToggleFullscreen, {}};
  // Ctrl+Alt+F5 (or Ctrl+Shift+F5) starts or finishes a recording.
  if (key == PcKey::kF5 && down.ctrl && (down.alt || down.shift)) return {Kind::kRecord, {}};
  if (key == PcKey::kF5 && down.ctrl && !down.alt) return {Kind::kScreenshot, {}};
  if (key == PcKey::kF11 && down.ctrl && !down.alt) return {Kind::kSlower, {}};
  if (key == PcKey::kF12 && down.ctrl && !down.alt) return {Kind::kFaster, {}};
  // Pause holds the PC; Ctrl+Break (VK_CANCEL, or Ctrl with Pause) never reaches the program.
  if (down.virtual_key == kVkPause) return down.ctrl ? KeyAction{} : KeyAction{Kind::kPause, {}};
  const bool typing_keypad = IsKeypadDigit(down.scan, down.extended) && down.num_lock;
  if (!typing_keypad) {
    if (std::optional<platform::KeyPress> fixed = platform::LayoutFreeKey(key, down.shift))
      return Key(*fixed);
  }
  if ((down.ctrl || down.alt) && !alt_gr) {
    // Ctrl and Alt give keys with letters only; other combinations nothing.
    const bool letter = down.virtual_key >= 'A' && down.virtual_key <= 'Z';
    if (!letter) return {};
    if (down.ctrl) return Key(platform::CharacterKey(static_cast<uint8_t>(down.virtual_key - 'A' + 1), key));
    return Key(platform::ExtendedKey(key));
  }
  text_wanted_ = true;
  text_scan_ = platform::ScanCode(key);
  return {};
}

void Win32KeyTranslator::Char(char16_t unit, std::vector<platform::KeyPress>& keys) {
  if (!text_wanted_ || unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) return;
  const int byte = platform::UnicodeToCp437(unit);
  if (byte <= 0) return;
  keys.push_back({static_cast<uint8_t>(byte), text_scan_});
  text_scan_ = 0;  // only the first character came from that key
}

bool EndsLastScreenWait(uint16_t virtual_key) {
  switch (virtual_key) {
    case kVkShift:
    case kVkControl:
    case kVkMenu:
    case kVkCapital:
    case kVkNumLock:
    case kVkScroll:
      return false;
    default:
      return !(virtual_key >= kVkLeftWin && virtual_key <= kVkApps) &&
             !(virtual_key >= kVkLeftShift && virtual_key <= kVkRightMenu);
  }
}

}  // namespace zor::host
