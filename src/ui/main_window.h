// The main window: the port selector, the open/close button, the coloured status
// line and the tab control with the two pages. It owns the connection to the
// reader, which both pages use: only its button opens or closes a link, and
// every open is followed by the reader's version query.
//
// Enter never ends the window: a focused button takes it as a press, and any
// other control as that control would, and nothing more. Leaving (Exit, Escape
// or the close box) asks first while the configuration page holds edits that
// were neither saved nor downloaded.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/presence_follower.h"
#include "reader/reader_connection.h"
#include "ui/card_test_page.h"
#include "ui/config_page.h"
#include "ui/input_hold.h"
#include "ui/status_line.h"
#include "ui/template_dialog.h"

class QImage;
class QKeyEvent;
class QPaintEvent;
class QTimer;

namespace tavrel {

inline constexpr const char* kUsbHidEntry = kUsbHidPortName;
// After a port in the selector that this user may not open.
inline constexpr const char* kNoAccessMark = " (no access)";
inline constexpr const char* kProgramText = "Q350 Tavrel";
inline constexpr const char* kProgramVersion = "V1.4";
inline constexpr int kComBaudRate = 9600;
// A wait shorter than this (asking the version, say) is not shown by greying
// the Configure page: it would only flicker, and paint the page twice.
inline constexpr int kGreyWaitAfterMs = 200;

// What a port selector entry asks for.
enum class PortKind { UsbHid, Serial, Unknown };

// "USB-HID" exactly is the HID link, and so is a hidraw node by its path (or
// a link to one); a "tty…" name, a "/dev/…" path or another absolute path (a
// link to a device) is a serial port; anything else is not recognised.
PortKind ClassifyPortEntry(std::string_view entry);

class MainWindow : public TemplateDialog, public StatusLine {
  Q_OBJECT
 public:
  // context: what the window's connection is made from, and where discovery
  // finds serial ports. services: what shows the window's and its pages'
  // messages and dialogs, and runs the window modally. extraPorts: device
  // paths the operator named on the command line, listed in the selector
  // after the discovered ports (discovery cannot see pseudo terminals, for one).
  MainWindow(ReaderContext context, UiServices& services, std::vector<std::string> extraPorts = {},
             QWidget* parent = nullptr);

  // Where the window hears of devices that come and go; set before Build or
  // exec(). Without one, the window follows through the context's watcher,
  // if it has one.
  void SetDeviceWatcher(std::unique_ptr<DeviceWatcher> watcher) {
    follower_ = std::make_unique<PresenceFollower>(connection_, std::move(watcher));
  }
  // Looks at what the watcher saw and whether the reader is still there (or
  // back): the port selector and the status line follow. Runs about once a
  // second and whenever the watcher has news.
  void FollowDevices();

  void ShowStatus() override;

  // The one reader connection of the window; its message pump keeps the window
  // alive while an exchange waits.
  ReaderConnection& Connection() { return connection_; }

 private:
  ReaderConnection connection_;

 public:
  ConfigPage configPage;
  CardTestPage cardTestPage;

  // The button's handler: closes the open link, opens the selected one, or both.
  void OnOpenPort();
  void OnTabChange();

 protected:
  void SetUp() override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Exit, Escape or the close box; while an exchange waits and the
  // Configure page holds unsaved edits, once it has ended.
  void reject() override;

  // The logo image, premultiplied; null when it cannot be loaded.
  virtual const QImage& LoadLogo() const;

 private:
  // The follower set by SetDeviceWatcher, or else the context's, made at first need.
  PresenceFollower& Follower();
  void ConnectCom(const std::string& port);
  // entry: "USB-HID" (the first reader) or a hidraw node's path.
  void ConnectHid(const std::string& entry);
  void Disconnect();
  // Asks the reader's version onto the status line: true when it answered.
  bool QueryReaderVersion();
  void FillPortSelector();
  // The entries the selector should hold now, with what marks a port that
  // may not be opened; the name each entry opens.
  struct PortEntry {
    std::string Name;
    std::string Text;
    std::string AccessProblem;
  };
  std::vector<PortEntry> CurrentPortEntries(bool logFound);
  void ShowPortEntries(const std::vector<PortEntry>& entries);
  std::string SelectedPortName() const;
  void ShowLost();
  // Shows a lost reader once no exchange waits, unless it is shown already:
  // the failure of the exchange that found it lost comes first.
  void ShowLostWhenIdle();
  void ShowReturned();
  // While an exchange waits, the controls that would start another are
  // disabled, and the Configure page takes no input; once the wait has lasted
  // kGreyWaitAfterMs, the page's controls are disabled too, so that it shows.
  // Those that were enabled come back once it has ended, the focus with them.
  void OnBusyChanged(bool busy);
  std::vector<QWidget*> ExchangeStarters() const;
  std::vector<QWidget*> ConfigPageControls() const;
  void DisableWhileBusy(const std::vector<QWidget*>& controls);
  void DrawLogo(int x, int y);
  void ReportLogoFailure();

  QIcon icon_;
  QFont logoFont_;
  std::vector<std::string> extraPorts_;
  std::vector<PortEntry> portEntries_;
  std::string chosenPort_;    // the name of the entry last chosen in the selector, or opened from
  bool fillingPorts_ = false;  // the selector's entries are being replaced
  std::unique_ptr<PresenceFollower> follower_;
  bool logoFailureReported_ = false;
  std::vector<QPointer<QWidget>> disabledWhileBusy_;
  QPointer<QWidget> focusedBeforeBusy_;  // one of them, which had the focus
  std::unique_ptr<InputHold> pageHeld_;  // while an exchange waits
  QTimer* greyWhileBusy_;                // runs out kGreyWaitAfterMs into a wait
  bool lostShown_ = false;  // the status line tells of the reader lost now
  bool leaveWhenIdle_ = false;  // leaving was asked for while an exchange waited
};

}  // namespace tavrel
