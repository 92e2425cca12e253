#pragma once

#include "base/Error.h"

namespace vodra::store {

// Every failure of the table store (bad file, lock refused, SQL error, disk full) is
// raised as this; the running action ends and its text is shown to the operator.
class StoreError : public Error
{
public:
    using Error::Error;
};

} // namespace vodra::store
