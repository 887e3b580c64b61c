// The "MSR Test" tab: polls the open link while shown and shows each swipe.
//
// Over a serial port every swipe is added to DisplayText, as text with named
// control characters or as hexadecimal, and the output box shows all of them
// until Clear. Over USB-HID the box shows a summary of the last card only.
// Card bytes are shown one character per byte, as Latin-1 characters.
//
// The box can hold thousands of swipes, so a serial swipe adds only its own
// text at the box's end; the whole of DisplayText is put into the box again
// only when the box no longer holds it (after a HID card or an edit by hand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "reader/reader_connection.h"
#include "ui/template_dialog.h"

class CardTestPage : public TemplateDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kPollTimer = 1;
  static constexpr unsigned kPollPeriodMs = 200;
  // Serial bytes are taken only once their count has stayed the same this long.
  static constexpr unsigned kSettleMs = 50;
  static constexpr size_t kRxBufferSize = 1024;

  // Blocks the window thread for that many milliseconds.
  using SettleWait = std::function<void(unsigned milliseconds)>;

  // Swipes come from `connection`; downloadConfig runs the configuration page's Download.
  CardTestPage(ReaderConnection& connection, std::function<void()> downloadConfig, QWidget* parent = nullptr);

  // Empties the output and polls the open link every 200 ms. The count stays.
  void StartPolling();
  // One poll of the open link: takes at most one swipe and shows it. Does
  // nothing while an exchange waits on the connection.
  void PollCard();
  // Shows the connection's last card in place of whatever the box held, and counts it.
  void ShowHidCard();
  // Counts a serial swipe of n bytes in RxBuffer and adds it to the output in
  // the mode the radio buttons choose.
  void ShowSerialData(int n);
  // Add one swipe to DisplayText and to the box: as text up to its first zero
  // byte, or every byte as hexadecimal.
  void AppendAscii(std::span<const uint8_t> bytes);
  void AppendHex(std::span<const uint8_t> bytes);
  // The "Clear" button: empties the output and the receive buffer, count 0.
  void Clear();

  void OnTimer(unsigned id) override;

  // Replaces the serial settle wait; nullptr restores the real sleep.
  void SetSettleWait(SettleWait wait);

  int SwipeCount = 0;          // swipes shown since creation or the last Clear
  uintptr_t PollTimerID = 0;   // what SetTimer returned when the poll timer was last set
  std::string DisplayText;     // everything the serial views produced since Clear or StartPolling
  uint8_t RxBuffer[kRxBufferSize] = {};  // one serial swipe or one HID input report
  int ShowMode = 0;            // 0 "Show As ASCII ", 1 "Show As Hex"

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;

 private:
  void PollHid();
  void PollSerial();
  // Puts DisplayText into the box: only its part from `from` on when the box
  // still holds exactly the part before it, else the whole of it.
  void ShowDisplayText(size_t from);
  // Replaces the box's text with these bytes.
  void SetOutput(std::string_view bytes);
  // Scrolls the box to its end once the pending events have run, after the
  // box has laid out its new text.
  void ScrollOutputToEnd();
  void ShowSwipeCount();

  ReaderConnection& connection_;
  std::function<void()> downloadConfig_;
  SettleWait settleWait_;
  // True while the box holds exactly DisplayText as this page put it there.
  bool outputHoldsDisplayText_ = true;
};
