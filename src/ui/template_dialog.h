// A window built at run time from one dialog template: every control of the
// template becomes the matching Qt widget, placed in dialog units of the
// template's font. The class plays the part of the Windows dialog framework for
// the windows built on it: controls found by id, a table of handlers by
// (notification, control id), data exchange between controls and members,
// window timers by id, and modal or child use.
//
// As with the Windows framework, constructing the object does not build the
// window: Create builds it as a child page (or a modeless window), DoModal
// builds it anew for each showing and runs it modally through Services().
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialog_template.h"
#include "ui/combo_box.h"
#include "ui/dialog_units.h"
#include "ui/tab_control.h"

namespace tavrel {

class DataExchange;

// One control built from a template entry.
struct BuiltControl {
  const ControlTemplate* entry;
  QWidget* widget;
};

class TemplateDialog : public QDialog {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;

  explicit TemplateDialog(int templateId, QWidget* parent = nullptr);
  ~TemplateDialog() override;

  int TemplateId() const { return templateId_; }

  // Builds the window inside parent (a page; a modeless window when parent is
  // nullptr) and runs OnInitDialog. False for an unknown template or when the
  // window has been built already.
  bool Create(QWidget* parent);

  // Builds the window anew as a dialog, runs OnInitDialog, and runs it modally
  // through Services(). Returns the value given to EndDialog (IDOK, IDCANCEL),
  // or -1 for an unknown template.
  int DoModal();

  // Ends a modal run with that result.
  void EndDialog(int result);

  // Controls by template id; nullptr when there is none of that id and kind.
  // IDC_STATIC (-1) finds nothing: such controls are only in Controls().
  QWidget* Control(int id) const;
  QAbstractButton* Button(int id) const;  // push buttons, check boxes, radio buttons
  QLineEdit* Edit(int id) const;          // single-line edits
  QPlainTextEdit* MultiLineEdit(int id) const;
  ComboBox* Combo(int id) const;
  QLabel* Static(int id) const;
  QGroupBox* Group(int id) const;
  TabControl* Tab(int id) const;
  // The exclusive group of radio buttons that begins with that radio button.
  QButtonGroup* RadioGroup(int firstId) const;
  const std::vector<BuiltControl>& Controls() const { return controls_; }

  // Window calls over any control. The texts are UTF-8 with CR LF line ends.
  void SetItemText(int id, std::string_view text);
  std::string ItemText(int id) const;  // a list gives its selected item's text
  void ShowItem(int id, bool show);
  void EnableItem(int id, bool enable);

  // Colours. A transparent background (Qt::transparent) lets the dialog's own show through.
  void SetItemTextColor(int id, const QColor& color);
  void SetItemBackground(int id, const QColor& color);
  void SetBackgroundColor(const QColor& color);

  // Data exchange: true moves the controls into the members with their checks,
  // false moves the members into the controls. False when a check failed; its
  // message has been shown and the exchanges after it did not run.
  bool UpdateData(bool saveAndValidate = true);

  // The handler table. Clicked: buttons of every kind, through the operator or
  // click(). SelChange: the operator chose an item in a list or a tab control.
  // A Clicked handler for IDOK or IDCANCEL takes the place of OnOK or OnCancel.
  void OnClicked(int id, Handler handler);
  void OnSelChange(int id, Handler handler);

  // Window timers by id. Setting a timer again restarts it with the new period.
  // SetTimer returns the id, or 0 when the window is not built or the id is 0;
  // KillTimer is false for a timer not set.
  uintptr_t SetTimer(unsigned id, unsigned periodMs);
  bool KillTimer(unsigned id);
  virtual void OnTimer(unsigned id);

  // Dialog units of this template's font.
  const DialogUnits& Units() const { return units_; }

 protected:
  // Runs after the controls are built. The default moves the members into the
  // controls; true gives the focus to the first control that takes it.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // Enter or the OK button: checks and reads the controls, then ends with IDOK.
  virtual void OnOK();
  // Escape, the close box or the cancel button: ends with IDCANCEL.
  virtual void OnCancel();

  void accept() override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  enum class Notification { Clicked, SelChange };

  void Build(bool child);
  void DestroyControls();
  QWidget* MakeControl(const ControlTemplate& entry);
  void Dispatch(Notification notification, int id);
  void FocusFirstTabStop();

  int templateId_;
  const DialogTemplate* template_;
  QFont font_;
  DialogUnits units_;
  bool built_ = false;
  std::vector<BuiltControl> controls_;
  std::map<int, QWidget*> byId_;
  std::map<int, QButtonGroup*> radioGroups_;  // by the id of their first radio button
  std::map<std::pair<Notification, int>, Handler> handlers_;
  std::map<unsigned, int> timers_;  // our id -> Qt's timer id
};

}  // namespace tavrel
