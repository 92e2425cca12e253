/*
 * Draws a column header in two storeys when the model names column groups. The model is asked anew
 * at each size request and each paint, so no group data is stored here. sizeHint makes room for
 * the second storey, and paintSection puts the title below and the section's share of the group
 * band above.
 */
#include "common/ui/GroupHeaderView.h"

#include "common/RowTableModel.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace vodra {

GroupHeaderView::GroupHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

QString GroupHeaderView::groupOf(int logical) const
{
    if (!model())
        return QString();
    return model()->headerData(logical, orientation(), GroupRole).toString();
}

bool GroupHeaderView::hasGroups() const
{
    for (int i = 0; i < count(); ++i) {
        if (!groupOf(i).isEmpty())
            return true;
    }
    return false;
}

QSize GroupHeaderView::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // One grouped column doubles the height of the whole header; columns without a group then fill
    // both storeys with their title.
    if (hasGroups())
        s.setHeight(s.height() * 2);
    return s;
}

void GroupHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical) const
{
    const QString group = groupOf(logical);
    if (group.isEmpty()) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    // With an odd height the title gets the extra pixel: 41 gives a band of 20 and a title of 21.
    const int half = rect.height() / 2;
    painter->save();
    QHeaderView::paintSection(painter, rect.adjusted(0, half, 0, 0), logical);
    painter->restore();

    // The band of the group: from the first to the last neighbouring column of the same group.
    int first = visualIndex(logical);
    int last = first;
    // Neighbours are sought in visual order, so the band follows columns that the user has moved.
    while (first > 0 && groupOf(logicalIndex(first - 1)) == group)
        --first;
    while (last + 1 < count() && groupOf(logicalIndex(last + 1)) == group)
        ++last;
    const int left = sectionViewportPosition(logicalIndex(first));
    const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = QRect(left, rect.top(), right - left, half);
    opt.section = logical;
    opt.text = group;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    painter->save();
    // The band is laid out over the whole group so that its text is centred there, but each
    // section paints just its own slice. Columns 100, 80 and 60 wide share one band of 240, and
    // repainting one leaves the others untouched.
    painter->setClipRect(rect.adjusted(0, 0, 0, -(rect.height() - half)));
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

} // namespace vodra
