// The web thread ends once every test has run, before the process's exit
// handlers: the libraries it draws with (HarfBuzz among them) free their
// own tables in those handlers, while a page on the still running thread
// would go on shaping text with them.
#include <gtest/gtest.h>

#include "platform/web/WebViews.h"

namespace {

class CEndWebViews final : public ::testing::Environment {
public:
    void TearDown() override { web::EndWebViews(); }
};

[[maybe_unused]] ::testing::Environment* const kEndWebViews = ::testing::AddGlobalTestEnvironment(new CEndWebViews);

}  // namespace
