#pragma once

// Entry fields as every form builds them: line edits and editable drop-downs with a maximum
// length and, when asked, every letter in upper case; date fields in dd.MM.yyyy.

class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QPushButton;
class QLineEdit;
class QString;
class QWidget;

namespace vodra {

// The field shows every letter in upper case, whether typed or loaded.
void UpperCaseField(QLineEdit* edit);
QLineEdit* MakeLineEdit(QWidget* parent, const char* name, int maxLength, bool upper);
QComboBox* MakeTextList(QWidget* parent, const char* name, int maxLength, bool upper);
QDateEdit* MakeDateEdit(QWidget* parent, const char* name);
// A push button that Enter in a field never presses by itself (the keyboard conventions
// decide what Enter does).
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);
// The header line of a dialog: bold and a little larger.
QLabel* MakeHeading(QWidget* parent, const QString& text);
// A form row whose label is the field's buddy and accessible name.
void AddLabelledRow(QFormLayout* form, const QString& label, QWidget* field);

} // namespace vodra
