// Object names of the widgets that the program refers to, one namespace for
// each dialog template. A name repeats between templates ("downloadCfg" is on
// both pages), and each window looks its widgets up among its own.
#pragma once

namespace tavrel {

// Main window.
namespace MainNames {
inline constexpr const char* kOk = "ok";  // hidden and disabled for good
inline constexpr const char* kExit = "exit";
inline constexpr const char* kTab = "tab";
inline constexpr const char* kPortSelect = "portSelect";
inline constexpr const char* kOpenPort = "openPort";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kLogoText = "logoText";
}  // namespace MainNames

// Configuration page.
namespace ConfigNames {
inline constexpr const char* kOpenCfg = "openCfg";
inline constexpr const char* kTrackOrder = "trackOrder";
inline constexpr const char* kTrackEncode = "trackEncode";
inline constexpr const char* kSaveCfg = "saveCfg";
inline constexpr const char* kHidCompliant = "hidCompliant";
inline constexpr const char* kSimulateKeyboard = "simulateKeyboard";
inline constexpr const char* kHeadTrack12 = "headTrack12";
inline constexpr const char* kHeadTrack23 = "headTrack23";
inline constexpr const char* kPrefixCheck = "prefixCheck";
inline constexpr const char* kPrefix = "prefix";
inline constexpr const char* kSuffixCheck = "suffixCheck";
inline constexpr const char* kSuffix = "suffix";
inline constexpr const char* kErrorCharsCheck = "errorCharsCheck";
inline constexpr const char* kErrorChars = "errorChars";
inline constexpr const char* kStxEtxNo = "stxEtxNo";
inline constexpr const char* kStxEtxYes = "stxEtxYes";
inline constexpr const char* kSpaceNoChange = "spaceNoChange";
inline constexpr const char* kSpaceTrim = "spaceTrim";
inline constexpr const char* kSpaceCount = "spaceCount";
inline constexpr const char* kWarnNever = "warnNever";
inline constexpr const char* kWarnAnyTrack = "warnAnyTrack";
inline constexpr const char* kWarnAllTracks = "warnAllTracks";
inline constexpr const char* kSetDefault = "setDefault";
inline constexpr const char* kDownloadCfg = "downloadCfg";
inline constexpr const char* kUploadCfg = "uploadCfg";
inline constexpr const char* kStandardMode = "standardMode";
inline constexpr const char* kDriverLicenseMode = "driverLicenseMode";
inline constexpr const char* kDriverLicenseList = "driverLicenseList";
inline constexpr const char* kHeadGroup = "headGroup";
inline constexpr const char* kHidModeGroup = "hidModeGroup";
inline constexpr const char* kErrorOutputNo = "errorOutputNo";
inline constexpr const char* kErrorOutputYes = "errorOutputYes";
inline constexpr const char* kDriverLicenseGroup = "driverLicenseGroup";
inline constexpr const char* kDriverLicenseLabel = "driverLicenseLabel";
inline constexpr const char* kTrackEncodeGroup = "trackEncodeGroup";
inline constexpr const char* kSpaceGroup = "spaceGroup";
inline constexpr const char* kSpaceLabel = "spaceLabel";

// The widgets of one track's row, for tracks 1, 2 and 3.
struct TrackRowNames {
  const char *startMarkCheck, *startKeyList, *startMarkText;
  const char *ssCheck, *ssText;
  const char *esCheck, *esText;
  const char *endMarkCheck, *endMarkList;
};
inline constexpr TrackRowNames kTrackRows[3] = {
    {"track1StartMarkCheck", "track1StartKeyList", "track1StartMarkText", "track1SsCheck", "track1SsText",
     "track1EsCheck", "track1EsText", "track1EndMarkCheck", "track1EndMarkList"},
    {"track2StartMarkCheck", "track2StartKeyList", "track2StartMarkText", "track2SsCheck", "track2SsText",
     "track2EsCheck", "track2EsText", "track2EndMarkCheck", "track2EndMarkList"},
    {"track3StartMarkCheck", "track3StartKeyList", "track3StartMarkText", "track3SsCheck", "track3SsText",
     "track3EsCheck", "track3EsText", "track3EndMarkCheck", "track3EndMarkList"},
};
}  // namespace ConfigNames

// Card test page.
namespace CardTestNames {
inline constexpr const char* kSwipeStatus = "swipeStatus";
inline constexpr const char* kShowAscii = "showAscii";
inline constexpr const char* kShowHex = "showHex";
inline constexpr const char* kShowDecoded = "showDecoded";
inline constexpr const char* kReadStatistics = "readStatistics";
inline constexpr const char* kCapture = "capture";
inline constexpr const char* kReveal = "reveal";
inline constexpr const char* kSaveSwipes = "saveSwipes";
inline constexpr const char* kSaveStatus = "saveStatus";
inline constexpr const char* kClear = "clear";
inline constexpr const char* kOutput = "output";
inline constexpr const char* kDownloadCfg = "downloadCfg";
}  // namespace CardTestNames

// User decode options.
namespace DecodeNames {
struct TrackListNames {
  const char *bpc, *charSet, *som, *eom;
};
inline constexpr TrackListNames kTrackLists[3] = {
    {"track1Bpc", "track1CharSet", "track1Som", "track1Eom"},
    {"track2Bpc", "track2CharSet", "track2Som", "track2Eom"},
    {"track3Bpc", "track3CharSet", "track3Som", "track3Eom"},
};
inline constexpr const char* kApply = "apply";
inline constexpr const char* kCancel = "cancel";
}  // namespace DecodeNames

}  // namespace tavrel
