// The card test page: display mode, swipe counter, clear button and the output
// box in which swiped cards are shown; below the box the read statistics, the
// field that captures a swipe typed by a reader in keyboard mode, the choice
// to show card numbers whole, and saving the session's swipes.
#include "resources/dialog_ids.h"
#include "resources/dialog_template.h"

namespace tavrel {

namespace {
using namespace CardTestIds;

constexpr ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::Static, "MSR Data：", 2, 9, 37, 8, 0},
    {IDC_SWIPE_STATUS, ControlKind::Static, "Swiping Card.......Count:", 65, 9, 191, 8, 0},
    {IDC_SHOW_ASCII, ControlKind::RadioButton, "Show As ASCII ", 263, 9, 65, 10, kGroup | kTabStop},
    {IDC_SHOW_HEX, ControlKind::RadioButton, "Show As Hex", 331, 9, 58, 10, 0},
    {IDC_SHOW_DECODED, ControlKind::RadioButton, "Decoded", 392, 9, 44, 10, 0},
    {IDC_DOWNLOAD_CFG, ControlKind::PushButton, "Downlaod CFG", 397, 5, 84, 21, kGroup | kTabStop},
    {IDC_CLEAR, ControlKind::PushButton, "Clear", 502, 5, 50, 21, kTabStop},
    {IDC_OUTPUT, ControlKind::Edit, "", 4, 33, 555, 172,
     kMultiLine | kVScroll | kAutoVScroll | kWantReturn | kBorder | kTabStop},
    {IDC_READ_STATISTICS, ControlKind::Static, "", 4, 209, 555, 8, 0},
    {IDC_STATIC, ControlKind::Static, "Keyboard swipe:", 4, 224, 54, 8, 0},
    {IDC_CAPTURE, ControlKind::Edit, "", 60, 222, 250, 12, kBorder | kTabStop},
    {IDC_REVEAL, ControlKind::CheckBox, "Show card numbers", 318, 223, 80, 10, kTabStop},
    {IDC_SAVE_SWIPES, ControlKind::PushButton, "Save swipes…", 497, 220, 55, 16, kTabStop},
    {IDC_SAVE_STATUS, ControlKind::Static, "", 4, 239, 555, 8, 0},
};
}  // namespace

constinit const DialogTemplate CardTestPageTemplate{
    IDD_CARD_TEST_PAGE, 562, 249, "", "MS Shell Dlg", 9, kChildWindow, kControls};

}  // namespace tavrel
