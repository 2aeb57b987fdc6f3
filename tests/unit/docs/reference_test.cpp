// The committed reference pages are the ones the command tree makes: a
// command or flag added, removed or re-worded without regenerating them fails
// here, saying how to regenerate.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "docs/reference.h"
#include "support/fake_context.h"

namespace xfr::docs {
namespace {

std::string Committed(const std::string& name) {
  std::ifstream in(std::string(XFR_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReferencePages, CommittedPagesMatchTheCommandTree) {
  auto program = testing::ProgramTree();
  const std::pair<std::string, std::string> pages[] = {
      {"commands.md", CommandsMarkdown(program->tree)},
      {"xfrutil.1", ManPage(program->tree)},
  };
  for (const auto& [name, made] : pages) {
    EXPECT_TRUE(Committed(name) == made)
        << "docs/" << name << " is not what the command tree makes; regenerate it with\n"
        << "  cmake --build build --target docs\nand commit the result.";
  }
}

TEST(ReferencePages, EveryCommandAndFlagIsDocumented) {
  auto program = testing::ProgramTree();
  const std::string md = CommandsMarkdown(program->tree);
  const std::string man = ManPage(program->tree);
  for (const auto& c : program->tree.Commands()) {
    EXPECT_NE(md.find("\n### " + c->name + "\n\n" + c->short_desc + "\n"), std::string::npos) << c->name;
    std::string roff_name;
    for (char ch : c->name) roff_name += ch == '-' ? std::string("\\-") : std::string(1, ch);
    EXPECT_NE(man.find("\n.SS " + roff_name + "\n"), std::string::npos) << c->name;
    for (const auto& f : c->flags.All()) {
      EXPECT_NE(md.find("`--" + f.name + "`"), std::string::npos) << c->name << " " << f.name;
    }
  }
  // A flag's type and a default worth stating; sentinels are not stated.
  EXPECT_EQ(md.find("(default undefined)"), std::string::npos);
  EXPECT_EQ(md.find("(default -9999)"), std::string::npos);
  EXPECT_NE(md.find("| `--interval` | int | seconds between two looks at the job (default 5) |"),
            std::string::npos);
  EXPECT_NE(man.find(".TP\n\\fB\\-\\-interval\\fR \\fIint\\fR\nseconds between two looks at the job (default 5)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace xfr::docs
