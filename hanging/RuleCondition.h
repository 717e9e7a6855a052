#pragma once
// The rule condition language: '$mod="ct" & $seriesnumber>$monitornumber*2'.
// No tokens and no tree: each operation narrows a range of the text by
// blanks and enclosing parentheses, finds its main operator (| & then
// < = > ~ then , then *), splits there and goes on with the parts. Nothing
// parsed is kept. Results: 2 true (value), 1 false (none), 0 error.
//
// Conditions come from profiles and the server: nesting deeper than
// kMaxConditionDepth is an error (0, or a failed check or description),
// so no text can exhaust the stack; lists and chains of one operator are
// walked, not recursed.
#include <string>
#include <string_view>

class CSimpleRule;
class CPropertyRuleCollection;

inline constexpr int kMaxConditionDepth = 64;

enum class ERuleKind { Condition, Number, String, NumberList, StringList };

// The truth of a condition for the current document and workstation.
int EvaluateRuleCondition(const CSimpleRule& rule, const CPropertyRuleCollection& properties, std::string_view condition);
bool CheckCondition(const CPropertyRuleCollection& properties, std::string_view range, ERuleKind kind);
// The readable, indented form (four blanks a level, lines ended by CR LF).
bool DescribeCondition(const CPropertyRuleCollection& properties, std::string_view condition, std::string& text);

// Helpers the operations share, open for their tests.
bool TrimExpression(std::string_view& range);
// 0 error (unclosed group or quote), 1 no operator, 2 found at `position`.
int FindMainOperator(std::string_view range, size_t& position);
int OperatorPriority(char c);
bool MultiplyNumbers(std::string_view a, std::string_view b, std::string& product);
