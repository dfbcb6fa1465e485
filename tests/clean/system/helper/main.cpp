// The application's helper command lines without its windows. A sanitized build of the
// whole application outgrows the digest limit on installed helpers; this executable runs
// the same helper entry and stays small enough to be installed by the round-trip test.
#include "app/dispatch/HelperDispatch.h"

#include <cstddef>

int main(int argc, char **argv)
{
    if (auto code = quarnvel::dispatchHelperCommandLine({argv, static_cast<std::size_t>(argc)}))
        return *code;
    return 64; // not a helper command line
}
