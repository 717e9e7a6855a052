#pragma once
// The archive's list of the users signed in for collaboration: one line a
// user, "<IPv4 address> <f1>^<f2>^<f3>^<f4>^<f5>", and a line "serverport <n>".
// Read into display texts and addresses for the collaboration window.

#include <cstdint>
#include <string>
#include <vector>

// Four decimal parts of 0-255 separated by dots, blanks around allowed; a
// part over 255 is refused, never wrapped round to another host.
bool ParseIPv4Address(const std::string& text, uint8_t octets[4]);

struct SCollabUser {
    std::string display;
    uint8_t address[4] = {};
    std::string AddressText() const;
};

struct SCollabUserList {
    // Sorted by display text without regard to case; equal texts keep
    // their order.
    std::vector<SCollabUser> users;
    // This viewer's own line (the last one of its addresses), not listed.
    bool hasOwn = false;
    SCollabUser own;
    bool hasServerPort = false;
    uint16_t serverPort = 0;
};

// `ownAddresses`: this viewer's own IPv4 addresses, whose lines are its own.
SCollabUserList ParseCollabUserList(const std::string& text, const std::vector<std::string>& ownAddresses);
