/*
 * Rewrites a DICOM dataset by evaluating a parsed list of assignments in order. CCoercionRuleSet
 * keeps the mapping built from the rule text; ApplyMapping evaluates each rule's expression tree
 * through the functions in coercion_functions and hands the result to Assign, which writes a tag,
 * a tag inside a sequence item, a custom field or a variable. Null stands for both "false" and "no
 * value", while any other value, even empty text, counts as true. The rules of one run share an
 * ApplyContext, so a later rule sees what an earlier one wrote.
 */
#include "dicom/CoercionApply.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrat.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "dicom/CoercionFunctions.h"
#include "settings/DicomDate.h"
#include "settings/PropertyManager.h"

// --- values -------------------------------------------------------------------

const std::string& Value::Text() {
    // The text is computed on first use and then kept, so a value keeps what it first read even if
    // its element changes later.
    if (!m_computed) {
        Compute(m_text);
        m_computed = true;
    }
    return m_text;
}

void TagValue::Compute(std::string& text) {
    text.clear();
    // A missing element or one without a string VR yields empty text; several values arrive as one
    // text joined by backslashes, as DCMTK returns them.
    if (!m_element || !m_element->isaString()) return;
    OFString value;
    if (m_element->getOFStringArray(value).good()) text.assign(value.c_str(), value.length());
}

namespace {

ValuePtr Text(std::string text) { return std::make_shared<StringValue>(std::move(text)); }
ValuePtr True() { return Text("true"); }

// "%d": blanks skipped, sign, at least one digit, trailing characters ignored.
bool ReadNumber(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // On failure the caller's value stays untouched, which Rnd relies on for its message. "12abc"
    // reads as 12, "abc" fails.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    uint32_t v = 0;
    // Summed unsigned, so too many digits wrap instead of overflowing a signed integer.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    value = static_cast<int32_t>(negative ? 0 - v : v);
    return true;
}

bool ReadHex4(const std::string& text, uint16_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    uint32_t v = 0;
    int digits = 0;
    // Stops after four digits or at the first other character: "10" gives 0x0010, and "00100020"
    // gives 0x0010 as well.
    for (; i < text.size() && digits < 4 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    value = static_cast<uint16_t>(v);
    return digits > 0;
}

std::string FormatInt(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
}

// Besides reporting, this sets the flag by which ApplyMapping tells a failed computation from an
// intended null.
void Diagnose(ApplyContext& context, const std::string& text) {
    context.report(text);
    context.failed = true;
}

// Walks sequence items by (group, element, index) triples from the front of
// the path; the item reached, or null.
DcmItem* WalkPath(DcmItem& dataset, const std::vector<int32_t>& path) {
    DcmItem* item = &dataset;
    // A trailing group and element pair is left over on purpose: a path of five numbers takes one
    // step, and Seq then looks up the last two in the item reached.
    for (size_t i = 0; i + 2 < path.size(); i += 3) {
        // DCMTK would take -1 as the last item, so negative indexes are refused before the call.
        if (path[i + 2] < 0) return nullptr;
        DcmItem* next = nullptr;
        const DcmTagKey key(static_cast<Uint16>(path[i]), static_cast<Uint16>(path[i + 1]));
        if (item->findAndGetSequenceItem(key, next, path[i + 2], OFFalse).bad() || !next) return nullptr;
        item = next;
    }
    return item;
}

DcmElement* FindTopLevel(DcmItem& item, const DcmTagKey& key) {
    DcmElement* element = nullptr;
    // The search stays out of nested sequences; a tag that exists only inside a sequence item
    // counts as absent here.
    return item.findAndGetElement(key, element, OFFalse).good() ? element : nullptr;
}

// A copy of the source element under another tag, values and all.
DcmElement* CopyWithTag(DcmElement& source, const DcmTagKey& key) {
    // The copy keeps the source's VR, so the caller must have checked that it suits the new tag.
    // The caller owns the result until an item takes it; null means nothing was copied.
    const DcmTag tag(key, source.getVR());
    if (source.ident() == EVR_SQ) {
        auto* sequence = new DcmSequenceOfItems(tag);
        auto& from = static_cast<DcmSequenceOfItems&>(source);
        // The items are cloned because each sequence owns and deletes its own.
        for (unsigned long i = 0; i < from.card(); ++i) sequence->append(static_cast<DcmItem*>(from.getItem(i)->clone()));
        return sequence;
    }
    DcmElement* copy = nullptr;
    if (DcmItem::newDicomElement(copy, tag).bad() || !copy) return nullptr;
    OFCondition status = EC_Normal;
    if (source.isaString()) {
        OFString value;
        source.getOFStringArray(value);
        status = copy->putOFStringArray(value);
    } else {
        const Uint32 length = source.getLength();
        std::vector<Uint8> bytes(length);
        // The bytes come in the machine's own byte order, which is what the typed setters below
        // expect.
        if (length) status = source.getPartialValue(bytes.data(), 0, length);
        if (status.good()) {
            switch (source.ident()) {
                case EVR_OB: case EVR_UN: status = copy->putUint8Array(bytes.data(), length); break;
                case EVR_OW: case EVR_US: case EVR_AT: status = copy->putUint16Array(reinterpret_cast<Uint16*>(bytes.data()), length / 2); break;
                case EVR_SS: status = copy->putSint16Array(reinterpret_cast<Sint16*>(bytes.data()), length / 2); break;
                case EVR_UL: case EVR_OL: status = copy->putUint32Array(reinterpret_cast<Uint32*>(bytes.data()), length / 4); break;
                case EVR_SL: status = copy->putSint32Array(reinterpret_cast<Sint32*>(bytes.data()), length / 4); break;
                case EVR_FL: case EVR_OF: status = copy->putFloat32Array(reinterpret_cast<Float32*>(bytes.data()), length / 4); break;
                // The setter counts values, not bytes: 16 bytes of FD are 16 / 8 = 2 values.
                case EVR_FD: case EVR_OD: status = copy->putFloat64Array(reinterpret_cast<Float64*>(bytes.data()), length / 8); break;
                // A VR not listed fails the copy, so the caller leaves the old target in place.
                default: status = EC_IllegalCall; break;
            }
        }
    }
    if (status.bad()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void AssignToElement(ApplyContext& context, DcmItem& item, const DcmTagKey& key, const ValuePtr& value) {
    DcmElement* target = FindTopLevel(item, key);
    if (!value) {
        // DCMTK's remove only detaches the element and passes ownership back, hence the delete.
        // Assigning null to an absent tag does nothing.
        if (target) delete item.remove(target);
        return;
    }
    if (!target) {
        // Elements of this private group from 0x1000 up are created through the private block, and
        // without a block the assignment is dropped. One that already exists was found above and
        // is written like any other element.
        if (key.getGroup() == 0xF215 && key.getElement() >= 0x1000) {
            if (!context.privateBlock) return;
            target = context.privateBlock->InsertPrivateElement(item, key.getGroup(), key.getElement());
        } else if (item.insertEmptyElement(DcmTag(key), OFFalse).good()) {
            // insertEmptyElement returns only a status, so the new element has to be looked up.
            target = FindTopLevel(item, key);
        }
        if (!target) return;
    }
    // A value with no element behind it, such as a literal or a computed text, is written as text,
    // and the target converts it to its own VR.
    DcmElement* source = value->Element();
    if (!source) {
        target->putString(value->Text().c_str(), static_cast<Uint32>(value->Text().size()));
        return;
    }
    if (source == target) return;
    // With equal VRs the element is copied whole, which also carries binary values and sequences
    // that have no text form.
    if (source->ident() == target->ident()) {
        // The copy is made before the old target goes, so a failed copy changes nothing, and a
        // source nested inside the target is still alive while it is read.
        if (DcmElement* copy = CopyWithTag(*source, key)) {
            delete item.remove(target);
            // The item owns the copy only after a successful insert.
            if (item.insert(copy, OFTrue).bad()) delete copy;
        }
        return;
    }
    // With different VRs only the text form is carried over, all values included.
    OFString text;
    source->getOFStringArray(text);
    target->putString(text.c_str(), static_cast<Uint32>(text.length()));
}

void Assign(ApplyContext& context, const LVObject& lvalue, const ValuePtr& value) {
    if (auto* seq = dynamic_cast<const LVSeqDicomTag*>(&lvalue)) {
        // Items missing along the path are not created; the assignment is then dropped.
        DcmItem* item = WalkPath(context.dataset, seq->path);
        if (item) AssignToElement(context, *item, DcmTagKey(seq->group, seq->element), value);
    } else if (auto* tag = dynamic_cast<const LVDicomTag*>(&lvalue)) {
        AssignToElement(context, context.dataset, DcmTagKey(tag->group, tag->element), value);
    } else if (auto* field = dynamic_cast<const LVCustomField*>(&lvalue)) {
        // A null pointer in place of the text tells the private block that the field has no value.
        if (context.privateBlock) context.privateBlock->SetCustomField(field->name, value ? &value->Text() : nullptr);
    } else if (auto* var = dynamic_cast<const LVTempVar*>(&lvalue)) {
        // Null erases the variable, after which a later rule can set it afresh.
        if (!value) context.variables.erase(var->name);
        else context.variables.emplace(var->name, value->Text());  // the first value stays
    }
}

// The two alphabets of "codestring": letters, digits, the space and seven
// punctuation marks; then the other 25 ASCII punctuation marks and the bytes
// 161 to 255.
const std::string& FirstAlphabet() {
    static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-_/:'";
    return a;
}
const std::string& SecondAlphabet() {
    static const std::string b = [] {
        std::string s = "!\"#$%&()*+;<=>?@[\\]^`{|}~";
        for (int c = 161; c <= 255; ++c) s.push_back(static_cast<char>(c));
        return s;
    }();
    return b;
}

// Shared by every rule run in the process, hence atomic.
std::atomic<int32_t> g_rndSequence{0};

// One draw of a small linear congruential generator seeded just before.
int32_t Draw(uint32_t seed) { return static_cast<int32_t>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF); }

}  // namespace

std::string CodeStringText(const std::string& text, const std::string& excluded) {
    // Only the first 64 bytes are coded; the rest is dropped.
    const std::string input = text.substr(0, 64);
    const size_t length = input.size();
    std::string out;
    for (size_t j = 0; j < length; ++j) {
        const char c = input[j];
        const std::string* alphabet = nullptr;
        size_t x = FirstAlphabet().find(c);
        if (x != std::string::npos) alphabet = &FirstAlphabet();
        else if ((x = SecondAlphabet().find(c)) != std::string::npos) alphabet = &SecondAlphabet();
        // A byte in neither alphabet, such as a control character, passes through unchanged.
        if (!alphabet) {
            out.push_back(c);
            continue;
        }
        const size_t size = alphabet->size();
        // The shift is the number of characters left, counting this one, so equal letters at
        // different places code differently. "AB" has shifts 2 and 1: A moves from 0 to 2 and B
        // from 1 to 2, giving "CC". With "C" excluded, each steps on by its own shift, giving
        // "ED". With at most 64 characters the shift runs from 1 to 64, less than the size of
        // either alphabet.
        const size_t step = (length - j) % size;
        size_t index = (x + step) % size;
        // Step on past excluded characters, at most once round the alphabet.
        for (size_t tries = 0; tries < size && excluded.find((*alphabet)[index]) != std::string::npos; ++tries)
            index = (index + (step ? step : 1)) % size;
        out.push_back((*alphabet)[index]);
    }
    return out;
}

std::string CodeNumberText(const std::string& text, const SCoercionKey& key, bool& ok) {
    int32_t n = 0;
    // Text that does not start with a number, or a negative number, is refused through ok.
    ok = ReadNumber(text, n) && n >= 0;
    if (!ok) return {};
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '0') ++zeros;
    if (n > 0) {
        // Only the zeros in front of the first significant digit are kept.
        zeros = 0;
        // The look-ahead for another digit ends the count at the first significant digit: "042"
        // has one leading zero.
        while (zeros < text.size() && text[zeros] == '0' && zeros + 1 < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[zeros + 1])))
            ++zeros;
    }
    const uint64_t m = key.multiplier, a = key.addend;
    uint64_t coded;
    if (n < 10) {
        // A single digit stays a single digit: with multiplier 7 and addend 3, 5 becomes 38 % 10 =
        // 8.
        coded = (static_cast<uint64_t>(n) * m + a) % 10;
    } else {
        // base is the largest power of ten not above n. Coding works on the distance from it,
        // within the 9 * base numbers of that length, so the digit count is kept.
        uint64_t base = 1;
        while (base * 10 <= static_cast<uint64_t>(n)) base *= 10;
        // The product can exceed 64 bits, so it is taken in 128. With multiplier 7 and addend 3,
        // "042" gives base 10, 32 * 7 + 3 = 227, 227 % 90 = 47, and so "057".
        const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<uint64_t>(n) - base) * m + a;
        coded = base + static_cast<uint64_t>(product % (9 * base));
    }
    return std::string(zeros, '0') + std::to_string(coded);
}

namespace coercion_functions {

ValuePtr Group(ApplyContext& context, const FunctionArgs& args) {
    // A single argument has already been evaluated and passes straight through; with two, they are
    // the hexadecimal group and element of a top-level tag.
    if (args.size() == 1) return args[0];
    if (!args[0] || !args[1]) return nullptr;
    uint16_t group, element;
    if (!ReadHex4(args[0]->Text(), group) || !ReadHex4(args[1]->Text(), element)) return nullptr;
    DcmElement* found = FindTopLevel(context.dataset, DcmTagKey(group, element));
    // The value refers to the element in the dataset rather than to a copy, so Assign can copy it
    // whole.
    return found ? std::make_shared<TagValue>(found) : nullptr;
}

ValuePtr Null(ApplyContext&, const FunctionArgs&) { return nullptr; }

// A name not set in this run gives null, not empty text.
ValuePtr Variable(ApplyContext& context, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    auto it = context.variables.find(args[0]->Text());
    return it == context.variables.end() ? nullptr : Text(it->second);
}

ValuePtr User(ApplyContext& context, const FunctionArgs& args) {
    if (!args[0] || !context.privateBlock) return nullptr;
    std::string value;
    return context.privateBlock->GetCustomField(args[0]->Text(), value) ? Text(value) : nullptr;
}

ValuePtr Equals(ApplyContext&, const FunctionArgs& args) {
    // Two nulls are equal, but null and empty text are not.
    if (!args[0] && !args[1]) return True();
    if (!args[0] || !args[1]) return nullptr;
    return args[0]->Text() == args[1]->Text() ? True() : nullptr;
}

ValuePtr Not(ApplyContext&, const FunctionArgs& args) { return args[0] ? nullptr : True(); }

ValuePtr Or(ApplyContext&, const FunctionArgs& args) {
    // Gives back the first non-null argument itself, so it also serves to choose a fallback value.
    for (const auto& a : args)
        if (a) return a;
    return nullptr;
}

ValuePtr And(ApplyContext&, const FunctionArgs& args) {
    for (const auto& a : args)
        if (!a) return nullptr;
    return True();
}

// Both branches were evaluated before this call, so a diagnostic or a random draw in the branch
// not taken still happens.
ValuePtr If(ApplyContext&, const FunctionArgs& args) { return args[0] ? args[1] : args[2]; }

ValuePtr Concat(ApplyContext&, const FunctionArgs& args) {
    std::string joined;
    // Null parts are skipped rather than making the result null; only an entirely empty result
    // does.
    for (const auto& a : args)
        if (a) joined += a->Text();
    return joined.empty() ? nullptr : Text(std::move(joined));
}

ValuePtr Split(ApplyContext&, const FunctionArgs& args) {
    if (!args[0] || !args[1] || !args[2]) return nullptr;
    int32_t index;
    if (!ReadNumber(args[2]->Text(), index) || index == 0) return nullptr;
    // Fields count from 1, and a negative index is taken as 1.
    if (index < 0) index = 1;
    const std::string& text = args[0]->Text();
    // Without a separator the whole text is the one and only field.
    if (args[1]->Text().empty()) return index == 1 ? Text(text) : nullptr;
    const char separator = args[1]->Text()[0];
    size_t start = 0;
    for (int32_t field = 1;; ++field) {
        const size_t end = text.find(separator, start);
        // Splitting "A^B^C" at "^" gives "B" for index 2 and null for 4. An empty field between
        // two separators is empty text, not null.
        if (field == index) return Text(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return nullptr;
        start = end + 1;
    }
}

ValuePtr Contains(ApplyContext&, const FunctionArgs& args) {
    if (!args[0] || !args[1]) return nullptr;
    // Returns the text looked for, not the text searched. An empty one is found everywhere and
    // comes back as empty text, which counts as true.
    return args[0]->Text().find(args[1]->Text()) != std::string::npos ? args[1] : nullptr;
}

ValuePtr Substr(ApplyContext&, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    int32_t start = 0;
    if (args[1] && !ReadNumber(args[1]->Text(), start)) return nullptr;
    int32_t length = -1;
    const bool limited = args.size() == 3 && args[2];
    if (limited && (!ReadNumber(args[2]->Text(), length) || length < 0)) return nullptr;
    const std::string& text = args[0]->Text();
    // Positions count from 0: "ABCDE" from 1 for 3 gives "BCD". A start right at the end gives
    // empty text; one beyond it, or a negative one such as the -1 of IndexOf, gives null.
    if (start < 0 || static_cast<size_t>(start) > text.size()) return nullptr;
    return Text(text.substr(static_cast<size_t>(start), limited ? static_cast<size_t>(length) : std::string::npos));
}

ValuePtr Strlen(ApplyContext&, const FunctionArgs& args) {
    // Counts bytes, so a character stored in several bytes counts more than once.
    return args[0] ? Text(FormatInt(static_cast<int64_t>(args[0]->Text().size()))) : nullptr;
}

ValuePtr IndexOf(ApplyContext&, const FunctionArgs& args) {
    if (!args[0] || !args[1]) return nullptr;
    const size_t at = args[0]->Text().find(args[1]->Text());
    // Not found is the text "-1" rather than null, so the result counts as true either way.
    return Text(at == std::string::npos ? "-1" : FormatInt(static_cast<int64_t>(at)));
}

ValuePtr DicomAge(ApplyContext&, const FunctionArgs& args) {
    if (!args[0] || !args[1]) return nullptr;
    // An empty age text turns into null, so no age is written.
    const std::string age = DicomAgeText(ParseDicomDate(args[0]->Text()), ParseDicomDate(args[1]->Text()));
    return age.empty() ? nullptr : Text(age);
}

ValuePtr Sub(ApplyContext& context, const FunctionArgs& args) {
    // Null and empty text are both reported here, whereas Between lets them pass silently as null.
    if (!args[0] || args[0]->Text().empty() || !args[1] || args[1]->Text().empty()) {
        Diagnose(context, "Coercion: NULL() parameter at function sub\n");
        return nullptr;
    }
    int32_t a, b;
    for (int i = 0; i < 2; ++i) {
        if (!ReadNumber(args[static_cast<size_t>(i)]->Text(), i == 0 ? a : b)) {
            Diagnose(context, "Coercion: Invalid parameter at function sub: " + args[static_cast<size_t>(i)]->Text() + "\n");
            return nullptr;
        }
    }
    // Subtracting unsigned makes the result wrap at 32 bits instead of overflowing; 5 less 7 still
    // comes out as -2.
    return Text(FormatInt(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b))));
}

ValuePtr Add(ApplyContext& context, const FunctionArgs& args) {
    uint32_t sum = 0;
    for (const auto& a : args) {
        if (!a || a->Text().empty()) {
            Diagnose(context, "Coercion: NULL() parameter at function add\n");
            return nullptr;
        }
        int32_t v;
        if (!ReadNumber(a->Text(), v)) {
            Diagnose(context, "Coercion: Invalid parameter at function add: " + a->Text() + "\n");
            return nullptr;
        }
        sum += static_cast<uint32_t>(v);  // 32-bit, wrapping
    }
    return Text(FormatInt(static_cast<int32_t>(sum)));
}

ValuePtr Between(ApplyContext& context, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    // A missing bound makes the test false without a report; only text that is not a number is
    // reported.
    if (!args[1] || args[1]->Text().empty() || !args[2] || args[2]->Text().empty()) return nullptr;
    int32_t v[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!ReadNumber(args[i]->Text(), v[i])) {
            Diagnose(context, "Coercion: Invalid parameter at function between: " + args[i]->Text() + "\n");
            return nullptr;
        }
    }
    // The lower bound is included and the upper is not: for 5 and 10, 5 passes and 10 does not.
    return (v[1] <= v[0] && v[0] < v[2]) ? True() : nullptr;
}

ValuePtr Rnd(ApplyContext& context, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    if (args[0]->Text().empty()) {
        Diagnose(context, "Coercion: Invalid rnd maxvalue: NULL()\n");
        return nullptr;
    }
    int32_t maximum = 0;
    // Results run from 0 to maximum - 1, so a maximum below 2 would leave no choice. For text that
    // is not a number the message shows 0.
    if (!ReadNumber(args[0]->Text(), maximum) || maximum < 2) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "Coercion: Invalid rnd maxvalue: %d\n", maximum);
        Diagnose(context, buf);
        return nullptr;
    }
    if (args.size() == 2 && args[1]) {
        if (args[1]->Text().empty()) {
            Diagnose(context, "Coercion: Invalid rnd seed value: NULL()\n");
            return nullptr;
        }
        uint32_t seed = 0;
        const std::string& s = args[1]->Text();
        // The seed weighs each byte by the square of its position, so order matters. "AB" gives 65
        // + 4 * 66 = 329, which draws 1112, so a maximum of 100 always returns 12 for it.
        for (size_t k = 1; k <= s.size(); ++k)
            seed = static_cast<uint32_t>((seed + k * k * static_cast<unsigned char>(s[k - 1])) % 32768);
        return Text(FormatInt(Draw(seed) % maximum));
    }
    // The shared sequence: seed with the last value, draw, keep the result.
    int32_t previous = g_rndSequence.load();
    int32_t next;
    // A failed exchange reloads previous, and the draw is repeated from the newer value, so two
    // threads cannot take the same step. From the initial 0, calls with a maximum of 100 give 38,
    // then 62.
    do {
        next = Draw(static_cast<uint32_t>(previous)) % maximum;
    } while (!g_rndSequence.compare_exchange_weak(previous, next));
    return Text(FormatInt(next));
}

ValuePtr CodeNumber(ApplyContext& context, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    if (args[0]->Text().empty()) {
        Diagnose(context, "Coercion: Invalid codenumber original value: NULL()\n");
        return nullptr;
    }
    bool ok = false;
    std::string coded = CodeNumberText(args[0]->Text(), context.key, ok);
    if (!ok) {
        Diagnose(context, "Coercion: Invalid codenumber original value: " + args[0]->Text() + "\n");
        return nullptr;
    }
    return Text(std::move(coded));
}

ValuePtr CodeString(ApplyContext&, const FunctionArgs& args) {
    if (!args[0]) return nullptr;
    // Without a second argument no character is excluded.
    const std::string excluded = args.size() == 2 && args[1] ? args[1]->Text() : std::string();
    return Text(CodeStringText(args[0]->Text(), excluded));
}

ValuePtr Seq(ApplyContext& context, const FunctionArgs& args) {
    std::vector<int32_t> path;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i]) return nullptr;
        // Each third argument is a decimal item index, except among the last two, which name the
        // tag itself. For 0040, 0275, 0, 0040, 0007 only the 0 is read as decimal; the others are
        // hexadecimal.
        if (i + 2 < args.size() && i % 3 == 2) {
            int32_t index;
            if (!ReadNumber(args[i]->Text(), index)) return nullptr;
            path.push_back(index);
        } else {
            uint16_t v;
            if (!ReadHex4(args[i]->Text(), v)) return nullptr;
            path.push_back(v);
        }
    }
    DcmItem* item = WalkPath(context.dataset, path);
    if (!item) return nullptr;
    DcmElement* found = FindTopLevel(*item, DcmTagKey(static_cast<Uint16>(path[path.size() - 2]), static_cast<Uint16>(path.back())));
    return found ? std::make_shared<TagValue>(found) : nullptr;
}

ValuePtr Translate(ApplyContext&, const FunctionArgs& args) {
    const ValuePtr& value = args[0];
    // The arguments are the value, the default, then pairs of key and result. With default "O" and
    // the pairs "M", "1" and "F", "2", the value "F" gives "2" and "X" gives "O". The first match
    // wins, and a null key matches a null value.
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
        const ValuePtr& key = args[i];
        const bool match = (!key && !value) || (key && value && key->Text() == value->Text());
        if (match) return args[i + 1];
    }
    return args[1];
}

ValuePtr AssignToLvalue(ApplyContext& context, const FunctionArgs& args) {
    // One argument passes through as it is; more are treated as the text, separator and index of
    // Split.
    return args.size() == 1 ? args[0] : Split(context, args);
}

}  // namespace coercion_functions

SCoercionKey ReadCoercionKey(CPropertyManager& settings) {
    SCoercionKey key;
    uint32_t multiplier = 0, addend = 0;
    // A multiplier sharing no factor with 2, 3 or 5 shares none with 10 or 9 * base in
    // CodeNumberText, so different numbers of one length get different codes. Any other multiplier
    // leaves the built-in one in place.
    if (settings.GetUInt("Server/CoercionMultiplier", multiplier, false) && multiplier % 2 && multiplier % 3 &&
        multiplier % 5)
        key.multiplier = multiplier;
    if (settings.GetUInt("Server/CoercionAddend", addend, false)) key.addend = addend;
    return key;
}

ValuePtr EvaluateExpression(const Expression& expression, ApplyContext& context) {
    // A node without a function is a literal; a missing literal reads as empty text, not as null.
    if (!expression.function) return Text(expression.hasLiteral ? expression.literal : std::string());
    FunctionArgs args;
    args.reserve(expression.arguments.size());
    // Arguments are evaluated first and from left to right, so no function can skip one.
    for (const auto& argument : expression.arguments) args.push_back(EvaluateExpression(*argument, context));
    return expression.function->evaluate(context, args);
}

int ApplyMapping(const Mapping& mapping, DcmItem& dataset, ICoercionPrivateBlock* privateBlock,
                 const CoercionReport& report, SCoercionKey key) {
    // The variables start empty on each call and do not carry over to the next dataset.
    ApplyContext context{dataset, privateBlock, {}, report, key};
    for (const Assignment& rule : mapping.assignments) {
        // Cleared for each rule, so one failure does not shield the targets of later rules.
        context.failed = false;
        ValuePtr value = EvaluateExpression(*rule.expression, context);
        // A computation that failed (and said so) leaves its target as it
        // was, rather than removing it; an explicit NULL still removes.
        if (!value && context.failed) continue;
        Assign(context, *rule.lvalue, value);
    }
    return 0;
}

bool CCoercionRuleSet::Update(const std::string& text, const CoercionReport& report) {
    std::lock_guard lock(m_mutex);
    // Unchanged text is skipped only if it produced a mapping or is empty; text that produced none
    // is parsed, and its errors reported, again.
    if (text == m_text && (m_mapping || text.empty())) return false;
    m_text = text;
    // Replacing the pointer leaves runs still using the old mapping unharmed, since they share
    // ownership of it through Current.
    m_mapping = text.empty() ? nullptr : std::shared_ptr<const Mapping>(BuildMapping(text, report));
    return true;
}

std::shared_ptr<const Mapping> CCoercionRuleSet::Current() const {
    std::lock_guard lock(m_mutex);
    return m_mapping;
}
