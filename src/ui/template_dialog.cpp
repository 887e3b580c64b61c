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
#include <algorithm>

#include "ui/combo_box.h"
#include "ui/condensed_text.h"
#include "ui/elided_label.h"
#include "ui/tab_control.h"
#include "ui/text.h"

namespace tavrel {

namespace {

// Height in dialog units of a static text control that holds one line.
constexpr int kOneLineHeight = 8;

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

TemplateDialog::TemplateDialog(const DialogTemplate& layout, UiServices& services, QWidget* parent)
    : QDialog(parent),
      layout_(layout),
      services_(services),
      font_(DialogFont(layout.fontFace, layout.pointSize)),
      units_(font_) {
  setObjectName(QString::fromUtf8(layout.name));
}

TemplateDialog::~TemplateDialog() = default;

bool TemplateDialog::Build(QWidget* parent) {
  if (built_) return false;
  if (parent) {
    setParent(parent, Qt::Widget);
  } else {
    setParent(nullptr, TopLevelFlags(layout_.style));
  }
  BuildWidgets(parent != nullptr);
  SetUp();
  FitButtonTexts();
  FocusFirstTabStop();
  return true;
}

int TemplateDialog::exec() {
  setWindowFlags(TopLevelFlags(layout_.style));
  BuildWidgets(false);
  SetUp();
  FitButtonTexts();
  FocusFirstTabStop();
  return services_.RunModal(*this);
}

void TemplateDialog::BuildWidgets(bool child) {
  DestroyControls();
  setFont(font_);
  setWindowTitle(ToQString(layout_.caption));
  const QSize size(units_.ToPixelsX(layout_.cx), units_.ToPixelsY(layout_.cy));
  if (!child && (layout_.style & kModalFrame)) {
    setFixedSize(size);
  } else {
    resize(size);
  }

  QButtonGroup* radios = nullptr;
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& entry : layout_.controls) {
    if (entry.style & kGroup) radios = nullptr;
    QWidget* widget = MakeControl(entry);
    controls_.push_back({&entry, widget});
    if (entry.name) {
      widget->setObjectName(QString::fromUtf8(entry.name));
      byName_.emplace(entry.name, widget);
    }

    if (entry.kind == ControlKind::RadioButton) {
      if (!radios) {
        radios = new QButtonGroup(this);
        radios->setExclusive(true);
        if (entry.name) radioGroups_.emplace(entry.name, radios);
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
  const char* name = entry.name;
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
      QStringList items;
      for (const char* item : entry.items) items << ToQString(item);
      combo->ReplaceItems(items);
      connect(combo, &QComboBox::activated, this, [this, name] { Dispatch(Notification::Activated, name); });
      // The template's height is that of the open list; the closed list is as high as its font needs.
      const int closedHeight = std::min(rect.height(), combo->sizeHint().height());
      const int itemHeight = std::max(1, combo->fontMetrics().height());
      combo->setMaxVisibleItems(std::max(1, (rect.height() - closedHeight) / itemHeight));
      combo->setGeometry(rect.x(), rect.y(), rect.width(), closedHeight);
      return combo;
    }
    case ControlKind::TabControl: {
      auto* tab = new TabControl(this);
      connect(tab, &TabControl::Activated, this, [this, name] { Dispatch(Notification::Activated, name); });
      widget = tab;
      break;
    }
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, [this, name] { Dispatch(Notification::Clicked, name); });
  }
  widget->setGeometry(rect);
  return widget;
}

void TemplateDialog::DestroyControls() {
  for (const auto& group : radioGroups_) delete group.second;
  radioGroups_.clear();
  for (const BuiltControl& control : controls_) delete control.widget;
  controls_.clear();
  byName_.clear();
  built_ = false;
}

void TemplateDialog::FitButtonTexts() {
  for (const BuiltControl& control : controls_) {
    if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) CondenseToFit(*button);
  }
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

QWidget* TemplateDialog::Control(const char* name) const {
  if (!name) return nullptr;
  const auto found = byName_.find(std::string_view(name));
  return found == byName_.end() ? nullptr : found->second;
}

QAbstractButton* TemplateDialog::Button(const char* name) const {
  return qobject_cast<QAbstractButton*>(Control(name));
}
QLineEdit* TemplateDialog::Edit(const char* name) const { return qobject_cast<QLineEdit*>(Control(name)); }
QPlainTextEdit* TemplateDialog::MultiLineEdit(const char* name) const {
  return qobject_cast<QPlainTextEdit*>(Control(name));
}
ComboBox* TemplateDialog::Combo(const char* name) const { return qobject_cast<ComboBox*>(Control(name)); }
QLabel* TemplateDialog::Label(const char* name) const { return qobject_cast<QLabel*>(Control(name)); }
QGroupBox* TemplateDialog::Group(const char* name) const { return qobject_cast<QGroupBox*>(Control(name)); }
TabControl* TemplateDialog::Tab(const char* name) const { return qobject_cast<TabControl*>(Control(name)); }

QButtonGroup* TemplateDialog::RadioGroup(const char* firstName) const {
  if (!firstName) return nullptr;
  const auto found = radioGroups_.find(std::string_view(firstName));
  return found == radioGroups_.end() ? nullptr : found->second;
}

void TemplateDialog::SetWidgetText(const char* name, std::string_view text) {
  QWidget* widget = Control(name);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToDisplayLines(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
    CondenseToFit(*button);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(ToQString(text));
  } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    box->setPlainText(ToDisplayLines(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(ToQString(text));
  }
}

std::string TemplateDialog::WidgetText(const char* name) const {
  QWidget* widget = Control(name);
  if (auto* label = qobject_cast<QLabel*>(widget)) return FromDisplayLines(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToStdString(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToStdString(edit->text());
  if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return FromDisplayLines(box->toPlainText());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return ToStdString(group->title());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return ToStdString(combo->currentText());
  return {};
}

void TemplateDialog::SetWidgetVisible(const char* name, bool visible) {
  if (QWidget* widget = Control(name)) widget->setVisible(visible);
}

void TemplateDialog::SetWidgetEnabled(const char* name, bool enabled) {
  if (QWidget* widget = Control(name)) widget->setEnabled(enabled);
}

void TemplateDialog::SetWidgetTextColor(const char* name, const QColor& color) {
  QWidget* widget = Control(name);
  if (!widget) return;
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, color);
  }
  widget->setPalette(palette);
}

void TemplateDialog::SetWidgetBackground(const char* name, const QColor& color) {
  QWidget* widget = Control(name);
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

void TemplateDialog::OnClicked(const char* name, Handler handler) {
  handlers_[{Notification::Clicked, name}] = std::move(handler);
}

void TemplateDialog::OnActivated(const char* name, Handler handler) {
  handlers_[{Notification::Activated, name}] = std::move(handler);
}

void TemplateDialog::Dispatch(Notification notification, const char* name) {
  if (!name) return;
  const auto found = handlers_.find({notification, name});
  if (found == handlers_.end()) return;
  const Handler handler = found->second;  // a handler may replace its own entry
  handler();
}

void TemplateDialog::SetUp() {}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
  if (isWindow()) {
    QDialog::keyPressEvent(event);
  } else {
    event->ignore();  // a page leaves Enter and Escape to the window it lies in
  }
}

}  // namespace tavrel
