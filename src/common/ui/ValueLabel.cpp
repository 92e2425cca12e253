/*
 * Keeps a caption inside a plain QLabel as dynamic properties, so that SetValueText() can rebuild
 * both the shown text and the accessible name from the value alone.
 */
#include "common/ui/ValueLabel.h"

#include <QLabel>
#include <QVariant>

namespace vodra {

namespace {

constexpr const char* CaptionProperty = "vodraValueCaption";
constexpr const char* InTextProperty = "vodraCaptionInText";

} // namespace

QLabel* MakeValueLabel(QWidget* parent, const char* name, const QString& caption, CaptionShown shown)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setProperty(CaptionProperty, caption);
    l->setProperty(InTextProperty, shown == CaptionShown::InText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must follow the two setProperty() calls, whose values it reads; a new label is thus already
    // named by its caption.
    SetValueText(l, QString());
    return l;
}

void SetValueText(QLabel* value, const QString& text)
{
    const QString caption = value->property(CaptionProperty).toString();
    const QString named = text.isEmpty() ? caption : caption + ' ' + text;
    value->setText(value->property(InTextProperty).toBool() ? named : text);
    value->setAccessibleName(named);
}

} // namespace vodra
