// The main window: port selector, open button, status line and exit button along
// the bottom, the tab control that holds the two pages above them, and a
// placeholder where the logo is drawn.
#include "resources/dialog_ids.h"
#include "resources/dialog_template.h"

namespace tavrel {

namespace {
using namespace MainIds;

constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::PushButton, "OK", 525, 7, 50, 14, kHidden | kDisabled | kTabStop},
    {IDCANCEL, ControlKind::PushButton, "Exit", 525, 311, 50, 18, kDefaultButton | kTabStop},
    {IDC_STATUS, ControlKind::Static, "Status:", 147, 321, 331, 8, 0},
    {IDC_TAB, ControlKind::TabControl, "", 7, 38, 568, 266, 0},
    {IDC_PORT_SELECT, ControlKind::DropDownList, "", 32, 315, 48, 30, kVScroll | kTabStop},
    {IDC_STATIC, ControlKind::Static, "Port:", 7, 321, 19, 8, 0},
    {IDC_OPEN_PORT, ControlKind::PushButton, "OpenPort", 91, 311, 50, 18, kTabStop},
    {IDC_LOGO_TEXT, ControlKind::Static,
     "Wait For Company Image Logo Here\r\n\r\nWait For Company Image Logo Here", 166, 7, 220, 40,
     kAlignCenter},
};
}  // namespace

constinit const DialogTemplate MainWindowTemplate{
    IDD_TAVREL_DIALOG, 582, 336, "Tavrel", "MS Shell Dlg", 9,
    kCaption | kSystemMenu | kMinimizeBox | kModalFrame | kAppWindow, kControls};

}  // namespace tavrel
