/*
 * Splits an execute string into its kind and parts, and builds the open form for sending. The
 * parser matches a prefix, then moves a view forward past each quoted part; a missing part turns
 * the kind back to kInvalid and sets the error text.
 */
#include "documents/DdeCommand.h"

#include <string_view>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text up to the next double quote; false when there is none.
bool TakeQuoted(std::string_view& rest, std::string& out) {
    // Expects the opening quote to be consumed already. On failure neither argument changes.
    const size_t quote = rest.find('"');
    if (quote == std::string_view::npos) return false;
    out = std::string(rest.substr(0, quote));
    rest.remove_prefix(quote + 1);
    return true;
}

}  // namespace

SDdeCommand ParseDdeCommand(const std::string& text) {
    SDdeCommand c;
    std::string_view rest(text);
    if (StartsWith(rest, "[open(\"")) {
        c.kind = SDdeCommand::kOpen;
        rest.remove_prefix(7);
    } else if (StartsWith(rest, "[print(\"")) {
        c.kind = SDdeCommand::kPrint;
        rest.remove_prefix(8);
    } else if (StartsWith(rest, "[printto(\"")) {
        c.kind = SDdeCommand::kPrintTo;
        rest.remove_prefix(10);
    } else if (StartsWith(rest, "process:")) {
        c.kind = SDdeCommand::kProcess;
        c.launchText = std::string(rest.substr(8));
        return c;
    } else {
        c.error = "unknown command";
        return c;
    }
    // An empty name between quotes passes: [open("")] stays kOpen with an empty fileName.
    if (rest.empty() || !TakeQuoted(rest, c.fileName)) {
        c.kind = SDdeCommand::kInvalid;
        c.error = "no quoted file name";
        return c;
    }
    // A std::string can hold a NUL, but C-style file calls would end the name there.
    if (c.fileName.find('\0') != std::string::npos) {
        c.kind = SDdeCommand::kInvalid;
        c.error = "file name with a NUL byte";
        return c;
    }
    if (c.kind == SDdeCommand::kPrintTo) {
        std::string* parts[] = {&c.printer, &c.driver, &c.port};
        for (std::string* part : parts) {
            // After [printto("a" the rest must read ,"b","c","d" to fill printer, driver and port;
            // text after the last quote is ignored.
            if (!StartsWith(rest, ",\"")) {
                c.kind = SDdeCommand::kInvalid;
                c.error = "print-to needs printer, driver and port";
                return c;
            }
            rest.remove_prefix(2);
            if (!TakeQuoted(rest, *part)) {
                c.kind = SDdeCommand::kInvalid;
                c.error = "print-to part without its closing quote";
                return c;
            }
        }
    }
    return c;
}

std::string MakeDdeOpenCommand(const std::string& absolutePath) { return "[open(\"" + absolutePath + "\")]"; }
