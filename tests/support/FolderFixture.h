#pragma once

// The set-up of the tests that work on one small data folder: the operator dialogs recorded,
// a throw-away program folder, one database over it (with the schema's tables unless a test
// fills its own) and today's date fixed.  A test class derives from it, calls openFolder() (or
// openProgram()) in init() and closeFolder() in cleanup(), and reads m_ui, m_program and m_db
// in its cases.
//
//   class TestX : public QObject, protected test::FolderFixture { ... };
//   void TestX::init() { openFolder(QDateTime(QDate(2024, 4, 15), QTime(9, 0))); }
//   void TestX::cleanup() { closeFolder(); }

#include "TestSupport.h"
#include "admin/AppSettings.h"
#include "base/Clock.h"
#include "common/DataFolder.h"
#include "common/RecordingUi.h"
#include "store/Database.h"

#include <QDateTime>
#include <memory>

namespace vodra::test {

class FolderFixture
{
protected:
    enum class Tables
    {
        Created, // every table of the schema, empty
        None,    // the test creates and fills them itself
    };

    void openFolder(const QDateTime& now, Tables tables = Tables::Created)
    {
        Clock::setFixed(now);
        openProgram();
        m_db = std::make_unique<store::Database>();
        if (tables == Tables::Created)
            CreateMissingTables(*m_db, m_program->ctx());
    }

    // Only the dialogs and the program folder, for tests that open no table and read no date.
    void openProgram()
    {
        m_ui.clear();
        Ui::setInstance(&m_ui);
        m_program = std::make_unique<TempProgram>();
    }

    // The database goes before its folder, the clock and the dialogs go back to the real ones.
    void closeFolder()
    {
        m_db.reset();
        m_program.reset();
        Ui::setInstance(nullptr);
        Clock::setFixed(QDateTime());
    }

    RecordingUi m_ui;
    std::unique_ptr<TempProgram> m_program;
    std::unique_ptr<store::Database> m_db;
};

// Penalties on: 1 % a month once an invoice is 30 days old, not rounded; the window tests
// work their figures out with these.
inline void usePenaltiesOfOnePercent()
{
    AppSettings& s = AppSettings::instance();
    s.PENAL = true;
    s.ZIPEN = 30;
    s.PENPROC = 1;
    s.PENPE = 0;
    s.PENALROUND = false;
}

} // namespace vodra::test
