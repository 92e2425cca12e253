/*
 * Turns QtKeychain's asynchronous jobs into plain calls that return when the job is done. Each
 * method builds a job on the stack, hands it to runJob and then reads the outcome from it. Events
 * are still handled during the wait, so other code of this thread can run before a call returns.
 */
#include "common/SecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace vodra {

namespace {

void runJob(QKeychain::Job& job)
{
    // The job belongs to the caller's stack and its error is read after the loop, so it must not
    // delete itself.
    job.setAutoDelete(false);
    QEventLoop loop;
    // Connected before the start, so that the end of the job cannot be missed.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QString KeychainSecretStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound)
        return {};
    if (job.error() != QKeychain::NoError)
        throw SecretError("Depozitul de parole al sistemului nu poate fi citit: " + job.errorString());
    return job.textData();
}

void KeychainSecretStore::write(const QString& key, const QString& value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        throw SecretError("Depozitul de parole al sistemului nu poate fi scris: " + job.errorString());
}

void KeychainSecretStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw SecretError("Depozitul de parole al sistemului nu poate fi scris: " + job.errorString());
}

} // namespace vodra
