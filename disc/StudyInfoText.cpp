/*
 * Turns study blocks into lines of the form "#key: value" and reads such text back into blocks.
 * The writer closes a block with "#end"; the reader fills one block line by line and hands it over
 * at that mark. Keys are matched exactly, case included, and unknown ones are passed over, so a
 * key changed on one side must be changed on the other. Paths, uids and the object count are not
 * checked here.
 */
#include "disc/StudyInfoText.h"

#include <cstdlib>
#include <string_view>

namespace {

// A line break left in a value would let its rest be read as a line of its own: "A\n#end" would
// close the block early, but becomes "A #end". Bytes from 0x80 up stay as they are.
std::string Clean(const std::string& value) {
    std::string out = value;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

void Line(std::string& out, const char* key, const std::string& value) {
    out += '#';
    out += key;
    out += ": ";
    out += Clean(value);
    out += '\n';
}

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The C library's atoi on a bounded view: leading blanks, a sign, digits.
int AtoI(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Stops one above the int maximum so that -2147483648 can still be reached; a positive
        // value is brought down to 2147483647 below.
        if (value > 2147483647LL) value = 2147483648LL;  // saturate instead of overflowing
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

}  // namespace

std::string WriteStudyInformationBlock(const SStudyInformationBlock& block) {
    std::string out;
    Line(out, "patientname", block.patientName);
    Line(out, "patientid", block.patientId);
    Line(out, "date", block.date);
    Line(out, "time", block.time);
    Line(out, "accessionnum", block.accessionNumber);
    Line(out, "description", block.description);
    Line(out, "kesto", block.packagePath);
    Line(out, "studyuid", block.studyUid);
    Line(out, "modality", block.modality);
    Line(out, "path", block.path);
    out += "#objcount: " + std::to_string(block.objects.size()) + "\n";
    // The uid and type go before "obj", because the reader completes an object at its "obj" line.
    for (const CObjectData& object : block.objects) {
        Line(out, "objUID", object.uid);
        out += "#objType: " + std::to_string(object.type) + "\n";
        Line(out, "obj", object.file);
    }
    out += "#end\n";
    return out;
}

std::vector<SStudyInformationBlock> ReadStudyInformation(const std::string& text) {
    std::vector<SStudyInformationBlock> blocks;
    SStudyInformationBlock block;
    bool open = false;
    std::string pendingUid;
    int pendingType = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.empty() || line.front() != '#') continue;
        line.remove_prefix(1);
        while (!line.empty() && line.front() == ':') line.remove_prefix(1);
        const size_t colon = line.find(':');
        const std::string_view key = line.substr(0, colon);
        std::string_view value;
        // Only the first colon splits, and the value starts two characters on: "time: 10:30" gives
        // "10:30".
        if (colon != std::string_view::npos) value = line.size() > colon + 2 ? line.substr(colon + 2) : std::string_view();
        value = Trim(value);
        open = true;
        const std::string v(value);
        if (key == "end") {
            blocks.push_back(std::move(block));
            // A moved-from block has unspecified contents, so the next study starts from a fresh
            // one.
            block = {};
            pendingUid.clear();
            pendingType = 0;
            open = false;
        } else if (key == "patientname") block.patientName = v;
        else if (key == "patientid") block.patientId = v;
        else if (key == "date") block.date = v;
        else if (key == "time") block.time = v;
        else if (key == "accessionnum") block.accessionNumber = v;
        else if (key == "description") block.description = v;
        else if (key == "kesto") block.packagePath = v;
        else if (key == "studyuid") block.studyUid = v;
        else if (key == "modality") block.modality = v;
        else if (key == "path") block.path = v;
        else if (key == "objcount") block.objectCount = AtoI(value);
        else if (key == "objUID") pendingUid = v;
        else if (key == "objType") pendingType = AtoI(value);
        else if (key == "obj") {
            block.objects.push_back({pendingType, pendingUid, v});
            // Uid and type count for one object only; an "obj" without its own gets an empty uid
            // and type 0.
            pendingUid.clear();
            pendingType = 0;
        }
    }
    // Text that stops before "#end" still yields its last block.
    if (open) blocks.push_back(std::move(block));
    return blocks;
}
