/*
 * Builds form widgets with common settings and returns each as a child of the given parent, which
 * then owns it. Line edits and editable drop-downs share UpperCaseField, which stays connected for
 * the life of the edit. AddLabelledRow works on a finished field that already has its parent,
 * since the label is created under the same one.
 */
#include "common/ui/Fields.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vodra {

void UpperCaseField(QLineEdit* edit)
{
    // textChanged also fires for text set by the program, unlike textEdited. The setText below
    // triggers it once more; that pass finds nothing to change and returns.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // setText moves the cursor to the end. Typing x between AB and CD leaves it at 3, and it
        // must return there for the next letter.
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
}

QLineEdit* MakeLineEdit(QWidget* parent, const char* name, int maxLength, bool upper)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    if (upper)
        UpperCaseField(e);
    return e;
}

QComboBox* MakeTextList(QWidget* parent, const char* name, int maxLength, bool upper)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // The inner line edit exists only once the combo box is editable, so setEditable has to come
    // first.
    c->lineEdit()->setMaxLength(maxLength);
    if (upper)
        UpperCaseField(c->lineEdit());
    return c;
}

QDateEdit* MakeDateEdit(QWidget* parent, const char* name)
{
    auto* d = new QDateEdit(parent);
    d->setObjectName(name);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    d->setMinimumDate(QDate(1900, 1, 1));
    return d;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLabel* MakeHeading(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    QFont bold = l->font();
    bold.setBold(true);
    // A 10 point font becomes 13 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    l->setFont(bold);
    return l;
}

void AddLabelledRow(QFormLayout* form, const QString& label, QWidget* field)
{
    auto* l = new QLabel(label, field->parentWidget());
    l->setBuddy(field);
    field->setAccessibleName(label);
    form->addRow(l, field);
}

} // namespace vodra
