// The user decode options dialog: for each track, lists of bits per character,
// character set, start sentinel and end sentinel; Apply and Cancel below.
#include "resources/dialog_template.h"
#include "resources/widget_names.h"

namespace tavrel {

namespace {
using namespace DecodeNames;

constexpr unsigned kList = kVScroll | kTabStop;

constexpr ControlTemplate kControls[] = {
    {nullptr, ControlKind::GroupBox, "Track 1", 3, 4, 195, 52, kGroup},
    {nullptr, ControlKind::Static, "BPC:", 9, 16, 18, 8, 0},
    {kTrackLists[0].bpc, ControlKind::DropDownList, "", 29, 14, 57, 30, kList},
    {nullptr, ControlKind::Static, "CharSet:", 98, 16, 32, 8, 0},
    {kTrackLists[0].charSet, ControlKind::DropDownList, "", 133, 14, 57, 30, kList},
    {nullptr, ControlKind::Static, "SOM:", 9, 37, 18, 8, 0},
    {kTrackLists[0].som, ControlKind::DropDownList, "", 29, 35, 57, 30, kList},
    {nullptr, ControlKind::Static, "EOM:", 98, 36, 32, 8, 0},
    {kTrackLists[0].eom, ControlKind::DropDownList, "", 133, 34, 57, 30, kList},

    {nullptr, ControlKind::GroupBox, "Track 2", 3, 64, 195, 52, kGroup},
    {nullptr, ControlKind::Static, "BPC:", 9, 78, 18, 8, 0},
    {kTrackLists[1].bpc, ControlKind::DropDownList, "", 29, 76, 57, 30, kList},
    {nullptr, ControlKind::Static, "CharSet:", 98, 78, 32, 8, 0},
    {kTrackLists[1].charSet, ControlKind::DropDownList, "", 133, 76, 57, 30, kList},
    {nullptr, ControlKind::Static, "SOM:", 9, 96, 18, 8, 0},
    {kTrackLists[1].som, ControlKind::DropDownList, "", 29, 94, 57, 30, kList},
    {nullptr, ControlKind::Static, "EOM:", 98, 96, 32, 8, 0},
    {kTrackLists[1].eom, ControlKind::DropDownList, "", 133, 94, 57, 30, kList},

    {nullptr, ControlKind::GroupBox, "Track 3", 3, 122, 195, 52, kGroup},
    {nullptr, ControlKind::Static, "BPC:", 9, 135, 18, 8, 0},
    {kTrackLists[2].bpc, ControlKind::DropDownList, "", 29, 133, 57, 30, kList},
    {nullptr, ControlKind::Static, "CharSet:", 98, 135, 32, 8, 0},
    {kTrackLists[2].charSet, ControlKind::DropDownList, "", 133, 133, 57, 30, kList},
    {nullptr, ControlKind::Static, "SOM:", 9, 155, 18, 8, 0},
    {kTrackLists[2].som, ControlKind::DropDownList, "", 29, 153, 57, 30, kList},
    {nullptr, ControlKind::Static, "EOM:", 98, 155, 32, 8, 0},
    {kTrackLists[2].eom, ControlKind::DropDownList, "", 133, 153, 57, 30, kList},

    {kApply, ControlKind::PushButton, "Apply", 67, 181, 63, 20, kGroup | kTabStop},
    {kCancel, ControlKind::PushButton, "Cancel", 135, 181, 63, 20, kTabStop},
};
}  // namespace

constinit const DialogTemplate DecodeOptionTemplate{
    "decodeOption", 203, 207, "User Decode Data Type", "MS Shell Dlg", 9, kCaption | kModalFrame,
    kControls};

}  // namespace tavrel
