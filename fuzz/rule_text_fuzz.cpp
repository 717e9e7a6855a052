// The stored layout rules come from profiles and the server: any text must
// load without a crash and save back byte for byte (unreadable text is kept
// as it is); every rule's condition is checked, evaluated and described.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hanging/HangingProtocols.h"
#include "hanging/LayoutRules.h"
#include "hanging/RuleCondition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    static SRuleContextHooks context = [] {
        SRuleContextHooks hooks;
        hooks.modality = [] { return 8; };
        hooks.monitors = [] { return 2; };
        return hooks;
    }();
    static CPropertyRuleCollection properties(context);
    CCompRuleCollection rules(properties);
    rules.ParseRules(input);
    if (rules.FormatRules() != input) std::abort();
    for (const auto& rule : rules.Rules()) {
        (void)rule->IsValid();
        (void)EvaluateRuleCondition(*rule, properties, rule->condition);
        std::string text;
        (void)rule->Describe(text);
    }
    std::string layout;
    (void)rules.FindLayout(layout);
    // The input as one condition, too.
    const CComposedRule rule(&rules, "f", input, "L");
    (void)EvaluateRuleCondition(rule, properties, input);
    (void)CheckCondition(properties, input, ERuleKind::Condition);
    std::string text;
    (void)DescribeCondition(properties, input, text);
    return 0;
}
