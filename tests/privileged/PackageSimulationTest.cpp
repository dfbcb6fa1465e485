/*
 * Feeds captured apt-get simulation text to PackageSimulation::read and compares the whole
 * reading: the packages to be removed, whether apt-get warned about essential packages, and
 * whether a removal line carried an unacceptable name.
 */
#include "privileged/PackageSimulation.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// This preamble opens several samples and must add nothing to the reading.
constexpr const char *note = "NOTE: This is only a simulation!\n"
                             "      apt-get needs root privileges for real execution.\n"
                             "Reading package lists...\nBuilding dependency tree...\nReading state information...\n";

TEST(PackageSimulation, ReadsTheRemovalsAptGetWouldMake)
{
    struct Case {
        const char *name;
        std::string output;
        PackageSimulation::Reading reading;
    };
    // Names are taken from the Remv lines, not from the indented summary above them. The gimp
    // sample prints libgimp2.0:amd64 before gimp-data, so the printing order must not matter, and
    // a repeated sl counts once. A carriage return must not stick to cowsay-off. For ../etc the
    // name is left out and the last flag is set, while cowsay is kept. Indented lines, Remvx and a
    // bare Remv are passed over without setting a flag.
    const Case cases[] = {
        {"one package",
            std::string(note)
                + "The following packages will be REMOVED:\n  cowsay\n0 upgraded, 0 newly installed, 1 to remove and 3 "
                  "not upgraded.\nRemv cowsay [3.03+dfsg2-8]\n",
            {{"cowsay"}, false, false}},
        {"more packages than the one named",
            std::string(note)
                + "The following packages will be REMOVED:\n  gimp gimp-data libgimp2.0:amd64\n0 upgraded, 0 newly "
                  "installed, 3 to remove and 0 not upgraded.\nRemv gimp [2.10.34-1]\nRemv libgimp2.0:amd64 "
                  "[2.10.34-1]\nRemv gimp-data [2.10.34-1]\n",
            {{"gimp", "gimp-data", "libgimp2.0:amd64"}, false, false}},
        {"essential packages",
            std::string(note)
                + "The following packages will be REMOVED:\n  login\nWARNING: The following essential packages will be "
                  "removed.\nThis should NOT be done unless you know exactly what you are doing!\n  login\n0 upgraded, "
                  "0 "
                  "newly installed, 1 to remove and 156 not upgraded.\nRemv login [1:4.13+dfsg1-1+deb12u1]\n",
            {{"login"}, true, false}},
        {"not installed",
            std::string(note)
                + "Package 'cowsay' is not installed, so not removed\n0 upgraded, 0 newly installed, 0 to "
                  "remove and 3 not upgraded.\n",
            {{}, false, false}},
        {"an upgrade's lines and carriage returns",
            "Inst cowsay [3.03] (3.04 Debian:12 [all])\r\nConf cowsay (3.04 Debian:12 [all])\r\nRemv cowsay-off\r\n",
            {{"cowsay-off"}, false, false}},
        {"the same package twice", "Remv sl [5.02-1]\nRemv sl [5.02-1]\n", {{"sl"}, false, false}},
        {"a name no package has", "Remv cowsay [3.03]\nRemv ../etc [1]\n", {{"cowsay"}, false, true}},
        {"a line that only starts like one", "Remvx cowsay [3.03]\n  Remv sl [5.02-1]\nRemv\n", {{}, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackageSimulation::read(c.output), c.reading);
    }
}

} // namespace
} // namespace quarnvel
