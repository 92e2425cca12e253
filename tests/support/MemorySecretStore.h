#pragma once

// The secret store of the tests: a map in memory.  With available false it behaves as a
// desktop without a secret store: every call throws SecretError and nothing is kept.

#include "common/SecretStore.h"

#include <QMap>

namespace vodra::test {

class MemorySecretStore : public SecretStore
{
public:
    bool available = true;
    QMap<QString, QString> kept;

    QString read(const QString& key) override
    {
        check();
        return kept.value(key);
    }
    void write(const QString& key, const QString& value) override
    {
        check();
        kept.insert(key, value);
    }
    void remove(const QString& key) override
    {
        check();
        kept.remove(key);
    }

private:
    void check() const
    {
        if (!available)
            throw SecretError("no secret store");
    }
};

} // namespace vodra::test
