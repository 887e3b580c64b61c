// The main window: port selector, open button, status line and exit button along
// the bottom, the tab control that holds the two pages above them, and a
// placeholder where the logo is drawn.
#include "resources/dialog_template.h"
#include "resources/widget_names.h"

namespace tavrel {

namespace {
using namespace MainNames;

constexpr ControlTemplate kControls[] = {
    {kOk, ControlKind::PushButton, "OK", 525, 7, 50, 14, kHidden | kDisabled | kTabStop},
    {kExit, ControlKind::PushButton, "Exit", 525, 311, 50, 18, kDefaultButton | kTabStop},
    {kStatus, ControlKind::Static, "Status:", 147, 321, 331, 8, 0},
    {kTab, ControlKind::TabControl, "", 7, 38, 568, 266, 0},
    {kPortSelect, ControlKind::DropDownList, "", 32, 315, 48, 30, kVScroll | kTabStop},
    {nullptr, ControlKind::Static, "Port:", 7, 321, 19, 8, 0},
    {kOpenPort, ControlKind::PushButton, "OpenPort", 91, 311, 50, 18, kTabStop},
    {kLogoText, ControlKind::Static,
     "Wait For Company Image Logo Here\r\n\r\nWait For Company Image Logo Here", 166, 7, 220, 40,
     kAlignCenter},
};
}  // namespace

constinit const DialogTemplate MainWindowTemplate{
    "mainWindow", 582, 336, "Tavrel", "MS Shell Dlg", 9,
    kCaption | kSystemMenu | kMinimizeBox | kModalFrame | kAppWindow, kControls};

}  // namespace tavrel
