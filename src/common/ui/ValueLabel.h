#pragma once

// A value of a side panel (a count, a name, a total) shown beside its caption.  A screen
// reader reads a label by its accessible name, so the name carries both, "Total facturat
// 120.00", and is renewed with every value shown:
//
//   TotalFacturatV = MakeValueLabel(this, "TotalFacturatV", "Total facturat");
//   SetValueText(TotalFacturatV, Money(total));

class QLabel;
class QString;
class QWidget;

namespace vodra {

enum class CaptionShown
{
    Beside, // the caption is a label of its own next to the value
    InText, // the label shows "caption value" itself ("Consumatori afisati : 12")
};

QLabel* MakeValueLabel(QWidget* parent, const char* name, const QString& caption,
                       CaptionShown shown = CaptionShown::Beside);
// Shows the value and names the label "caption value" (the caption alone while it is empty).
void SetValueText(QLabel* value, const QString& text);

} // namespace vodra
