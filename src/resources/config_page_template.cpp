// The configuration page: every field of the reader's work parameters, in
// groups, with the five buttons that move the record between the page, files
// and the reader in a column on the right.
#include "resources/dialog_template.h"
#include "resources/widget_names.h"

namespace tavrel {

namespace {
using namespace ConfigNames;
using K = ControlKind;

constexpr const char* kTrackOrders[] = {
    "Track 1",     "Track 2",     "Track 3",     "Track 1/2",   "Track 2/1",
    "Track 2/3",   "Track 3/2",   "Track 1/2/3", "Track 1/3/2", "Track 2/1/3",
    "Track 2/3/1", "Track 3/12",  "Track 3/2/1",
};

constexpr unsigned kList = kVScroll | kTabStop;
constexpr unsigned kText = kBorder | kTabStop;
constexpr unsigned kFirstRadio = kGroup | kTabStop;

constexpr ControlTemplate kControls[] = {
    {kHidModeGroup, K::GroupBox, "USB HID Mode", 0, 1, 148, 36, kGroup},
    {kHidCompliant, K::RadioButton, "HID Compliant", 6, 18, 62, 10, kFirstRadio},
    {kSimulateKeyboard, K::RadioButton, "Simulate Keyboard", 70, 18, 76, 10, 0},

    {kHeadGroup, K::GroupBox, "Magnetic'Head Assemble Mode", 152, 2, 148, 36, kGroup},
    {kHeadTrack12, K::RadioButton, "On The Track1/2", 158, 18, 68, 10, kFirstRadio},
    {kHeadTrack23, K::RadioButton, "On The Track2/3", 228, 18, 68, 10, 0},

    {nullptr, K::GroupBox, "Track Sequence", 309, 2, 72, 36, kGroup},
    {kTrackOrder, K::DropDownList, "", 315, 17, 60, 120, kList, kTrackOrders},

    {kTrackEncodeGroup, K::GroupBox, "Track Encode", 385, 2, 72, 36, kGroup},
    {kTrackEncode, K::DropDownList, "", 391, 17, 60, 100, kList},

    {nullptr, K::GroupBox, "Tracks Data Respond Format", 0, 41, 305, 122, kGroup},
    // One row per track inside its own group: start mark (box, key, text), SS, ES, end mark.
    {nullptr, K::GroupBox, "Track 1", 5, 53, 296, 32, kGroup},
    {kTrackRows[0].startMarkCheck, K::CheckBox, "Start Mark:", 10, 67, 50, 10, kTabStop},
    {kTrackRows[0].startKeyList, K::DropDownList, "", 61, 66, 52, 100, kList},
    {kTrackRows[0].startMarkText, K::Edit, "", 115, 66, 14, 12, kText},
    {kTrackRows[0].ssCheck, K::CheckBox, "SS:", 134, 67, 21, 10, kTabStop},
    {kTrackRows[0].ssText, K::Edit, "", 156, 66, 14, 12, kText},
    {kTrackRows[0].esCheck, K::CheckBox, "ES:", 175, 67, 21, 10, kTabStop},
    {kTrackRows[0].esText, K::Edit, "", 197, 66, 14, 12, kText},
    {kTrackRows[0].endMarkCheck, K::CheckBox, "End Mark:", 216, 67, 46, 10, kTabStop},
    {kTrackRows[0].endMarkList, K::DropDownList, "", 263, 66, 36, 100, kList},

    {nullptr, K::GroupBox, "Track 2", 5, 88, 296, 32, kGroup},
    {kTrackRows[1].startMarkCheck, K::CheckBox, "Start Mark:", 10, 102, 50, 10, kTabStop},
    {kTrackRows[1].startKeyList, K::DropDownList, "", 61, 101, 52, 100, kList},
    {kTrackRows[1].startMarkText, K::Edit, "", 115, 101, 14, 12, kText},
    {kTrackRows[1].ssCheck, K::CheckBox, "SS:", 134, 102, 21, 10, kTabStop},
    {kTrackRows[1].ssText, K::Edit, "", 156, 101, 14, 12, kText},
    {kTrackRows[1].esCheck, K::CheckBox, "ES:", 175, 102, 21, 10, kTabStop},
    {kTrackRows[1].esText, K::Edit, "", 197, 101, 14, 12, kText},
    {kTrackRows[1].endMarkCheck, K::CheckBox, "End Mark:", 216, 102, 46, 10, kTabStop},
    {kTrackRows[1].endMarkList, K::DropDownList, "", 263, 101, 36, 100, kList},

    {nullptr, K::GroupBox, "Track 3", 5, 122, 296, 32, kGroup},
    {kTrackRows[2].startMarkCheck, K::CheckBox, "Start Mark:", 10, 136, 50, 10, kTabStop},
    {kTrackRows[2].startKeyList, K::DropDownList, "", 61, 135, 52, 100, kList},
    {kTrackRows[2].startMarkText, K::Edit, "", 115, 135, 14, 12, kText},
    {kTrackRows[2].ssCheck, K::CheckBox, "SS:", 134, 136, 21, 10, kTabStop},
    {kTrackRows[2].ssText, K::Edit, "", 156, 135, 14, 12, kText},
    {kTrackRows[2].esCheck, K::CheckBox, "ES:", 175, 136, 21, 10, kTabStop},
    {kTrackRows[2].esText, K::Edit, "", 197, 135, 14, 12, kText},
    {kTrackRows[2].endMarkCheck, K::CheckBox, "End Mark:", 216, 136, 46, 10, kTabStop},
    {kTrackRows[2].endMarkList, K::DropDownList, "", 263, 135, 36, 100, kList},

    {nullptr, K::GroupBox, "Prefix/Suffix Setting(MAX 30 Char)", 309, 41, 170, 52, kGroup},
    {kPrefixCheck, K::CheckBox, "Prefix:", 316, 57, 36, 10, kTabStop},
    {kPrefix, K::Edit, "", 354, 56, 118, 12, kText},
    {kSuffixCheck, K::CheckBox, "Suffix:", 316, 75, 36, 10, kTabStop},
    {kSuffix, K::Edit, "", 354, 74, 118, 12, kText},

    {nullptr, K::GroupBox, "Error Char Setting(MAX 10 Char) ", 309, 96, 170, 33, kGroup},
    {kErrorCharsCheck, K::CheckBox, "", 316, 112, 10, 10, kTabStop},
    {kErrorChars, K::Edit, "", 354, 111, 118, 12, kText},

    {nullptr, K::GroupBox, "LED/Beep Warning When", 309, 132, 170, 31, kGroup},
    {kWarnNever, K::RadioButton, "Never", 314, 147, 32, 10, kFirstRadio},
    {kWarnAnyTrack, K::RadioButton, "Any Track Failed", 348, 147, 64, 10, 0},
    {kWarnAllTracks, K::RadioButton, "All Tracks Failed", 413, 147, 64, 10, 0},

    {kSpaceGroup, K::GroupBox, "AAMVA Track3 'Space Char' Setting", 0, 167, 272, 31, kGroup},
    {kSpaceNoChange, K::RadioButton, "No Change", 6, 182, 50, 10, kFirstRadio},
    {kSpaceTrim, K::RadioButton, "Trim Space Char Between Data, Remains", 58, 182, 142, 10, 0},
    {kSpaceCount, K::Edit, "", 202, 181, 24, 12, kGroup | kText},
    {kSpaceLabel, K::Static, "Space.", 229, 183, 30, 8, 0},

    {nullptr, K::GroupBox, "Use STX(02H)/ETX(03H) ?", 276, 167, 96, 31, kGroup},
    {kStxEtxNo, K::RadioButton, "NO", 284, 182, 30, 10, kFirstRadio},
    {kStxEtxYes, K::RadioButton, "YES", 322, 182, 30, 10, 0},

    {nullptr, K::GroupBox, "output data when track error", 376, 167, 103, 30, kGroup},
    {kErrorOutputNo, K::RadioButton, "NO", 384, 182, 30, 10, kFirstRadio},
    {kErrorOutputYes, K::RadioButton, "YES", 422, 182, 30, 10, 0},

    {kDriverLicenseGroup, K::GroupBox, "Driver License Setting", 0, 202, 372, 40, kGroup},
    {kStandardMode, K::RadioButton, "Standard Mode", 6, 214, 64, 10, kFirstRadio},
    {kDriverLicenseMode, K::RadioButton, "Driver License Mode", 74, 214, 84, 10, 0},
    {kDriverLicenseLabel, K::Static, "The List of the supported driver license type :", 6, 228,
     170, 8, kGroup},
    {kDriverLicenseList, K::Edit, "", 178, 226, 188, 12, kText},

    {nullptr, K::GroupBox, "", 484, 0, 77, 248, kGroup},
    {kOpenCfg, K::PushButton, "Open CFG File", 491, 13, 65, 26, kTabStop},
    {kSaveCfg, K::PushButton, "Save CFG File", 491, 48, 65, 26, kTabStop},
    {kSetDefault, K::PushButton, "Set Default CFG", 491, 108, 65, 26, kTabStop},
    {kDownloadCfg, K::PushButton, "Download CFG", 491, 143, 65, 26, kTabStop},
    {kUploadCfg, K::PushButton, "Upload CFG", 491, 177, 65, 26, kTabStop},
};
}  // namespace

constinit const DialogTemplate ConfigPageTemplate{
    "configPage", 564, 252, "", "MS Shell Dlg", 9, kChildWindow, kControls};

}  // namespace tavrel
