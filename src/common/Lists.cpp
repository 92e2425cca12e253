#include "common/Lists.h"

#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QDate>
#include <QRegularExpression>

namespace vodra {

namespace {

// The column stands in the statement twice as SQL text; only a plain (optionally
// alias-qualified) column name is allowed there.
void checkColumnName(const QString& column)
{
    static const QRegularExpression name("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$");
    if (!name.match(column).hasMatch())
        throw store::StoreError(QString("Nume de coloana nepermis: %1").arg(column));
}

QString asText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString("dd.MM.yyyy");
    return v.toString();
}

} // namespace

QStringList DistinctValues(store::Database& db, const QString& tablePath, const QString& condition,
                           const QString& column, const QVariantList& params)
{
    checkColumnName(column);
    QString sql = QString("SELECT DISTINCT %1 FROM %2").arg(column, store::quoted(tablePath));
    if (!condition.trimmed().isEmpty())
        sql += " WHERE " + condition;
    sql += " ORDER BY " + column;
    const store::Query q = db.query(sql, params);
    QStringList out;
    for (const QVariantList& row : q.rows()) {
        const QString text = row.isEmpty() ? QString() : asText(row.first());
        if (!text.trimmed().isEmpty())
            out.append(text);
    }
    return out;
}

int FillDistinctList(QStringList& items, store::Database& db, const QString& tablePath,
                     const QString& condition, const QString& column, const QVariantList& params)
{
    items += DistinctValues(db, tablePath, condition, column, params);
    return items.isEmpty() ? -1 : 0;
}

int SelectListItem(const QStringList& items, const QString& text)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace vodra
