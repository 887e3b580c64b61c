// The card test page: display mode, swipe counter, clear button and the output
// box in which swiped cards are shown; below the box the read statistics, the
// field that captures a swipe typed by a reader in keyboard mode, the choice
// to show card numbers whole, and saving the session's swipes.
#include "resources/dialog_template.h"
#include "resources/widget_names.h"

namespace tavrel {

namespace {
using namespace CardTestNames;

constexpr ControlTemplate kControls[] = {
    {nullptr, ControlKind::Static, "MSR Data：", 2, 9, 37, 8, 0},
    {kSwipeStatus, ControlKind::Static, "Swiping Card.......Count:", 65, 9, 191, 8, 0},
    {kShowAscii, ControlKind::RadioButton, "Show As ASCII ", 263, 9, 65, 10, kGroup | kTabStop},
    {kShowHex, ControlKind::RadioButton, "Show As Hex", 331, 9, 58, 10, 0},
    {kShowDecoded, ControlKind::RadioButton, "Decoded", 392, 9, 44, 10, 0},
    {kDownloadCfg, ControlKind::PushButton, "Downlaod CFG", 397, 5, 84, 21, kGroup | kTabStop},
    {kClear, ControlKind::PushButton, "Clear", 502, 5, 50, 21, kTabStop},
    {kOutput, ControlKind::Edit, "", 4, 33, 555, 172,
     kMultiLine | kVScroll | kAutoVScroll | kWantReturn | kBorder | kTabStop},
    {kReadStatistics, ControlKind::Static, "", 4, 209, 555, 8, 0},
    {nullptr, ControlKind::Static, "Keyboard swipe:", 4, 224, 54, 8, 0},
    {kCapture, ControlKind::Edit, "", 60, 222, 250, 12, kBorder | kTabStop},
    {kReveal, ControlKind::CheckBox, "Show card numbers", 318, 223, 80, 10, kTabStop},
    {kSaveSwipes, ControlKind::PushButton, "Save swipes…", 497, 220, 55, 16, kTabStop},
    {kSaveStatus, ControlKind::Static, "", 4, 239, 555, 8, 0},
};
}  // namespace

constinit const DialogTemplate CardTestPageTemplate{
    "cardTestPage", 562, 249, "", "MS Shell Dlg", 9, kChildWindow, kControls};

}  // namespace tavrel
