#include "tests/support/panel_page.h"

#include <fstream>
#include <iterator>

#include "tests/origin/test_origin.h"

namespace test_support {

std::string stand_in_panel_page_with(std::string_view script) {
  std::ifstream file(test_origin::default_pages_dir() / "app.kesta.example/app/vantrel");
  std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (page.empty()) return page;
  const auto body_end = page.rfind("</body>");
  page.insert(body_end == std::string::npos ? page.size() : body_end, script);
  return page;
}

}  // namespace test_support
