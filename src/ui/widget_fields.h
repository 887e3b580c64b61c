// A page's fields and its widgets, in each direction. Loading shows a field's
// value in its widget (and gives an edit its typing limit); reading takes what
// the widget holds into the field, with the field's checks. A read that fails
// its check shows the framework's message through the page's services, puts
// the focus on the widget, and turns every later read of the same FieldReader
// into nothing, so that the fields after it keep their values and the caller
// learns of it from Failed() and can stop.
#pragma once

#include <cstdint>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QWidget;

namespace tavrel {

class TemplateDialog;

// A number from 0 to 255 in an edit.
void LoadNumber(QLineEdit* edit, uint8_t value);
// Checks the group's button at that index (buttons are numbered from 0 in
// template order); an index outside the group clears every button.
void LoadRadio(QButtonGroup* group, int index);
void LoadCheck(QAbstractButton* box, bool checked);
// Shows the text and sets the edit's typing limit to `count` characters,
// counted in the record's characters for an edit with a RecordTextValidator
// ("\x0D" is one). A longer value raises the limit to its own length: it is
// shown whole and typing cannot lengthen it further.
void LoadText(QLineEdit* edit, const std::string& value, int count);

class FieldReader {
 public:
  explicit FieldReader(TemplateDialog& page);

  bool Failed() const { return failed_; }

  // The edit's text, which may hold at most `count` characters, counted as
  // LoadText counts them ("Enter no more than %1 characters."), except for a
  // text equal to `kept`: what was shown from the record passes, whatever
  // its length, until the operator changes it.
  void Text(QLineEdit* edit, std::string& value, int count, const std::string& kept = {});
  // A number from 0 to `max` in an edit. Text that is not a number from 0 to
  // 255 fails with "Enter an integer between 0 and 255."; a larger one is
  // taken, and fails with "Enter an integer between 0 and %max.".
  void Number(QLineEdit* edit, uint8_t& value, int max);
  // The index of the group's checked button; -1 none.
  void Radio(const QButtonGroup* group, int& index);
  void Check(const QAbstractButton* box, bool& checked);
  // Checks a value read before: "Enter an integer between %1 and %2.", with
  // the focus on `widget`.
  void InRange(QWidget* widget, int value, int min, int max);

 private:
  void Fail(QWidget* widget, const std::string& message);

  TemplateDialog& page_;
  bool failed_ = false;
};

}  // namespace tavrel
