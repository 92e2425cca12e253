#pragma once

// Where the e-invoice service's client secret and tokens live: the desktop's secret store,
// never a settings file.  The interface is small so that tests and machines without a
// secret store (CI) use the in-memory double.

#include "base/Error.h"

#include <QHash>
#include <QString>

namespace vodra::efactura {

class SecretError : public Error
{
public:
    using Error::Error;
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // Empty when the key holds nothing; SecretError when the store cannot be reached.
    virtual QString read(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// The desktop's secret store (Secret Service, KWallet) through QtKeychain; waits for each
// job in a local event loop.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vodra e-Factura"));
    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QString m_service;
};

class MemorySecretStore : public SecretStore
{
public:
    QString read(const QString& key) override { return m_values.value(key); }
    void write(const QString& key, const QString& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QHash<QString, QString> m_values;
};

// The store the windows use: the desktop's, unless a test has set another (not owned;
// nullptr returns to the desktop's).
SecretStore& DesktopSecrets();
void SetDesktopSecrets(SecretStore* store);

} // namespace vodra::efactura
