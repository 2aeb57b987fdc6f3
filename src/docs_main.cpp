// xfr-docs OUTDIR [--completions]: writes the reference pages made from the
// command tree (commands.md, xfrutil.1) into OUTDIR, and with --completions
// the three completion scripts as `xfrutil completion` prints them. The build
// uses it to make what `cmake --install` installs; `cmake --build build
// --target docs` rewrites the committed pages under docs/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/root.h"
#include "commands/registry.h"
#include "docs/reference.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "xfr-docs: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--completions")) {
    std::cerr << "usage: xfr-docs OUTDIR [--completions]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto program = xfr::cli::RootCmd(xfr::commands::Registry());
  bool ok = WriteFile(dir / "commands.md", xfr::docs::CommandsMarkdown(program->tree)) &&
            WriteFile(dir / "xfrutil.1", xfr::docs::ManPage(program->tree));
  if (ok && argc == 3) {
    const std::pair<const char*, const char*> scripts[] = {
        {"bash", "xfrutil"}, {"zsh", "_xfrutil"}, {"fish", "xfrutil.fish"}};
    for (auto [shell, file] : scripts) {
      std::ostringstream out;
      xfr::cli::RunContext ctx = xfr::cli::ProcessContext();
      ctx.out = &out;
      if (xfr::cli::Main(xfr::commands::Registry(), {"completion", shell}, ctx) != 0) {
        std::cerr << "xfr-docs: no " << shell << " completion: " << out.str();
        return 1;
      }
      std::filesystem::create_directories(dir / shell, ec);
      ok = ok && WriteFile(dir / shell / file, out.str());
    }
  }
  return ok ? 0 : 1;
}
