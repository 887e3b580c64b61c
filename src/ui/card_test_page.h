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
//
// Every swipe shown, in any view, is also decoded and kept in the session:
// its tracks are found with the record the connection knows for the reader
// (the standard sentinels when it knows none), counted in the read
// statistics shown below the box, and saved by "Save swipes…". The third
// view, "Decoded", shows each swipe decoded field by field with its verdicts.
// Choosing another view shows every swipe the box holds anew in that view.
// Card and licence numbers are masked in the decoded view and in saved files
// unless "Show card numbers" is checked; the raw views show the bytes as sent.
// A swipe typed by a reader in keyboard mode into the capture field, line by
// line, each ended by the reader's Enter, is decoded the same way once the
// reader stops typing, and always shown decoded: the raw views show what the
// link delivered, and no link delivered it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_data.h"
#include "card/read_statistics.h"
#include "card/swipe_record.h"
#include "reader/reader_connection.h"
#include "reader/swipe_reader.h"
#include "ui/template_dialog.h"

class QTimer;

namespace tavrel {

class CardTestPage : public TemplateDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kPollPeriodMs = 200;
  static constexpr unsigned kCaptureSettleMs = 300;
  // Serial bytes are taken only once their count has stayed the same this long.
  static constexpr unsigned kSettleMs = SwipeReader::kSettleMs;
  static constexpr size_t kRxBufferSize = SwipeReader::kMaxSwipeBytes;

  // Blocks the window thread for that many milliseconds.
  using SettleWait = std::function<void(unsigned milliseconds)>;
  // The moment a swipe is stamped with; its date also decides which cards have expired.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // ShowMode's values, in the order of the radio buttons.
  static constexpr int kShowAscii = 0;
  static constexpr int kShowHex = 1;
  static constexpr int kShowDecoded = 2;

  // Swipes come from `connection`; downloadConfig runs the configuration
  // page's Download; `services` asks where the swipes are saved.
  CardTestPage(ReaderConnection& connection, std::function<void()> downloadConfig, UiServices& services,
               QWidget* parent = nullptr);

  // Empties the output and polls the open link every 200 ms. The count stays.
  void StartPolling();
  // Polls the open link every 200 ms from now on, the output as it is.
  void ResumePolling();
  void StopPolling();
  bool Polling() const;
  // One poll of the open link: takes at most one swipe and shows it. Does
  // nothing while an exchange waits on the connection.
  void PollCard();
  // Shows a card the reader reported in place of whatever the box held (its
  // summary, or decoded in the decoded view), and counts it.
  void ShowHidCard(const CardData& card);
  // Counts a serial swipe of n bytes in RxBuffer and adds it to the output in
  // the mode the radio buttons choose: as text up to its first zero byte, as
  // hexadecimal, or decoded.
  void ShowSerialData(int n);
  // Enter in the capture field: the line typed there joins the swipe being
  // typed, the field empties for the next line, and the swipe ends once the
  // reader has typed nothing for kCaptureSettleMs (a reader whose end marks
  // are CR LF types an Enter after every track).
  void TakeTypedLine();
  // Ends the typed swipe: decodes it, counts it and adds it to the output
  // decoded. Nothing without a line taken.
  void FinishTypedSwipe();
  // The reader has typed nothing for kCaptureSettleMs since the last line
  // (and again every kCaptureSettleMs after, while WaitingForTypedSwipe()):
  // the typed swipe ends, unless a line is still being typed into the field.
  void OnCaptureSettled();
  bool WaitingForTypedSwipe() const;
  // "Save swipes…": asks for a file and writes the session there, as CSV or
  // JSON by the name's extension; the outcome is shown below the box until
  // the next swipe or Clear.
  void SaveSwipes();
  // The "Clear" button: empties the output, the receive buffer, the session
  // and its statistics, count 0.
  void Clear();

  // Replaces the serial settle wait; nullptr restores the real sleep.
  void SetSettleWait(SettleWait wait);
  // Replaces the clock; nullptr restores the system clock.
  void SetClock(Clock clock);

  // The swipes shown since creation or the last Clear, decoded, and their statistics.
  const std::vector<SwipeRecord>& Session() const { return session_; }
  const ReadStatistics& Statistics() const { return statistics_; }

  int SwipeCount = 0;          // swipes shown since creation or the last Clear
  std::string DisplayText;     // everything the serial views produced since Clear or StartPolling
  uint8_t RxBuffer[kRxBufferSize] = {};  // one serial swipe or one HID input report
  int ShowMode = kShowAscii;   // 0 "Show As ASCII ", 1 "Show As Hex", 2 "Decoded"
  bool RevealCardNumbers = false;  // "Show card numbers", off at every start

 protected:
  void SetUp() override;

 private:
  // ShowMode and RevealCardNumbers into their buttons, or the buttons into
  // them; the box's font follows the view either way.
  void LoadWidgets();
  void ReadWidgets();

  // One swipe of DisplayText: the session's swipe it shows and the serial
  // bytes it came as; a typed swipe has none and is always shown decoded.
  // The parts are shown anew in the chosen view when the view or "Show card
  // numbers" changes.
  struct ShownPart {
    size_t swipe;
    std::optional<std::string> bytes;
  };
  // The HID card the box shows, as its summary or decoded.
  struct ShownHidCard {
    size_t swipe;
    CardData card;
  };

  // A HID report came: the box empties for it, and the card it carries is
  // shown when it could be read (null when it could not).
  void ShowHidReport(const CardData* card);
  // Shows a serial swipe's bytes, as many as RxBuffer holds.
  void ShowSerialSwipe(const std::vector<uint8_t>& bytes);
  // The port can no longer be read: the reader has gone away.
  void LoseReader();
  // Decodes the tracks, keeps the swipe in the session and counts it.
  void KeepSwipe(const SwipeTracks& tracks, std::string reader);
  // The tracks of serial or typed bytes, found with the reader's known record.
  SwipeTracks SplitBytes(std::span<const uint8_t> bytes) const;
  // The session's swipe at `index` as the decoded view shows it.
  std::string DecodedText(size_t index) const;
  // What a part adds to DisplayText after `before` in the chosen view; a
  // decoded swipe starts on a line of its own.
  std::string PartText(const ShownPart& part, std::string_view before) const;
  std::string HidCardText() const;
  // Adds one part to DisplayText and to the box.
  void AppendPart(ShownPart part);
  // The view changed: every swipe the box holds is shown anew in it.
  void OnViewChanged();
  // "Show card numbers" changed: the swipes the box shows decoded are shown anew.
  void OnRevealChanged();
  // Puts what the box holds into it again, as the view and "Show card
  // numbers" say: the HID card, or every part of DisplayText.
  void ShowAgain();
  // The decoded view lines its columns up in a fixed-pitch font; the raw views
  // keep the page's font.
  void FitBoxFont();
  void ShowStatistics();
  // The line below the box that tells how the last "Save swipes…" went;
  // empty once a swipe has come or Clear was pressed since.
  void SetSaveStatus(const std::string& text, bool failed);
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
  QTimer* pollTimer_;
  QTimer* captureTimer_;  // the wait for the end of a typed swipe
  SwipeReader swipes_;
  std::function<void()> downloadConfig_;
  SettleWait settleWait_;
  Clock clock_;
  // True while the box holds exactly DisplayText as this page put it there.
  bool outputHoldsDisplayText_ = true;
  std::vector<ShownPart> shownParts_;  // DisplayText, part by part
  std::optional<ShownHidCard> shownHidCard_;
  std::string typedSwipe_;  // the lines typed so far, each ended by CR LF
  std::vector<SwipeRecord> session_;
  ReadStatistics statistics_;
};

}  // namespace tavrel
