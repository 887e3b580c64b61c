#include "ui/card_test_page.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "card/calendar_date.h"
#include "card/swipe_render.h"
#include "card/swipe_text.h"
#include "card/track_decoder.h"
#include "diag/format.h"
#include "diag/text_escape.h"
#include "resources/widget_names.h"
#include "ui/color_ref.h"
#include "ui/swipe_file.h"
#include "ui/ui_services.h"
#include "ui/widget_fields.h"

namespace tavrel {

namespace {
using namespace CardTestNames;

constexpr uint32_t kOutputTextColor = MakeColorRef(0, 0, 255);
constexpr uint32_t kPageColor = MakeColorRef(255, 255, 255);
constexpr uint32_t kSavedColor = MakeColorRef(17, 128, 12);
constexpr uint32_t kSaveFailedColor = MakeColorRef(255, 0, 0);

// The reader of a swipe typed into the capture field.
constexpr const char* kTypedReader = "keyboard";
constexpr const char* kSwipeFileFilter = "CSV File(*.csv)|*.csv|JSON File(*.json)|*.json||";

void SleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Card bytes as the box shows them: one Latin-1 character per byte, and CR LF
// as the box's own line break.
QString BoxText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// "\n" line ends to the box's CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The box keeps no undo history of the page's own changes: they are not the
// operator's typing, and the history would grow with every swipe.
void ForgetHistory(QTextDocument* document) {
  document->clearUndoRedoStacks();
  document->setModified(false);
}
}  // namespace

CardTestPage::CardTestPage(ReaderConnection& connection, std::function<void()> downloadConfig, UiServices& services,
                           QWidget* parent)
    : TemplateDialog(CardTestPageTemplate, services, parent),
      connection_(connection),
      pollTimer_(new QTimer(this)),
      captureTimer_(new QTimer(this)),
      swipes_(connection, [this](unsigned milliseconds) { settleWait_(milliseconds); }),
      downloadConfig_(std::move(downloadConfig)),
      settleWait_(SleepMilliseconds),
      clock_(std::chrono::system_clock::now) {
  OnClicked(kClear, [this] { Clear(); });
  OnClicked(kDownloadCfg, [this] {
    if (downloadConfig_) downloadConfig_();
  });
  OnClicked(kReveal, [this] { OnRevealChanged(); });
  for (const char* view : {CardTestNames::kShowAscii, CardTestNames::kShowHex, CardTestNames::kShowDecoded}) {
    OnClicked(view, [this] { OnViewChanged(); });
  }
  OnClicked(kSaveSwipes, [this] { SaveSwipes(); });
  pollTimer_->setInterval(static_cast<int>(kPollPeriodMs));
  connect(pollTimer_, &QTimer::timeout, this, [this] { PollCard(); });
  captureTimer_->setInterval(static_cast<int>(kCaptureSettleMs));
  connect(captureTimer_, &QTimer::timeout, this, [this] { OnCaptureSettled(); });
}

void CardTestPage::SetUp() {
  RevealCardNumbers = false;
  LoadWidgets();
  if (QLineEdit* capture = Edit(kCapture)) {
    connect(capture, &QLineEdit::returnPressed, this, [this] { TakeTypedLine(); });
    // While a swipe is being typed, every key restarts the wait for its end.
    connect(capture, &QLineEdit::textEdited, this, [this] {
      if (!typedSwipe_.empty()) captureTimer_->start();
    });
  }
  ShowStatistics();
  SetWidgetVisible(kDownloadCfg, false);
  SetWidgetEnabled(kDownloadCfg, false);
  SwipeCount = 0;
  SetWidgetText(kSwipeStatus, "Swipe Card......");
  // A white page: the static texts and radio buttons draw no background of
  // their own, so it shows through them; the box and the buttons keep theirs.
  SetBackgroundColor(ToQColor(kPageColor));
  SetWidgetTextColor(kOutput, ToQColor(kOutputTextColor));
}

void CardTestPage::LoadWidgets() {
  LoadRadio(RadioGroup(CardTestNames::kShowAscii), ShowMode);
  LoadCheck(Button(kReveal), RevealCardNumbers);
  FitBoxFont();
}

void CardTestPage::ReadWidgets() {
  FieldReader read(*this);
  read.Radio(RadioGroup(CardTestNames::kShowAscii), ShowMode);
  read.Check(Button(kReveal), RevealCardNumbers);
  FitBoxFont();
}

void CardTestPage::FitBoxFont() {
  QPlainTextEdit* box = MultiLineEdit(kOutput);
  if (!box) return;
  QFont wanted = font();
  if (ShowMode == kShowDecoded) {
    wanted = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    wanted.setPointSizeF(font().pointSizeF());
  }
  if (box->font() != wanted) box->setFont(wanted);
}

void CardTestPage::OnCaptureSettled() {
  // A line still being typed holds the swipe open until its Enter.
  const QLineEdit* capture = Edit(kCapture);
  if (!capture || capture->text().isEmpty()) FinishTypedSwipe();
}

bool CardTestPage::WaitingForTypedSwipe() const { return captureTimer_->isActive(); }

void CardTestPage::SetSettleWait(SettleWait wait) { settleWait_ = wait ? std::move(wait) : SettleWait(SleepMilliseconds); }

void CardTestPage::SetClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(std::chrono::system_clock::now); }

void CardTestPage::StartPolling() {
  DisplayText.clear();
  shownParts_.clear();
  shownHidCard_.reset();
  ResumePolling();
  SetOutput({});
  outputHoldsDisplayText_ = true;
}

void CardTestPage::ResumePolling() { pollTimer_->start(); }

void CardTestPage::StopPolling() { pollTimer_->stop(); }

bool CardTestPage::Polling() const { return pollTimer_->isActive(); }

void CardTestPage::PollCard() {
  if (connection_.Busy()) return;
  const TakenSwipe taken = swipes_.Take();
  switch (taken.Look) {
    case SwipeLook::Card:
    case SwipeLook::Unreadable:
      ShowHidReport(taken.Look == SwipeLook::Card ? &taken.Card : nullptr);
      break;
    case SwipeLook::Serial:
      ShowSerialSwipe(taken.Bytes);
      break;
    case SwipeLook::Gone:
      // A serial port that fails is a reader gone; a HID reader that cannot
      // be read is left to the window's presence check, which tells a node
      // gone from one that only refuses.
      if (connection_.Link() == LinkKind::Serial) LoseReader();
      break;
    case SwipeLook::Nothing:
      break;
  }
}

void CardTestPage::ShowHidReport(const CardData* card) {
  SetOutput({});
  outputHoldsDisplayText_ = false;
  shownHidCard_.reset();
  StopPolling();
  SetWidgetText(kSwipeStatus, "Extract Card Data......");
  // A report that cannot be read leaves polling off until the tab is shown again.
  if (card == nullptr) return;
  ShowHidCard(*card);
  LoadWidgets();
  ResumePolling();
}

void CardTestPage::ShowSerialSwipe(const std::vector<uint8_t>& bytes) {
  // The box is not emptied here: ShowSerialData adds the swipe to what it holds.
  StopPolling();
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  const size_t count = std::min(bytes.size(), sizeof RxBuffer);
  std::copy_n(bytes.begin(), count, RxBuffer);
  ShowSerialData(static_cast<int>(count));
  LoadWidgets();
  ResumePolling();
}

void CardTestPage::LoseReader() {
  // The port can no longer be read: its reader has gone away, which the
  // window tells, never an empty swipe.
  StopPolling();
  connection_.MarkLost();
}

void CardTestPage::ShowSerialData(int n) {
  if (connection_.Link() != LinkKind::Serial) return;
  ++SwipeCount;
  ReadWidgets();
  // Never past the receive buffer, whatever the port said was waiting.
  const size_t count = n <= 0 ? 0 : std::min(static_cast<size_t>(n), sizeof RxBuffer);
  const std::span<const uint8_t> bytes(RxBuffer, count);
  KeepSwipe(SplitBytes(bytes), connection_.PortName());
  AppendPart({session_.size() - 1, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
  ScrollOutputToEnd();
  ShowSwipeCount();
}

void CardTestPage::AppendPart(ShownPart part) {
  const size_t from = DisplayText.size();
  DisplayText += PartText(part, DisplayText);
  shownParts_.push_back(std::move(part));
  ShowDisplayText(from);
}

std::string CardTestPage::PartText(const ShownPart& part, std::string_view before) const {
  if (part.bytes && ShowMode != kShowDecoded) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(part.bytes->data()), part.bytes->size());
    return ShowMode == kShowHex ? SwipeAsHex(bytes) : SwipeAsText(bytes);
  }
  // A raw swipe need not end its line (a reader without end marks).
  const bool midLine = !before.empty() && before.back() != '\n';
  return (midLine ? "\r\n" : "") + DecodedText(part.swipe);
}

void CardTestPage::ShowHidCard(const CardData& card) {
  if (connection_.Link() != LinkKind::UsbHid) return;
  ++SwipeCount;
  ReadWidgets();
  const std::string& path = connection_.PortName();
  KeepSwipe(TracksFromCardData(card),
            path.empty() ? kUsbHidPortName : std::string(kUsbHidPortName) + ":" + path);
  shownHidCard_ = ShownHidCard{session_.size() - 1, card};
  SetOutput(HidCardText());
  outputHoldsDisplayText_ = false;
  ScrollOutputToEnd();
  ShowSwipeCount();
}

void CardTestPage::TakeTypedLine() {
  QLineEdit* capture = Edit(kCapture);
  if (!capture) return;
  // UTF-8: a character no keyboard layout should give stays one that no track
  // holds. An Enter stands for the CR LF that ends each track in the reader's
  // default settings; an empty line (an Enter typed for the LF after the CR's)
  // adds nothing.
  if (!capture->text().isEmpty()) typedSwipe_ += capture->text().toUtf8().toStdString() + "\r\n";
  capture->clear();
  captureTimer_->start();
}

void CardTestPage::FinishTypedSwipe() {
  captureTimer_->stop();
  if (typedSwipe_.empty()) return;
  const std::string typed = std::exchange(typedSwipe_, {});
  ++SwipeCount;
  ReadWidgets();
  KeepSwipe(SplitBytes({reinterpret_cast<const uint8_t*>(typed.data()), typed.size()}), kTypedReader);
  AppendPart({session_.size() - 1, std::nullopt});
  ScrollOutputToEnd();
  ShowSwipeCount();
}

void CardTestPage::Clear() {
  DisplayText.clear();
  shownParts_.clear();
  shownHidCard_.reset();
  SetOutput({});
  outputHoldsDisplayText_ = true;
  SwipeCount = 0;
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  session_.clear();
  statistics_.Clear();
  ShowStatistics();
  SetSaveStatus({}, false);
  ShowSwipeCount();
}

void CardTestPage::SaveSwipes() {
  ReadWidgets();
  const std::optional<std::string> path =
      AskSavePath(Services(), this, FileDialogRequest{false, kSwipeFileFilter, "swipes", "csv"});
  if (!path) return;
  const SwipeFileResult result = SaveSwipeFile(*path, session_, RevealCardNumbers);
  if (result.Saved()) {
    SetSaveStatus(FormatText("%zu swipe%s saved to %s, card numbers %s", session_.size(),
                             session_.size() == 1 ? "" : "s", path->c_str(), RevealCardNumbers ? "shown" : "masked"),
                  false);
  } else {
    SetSaveStatus(FormatText("Save swipes failed!! %s: %s", path->c_str(), result.failure.c_str()), true);
  }
}

void CardTestPage::KeepSwipe(const SwipeTracks& tracks, std::string reader) {
  const std::chrono::system_clock::time_point now = clock_();
  statistics_.Count(tracks);
  session_.push_back(SwipeRecord{now, std::move(reader), DecodeSwipe(tracks, LocalDate(now))});
  ShowStatistics();
  SetSaveStatus({}, false);  // what was saved no longer holds every swipe
}

SwipeTracks CardTestPage::SplitBytes(std::span<const uint8_t> bytes) const {
  const std::optional<WorkParam>& record = connection_.KnownRecord();
  return record ? SplitSerialSwipe(bytes, *record) : SplitSerialSwipe(bytes);
}

std::string CardTestPage::DecodedText(size_t index) const {
  const SwipeRecord& record = session_[index];
  const std::string heading = FormatText("Swipe %zu, %s, %s\n", index + 1, EscapeBytes(record.reader).c_str(),
                                         UtcTimeText(record.time).c_str());
  return WithCrLf(heading + DecodedSwipeText(record.swipe, RevealCardNumbers) + "\n");
}

std::string CardTestPage::HidCardText() const {
  return ShowMode == kShowDecoded ? DecodedText(shownHidCard_->swipe) : HidCardSummary(shownHidCard_->card);
}

void CardTestPage::OnViewChanged() {
  const int before = ShowMode;
  ReadWidgets();
  if (ShowMode != before) ShowAgain();
}

void CardTestPage::OnRevealChanged() {
  ReadWidgets();
  const bool anyDecoded = ShowMode == kShowDecoded || std::any_of(shownParts_.begin(), shownParts_.end(),
                                                                  [](const ShownPart& part) { return !part.bytes; });
  if (anyDecoded) ShowAgain();
}

void CardTestPage::ShowAgain() {
  if (shownHidCard_) {
    SetOutput(HidCardText());
    return;
  }
  // Nothing the page put there (a text typed into the box stays).
  if (shownParts_.empty()) return;
  DisplayText.clear();
  for (const ShownPart& part : shownParts_) DisplayText += PartText(part, DisplayText);
  SetOutput(DisplayText);
  outputHoldsDisplayText_ = true;
  ScrollOutputToEnd();
}

void CardTestPage::ShowStatistics() { SetWidgetText(kReadStatistics, statistics_.Line()); }

void CardTestPage::SetSaveStatus(const std::string& text, bool failed) {
  SetWidgetText(kSaveStatus, text);
  SetWidgetTextColor(kSaveStatus, ToQColor(failed ? kSaveFailedColor : kSavedColor));
}

void CardTestPage::ShowDisplayText(size_t from) {
  QPlainTextEdit* box = MultiLineEdit(kOutput);
  if (!box) return;
  QTextDocument* document = box->document();
  if (outputHoldsDisplayText_ && !document->isModified()) {
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(BoxText(std::string_view(DisplayText).substr(from)));
    ForgetHistory(document);
  } else {
    SetOutput(DisplayText);
  }
  outputHoldsDisplayText_ = true;
  shownHidCard_.reset();
}

void CardTestPage::SetOutput(std::string_view bytes) {
  QPlainTextEdit* box = MultiLineEdit(kOutput);
  if (!box) return;
  box->setPlainText(BoxText(bytes));
  ForgetHistory(box->document());
}

void CardTestPage::ScrollOutputToEnd() {
  QPlainTextEdit* box = MultiLineEdit(kOutput);
  if (!box) return;
  QMetaObject::invokeMethod(
      box, [box] { box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum()); },
      Qt::QueuedConnection);
}

void CardTestPage::ShowSwipeCount() {
  char text[48];
  std::snprintf(text, sizeof text, "Swipe Card......  Count: %d", SwipeCount);
  SetWidgetText(kSwipeStatus, text);
}

}  // namespace tavrel
