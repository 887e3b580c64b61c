// The main window's coloured status line, as the pages see it: they write the
// text, the colour and what a code in the text means, then ask for it to be
// shown.
#pragma once

#include <cstdint>
#include <string>

#include "ui/color_ref.h"

namespace tavrel {

inline constexpr uint32_t kStatusGreen = MakeColorRef(17, 128, 12);
inline constexpr uint32_t kStatusOrange = MakeColorRef(255, 128, 0);
inline constexpr uint32_t kStatusRed = MakeColorRef(255, 0, 0);
inline constexpr uint32_t kStatusBlue = MakeColorRef(0, 0, 255);

class StatusLine {
 public:
  std::string StatusText;
  uint32_t StatusColor = kStatusBlue;
  // What a code in StatusText means, in words ("no reply in time"), shown as
  // the status line's tooltip; empty when the text needs none.
  std::string StatusMeaning;

  // Puts StatusText into the status line, drawn in StatusColor, with
  // StatusMeaning as its tooltip.
  virtual void ShowStatus() = 0;

 protected:
  ~StatusLine() = default;
};

}  // namespace tavrel
