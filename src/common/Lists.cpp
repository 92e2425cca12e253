/*
 * Reads the distinct values of one table column as display text and finds entries in such lists
 * without regard to letter case. DistinctValues checks the column name, builds the statement
 * around it, looks up the column's type and then turns the rows into text; FillDistinctList
 * appends that result to the caller's list. Nothing is kept between calls.
 */
#include "common/Lists.h"

#include "store/SqlText.h"
#include "store/StoreError.h"

#include <QDate>
#include <QRegularExpression>

namespace vodra {

namespace {

// The column stands in the statement twice as SQL text; only a plain column name is allowed
// there.
void checkColumnName(const QString& column)
{
    static const QRegularExpression name("^[A-Za-z_][A-Za-z0-9_]*$");
    if (!name.match(column).hasMatch())
        throw store::StoreError(QString("Nume de coloana nepermis: %1").arg(column));
}

// Dates travel through SQL as ISO text; in a list they are shown as everywhere else.
QString asText(const QVariant& v, bool isDate)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString("dd.MM.yyyy");
    const QString text = v.toString();
    // Text of a date column such as 2024-03-05 becomes 05.03.2024; text that does not parse as a
    // date is returned unchanged.
    if (isDate) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid())
            return d.toString("dd.MM.yyyy");
    }
    return text;
}

bool isDateColumn(store::Database& db, const QString& tablePath, const QString& column)
{
    for (const store::FieldDef& f : db.columns(tablePath)) {
        if (f.name.compare(column, Qt::CaseInsensitive) == 0)
            return f.type == 'D';
    }
    // A column the table does not list counts as no date, so its text stays as it is.
    return false;
}

} // namespace

QStringList DistinctValues(store::Database& db, const QString& tablePath, const QString& condition,
                           const QString& column, const QVariantList& params)
{
    checkColumnName(column);
    QString sql = QString("SELECT DISTINCT %1 FROM %2").arg(column, store::quoted(tablePath));
    if (!condition.trimmed().isEmpty())
        sql += " WHERE " + condition;
    // The order is that of the stored values: ISO text puts 2023-12-31 before 2024-03-05, which
    // the shown forms 31.12.2023 and 05.03.2024 would not.
    sql += " ORDER BY " + column;
    const bool isDate = isDateColumn(db, tablePath, column);
    QStringList out;
    db.forEachRow(sql, params, [&](const QVariantList& row) {
        const QString text = row.isEmpty() ? QString() : asText(row.first(), isDate);
        // Nulls arrive here as empty text and are dropped with the blanks.
        if (!text.trimmed().isEmpty())
            out.append(text);
    });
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
