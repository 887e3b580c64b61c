// A window built at run time from one dialog template: every control of the
// template becomes the matching Qt widget, named by the template and placed in
// dialog units of the template's font. The windows built on it find their
// widgets by object name, register what a click or an operator's choice runs
// before the widgets exist, and are used as pages inside another window or
// as modal dialogs.
//
// Constructing the object does not build its widgets: Build builds them as a
// page (or a window of its own), exec() builds them anew for each showing and
// runs the dialog modally through the services it was given.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialog_template.h"
#include "ui/combo_box.h"
#include "ui/dialog_units.h"
#include "ui/tab_control.h"
#include "ui/ui_services.h"

namespace tavrel {

// One control built from a template entry.
struct BuiltControl {
  const ControlTemplate* entry;
  QWidget* widget;
};

class TemplateDialog : public QDialog {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;

  // `services` shows this window's messages and runs it modally; the object
  // must outlive the window.
  TemplateDialog(const DialogTemplate& layout, UiServices& services, QWidget* parent = nullptr);
  ~TemplateDialog() override;

  // Builds the widgets inside parent (a page; a window of its own when parent
  // is nullptr) and runs SetUp. False when they have been built already.
  bool Build(QWidget* parent);

  // Builds the widgets anew as a dialog window, runs SetUp, and runs the
  // dialog modally through the services. Returns the value given to done():
  // QDialog::Accepted or QDialog::Rejected.
  int exec() override;

  // Widgets by object name; nullptr when there is none of that name and
  // type. A control without a name is found by none: it is only in Controls().
  QWidget* Control(const char* name) const;
  QAbstractButton* Button(const char* name) const;  // push buttons, check boxes, radio buttons
  QLineEdit* Edit(const char* name) const;          // single-line edits
  QPlainTextEdit* MultiLineEdit(const char* name) const;
  ComboBox* Combo(const char* name) const;
  QLabel* Label(const char* name) const;
  QGroupBox* Group(const char* name) const;
  TabControl* Tab(const char* name) const;
  // The exclusive group of radio buttons that begins with that radio button.
  QButtonGroup* RadioGroup(const char* firstName) const;
  const std::vector<BuiltControl>& Controls() const { return controls_; }

  // Texts of any widget by name, UTF-8 with CR LF line ends.
  void SetWidgetText(const char* name, std::string_view text);
  std::string WidgetText(const char* name) const;  // a list gives its chosen item's text
  void SetWidgetVisible(const char* name, bool visible);
  void SetWidgetEnabled(const char* name, bool enabled);

  // Colours. A transparent background (Qt::transparent) lets the dialog's own show through.
  void SetWidgetTextColor(const char* name, const QColor& color);
  void SetWidgetBackground(const char* name, const QColor& color);
  void SetBackgroundColor(const QColor& color);

  // What runs when the operator acts on a widget, kept across every build.
  // Clicked: buttons of every kind, through the operator or click().
  // Activated: the operator chose an item in a list or a tab control.
  void OnClicked(const char* name, Handler handler);
  void OnActivated(const char* name, Handler handler);

  // Dialog units of this template's font.
  const DialogUnits& Units() const { return units_; }

  UiServices& Services() const { return services_; }

 protected:
  // Runs after every build of the widgets, before the first widget that
  // takes the focus gets it.
  virtual void SetUp();

  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Notification { Clicked, Activated };

  void BuildWidgets(bool child);
  void DestroyControls();
  QWidget* MakeControl(const ControlTemplate& entry);
  void Dispatch(Notification notification, const char* name);
  // Once SetUp has set their fonts: a text too wide for its control is
  // set condensed (condensed_text.h).
  void FitButtonTexts();
  void FocusFirstTabStop();

  const DialogTemplate& layout_;
  UiServices& services_;
  QFont font_;
  DialogUnits units_;
  bool built_ = false;
  std::vector<BuiltControl> controls_;
  std::map<std::string, QWidget*, std::less<>> byName_;
  std::map<std::string, QButtonGroup*, std::less<>> radioGroups_;  // by the name of their first radio button
  std::map<std::pair<Notification, std::string>, Handler> handlers_;
};

}  // namespace tavrel
