#pragma once

// Where secrets live: the desktop's secret store (Secret Service, KWallet), never a settings
// or data file.  The remote backup keeps its remembered password here, the e-invoice service
// client its client secret and tokens, each under a service name of its own.  The interface
// is small so that tests use an in-memory store (tests/support/MemorySecretStore.h).

#include "base/Error.h"

#include <QString>

namespace vodra {

// The secret store cannot be reached (none on this desktop, locked, refused).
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
    // SecretError when the store cannot be reached; nothing is kept then.
    virtual void write(const QString& key, const QString& value) = 0;
    // Nothing to remove is not an error.
    virtual void remove(const QString& key) = 0;
};

// The desktop's secret store through QtKeychain, the entries under the service name given;
// waits for each job in a local event loop.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service);
    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QString m_service;
};

} // namespace vodra
