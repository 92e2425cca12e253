#pragma once

// A grid's column titles with column groups: a column whose model names a group
// (GroupRole) gets its title in the lower half and shares the upper half with
// the neighbouring columns of the same group, where the group's name stands.

#include <QHeaderView>

namespace vodra {

class GroupHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit GroupHeaderView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

private:
    QString groupOf(int logical) const;
    bool hasGroups() const;
};

} // namespace vodra
