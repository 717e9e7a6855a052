#pragma once
// The functions of the coercion rules; each takes the evaluated arguments
// (null for NULL) and returns a value or NULL.

#include "dicom/CoercionRules.h"

namespace coercion_functions {
#define QV_COERCION_FUNCTION(name) std::shared_ptr<Value> name(ApplyContext& context, const FunctionArgs& args)
QV_COERCION_FUNCTION(Group);
QV_COERCION_FUNCTION(Null);
QV_COERCION_FUNCTION(Variable);
QV_COERCION_FUNCTION(User);
QV_COERCION_FUNCTION(Equals);
QV_COERCION_FUNCTION(Not);
QV_COERCION_FUNCTION(Or);
QV_COERCION_FUNCTION(And);
QV_COERCION_FUNCTION(If);
QV_COERCION_FUNCTION(Concat);
QV_COERCION_FUNCTION(Split);
QV_COERCION_FUNCTION(Contains);
QV_COERCION_FUNCTION(Substr);
QV_COERCION_FUNCTION(Strlen);
QV_COERCION_FUNCTION(IndexOf);
QV_COERCION_FUNCTION(DicomAge);
QV_COERCION_FUNCTION(Sub);
QV_COERCION_FUNCTION(Add);
QV_COERCION_FUNCTION(Between);
QV_COERCION_FUNCTION(Rnd);
QV_COERCION_FUNCTION(CodeNumber);
QV_COERCION_FUNCTION(CodeString);
QV_COERCION_FUNCTION(Seq);
QV_COERCION_FUNCTION(Translate);
QV_COERCION_FUNCTION(AssignToLvalue);
#undef QV_COERCION_FUNCTION
}  // namespace coercion_functions
