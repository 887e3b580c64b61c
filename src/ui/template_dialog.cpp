#include "ui/template_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <algorithm>

#include "resources/dialog_ids.h"
#include "ui/combo_box.h"
#include "ui/data_exchange.h"
#include "ui/elided_label.h"
#include "ui/tab_control.h"
#include "ui/text.h"
#include "ui/ui_services.h"

namespace tavrel {

namespace {

// Height in dialog units of a static text control that holds one line.
constexpr int kOneLineHeight = 8;

QFont TemplateFont(const DialogTemplate* t) {
  return t ? DialogFont(t->fontFace, t->pointSize) : DialogFont(nullptr, 0);
}

Qt::WindowFlags TopLevelFlags(unsigned style) {
  Qt::WindowFlags flags = (style & kAppWindow) ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint;
  if (style & kCaption) flags |= Qt::WindowTitleHint;
  if (style & kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

Qt::Alignment TextAlignment(unsigned style) {
  if (style & kAlignCenter) return Qt::AlignHCenter;
  if (style & kAlignRight) return Qt::AlignRight;
  return Qt::AlignLeft;
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Static && kind != ControlKind::GroupBox;
}

QWidget* MakeEdit(const ControlTemplate& entry, QWidget* parent) {
  if (entry.style & kMultiLine) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlainText(ToDisplayLines(entry.text));
    edit->setFrameShape((entry.style & kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy((entry.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);  // Tab moves on to the next control, as in any dialog
    return edit;
  }
  auto* edit = new QLineEdit(ToQString(entry.text), parent);
  edit->setFrame(entry.style & kBorder);
  edit->setAlignment(TextAlignment(entry.style) | Qt::AlignVCenter);
  return edit;
}
}  // namespace

TemplateDialog::TemplateDialog(int templateId, QWidget* parent)
    : QDialog(parent),
      templateId_(templateId),
      template_(FindDialogTemplate(templateId)),
      font_(TemplateFont(template_)),
      units_(font_) {}

TemplateDialog::~TemplateDialog() = default;

bool TemplateDialog::Create(QWidget* parent) {
  if (!template_ || built_) return false;
  if (parent) {
    setParent(parent, Qt::Widget);
  } else {
    setParent(nullptr, TopLevelFlags(template_->style));
  }
  Build(parent != nullptr);
  if (OnInitDialog()) FocusFirstTabStop();
  return true;
}

int TemplateDialog::DoModal() {
  if (!template_) return -1;
  setWindowFlags(TopLevelFlags(template_->style));
  Build(false);
  if (OnInitDialog()) FocusFirstTabStop();
  return Services().RunModal(*this);
}

void TemplateDialog::EndDialog(int result) { done(result); }

void TemplateDialog::Build(bool child) {
  DestroyControls();
  setFont(font_);
  setWindowTitle(ToQString(template_->caption));
  const QSize size(units_.ToPixelsX(template_->cx), units_.ToPixelsY(template_->cy));
  if (!child && (template_->style & kModalFrame)) {
    setFixedSize(size);
  } else {
    resize(size);
  }

  QButtonGroup* radios = nullptr;
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& entry : template_->controls) {
    if (entry.style & kGroup) radios = nullptr;
    QWidget* widget = MakeControl(entry);
    controls_.push_back({&entry, widget});
    if (entry.id != IDC_STATIC) byId_.emplace(entry.id, widget);

    if (entry.kind == ControlKind::RadioButton) {
      if (!radios) {
        radios = new QButtonGroup(this);
        radios->setExclusive(true);
        radioGroups_.emplace(entry.id, radios);
      }
      radios->addButton(static_cast<QAbstractButton*>(widget), static_cast<int>(radios->buttons().size()));
    }

    if (entry.style & kTabStop) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previousTabStop) setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    } else {
      widget->setFocusPolicy(TakesFocus(entry.kind) ? Qt::ClickFocus : Qt::NoFocus);
    }
    if (entry.style & kDisabled) widget->setEnabled(false);
    if (entry.style & kHidden) widget->setVisible(false);
  }
  // Group boxes are drawn beneath the controls that lie inside them.
  for (const BuiltControl& control : controls_) {
    if (control.entry->kind == ControlKind::GroupBox) control.widget->lower();
  }
  built_ = true;
}

QWidget* TemplateDialog::MakeControl(const ControlTemplate& entry) {
  const QRect rect = units_.ToPixels(entry.x, entry.y, entry.cx, entry.cy);
  const int id = entry.id;
  QWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(ToQString(entry.text), this);
      button->setDefault(entry.style & kDefaultButton);
      widget = button;
      break;
    }
    case ControlKind::CheckBox:
      widget = new QCheckBox(ToQString(entry.text), this);
      break;
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(ToQString(entry.text), this);
      radio->setAutoExclusive(false);  // its QButtonGroup makes the template's group exclusive
      widget = radio;
      break;
    }
    case ControlKind::GroupBox:
      widget = new QGroupBox(ToQString(entry.text), this);
      break;
    case ControlKind::Static: {
      // A label of one line's height keeps its text on that line, rather than
      // wrapping its last word onto a line nobody sees: a text too long for
      // it shows its start and end (and whole as its tooltip).
      const bool oneLine = entry.cy <= kOneLineHeight;
      auto* label = oneLine ? new ElidedLabel(this) : new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(!oneLine);
      label->setAlignment(TextAlignment(entry.style) | Qt::AlignTop);
      label->setText(ToDisplayLines(entry.text));
      widget = label;
      break;
    }
    case ControlKind::Edit:
      widget = MakeEdit(entry, this);
      break;
    case ControlKind::DropDownList: {
      auto* combo = new ComboBox(this);
      for (const char* item : entry.items) combo->AddString(item);
      connect(combo, &QComboBox::activated, this, [this, id] { Dispatch(Notification::SelChange, id); });
      // The template's height is that of the open list; the closed list is as high as its font needs.
      const int closedHeight = std::min(rect.height(), combo->sizeHint().height());
      const int itemHeight = std::max(1, combo->fontMetrics().height());
      combo->setMaxVisibleItems(std::max(1, (rect.height() - closedHeight) / itemHeight));
      combo->setGeometry(rect.x(), rect.y(), rect.width(), closedHeight);
      return combo;
    }
    case ControlKind::TabControl: {
      auto* tab = new TabControl(this);
      connect(tab, &TabControl::SelChange, this, [this, id] { Dispatch(Notification::SelChange, id); });
      widget = tab;
      break;
    }
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { Dispatch(Notification::Clicked, id); });
  }
  widget->setGeometry(rect);
  return widget;
}

void TemplateDialog::DestroyControls() {
  for (const auto& timer : timers_) killTimer(timer.second);
  timers_.clear();
  for (const auto& group : radioGroups_) delete group.second;
  radioGroups_.clear();
  for (const BuiltControl& control : controls_) delete control.widget;
  controls_.clear();
  byId_.clear();
  built_ = false;
}

void TemplateDialog::FocusFirstTabStop() {
  for (const BuiltControl& control : controls_) {
    if ((control.entry->style & kTabStop) && control.widget->isEnabled() &&
        control.widget->isVisibleTo(this)) {
      control.widget->setFocus();
      return;
    }
  }
}

QWidget* TemplateDialog::Control(int id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

QAbstractButton* TemplateDialog::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }
QLineEdit* TemplateDialog::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QPlainTextEdit* TemplateDialog::MultiLineEdit(int id) const { return qobject_cast<QPlainTextEdit*>(Control(id)); }
ComboBox* TemplateDialog::Combo(int id) const { return qobject_cast<ComboBox*>(Control(id)); }
QLabel* TemplateDialog::Static(int id) const { return qobject_cast<QLabel*>(Control(id)); }
QGroupBox* TemplateDialog::Group(int id) const { return qobject_cast<QGroupBox*>(Control(id)); }
TabControl* TemplateDialog::Tab(int id) const { return qobject_cast<TabControl*>(Control(id)); }

QButtonGroup* TemplateDialog::RadioGroup(int firstId) const {
  const auto found = radioGroups_.find(firstId);
  return found == radioGroups_.end() ? nullptr : found->second;
}

void TemplateDialog::SetItemText(int id, std::string_view text) {
  QWidget* widget = Control(id);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToDisplayLines(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(ToQString(text));
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    box->setPlainText(ToDisplayLines(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(ToQString(text));
  }
}

std::string TemplateDialog::ItemText(int id) const {
  QWidget* widget = Control(id);
  if (auto* label = qobject_cast<QLabel*>(widget)) return FromDisplayLines(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToStdString(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToStdString(edit->text());
  if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return FromDisplayLines(box->toPlainText());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return ToStdString(group->title());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return ToStdString(combo->currentText());
  return {};
}

void TemplateDialog::ShowItem(int id, bool show) {
  if (QWidget* widget = Control(id)) widget->setVisible(show);
}

void TemplateDialog::EnableItem(int id, bool enable) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enable);
}

void TemplateDialog::SetItemTextColor(int id, const QColor& color) {
  QWidget* widget = Control(id);
  if (!widget) return;
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, color);
  }
  widget->setPalette(palette);
}

void TemplateDialog::SetItemBackground(int id, const QColor& color) {
  QWidget* widget = Control(id);
  if (!widget) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Base, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(color.alpha() != 0);
}

void TemplateDialog::SetBackgroundColor(const QColor& color) {
  QPalette own = palette();
  own.setColor(QPalette::Window, color);
  setPalette(own);
  setAutoFillBackground(true);
}

bool TemplateDialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

void TemplateDialog::OnClicked(int id, Handler handler) {
  handlers_[{Notification::Clicked, id}] = std::move(handler);
}

void TemplateDialog::OnSelChange(int id, Handler handler) {
  handlers_[{Notification::SelChange, id}] = std::move(handler);
}

void TemplateDialog::Dispatch(Notification notification, int id) {
  const auto found = handlers_.find({notification, id});
  if (found != handlers_.end()) {
    const Handler handler = found->second;  // a handler may replace its own entry
    handler();
  } else if (notification == Notification::Clicked && id == IDOK) {
    OnOK();
  } else if (notification == Notification::Clicked && id == IDCANCEL) {
    OnCancel();
  }
}

uintptr_t TemplateDialog::SetTimer(unsigned id, unsigned periodMs) {
  if (!built_ || id == 0) return 0;
  KillTimer(id);
  const int qtId = startTimer(static_cast<int>(std::min(periodMs, 0x7FFFFFFFu)));
  if (qtId == 0) return 0;
  timers_[id] = qtId;
  return id;
}

bool TemplateDialog::KillTimer(unsigned id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return false;
  killTimer(found->second);
  timers_.erase(found);
  return true;
}

void TemplateDialog::OnTimer(unsigned) {}

void TemplateDialog::timerEvent(QTimerEvent* event) {
  for (const auto& timer : timers_) {
    if (timer.second == event->timerId()) {
      OnTimer(timer.first);
      return;
    }
  }
  QDialog::timerEvent(event);
}

bool TemplateDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void TemplateDialog::DoDataExchange(DataExchange&) {}

void TemplateDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void TemplateDialog::OnCancel() { EndDialog(IDCANCEL); }

void TemplateDialog::accept() { OnOK(); }

void TemplateDialog::reject() { OnCancel(); }

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
  if (isWindow()) {
    QDialog::keyPressEvent(event);
  } else {
    event->ignore();  // a page leaves Enter and Escape to the window it lies in
  }
}

}  // namespace tavrel
