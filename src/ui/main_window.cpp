#include "ui/main_window.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "diag/format.h"
#include "reader/open_failure.h"
#include "reader/port_listing.h"
#include "resources/widget_names.h"
#include "ui/combo_box.h"
#include "ui/logo.h"
#include "ui/tab_control.h"
#include "ui/text.h"
#include "ui/ui_services.h"

namespace tavrel {

using namespace MainNames;

namespace {

constexpr int kLogoRightMargin = 100;  // the logo's left edge, from the client area's right edge
constexpr QColor kLogoTextColor{159, 6, 61};
constexpr const char* kLogoFailureText = "加载图片资源失败！";

}  // namespace

PortKind ClassifyPortEntry(std::string_view entry) {
  if (entry == kUsbHidEntry || HidReaderNode(entry)) return PortKind::UsbHid;
  if (entry.starts_with("tty") || (entry.starts_with("/dev/") && entry.size() > 5)) return PortKind::Serial;
  // A symbolic link to a serial device, such as the one a simulator keeps.
  if (entry.starts_with('/') && entry.size() > 1 && entry.back() != '/') return PortKind::Serial;
  return PortKind::Unknown;
}

MainWindow::MainWindow(ReaderContext context, UiServices& services, std::vector<std::string> extraPorts,
                       QWidget* parent)
    : TemplateDialog(MainWindowTemplate, services, parent),
      connection_(std::move(context)),
      configPage(*this, connection_, services),
      cardTestPage(connection_, [this] { configPage.OnDownloadCfg(); }, services),
      icon_(AppIcon()),
      extraPorts_(std::move(extraPorts)),
      greyWhileBusy_(new QTimer(this)) {
  greyWhileBusy_->setSingleShot(true);
  connect(greyWhileBusy_, &QTimer::timeout, this, [this] { DisableWhileBusy(ConfigPageControls()); });
  connection_.SetMessagePump([] { QCoreApplication::processEvents(); });
  connection_.SetBusyWatch([this](bool busy) { OnBusyChanged(busy); });
  // A reader found lost by an exchange or a poll is shown as one lost while idle.
  connection_.SetLostListener([this] { QTimer::singleShot(0, this, [this] { ShowLostWhenIdle(); }); });
  // A lost reader is noticed, and a returning one reopened, within a second.
  auto* follow = new QTimer(this);
  connect(follow, &QTimer::timeout, this, [this] { FollowDevices(); });
  follow->start(kDeviceRescanIntervalMs);
  OnClicked(kOpenPort, [this] { OnOpenPort(); });
  OnClicked(kExit, [this] { reject(); });
  OnActivated(kTab, [this] { OnTabChange(); });
}

// The status line is only ever written, never read back.
void MainWindow::ShowStatus() {
  SetWidgetText(kStatus, StatusText);
  SetWidgetTextColor(kStatus, ToQColor(StatusColor));
  if (QLabel* status = Label(kStatus)) status->setToolTip(ToQString(StatusMeaning));
}

void MainWindow::SetUp() {
  ShowStatus();  // the status line starts empty
  setWindowIcon(icon_);

  logoFont_ = QFont(QStringLiteral("System"));
  logoFont_.setPixelSize(16);
  logoFont_.setWeight(QFont::Black);

  const QFont dialogFont = font();
  const QWidget* logoText = Control(kLogoText);
  for (const BuiltControl& control : Controls()) {
    control.widget->setFont(control.widget == logoText ? logoFont_ : dialogFont);
  }
  SetWidgetBackground(kStatus, Qt::transparent);
  SetWidgetBackground(kLogoText, Qt::transparent);
  SetWidgetTextColor(kLogoText, kLogoTextColor);
  // "Exit" takes Enter only when it has the focus, so it is not drawn as the
  // button that Enter presses.
  if (auto* exit = qobject_cast<QPushButton*>(Button(kExit))) exit->setDefault(false);

  TabControl* tab = Tab(kTab);
  tab->setFocusPolicy(Qt::StrongFocus);
  configPage.Build(tab);
  cardTestPage.Build(tab);
  tab->InsertTab(0, "Configure");
  tab->InsertTab(1, "MSR Test");

  // Both pages fill the tab control's area below the tab items.
  const QRect client = tab->rect();
  const QRect item = tab->TabRect(0);
  const int itemBottom = item.y() + item.height();
  const QRect pageArea(item.x(), itemBottom + 1, client.width() - item.x() - 2, client.height() - itemBottom - 3);
  configPage.setGeometry(pageArea);
  cardTestPage.setGeometry(pageArea);
  configPage.show();
  cardTestPage.hide();
  configPage.setEnabled(true);

  tab->setFont(dialogFont);
  tab->SetCurrentIndex(1);
  tab->SetCurrentIndex(0);  // choosing from code reports nothing: the test page does not poll yet

  FillPortSelector();
  PresenceFollower& follower = Follower();
  if (follower.Source() != nullptr) connection_.Log().Print("Devices are followed through %s\n", follower.Source());
  if (follower.Descriptor() >= 0) {
    auto* news = new QSocketNotifier(follower.Descriptor(), QSocketNotifier::Read, this);
    connect(news, &QSocketNotifier::activated, this, [this] { FollowDevices(); });
  }

  StatusColor = kStatusBlue;
  setWindowTitle(QString::fromStdString(FormatText("%s %s", kProgramText, kProgramVersion)));
}

PresenceFollower& MainWindow::Follower() {
  if (!follower_) follower_ = std::make_unique<PresenceFollower>(connection_);
  return *follower_;
}

void MainWindow::FillPortSelector() {
  ShowPortEntries(CurrentPortEntries(true));
  ComboBox* ports = Combo(kPortSelect);
  ports->setCurrentIndex(0);
  connect(ports, &QComboBox::currentIndexChanged, this, [this] {
    if (!fillingPorts_) chosenPort_ = SelectedPortName();
  });
}

std::vector<MainWindow::PortEntry> MainWindow::CurrentPortEntries(bool logFound) {
  std::vector<PortEntry> entries{{kUsbHidEntry, kUsbHidEntry, {}}};
  for (const SerialPortListing& found : ListSerialPortsWithAccess(connection_.PortSource(), connection_.Ports(),
                                                                       connection_.Log())) {
    const SerialPortInfo& port = found.Port;
    // A port that another program holds cannot be opened now: not offered.
    if (found.HeldBy) continue;
    if (logFound) connection_.Log().Print("Find a COM Device: %s\n", port.FriendlyName.c_str());
    if (found.Accessible) {
      entries.push_back({port.PortName, port.PortName, {}});
    } else {
      entries.push_back({port.PortName, port.PortName + kNoAccessMark, found.AccessProblem});
    }
  }
  for (const std::string& port : extraPorts_) entries.push_back({port, port, {}});
  return entries;
}

void MainWindow::ShowPortEntries(const std::vector<PortEntry>& entries) {
  ComboBox* ports = Combo(kPortSelect);
  const bool filling = std::exchange(fillingPorts_, true);
  portEntries_ = entries;
  QStringList texts;
  for (const PortEntry& entry : entries) texts << ToQString(entry.Text);
  ports->ReplaceItems(texts);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& problem = entries[i].AccessProblem;
    if (!problem.empty()) ports->setItemData(static_cast<int>(i), QString::fromStdString(problem), Qt::ToolTipRole);
  }
  // The selection stays on the port chosen while that port is listed, and
  // goes back to it when it is listed again (a reader unplugged and plugged
  // back in, reopened meanwhile); while it is not, the selection rests on
  // "USB-HID".
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!chosenPort_.empty() && entries[i].Name == chosenPort_) ports->setCurrentIndex(static_cast<int>(i));
  }
  if (ports->currentIndex() < 0) ports->setCurrentIndex(0);
  fillingPorts_ = filling;
}

std::string MainWindow::SelectedPortName() const {
  const int index = Combo(kPortSelect)->currentIndex();
  if (index < 0 || static_cast<size_t>(index) >= portEntries_.size()) return {};
  return portEntries_[static_cast<size_t>(index)].Name;
}

void MainWindow::FollowDevices() {
  const PresenceFollower::Step step = Follower().Follow();
  if (step.Change == ReaderConnection::PresenceChange::Lost) ShowLostWhenIdle();
  if (step.Change == ReaderConnection::PresenceChange::Returned) ShowReturned();
  if (!step.DevicesChanged) return;
  std::vector<PortEntry> entries = CurrentPortEntries(false);
  const auto same = [](const PortEntry& a, const PortEntry& b) { return a.Text == b.Text; };
  if (!std::equal(entries.begin(), entries.end(), portEntries_.begin(), portEntries_.end(), same)) {
    ShowPortEntries(entries);
  }
}

void MainWindow::ShowLostWhenIdle() {
  if (lostShown_ || connection_.State() != ReaderConnection::Presence::Lost || connection_.Busy()) return;
  ShowLost();
}

void MainWindow::ShowLost() {
  lostShown_ = true;
  StatusText = FormatText("Status: The reader on %s was removed!", connection_.LostPort().c_str());
  StatusColor = kStatusRed;
  StatusMeaning = "the reader will be opened again when it returns";
  SetWidgetText(kOpenPort, "OpenPort");
  cardTestPage.StopPolling();
  connection_.Log().Print("%s\n", StatusText.c_str());
  ShowStatus();
}

void MainWindow::ShowReturned() {
  lostShown_ = false;
  StatusMeaning.clear();
  const std::string port = connection_.Link() == LinkKind::Serial ? connection_.PortName() : kUsbHidEntry;
  StatusText = FormatText("Status: The reader on %s is back! ", port.c_str());
  SetWidgetText(kOpenPort, "Close Port");
  // A serial reader's swipes are split by its own settings, which went with
  // the reader: they are read again. A read that fails leaves the standard
  // sentinels.
  if (QueryReaderVersion() && connection_.Link() == LinkKind::Serial) {
    const RecordRead settings = connection_.ReadWorkParam();
    if (!settings.Record) {
      connection_.Log().Print(
          "The reader's settings could not be read (Ret = %d): its swipes are split by the standard sentinels\n",
          settings.Code);
    }
  }
  if (Tab(kTab)->CurrentIndex() == 1) cardTestPage.ResumePolling();
  connection_.Log().Print("%s\n", StatusText.c_str());
  ShowStatus();
}

void MainWindow::OnOpenPort() {
  // The version query keeps the window responsive while it waits; a second
  // press in that time would pull the port from under it.
  if (connection_.Busy()) return;

  const std::string selected = SelectedPortName();
  connection_.Log().Print("Select text is %s\n", selected.c_str());
  const PortKind wanted = ClassifyPortEntry(selected);
  if (wanted == PortKind::Unknown) {
    Services().ShowMessage(this, "Can't Recgnize Selected Port!", "Error Information", MessageIcon::Error);
    return;
  }
  connection_.Log().Print("%s was Selected..\n", selected.c_str());

  StatusMeaning.clear();
  switch (connection_.Link()) {
    case LinkKind::Serial:
      Disconnect();
      if (wanted == PortKind::UsbHid) ConnectHid(selected);
      break;
    case LinkKind::UsbHid:
      Disconnect();
      if (wanted == PortKind::Serial) ConnectCom(selected);
      break;
    case LinkKind::None:
      if (wanted == PortKind::Serial) {
        ConnectCom(selected);
      } else {
        ConnectHid(selected);
      }
      break;
  }

  // A reader opened from the entry makes it the one chosen, though the
  // selector came to rest on it when another went away. A failed open leaves
  // a lost reader awaited, its loss already told, and the selector goes back
  // to it when it returns.
  if (connection_.IsOpen()) chosenPort_ = selected;
  if (connection_.State() != ReaderConnection::Presence::Lost) lostShown_ = false;
  connection_.Log().Print("%s interface = %d\n", StatusText.c_str(), static_cast<int>(connection_.Link()));
  ShowStatus();
}

std::vector<QWidget*> MainWindow::ExchangeStarters() const {
  return {Control(kOpenPort), configPage.Control(ConfigNames::kUploadCfg), configPage.Control(ConfigNames::kDownloadCfg),
          configPage.Control(ConfigNames::kSetDefault), cardTestPage.Control(CardTestNames::kDownloadCfg)};
}

std::vector<QWidget*> MainWindow::ConfigPageControls() const {
  // Every control of the Configure page the operator acts on, not only its
  // exchange buttons: the exchange's end writes the page's widgets anew, so
  // an edit made meanwhile would be lost, and a file opened meanwhile would
  // be shown under a status that speaks of the reader's record. Save is
  // among them: its outcome would be covered by the exchange's, and its
  // dialogs would hold the wait past its time limit.
  std::vector<QWidget*> controls;
  for (const BuiltControl& control : configPage.Controls()) {
    const ControlKind kind = control.entry->kind;
    if (kind != ControlKind::Static && kind != ControlKind::GroupBox) controls.push_back(control.widget);
  }
  return controls;
}

void MainWindow::DisableWhileBusy(const std::vector<QWidget*>& controls) {
  QWidget* focused = focusWidget();
  for (QWidget* control : controls) {
    if (control == nullptr || !control->isEnabled()) continue;
    // Disabled with the focus, a control would hand it on to the next one
    // enabled (the port selector, Exit), which would then take what the
    // operator goes on typing: the focus waits with nobody instead.
    if (control == focused) {
      control->clearFocus();
      focusedBeforeBusy_ = control;
    }
    control->setEnabled(false);
    disabledWhileBusy_.emplace_back(control);
  }
}

void MainWindow::OnBusyChanged(bool busy) {
  if (busy) {
    pageHeld_ = std::make_unique<InputHold>(std::vector<QWidget*>{&configPage});
    DisableWhileBusy(ExchangeStarters());
    greyWhileBusy_->start(kGreyWaitAfterMs);
    return;
  }
  greyWhileBusy_->stop();
  pageHeld_.reset();
  for (const QPointer<QWidget>& control : disabledWhileBusy_) {
    if (control) control->setEnabled(true);
  }
  disabledWhileBusy_.clear();
  // Unless the operator has put the focus somewhere since.
  if (focusedBeforeBusy_ && focusWidget() == nullptr) focusedBeforeBusy_->setFocus();
  focusedBeforeBusy_.clear();
  if (connection_.State() == ReaderConnection::Presence::Lost && !lostShown_) {
    // After the handler that ran the exchange has shown its own result.
    QTimer::singleShot(0, this, [this] { ShowLostWhenIdle(); });
  }
  if (std::exchange(leaveWhenIdle_, false)) QTimer::singleShot(0, this, [this] { reject(); });
}

void MainWindow::ConnectCom(const std::string& port) {
  const OpenOutcome outcome = connection_.OpenSerial(port);
  if (!outcome.Opened()) {
    StatusText = FormatText("Status: Open %s failed!", port.c_str());
    StatusColor = kStatusRed;
    StatusMeaning = outcome.Failure;
    return;
  }
  StatusText = FormatText("Status: %s-%d has opened! ", port.c_str(), kComBaudRate);
  SetWidgetText(kOpenPort, "Close Port");
  QueryReaderVersion();
}

void MainWindow::ConnectHid(const std::string& entry) {
  const std::optional<std::string> node = HidReaderNode(entry);
  const OpenOutcome outcome = connection_.OpenHid(node ? *node : std::string());
  if (!outcome.Opened()) {
    StatusText = FormatText("Status: Open %s failed!", entry.c_str());
    StatusColor = kStatusRed;
    StatusMeaning = outcome.Failure;
    return;
  }
  StatusText = FormatText("Status: %s has opened! ", entry.c_str());
  StatusColor = kStatusGreen;
  // Opened, yet unusable (its node closed to transfers, its card reports
  // unreadable): the tooltip says why.
  StatusMeaning = outcome.Failure;
  SetWidgetText(kOpenPort, "Close Port");
  QueryReaderVersion();
}

void MainWindow::Disconnect() {
  if (connection_.Link() == LinkKind::Serial) {
    StatusText = FormatText("Status: %s-%d has closed!", connection_.PortName().c_str(), kComBaudRate);
  } else {
    StatusText = FormatText("Status: %s has closed!", kUsbHidEntry);
  }
  connection_.Close();
  StatusColor = kStatusGreen;
  SetWidgetText(kOpenPort, "Open Port");
}

bool MainWindow::QueryReaderVersion() {
  const VersionQuery query = connection_.RequestReaderVersion();
  if (query.Version) {
    StatusText += FormatText("Hardware: %s : Firmware: %s", query.Version->Hardware.c_str(),
                             query.Version->Firmware.c_str());
    StatusColor = kStatusGreen;
    return true;
  }
  StatusText += "But can't connect with device.";
  StatusColor = kStatusOrange;
  return false;
}

void MainWindow::OnTabChange() {
  const TabControl* tab = Tab(kTab);
  switch (tab->CurrentIndex()) {
    case 0:
      cardTestPage.hide();
      configPage.show();
      cardTestPage.StopPolling();
      break;
    case 1:
      configPage.hide();
      cardTestPage.show();
      if (QWidget* output = cardTestPage.Control(CardTestNames::kOutput)) output->setFocus();
      cardTestPage.StartPolling();
      break;
    default:
      break;
  }
}

void MainWindow::paintEvent(QPaintEvent* event) {
  TemplateDialog::paintEvent(event);
  SetWidgetVisible(kLogoText, false);
  DrawLogo(rect().width() - kLogoRightMargin, rect().top());
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // What reaches the window has been left by the focused control (a list, an
  // edit, a check box): the window's default button does not take it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  TemplateDialog::keyPressEvent(event);
}

void MainWindow::reject() {
  // The question would hold an exchange that waits past its time limit, and
  // the edits it asks about may yet be downloaded: it waits for the end.
  if (connection_.Busy() && configPage.HasUnsavedEdits()) {
    leaveWhenIdle_ = true;
    return;
  }
  if (!configPage.MayLoseEdits("Leaving loses them.\nDo you want to leave?")) return;
  TemplateDialog::reject();
}

const QImage& MainWindow::LoadLogo() const { return tavrel::LoadLogo(); }

void MainWindow::DrawLogo(int x, int y) {
  QPainter painter(this);
  if (!tavrel::DrawLogo(painter, QPoint(x, y), LoadLogo())) {
    ReportLogoFailure();
    return;
  }
  logoFailureReported_ = false;
}

void MainWindow::ReportLogoFailure() {
  // Once for each time the logo is lost, not at every paint; and not from
  // inside the paint itself, since the message box runs an event loop.
  if (logoFailureReported_) return;
  logoFailureReported_ = true;
  QTimer::singleShot(0, this, [this] { Services().ShowMessage(this, kLogoFailureText, "", MessageIcon::None); });
}

}  // namespace tavrel
