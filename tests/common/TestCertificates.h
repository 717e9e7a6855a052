#pragma once
// The test certificates live with the fixture archive, which signs its
// tools with a test authority of its own; the tests include them from here.
#include "tools/TestCertificates.h"
