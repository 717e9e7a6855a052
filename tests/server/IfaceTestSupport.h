#pragma once
// The fixture session for the tests of the "/iface/" pumps: signed in before
// each test.

#include "tests/server/FixtureSessionTest.h"

class IfaceServerTest : public FixtureSessionTest {
protected:
    void SetUp() override { StartFixture(); }
};
