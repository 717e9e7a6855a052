/*
 * BuildDicomPrintOptions writes a film layout as a list of option fields, and
 * ParseDicomFilmOptions reads such options back from an ArgumentVector into a plain struct. The
 * two must agree: an option written by the first but not registered in the second makes the whole
 * film's options fail. ParseDicomSpoolerOptions does the same reading for the spooler's own,
 * smaller set. Both parsers share the helpers that run DCMTK's reader and fetch single values, and
 * an option that is absent leaves its field at the struct's default.
 */
#include "print/DicomPrintOptions.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcmdln.h>

#include <array>
#include <cctype>

#include "print/DicomPrintBackEnd.h"
#include "print/PrintLayout.h"
#include "settings/TextHelpers.h"

namespace {

// The position is the attribute id minus 15, so the order must not change: id 15 is "--printer",
// id 40 is "--copies". Ids 34 and 35 have several possible options, which BuildDicomPrintOptions
// chooses itself without looking here.
constexpr std::array<const char*, 29> kDicomOptions{
    "--printer",       "--layout",     "--destination",       "--priority",      "--owner",       "--annotation",
    "--medium-type",   "--filmsize",   "--magnification",     "--smoothing",     "--border",      "--resolution",
    "--empty-image",   "--max-density", "--min-density",      "--configinfo",    "--img-magnification",
    "--img-smoothing", "--img-configinfo", "--trim",          "--request-decimate", "--illumination",
    "--reflection",    "--truesize",   "--identity",          "--copies",        "--print-date",  "--print-name",
    "--print-lighting"};

// The result is a view into the caller's text and lives no longer than it. The casts are needed
// because isspace is undefined for negative char values.
std::string_view TrimOption(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

void OptionField(std::string& out, std::string_view text) { WriteTextField(out, text); }

}  // namespace

std::string GetDicomPrintOption(int id) {
    if (id < 15 || id > 43) return {};
    return kDicomOptions[static_cast<size_t>(id - 15)];
}

std::string BuildDicomPrintOptions(const CDICOMPrintLayout& layout) {
    std::string out;
    const int orientation = layout.orientation;
    // Any other orientation writes neither option, and the parser then keeps its -1.
    if (orientation == 0) OptionField(out, "--portrait");
    if (orientation == 1) OptionField(out, "--landscape");
    for (const auto& [id, text] : layout.TextAttributes()) {
        if (id == 16) {
            // The text is the grid as the film lies (the film tab shows the
            // printer's formats turned for a landscape film), which is how
            // the printer takes it with the orientation. Without an
            // orientation a bare "--layout" would take the next two options
            // as its numbers.
            if (orientation != 0 && orientation != 1) continue;
            // "2, 3" becomes the fields "--layout", "2" and "3". An empty side becomes "1", so
            // ",3" gives 1 and 3, and a text without a comma gives 1 and 1; the option must have
            // exactly two values after it.
            const size_t comma = text.find(',');
            std::string first = comma == std::string::npos ? std::string() : text.substr(0, comma);
            std::string second = comma == std::string::npos ? std::string() : text.substr(comma + 1);
            first = std::string(TrimOption(first));
            second = std::string(TrimOption(second));
            if (first.empty()) first = "1";
            if (second.empty()) second = "1";
            OptionField(out, "--layout");
            OptionField(out, first);
            OptionField(out, second);
            continue;
        }
        const std::string option = GetDicomPrintOption(id);
        const std::string_view value = TrimOption(text);
        // An empty value must not be written: ArgumentVector::FromFieldList fails on a field of
        // length 0, which would lose the whole list. An unknown id has no option text and is left
        // out too.
        if (option.empty() || value.empty()) continue;
        OptionField(out, option);
        OptionField(out, value);
    }
    for (const auto& [id, value] : layout.NumberAttributes()) {
        switch (id) {
            case 34:
                // 0 and 2 both mean no trimming; other values ask for it.
                OptionField(out, value == 0 || value == 2 ? "--no-trim" : "--trim");
                break;
            case 35:
                OptionField(out, value == 1   ? "--request-decimate"
                           : value == 2 ? "--request-crop"
                           : value == 3 ? "--request-fail"
                                        : "--default-request");
                break;
            case 36:
            case 37:
            case 40:
                // The number is written whatever it is. ParseDicomFilmOptions later accepts 0 to
                // 65535 for illumination and reflection and 1 to 100 for copies, and rejects the
                // film's options outside these ranges.
                OptionField(out, GetDicomPrintOption(id));
                OptionField(out, std::to_string(value));
                break;
            case 38:
            case 39:
            case 41:
            case 42:
            case 43:
                // These options take no value: being present means true, so a 0 is expressed by
                // writing nothing.
                if (value != 0) OptionField(out, GetDicomPrintOption(id));
                break;
            default:
                break;
        }
    }
    return out;
}

namespace {

bool ParseOptionLine(OFCommandLine& cmd, const ArgumentVector& args, std::string& error) {
    std::vector<char*> argv = args.Argv();
    // Without PF_NoCommandFiles, DCMTK would take an entry starting with "@" as the name of a file
    // with more arguments, so a printer or owner text could be expanded instead of passed on.
    const OFCommandLine::E_ParseStatus status =
        cmd.parseLine(args.Count(), argv.data(), OFCommandLine::PF_NoCommandFiles);
    // A vector holding just the program name is accepted here; the callers decide whether options
    // are required.
    if (status != OFCommandLine::PS_Normal && status != OFCommandLine::PS_NoArguments) {
        OFString text;
        cmd.getStatusString(status, text);
        error = text.c_str();
        return false;
    }
    return true;
}

bool OptionText(OFCommandLine& cmd, const char* option, std::string& out) {
    // findOption also makes the option the current one, and getValue reads from there, so the two
    // calls must stay together. Absence is a success that leaves the output untouched.
    if (!cmd.findOption(option)) return true;
    const char* value = nullptr;
    if (cmd.getValue(value) != OFCommandLine::VS_Normal || value == nullptr) return false;
    out = value;
    return true;
}

bool OptionNumber(OFCommandLine& cmd, const char* option, long& out, long minimum, long maximum, std::string& error) {
    if (!cmd.findOption(option)) return true;
    OFCmdSignedInt value = 0;
    // Both limits are inclusive, so for copies 1 and 100 pass while 0 and 101 fail.
    const OFCommandLine::E_ValueStatus status = cmd.getValueAndCheckMinMax(value, minimum, maximum);
    if (status != OFCommandLine::VS_Normal) {
        OFString text;
        cmd.getStatusString(status, text);
        error = std::string(option) + ": " + text.c_str();
        return false;
    }
    out = static_cast<long>(value);
    return true;
}

}  // namespace

bool ParseDicomFilmOptions(const ArgumentVector& args, SDicomFilmOptions& out, std::string& error) {
    OFCommandLine cmd;
    cmd.addOption("--spool", "spool the film");
    cmd.addOption("--config", 1, "path", "configuration file");
    cmd.addOption("--portrait", "");
    cmd.addOption("--landscape", "");
    cmd.addOption("--layout", 2, "columns rows", "");
    for (const char* text : {"--printer", "--destination", "--priority", "--owner", "--annotation", "--medium-type",
                             "--filmsize", "--magnification", "--smoothing", "--border", "--resolution",
                             "--empty-image", "--max-density", "--min-density", "--configinfo",
                             "--img-magnification", "--img-smoothing", "--img-configinfo", "--illumination",
                             "--reflection", "--copies"})
        cmd.addOption(text, 1, "value", "");
    for (const char* flag : {"--trim", "--no-trim", "--request-decimate", "--request-crop", "--request-fail",
                             "--default-request", "--truesize", "--identity", "--print-date", "--print-name",
                             "--print-lighting"})
        cmd.addOption(flag, "");
    if (!ParseOptionLine(cmd, args, error)) return false;
    if (cmd.getParamCount() > 0) {
        error = "unexpected parameter";
        return false;
    }
    // The output is reset only once the line has parsed, so an earlier failure leaves the caller's
    // struct as it was, while a later one can leave it partly filled.
    out = SDicomFilmOptions{};
    out.spool = cmd.findOption("--spool");
    bool ok = OptionText(cmd, "--config", out.config) && OptionText(cmd, "--printer", out.printer);
    // Inside an option block DCMTK lets the option that stands last on the line win, whatever the
    // order of the tests here. The blocks for trimming and for the decimate or crop request rely
    // on the same rule.
    cmd.beginOptionBlock();
    if (cmd.findOption("--portrait")) out.orientation = 0;
    if (cmd.findOption("--landscape")) out.orientation = 1;
    cmd.endOptionBlock();
    if (cmd.findOption("--layout")) {
        OFCmdSignedInt columns = 0, rows = 0;
        // Each call takes the option's next value, so the columns must be read before the rows.
        if (cmd.getValueAndCheckMinMax(columns, 1, 64) != OFCommandLine::VS_Normal ||
            cmd.getValueAndCheckMinMax(rows, 1, 64) != OFCommandLine::VS_Normal) {
            error = "--layout: the columns and rows must be numbers from 1 to 64";
            return false;
        }
        out.layoutColumns = static_cast<int>(columns);
        out.layoutRows = static_cast<int>(rows);
    }
    const std::pair<const char*, std::string*> texts[] = {
        {"--destination", &out.destination}, {"--priority", &out.priority},
        {"--owner", &out.owner},             {"--annotation", &out.annotation},
        {"--medium-type", &out.mediumType},  {"--filmsize", &out.filmSize},
        {"--magnification", &out.magnification}, {"--smoothing", &out.smoothing},
        {"--border", &out.border},           {"--resolution", &out.resolution},
        {"--empty-image", &out.emptyImage},  {"--max-density", &out.maxDensity},
        {"--min-density", &out.minDensity},  {"--configinfo", &out.configInfo},
        {"--img-magnification", &out.imageMagnification}, {"--img-smoothing", &out.imageSmoothing},
        {"--img-configinfo", &out.imageConfigInfo}};
    // Once one value is missing, ok stays false and the remaining options are not read.
    for (const auto& [option, field] : texts) ok = ok && OptionText(cmd, option, *field);
    if (!ok) {
        error = "an option lacks its value";
        return false;
    }
    cmd.beginOptionBlock();
    if (cmd.findOption("--trim")) out.trim = 1;
    if (cmd.findOption("--no-trim")) out.trim = 0;
    cmd.endOptionBlock();
    cmd.beginOptionBlock();
    if (cmd.findOption("--default-request")) out.decimateCrop = 0;
    if (cmd.findOption("--request-decimate")) out.decimateCrop = 1;
    if (cmd.findOption("--request-crop")) out.decimateCrop = 2;
    if (cmd.findOption("--request-fail")) out.decimateCrop = 3;
    cmd.endOptionBlock();
    if (!OptionNumber(cmd, "--illumination", out.illumination, 0, 65535, error) ||
        !OptionNumber(cmd, "--reflection", out.reflection, 0, 65535, error) ||
        !OptionNumber(cmd, "--copies", out.copies, 1, 100, error))
        return false;
    out.trueSize = cmd.findOption("--truesize");
    out.identity = cmd.findOption("--identity");
    out.printDate = cmd.findOption("--print-date");
    out.printName = cmd.findOption("--print-name");
    out.printLighting = cmd.findOption("--print-lighting");
    return true;
}

bool ParseDicomSpoolerOptions(const ArgumentVector& args, SDicomSpoolerOptions& out, std::string& error) {
    OFCommandLine cmd;
    cmd.addOption("--verbose", "");
    cmd.addOption("--dump", "");
    // Here "--spool" carries the job id, unlike the film job's "--spool", which is a bare switch.
    cmd.addOption("--spool", 1, "id", "");
    cmd.addOption("--printer", 1, "id", "");
    cmd.addOption("--config", 1, "path", "");
    cmd.addOption("--sleep", 1, "seconds", "");
    if (!ParseOptionLine(cmd, args, error)) return false;
    if (cmd.getParamCount() > 0) {
        error = "unexpected parameter";
        return false;
    }
    out = SDicomSpoolerOptions{};
    out.verbose = cmd.findOption("--verbose");
    out.dump = cmd.findOption("--dump");
    if (!OptionText(cmd, "--spool", out.jobId) || !OptionText(cmd, "--printer", out.printer) ||
        !OptionText(cmd, "--config", out.config)) {
        error = "an option lacks its value";
        return false;
    }
    if (cmd.findOption("--sleep")) {
        OFCmdUnsignedInt sleep = 0;
        if (cmd.getValue(sleep) != OFCommandLine::VS_Normal) {
            error = "--sleep: not a number";
            return false;
        }
        out.sleep = static_cast<unsigned long>(sleep);
    }
    // Checked on the values, so an option given with an empty text fails like an absent one. Sleep
    // and the log switches may be missing.
    if (out.jobId.empty() || out.printer.empty() || out.config.empty()) {
        error = "the spooler needs --spool, --printer and --config";
        return false;
    }
    return true;
}
