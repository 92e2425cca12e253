#pragma once

// A data folder with the nine tables, a few consumers and invoices, and the means to see
// that an action left every file as it was.

#include "TestSupport.h"
#include "base/Clock.h"
#include "billing/Distribution.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "common/Settings.h"
#include "store/Database.h"
#include "store/SqlText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTest>
#include <memory>

// Consumers are written with designated initializers naming only what a test cares about;
// the other members keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vodra::test {

struct Consumer
{
    qint64 IDOM = 0;
    QString NUMEP;
    QString LOC = "Valea";
    QString ROL;
    int TIP = 0;
    QString SERIEC;
    double IDX = 0;
    double COTA = 0;
    double NRPERS = 1;
    QString CANAL = "DA";
    QString TIPPF = "F";
    QString ADRESA;
};

class BillingFixture
{
public:
    BillingFixture()
    {
        db = std::make_unique<store::Database>();
        CreateMissingTables(*db, ctx());
    }
    BillingFixture(const BillingFixture&) = delete;
    BillingFixture& operator=(const BillingFixture&) = delete;

    const AppContext& ctx() const { return program.ctx(); }
    QString path(const QString& table) const { return tablePath(ctx(), table); }
    QString q(const QString& table) const { return store::quoted(path(table)); }

    void add(const Consumer& c)
    {
        db->exec(
            QString("INSERT INTO %1 (IDOM, NUMEP, LOC, ROL, TIP, SERIEC, IDX, COTA, NRPERS, CANAL, TIPPF, "
                    "ADRESA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(q("Oameni")),
            {c.IDOM, c.NUMEP, c.LOC, c.ROL, c.TIP, c.SERIEC, c.IDX, c.COTA, c.NRPERS, c.CANAL, c.TIPPF,
             c.ADRESA});
    }

    void addInvoice(qint64 idom, const QString& series, qint64 nrf, const QDate& date, qint64 iddis = 0,
                    qint64 idfact = 0)
    {
        db->exec(QString("INSERT INTO %1 (IDOM, IDFACT, IDDIS, SERIEF, NRF, DATAF, CONSUMA, TOTAL) "
                         "VALUES (?, ?, ?, ?, ?, ?, 1, 1)")
                     .arg(q("Facturi")),
                 {idom, idfact, iddis, series, nrf, date});
    }

    double index(qint64 idom)
    {
        const store::Query r =
            db->query(QString("SELECT IDX FROM %1 WHERE IDOM = ?").arg(q("Oameni")), {idom});
        return r.isEmpty() ? -1 : r.decimal("IDX");
    }

    int count(const QString& table, const QString& where = QString(), const QVariantList& params = {})
    {
        return int(db->query(QString("SELECT COUNT(*) AS N FROM %1%2")
                                 .arg(q(table), where.isEmpty() ? QString() : " WHERE " + where),
                             params)
                       .integer("N"));
    }

    // The consumers of a type as the window lists them by default.
    QList<consumers::ConsumerRow> listed(int type,
                                         std::optional<billing::ConsumerColumn> order = std::nullopt)
    {
        billing::ConsumerFilter f;
        f.TIP = type;
        return billing::ListConsumers(*db, ctx(), f, order);
    }

    // A distribution checked and written without its questions (as if all were answered Da).
    billing::DistributionResult write(const billing::DistributionInput& in, const billing::TariffSettings& t)
    {
        const billing::DistributionPlan plan = billing::CheckDistribution(*db, ctx(), t, in);
        if (plan.refused())
            qFatal("refused: %s", qPrintable(plan.prompts.constLast().text));
        return billing::WriteDistribution(*db, ctx(), plan);
    }

    // An input with the "any" entries, series AB from number 100 on 20.03.2024.
    billing::DistributionInput input(int type, const QList<qint64>& ids)
    {
        billing::DistributionInput in;
        in.LOC = billing::AnyEntry;
        in.NUMEP = billing::AnyEntry;
        in.ROL = billing::AnyEntry;
        in.SERIEC = billing::AnyMeterEntry;
        in.type = type;
        in.series = "AB";
        in.firstNumber = 100;
        in.date = QDate(2024, 3, 20);
        for (const consumers::ConsumerRow& c : listed(type))
            if (ids.contains(c.IDOM))
                in.consumers.append(c);
        return in;
    }

    // Every file of the program folder (tables, settings, scratch files) with its content's hash.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(program.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (p.endsWith(".lock"))
                continue;
            QFile f(p);
            if (f.open(QIODevice::ReadOnly))
                out.insert(QDir(program.root()).relativeFilePath(p),
                           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
        }
        return out;
    }

    TempProgram program;
    std::unique_ptr<store::Database> db;
    UiScope ui;
};

} // namespace vodra::test
