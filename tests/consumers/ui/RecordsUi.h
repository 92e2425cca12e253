#pragma once

// Driving the records window from a test as an operator would.

#include "consumers/ui/TEvidente.h"

#include <QString>
#include <QTableView>
#include <QTest>

namespace vodra::test {

// Selects the consumer with this name in the records window.
inline void select(TEvidente& w, const QString& name)
{
    for (int r = 0; r < w.ConsumerModel->rowCount(); ++r) {
        if (w.ConsumerModel->consumerAt(r)->NUMEP == name) {
            w.SMDBGrid1->setCurrentIndex(w.ConsumerModel->index(r, 0));
            return;
        }
    }
    QFAIL(qPrintable("no consumer " + name));
}

} // namespace vodra::test
