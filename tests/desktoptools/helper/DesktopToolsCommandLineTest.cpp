#include "desktoptools/helper/DesktopToolsCommandLine.h"

#include <gtest/gtest.h>
