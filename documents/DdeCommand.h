#pragma once
// The execute strings other programs hand the viewer: "[open(" a quoted
// file name, "[print(" and "[printto(" (accepted, nothing is printed), and
// "process:" followed by a launch text. The prefix decides; the rest is read
// exactly as written. The text comes from another process: the parser only
// splits it, and refuses what does not have the form.

#include <functional>
#include <string>

struct SDdeCommand {
    enum EKind { kInvalid, kOpen, kPrint, kPrintTo, kProcess };
    EKind kind = kInvalid;
    std::string fileName;  // open, print, print-to
    std::string printer, driver, port;  // print-to
    std::string launchText;  // process
    std::string error;  // why a text was refused
};

SDdeCommand ParseDdeCommand(const std::string& text);
// The open request a second start sends for its launch file.
std::string MakeDdeOpenCommand(const std::string& absolutePath);

// The answer to a sender that waits for its execute string: success, or the
// text of what failed.
using DdeAnswer = std::function<void(bool success, const std::string& text)>;
