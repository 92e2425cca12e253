#pragma once

#include <QDialog>

class QLabel;

namespace vodra {

// The about window "Despre program".
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1; // version text
    QLabel* Label2; // version text, second line
};

} // namespace vodra
