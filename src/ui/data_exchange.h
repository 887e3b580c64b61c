// Data exchange between a dialog's controls and member values, in one of two
// directions: towards the controls (values shown, typing limits set), or
// towards the members (values read and checked). A failed read or check shows
// the framework's message through Services(), puts the focus on the control,
// and turns every later exchange of the same pass into nothing, so the caller
// learns of it from Failed() (or UpdateData's result) and can stop.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

class TemplateDialog;

class DataExchange {
 public:
  DataExchange(TemplateDialog& dialog, bool saveAndValidate);

  bool SaveAndValidate() const { return save_; }
  bool Failed() const { return failed_; }

  // Text of an edit, static, button or list (a list's selected item).
  void Text(int id, std::string& value);
  // A number from 0 to 255 in an edit. Text that is not such a number fails
  // with "Enter an integer between 0 and 255."
  void Number(int id, uint8_t& value);
  // Index of the checked radio button of the group that begins with firstId; -1 none.
  void Radio(int firstId, int& index);
  void Check(int id, bool& checked);

  // Checks on the control exchanged last. MaxChars takes the member just
  // exchanged, counted in the record's characters for an edit with a
  // RecordTextValidator ("\x0D" is one). Towards the controls it sets the
  // edit's typing limit, which a longer value raises to its own length: such
  // a value is shown whole and typing cannot lengthen it further. Towards the
  // members it checks the
  // length ("Enter no more than %1 characters."), except for a value equal to
  // `kept`: what was shown from the record passes, whatever its length, until
  // the operator changes it. MinMax checks towards the members only ("Enter
  // an integer between %1 and %2.").
  void MaxChars(const std::string& value, int count, const std::string& kept = {});
  void MinMax(int value, int min, int max);

 private:
  bool Begin(int id);  // false once a check has failed
  void Fail(const std::string& message);

  TemplateDialog& dialog_;
  bool save_;
  bool failed_ = false;
  int lastId_ = 0;
};

}  // namespace tavrel
