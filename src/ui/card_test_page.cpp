#include "ui/card_test_page.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "card/swipe_text.h"
#include "resources/dialog_ids.h"
#include "ui/color_ref.h"
#include "ui/data_exchange.h"

namespace {
using namespace CardTestIds;

constexpr uint32_t kOutputTextColor = MakeColorRef(0, 0, 255);
constexpr uint32_t kPageColor = MakeColorRef(255, 255, 255);

void SleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Card bytes as the box shows them: one Latin-1 character per byte, and CR LF
// as the box's own line break.
QString BoxText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The box keeps no undo history of the page's own changes: they are not the
// operator's typing, and the history would grow with every swipe.
void ForgetHistory(QTextDocument* document) {
  document->clearUndoRedoStacks();
  document->setModified(false);
}
}  // namespace

CardTestPage::CardTestPage(ReaderConnection& connection, std::function<void()> downloadConfig, QWidget* parent)
    : TemplateDialog(IDD_CARD_TEST_PAGE, parent),
      connection_(connection),
      downloadConfig_(std::move(downloadConfig)),
      settleWait_(SleepMilliseconds) {
  OnClicked(IDC_CLEAR, [this] { Clear(); });
  OnClicked(IDC_DOWNLOAD_CFG, [this] {
    if (downloadConfig_) downloadConfig_();
  });
}

bool CardTestPage::OnInitDialog() {
  TemplateDialog::OnInitDialog();
  ShowItem(IDC_DOWNLOAD_CFG, false);
  EnableItem(IDC_DOWNLOAD_CFG, false);
  SwipeCount = 0;
  SetItemText(IDC_SWIPE_STATUS, "Swipe Card......");
  // A white page: the static texts and radio buttons draw no background of
  // their own, so it shows through them; the box and the buttons keep theirs.
  SetBackgroundColor(ToQColor(kPageColor));
  SetItemTextColor(IDC_OUTPUT, ToQColor(kOutputTextColor));
  return true;
}

void CardTestPage::DoDataExchange(DataExchange& dx) { dx.Radio(IDC_SHOW_ASCII, ShowMode); }

void CardTestPage::OnTimer(unsigned id) {
  if (id == kPollTimer) PollCard();
  TemplateDialog::OnTimer(id);
}

void CardTestPage::SetSettleWait(SettleWait wait) { settleWait_ = wait ? std::move(wait) : SettleWait(SleepMilliseconds); }

void CardTestPage::StartPolling() {
  DisplayText.clear();
  PollTimerID = SetTimer(kPollTimer, kPollPeriodMs);
  SetOutput({});
  outputHoldsDisplayText_ = true;
}

void CardTestPage::PollCard() {
  if (connection_.Busy()) return;
  switch (connection_.Link()) {
    case LinkKind::UsbHid:
      PollHid();
      break;
    case LinkKind::Serial:
      PollSerial();
      break;
    case LinkKind::None:
      break;
  }
}

void CardTestPage::PollHid() {
  if (!connection_.ReadHidReport(RxBuffer)) return;
  SetOutput({});
  outputHoldsDisplayText_ = false;
  KillTimer(static_cast<unsigned>(PollTimerID));
  SetItemText(IDC_SWIPE_STATUS, "Extract Card Data......");
  // A report that cannot be read leaves polling off until the tab is shown again.
  if (!connection_.ParseCardReport(RxBuffer)) return;
  ShowHidCard();
  UpdateData(false);
  PollTimerID = SetTimer(kPollTimer, kPollPeriodMs);
}

void CardTestPage::PollSerial() {
  const int waiting = connection_.SerialBytesWaiting();
  if (waiting <= 0) return;
  // The reader sends a swipe as one burst; take it only once it has stopped growing.
  settleWait_(kSettleMs);
  if (connection_.SerialBytesWaiting() != waiting) return;

  // The box is not emptied here: ShowSerialData adds the swipe to what it holds.
  KillTimer(static_cast<unsigned>(PollTimerID));
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  connection_.ReadSerial(RxBuffer, std::min(static_cast<size_t>(waiting), sizeof RxBuffer));
  connection_.PurgeSerial();
  ShowSerialData(waiting);
  UpdateData(false);
  PollTimerID = SetTimer(kPollTimer, kPollPeriodMs);
}

void CardTestPage::ShowSerialData(int n) {
  if (connection_.Link() != LinkKind::Serial) return;
  ++SwipeCount;
  UpdateData(true);
  // Never past the receive buffer, whatever the port said was waiting.
  const size_t count = n <= 0 ? 0 : std::min(static_cast<size_t>(n), sizeof RxBuffer);
  const std::span<const uint8_t> bytes(RxBuffer, count);
  if (ShowMode == 0) {
    AppendAscii(bytes);
  } else {
    AppendHex(bytes);
  }
  ScrollOutputToEnd();
  ShowSwipeCount();
}

void CardTestPage::AppendAscii(std::span<const uint8_t> bytes) {
  const size_t from = DisplayText.size();
  DisplayText += SwipeAsText(bytes);
  ShowDisplayText(from);
}

void CardTestPage::AppendHex(std::span<const uint8_t> bytes) {
  const size_t from = DisplayText.size();
  DisplayText += SwipeAsHex(bytes);
  ShowDisplayText(from);
}

void CardTestPage::ShowHidCard() {
  if (connection_.Link() != LinkKind::UsbHid) return;
  ++SwipeCount;
  SetOutput(HidCardSummary(connection_.Card()));
  outputHoldsDisplayText_ = false;
  ScrollOutputToEnd();
  ShowSwipeCount();
}

void CardTestPage::Clear() {
  DisplayText.clear();
  SetOutput({});
  outputHoldsDisplayText_ = true;
  SwipeCount = 0;
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  ShowSwipeCount();
}

void CardTestPage::ShowDisplayText(size_t from) {
  QPlainTextEdit* box = MultiLineEdit(IDC_OUTPUT);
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
}

void CardTestPage::SetOutput(std::string_view bytes) {
  QPlainTextEdit* box = MultiLineEdit(IDC_OUTPUT);
  if (!box) return;
  box->setPlainText(BoxText(bytes));
  ForgetHistory(box->document());
}

void CardTestPage::ScrollOutputToEnd() {
  QPlainTextEdit* box = MultiLineEdit(IDC_OUTPUT);
  if (!box) return;
  QMetaObject::invokeMethod(
      box, [box] { box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum()); },
      Qt::QueuedConnection);
}

void CardTestPage::ShowSwipeCount() {
  char text[48];
  std::snprintf(text, sizeof text, "Swipe Card......  Count: %d", SwipeCount);
  SetItemText(IDC_SWIPE_STATUS, text);
}
