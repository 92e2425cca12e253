/*
 * Shows one hint balloon at a time and keeps it pointing at its control. showAt closes the
 * previous balloon, builds the new one, positions it with place before it is shown and starts the
 * timer that closes it. place picks the side and leaves it in m_pointsUp, with the arrow's
 * position in m_tipX; outline reads both, for the window mask as well as for painting. Events
 * filtered from the control and its ancestors lead back to place.
 */
#include "common/ui/TBalloon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vodra {

namespace {

constexpr int ArrowHeight = 10;
constexpr int ArrowHalfWidth = 8;
constexpr int Radius = 6;

// A QPointer, because closing deletes the balloon (WA_DeleteOnClose): the reference turns null by
// itself whether the timer, a click or the loss of the control ended it.
QPointer<TBalloon>& showing()
{
    static QPointer<TBalloon> b;
    return b;
}

} // namespace

TBalloon* TBalloon::current()
{
    return showing();
}

TBalloon* TBalloon::showAt(QWidget* control, const QString& text, Kind kind)
{
    if (TBalloon* old = showing())
        old->close();
    auto* b = new TBalloon(control, text, kind);
    showing() = b;
    b->place();
    b->show();
    b->raise();
    // The balloon is the context object of the timer, so the call is dropped when the balloon is
    // deleted earlier, and an old timer can't close the balloon that came after.
    QTimer::singleShot(LifetimeMs, b, &QWidget::close);
    return b;
}

TBalloon::TBalloon(QWidget* control, const QString& text, Kind kind)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_control(control)
{
    setObjectName(kind == Problem ? "BalloonProblema" : "BalloonInformatie");
    setAttribute(Qt::WA_DeleteOnClose);
    // The field being filled in keeps the keyboard focus while the balloon appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(Width);

    const QString title = kind == Problem ? "Problema !" : "Informatie !";
    auto* icon = new QLabel(this);
    const QStyle::StandardPixmap sp =
        kind == Problem ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(style()->standardIcon(sp, nullptr, this).pixmap(20, 20));
    m_title = new QLabel(title, this);
    m_title->setObjectName("Titlu");
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    QString t = text;
    // The pair goes first; replacing the lone '\r' first would make two line breaks out of one
    // "\r\n".
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    m_text = new QLabel(t, this);
    m_text->setObjectName("Text");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    setAccessibleName(title);
    setAccessibleDescription(t);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto* head = new QHBoxLayout;
    head->addWidget(icon);
    head->addWidget(m_title, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(head);
    lay->addWidget(m_text);

    if (control) {
        // The balloon has no parent, so the end of the control doesn't end it by ownership and has
        // to be connected.
        connect(control, &QObject::destroyed, this, &QWidget::close);
        // A move of the control or of any widget holding it (a bar that shows more buttons,
        // a window that is resized) moves the balloon with it.
        for (QWidget* w = control; w; w = w->parentWidget())
            w->installEventFilter(this);
    }
}

bool TBalloon::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // Such events tend to come in groups. The flag folds a group into one call of place, which
        // runs when control is back in the event loop and not in the middle of a layout.
        if (m_control && isVisible() && !m_placePending) {
            m_placePending = true;
            QTimer::singleShot(0, this, [this] {
                m_placePending = false;
                if (m_control)
                    place();
            });
        }
        break;
    case QEvent::Hide:
        // Only the control's own Hide counts here, though the ancestors are watched too; a control
        // whose parent is hidden gets a Hide event itself.
        if (watched == m_control)
            close();
        break;
    default:
        break;
    }
    // The base implementation returns false, so the watched widgets still receive their events.
    return QWidget::eventFilter(watched, event);
}

// Adds up the overlap, in square pixels, of the balloon with the visible buttons of the control's
// window; the control itself doesn't count. A button of 80 by 25 wholly under the balloon adds
// 2000, and one beside it adds 0, because an empty intersection has no width or height.
int TBalloon::coveredButtons(const QPoint& topLeft, int h) const
{
    if (!m_control)
        return 0;
    const QRect balloon(topLeft, QSize(Width, h));
    int covered = 0;
    for (const QAbstractButton* b : m_control->window()->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b == m_control)
            continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        const QRect both = r.intersected(balloon);
        covered += both.width() * both.height();
    }
    return covered;
}

QString TBalloon::title() const
{
    return m_title->text();
}

QString TBalloon::text() const
{
    return m_text->text();
}

void TBalloon::place()
{
    // Arrow below or above the body depending on where the control leaves room on its screen.
    QRect target;
    if (m_control) {
        target = QRect(m_control->mapToGlobal(QPoint(0, 0)), m_control->size());
    } else if (QWidget* w = QApplication::activeWindow()) {
        target = QRect(w->mapToGlobal(w->rect().center()), QSize(1, 1));
    } else if (QScreen* s = QApplication::primaryScreen()) {
        target = QRect(s->availableGeometry().center(), QSize(1, 1));
    }
    QScreen* screen = m_control ? m_control->screen() : QApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);

    // The tip is 20 pixels in from the control's left edge, or at half its width when it is
    // narrower than 40: a control 30 wide gives 15.
    const QPoint tip(target.left() + qMin(20, qMax(1, target.width() / 2)), target.bottom() + 1);
    // The arrow's room must be in the margins before the height is measured. It is the same amount
    // on top or at the bottom, so h stays right when the margins are swapped below.
    setContentsMargins(0, ArrowHeight, 0, 0);
    const int h = qMax(heightForWidth(Width), sizeHint().height());
    // The inner qMax keeps the upper bound from falling under the lower one on a screen narrower
    // than the balloon, which qBound requires.
    const int x = qBound(avail.left(), tip.x() - 20, qMax(avail.left(), avail.right() - Width));
    const QPoint below(x, tip.y());
    const QPoint above(x, target.top() - h);
    const bool belowFits = below.y() + h <= avail.bottom();
    const bool aboveFits = above.y() >= avail.top();
    // Below the control unless that leaves the screen or hides a button that above would not.
    m_pointsUp = true;
    // On equal overlap, or when neither side fits, the balloon stays below.
    if (aboveFits && (!belowFits || coveredButtons(above, h) < coveredButtons(below, h)))
        m_pointsUp = false;
    setContentsMargins(0, m_pointsUp ? ArrowHeight : 0, 0, m_pointsUp ? 0 : ArrowHeight);
    resize(Width, h);
    const QPoint topLeft = m_pointsUp ? below : above;
    // The tip in the balloon's own coordinates, held within 14 to 286 so that the arrow's base
    // stays clear of the rounded corners. For a control at x 500, 200 wide and with room around
    // it, the tip is at 520, the balloon starts at 500 and m_tipX is 20; pushed left by the screen
    // edge, the balloon gets a larger value.
    m_tipX = qBound(Radius + ArrowHalfWidth, tip.x() - topLeft.x(), Width - Radius - ArrowHalfWidth);
    move(topLeft);
    // resizeEvent can't be relied on for this mask: it doesn't come when the size stays the same,
    // and resize was called before m_tipX had its new value.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

// Body and arrow are united so that the border runs around both with no line between them; for
// that the arrow's base reaches one pixel into the body.
QPainterPath TBalloon::outline() const
{
    const QRectF body = m_pointsUp ? QRectF(0, ArrowHeight, width() - 1, height() - ArrowHeight - 1)
                                   : QRectF(0, 0, width() - 1, height() - ArrowHeight - 1);
    QPainterPath p;
    p.addRoundedRect(body, Radius, Radius);
    QPainterPath arrow;
    if (m_pointsUp) {
        arrow.moveTo(m_tipX - ArrowHalfWidth, ArrowHeight + 1);
        arrow.lineTo(m_tipX, 0);
        arrow.lineTo(m_tipX + ArrowHalfWidth, ArrowHeight + 1);
    } else {
        arrow.moveTo(m_tipX - ArrowHalfWidth, height() - ArrowHeight - 2);
        arrow.lineTo(m_tipX, height() - 1);
        arrow.lineTo(m_tipX + ArrowHalfWidth, height() - ArrowHeight - 2);
    }
    arrow.closeSubpath();
    return p.united(arrow);
}

void TBalloon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(118, 118, 118));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(outline());
}

void TBalloon::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void TBalloon::mousePressEvent(QMouseEvent*)
{
    close();
}

} // namespace vodra
