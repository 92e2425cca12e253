#pragma once

// The balloon hint at a field: a small frameless popup, about 300 pixels wide, with a title
// and an icon, pointing at the control; it closes by itself after 5 seconds.  A new balloon
// replaces the one still showing.  It sits below or above the control, on the side where it
// hides none of the window's buttons, and follows the control when the window is laid out
// anew.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace vodra {

class TBalloon : public QWidget
{
    Q_OBJECT
public:
    enum Kind
    {
        Problem, // "Problema !" with the error icon
        Info,    // "Informatie !" with the information icon
    };
    static constexpr int Width = 300;
    static constexpr int LifetimeMs = 5000;

    // Shows a balloon at the control (or, without one, at the middle of the active window).
    static TBalloon* showAt(QWidget* control, const QString& text, Kind kind);
    // The balloon showing now, if any.
    static TBalloon* current();

    QString title() const;
    QString text() const;
    QWidget* control() const { return m_control; }
    bool pointsUp() const { return m_pointsUp; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TBalloon(QWidget* control, const QString& text, Kind kind);
    void place();
    // The area of the control's window's buttons that a balloon at topLeft would cover.
    int coveredButtons(const QPoint& topLeft, int height) const;
    QPainterPath outline() const;

    QPointer<QWidget> m_control;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    bool m_pointsUp = true;
    int m_tipX = 20;
    bool m_placePending = false;
};

} // namespace vodra
