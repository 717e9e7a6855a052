#pragma once
// The fixture session for the tests of the "/iface/" pumps: signed in before
// each test, with the request engine's short time-out.

#include "tests/server/FixtureSessionTest.h"

class IfaceServerTest : public FixtureSessionTest {
protected:
    IfaceServerTest() : FixtureSessionTest(5000) {}
    void SetUp() override { StartFixture(); }
};
