// The catalogue page: its template holds one place for the data, and the data written there
// cannot end the script element, open a comment or break the script's JavaScript.
#include <gtest/gtest.h>

#include <string>

#include "companion/catalogue/catalogue_page.hpp"

namespace {

using companion::catalogue_page;
using companion::script_safe_json;

TEST(CataloguePage, DataIsEscapedForTheScriptElement) {
  struct Row {
    std::string text;
    std::string json;
  };
  const Row rows[] = {
      {"plain", R"(["plain"])"},
      {"</script><script>alert(1)</script>", R"(["\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e"])"},
      {"<!-- x", R"(["\u003c!-- x"])"},
      {"R&D \"q\"", R"(["R\u0026D \"q\""])"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"(["line\u2028para\u2029"])"},
      {"\xE2\x80\xA7 kept", "[\"\xE2\x80\xA7 kept\"]"},  // a neighbour of U+2028 is left alone
      {"bad \xFF", "[\"bad \xEF\xBF\xBD\"]"},            // not UTF-8: replaced
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string safe = script_safe_json(nlohmann::json::array({row.text}));
    EXPECT_EQ(safe, row.json);
    EXPECT_EQ(nlohmann::json::parse(safe), nlohmann::json::parse(row.json));
  }
}

TEST(CataloguePage, TheDataStandsInTheDataElement) {
  EXPECT_EQ(companion::catalogue_template.find("{{catalogue_data}}"),
            companion::catalogue_template.rfind("{{catalogue_data}}"));
  const nlohmann::json data = {{"libraries", nlohmann::json::array()},
                               {"components", nlohmann::json::array({{{"n", "</script>"}}})}};
  const std::string page = catalogue_page(data);
  const std::string open = R"(<script id="catalogue-data" type="application/json">)";
  const std::size_t begin = page.find(open) + open.size();
  const std::size_t end = page.find("</script>", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(page.substr(begin, end - begin)), data);
  EXPECT_EQ(page.find("{{catalogue_data}}"), std::string::npos);
  // Self-contained: nothing is fetched from elsewhere.
  for (const char* outside : {"http:", "https:", "//cdn", "@import", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

}  // namespace
