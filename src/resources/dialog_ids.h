// Numeric ids of the program's resources and of the controls of each dialog
// template. Control ids repeat between templates, so each template's controls
// live in a namespace of their own.
#pragma once

namespace tavrel {

// Buttons that end a dialog, and the id of controls that nothing refers to.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

inline constexpr int IDD_TAVREL_DIALOG = 102;
inline constexpr int IDD_CONFIG_PAGE = 105;
inline constexpr int IDD_CARD_TEST_PAGE = 107;
inline constexpr int IDD_DECODE_OPTION = 108;
inline constexpr int IDR_MAINFRAME = 140;  // application icon
inline constexpr int IDB_LOGO = 141;       // logo image

// Main window, template 102.
namespace MainIds {
inline constexpr int IDC_TAB = 1000;
inline constexpr int IDC_PORT_SELECT = 1002;
inline constexpr int IDC_OPEN_PORT = 1003;
inline constexpr int IDC_STATUS = 1005;
inline constexpr int IDC_LOGO_TEXT = 1019;
}  // namespace MainIds

// Configuration page, template 105.
namespace ConfigIds {
inline constexpr int IDC_OPEN_CFG = 1001;
inline constexpr int IDC_TRACK_ORDER = 1002;
inline constexpr int IDC_TRACK_ENCODE = 1003;
inline constexpr int IDC_SAVE_CFG = 1004;
inline constexpr int IDC_HID_COMPLIANT = 1006;
inline constexpr int IDC_SIMULATE_KEYBOARD = 1007;
inline constexpr int IDC_HEAD_TRACK12 = 1008;
inline constexpr int IDC_HEAD_TRACK23 = 1009;
inline constexpr int IDC_PREFIX_CHECK = 1027;
inline constexpr int IDC_PREFIX = 1028;
inline constexpr int IDC_SUFFIX_CHECK = 1029;
inline constexpr int IDC_SUFFIX = 1030;
inline constexpr int IDC_ERROR_CHARS_CHECK = 1031;
inline constexpr int IDC_ERROR_CHARS = 1032;
inline constexpr int IDC_STXETX_NO = 1033;
inline constexpr int IDC_STXETX_YES = 1034;
inline constexpr int IDC_SPACE_NO_CHANGE = 1035;
inline constexpr int IDC_SPACE_TRIM = 1036;
inline constexpr int IDC_SPACE_COUNT = 1037;
inline constexpr int IDC_WARN_NEVER = 1038;
inline constexpr int IDC_WARN_ANY_TRACK = 1039;
inline constexpr int IDC_WARN_ALL_TRACKS = 1040;
inline constexpr int IDC_SET_DEFAULT = 1041;
inline constexpr int IDC_DOWNLOAD_CFG = 1042;
inline constexpr int IDC_UPLOAD_CFG = 1043;
inline constexpr int IDC_STANDARD_MODE = 1053;
inline constexpr int IDC_DRIVER_LICENSE_MODE = 1054;
inline constexpr int IDC_DRIVER_LICENSE_LIST = 1055;
inline constexpr int IDC_HEAD_GROUP = 1056;
inline constexpr int IDC_HID_MODE_GROUP = 1057;
inline constexpr int IDC_ERROR_OUTPUT_NO = 1058;
inline constexpr int IDC_ERROR_OUTPUT_YES = 1059;
inline constexpr int IDC_DRIVER_LICENSE_GROUP = 1060;
inline constexpr int IDC_DRIVER_LICENSE_LABEL = 1061;
inline constexpr int IDC_TRACK_ENCODE_GROUP = 1062;
inline constexpr int IDC_SPACE_GROUP = 1063;
inline constexpr int IDC_SPACE_LABEL = 1064;

// The controls of one track's row, for tracks 1, 2 and 3.
struct TrackRowIds {
  int startMarkCheck, startKeyList, startMarkText;
  int ssCheck, ssText;
  int esCheck, esText;
  int endMarkCheck, endMarkList;
};
inline constexpr TrackRowIds TRACK_ROWS[3] = {
    {1044, 1045, 1046, 1010, 1011, 1012, 1013, 1014, 1005},
    {1047, 1048, 1049, 1015, 1016, 1017, 1018, 1019, 1020},
    {1050, 1051, 1052, 1021, 1022, 1023, 1024, 1025, 1026},
};
}  // namespace ConfigIds

// Card test page, template 107.
namespace CardTestIds {
inline constexpr int IDC_SWIPE_STATUS = 1005;
inline constexpr int IDC_SHOW_ASCII = 1006;
inline constexpr int IDC_SHOW_HEX = 1007;
inline constexpr int IDC_SHOW_DECODED = 1008;
inline constexpr int IDC_READ_STATISTICS = 1009;
inline constexpr int IDC_CAPTURE = 1010;
inline constexpr int IDC_REVEAL = 1011;
inline constexpr int IDC_SAVE_SWIPES = 1012;
inline constexpr int IDC_SAVE_STATUS = 1013;
inline constexpr int IDC_CLEAR = 1016;
inline constexpr int IDC_OUTPUT = 1018;
inline constexpr int IDC_DOWNLOAD_CFG = 1065;
}  // namespace CardTestIds

// User decode options, template 108.
namespace DecodeIds {
struct TrackListIds {
  int bpc, charSet, som, eom;
};
inline constexpr TrackListIds TRACK_LISTS[3] = {
    {1002, 1003, 1005, 1020},
    {1026, 1004, 1006, 1007},
    {1008, 1009, 1010, 1011},
};
inline constexpr int IDC_APPLY = 1016;
inline constexpr int IDC_CANCEL = 1017;
}  // namespace DecodeIds

}  // namespace tavrel
