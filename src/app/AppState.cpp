/*
 * Hands out the run's one shared state, built on first use.
 */
#include "app/AppState.h"

namespace vodra {

AppState& AppState::instance()
{
    static AppState state;
    return state;
}

} // namespace vodra
