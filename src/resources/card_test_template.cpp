// The card test page: display mode, swipe counter, clear button and the output
// box in which swiped cards are shown.
#include "resources/dialog_ids.h"
#include "resources/dialog_template.h"

namespace {
using namespace CardTestIds;

constexpr ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::Static, "MSR Data：", 2, 9, 37, 8, 0},
    {IDC_SWIPE_STATUS, ControlKind::Static, "Swiping Card.......Count:", 65, 9, 191, 8, 0},
    {IDC_SHOW_ASCII, ControlKind::RadioButton, "Show As ASCII ", 263, 9, 65, 10, kGroup | kTabStop},
    {IDC_SHOW_HEX, ControlKind::RadioButton, "Show As Hex", 331, 9, 58, 10, 0},
    {IDC_DOWNLOAD_CFG, ControlKind::PushButton, "Downlaod CFG", 397, 5, 84, 21, kGroup | kTabStop},
    {IDC_CLEAR, ControlKind::PushButton, "Clear", 502, 5, 50, 21, kTabStop},
    {IDC_OUTPUT, ControlKind::Edit, "", 4, 33, 555, 211,
     kMultiLine | kVScroll | kAutoVScroll | kWantReturn | kBorder | kTabStop},
};
}  // namespace

constinit const DialogTemplate CardTestPageTemplate{
    IDD_CARD_TEST_PAGE, 562, 249, "", "MS Shell Dlg", 9, kChildWindow, kControls};
