// Dialog templates as plain data: each window of the program is described by one
// template (size in dialog units, font, caption, controls), which the user
// interface builds into widgets at run time. Dialog units are a quarter of the
// dialog font's average character width across and an eighth of its height down.
#pragma once

#include <span>

namespace tavrel {

enum class ControlKind {
  PushButton,
  CheckBox,     // toggles itself when clicked
  RadioButton,  // checks itself and clears the others of its group when clicked
  GroupBox,     // a frame with a title, drawn beneath the controls that lie inside it
  Static,       // text that the operator cannot change
  Edit,
  DropDownList,  // a list without an edit field; keeps items in the order they are added
  TabControl,
};

// Style bits of a control.
enum ControlStyle : unsigned {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kGroup = 1u << 2,  // starts a group: radio buttons up to the next group start exclude each other
  kTabStop = 1u << 3,
  kDefaultButton = 1u << 4,  // Enter clicks it
  kAlignCenter = 1u << 5,    // text alignment; left when neither is set
  kAlignRight = 1u << 6,
  kMultiLine = 1u << 7,   // edit of several lines
  kVScroll = 1u << 8,     // vertical scroll bar
  kAutoVScroll = 1u << 9,  // a multi-line edit scrolls as text is typed past its end
  kWantReturn = 1u << 10,  // Enter in a multi-line edit starts a new line
  kBorder = 1u << 11,
};

// Style bits of a dialog.
enum DialogStyle : unsigned {
  kChildWindow = 1u << 0,  // placed inside another window by its owner
  kCaption = 1u << 1,
  kSystemMenu = 1u << 2,  // system menu and close box
  kMinimizeBox = 1u << 3,
  kModalFrame = 1u << 4,  // fixed size
  kAppWindow = 1u << 5,   // shown on the task bar
};

struct ControlTemplate {
  const char* name;  // the widget's object name (widget_names.h); nullptr for one that nothing refers to
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units; for a drop-down list cy is the height of the open list
  unsigned style;
  std::span<const char* const> items = {};  // items a drop-down list starts with
};

struct DialogTemplate {
  const char* name;  // the dialog's object name
  int cx, cy;  // size of the client area in dialog units
  const char* caption;
  const char* fontFace;
  int pointSize;
  unsigned style;
  std::span<const ControlTemplate> controls;  // in creation and tab order
};

extern const DialogTemplate MainWindowTemplate;
extern const DialogTemplate ConfigPageTemplate;
extern const DialogTemplate CardTestPageTemplate;
extern const DialogTemplate DecodeOptionTemplate;

}  // namespace tavrel
